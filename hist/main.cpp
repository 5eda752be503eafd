/*
 * Hands the command line to host_main with the viewer's entry point, settings, help and default
 * state directory.
 */
#include "hist/run_hist.h"
#include "hist/usage.h"
#include "platform/posix/host_main.h"
#include "platform/posix/state_dir_default.h"

int main(int argc, char** argv) {
  return tkz::host_main(argc, argv, tkz::kHistBadCommandLine, tkz::kTkzhistSettings, &tkz::run_tkzhist, "tkzhist",
                        &tkz::tkzhist_help, tkz::kDefaultStateDir);
}
