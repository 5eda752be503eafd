/*
 * Runs the questions, the writing of TKZ.BAT and the installation in that order over one SetupRun,
 * then ends the program on the platform with the resulting code.
 */
#include "setup/run_setup.h"

#include "setup/batch_file.h"
#include "setup/installation.h"
#include "setup/setup_dialogue.h"
#include "setup/setup_run.h"

namespace tkz {

int run_tkzsetup(Platform& platform, const std::vector<std::string>& args) {
  (void)args;
  int code = kStatusInstalled;
  try {
    SetupRun run(platform);
    run_dialogue(run);
    write_batch_file(run);
    install(run);
  } catch (const SetupExit& exit) {
    code = exit.code;
  }
  platform.end_program(code);
  return code;
}

}  // namespace tkz
