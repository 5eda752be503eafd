/*
 * Hands the command line to host_main with the installer's run and help functions.
 */
#include "platform/posix/host_main.h"
#include "setup/tkzsetup.h"
#include "setup/usage.h"

int main(int argc, char** argv) {
  return tkz::host_main(argc, argv, 255, tkz::kTkzsetupSettings, &tkz::run_tkzsetup, "tkzsetup", &tkz::tkzsetup_help);
}
