// A run of the time-setting program over a fresh simulated machine whose
// program file lives in a temporary directory; faults are injected through
// `faults`, over which the run goes.
#pragma once

#include <functional>

#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "tkz98/history_printer.h"
#include "tkz98/run_state.h"

namespace tkz::testing {

struct SimRun {
  TempDir dir;
  SimPlatform sim;
  FaultShim faults{sim};
  RunState run{faults};

  SimRun() {
    sim.set_own_path(dir.file("TKZ98.EXE"));
    sim.set_current_directory(dir.path());
    run.history_path = dir.file("TKZ98.HIS");
    run.log_path = dir.file("TKZ98.LOG");
  }

  // Runs `body`; returns the exit code it ended the run with, or nullopt
  // when it returned normally.
  std::optional<int> ends(const std::function<void()>& body) {
    try {
      body();
    } catch (const ProgramExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }
};

}  // namespace tkz::testing
