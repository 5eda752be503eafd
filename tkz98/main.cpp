/*
 * Passes this program's settings, run function and help to host_main and returns its result as
 * exit status.
 */
#include "platform/posix/host_main.h"
#include "platform/posix/state_dir_default.h"
#include "tkz98/tkz98.h"
#include "tkz98/usage.h"

int main(int argc, char** argv) {
  return tkz::host_main(argc, argv, 2, tkz::kTkz98Settings, &tkz::run_tkz98, "tkz98", &tkz::tkz98_help,
                        tkz::kDefaultStateDir);
}
