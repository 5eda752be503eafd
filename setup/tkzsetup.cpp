/*
 * Runs the questions, TKZ.BAT and the installation in that order as the body given to run_program.
 */
#include "setup/tkzsetup.h"

#include "setup/batch_file.h"
#include "setup/installation.h"
#include "setup/setup_dialogue.h"
#include "setup/setup_run.h"

namespace tkz {

int run_tkzsetup(Platform& platform, const std::vector<std::string>& args) {
  (void)args;
  return run_program(platform, [&] {
    // Created inside the body, so current_dir is read before the first question.
    SetupRun run(platform);
    run_dialogue(run);
    write_batch_file(run);
    install(run);
    return kStatusInstalled;
  });
}

}  // namespace tkz
