// A month of whole runs of the time-setting program over simulated
// machines, one run a morning against the line simulator's modem and time
// service, with a clock that loses time steadily: the history and log it
// leaves are the viewer's fixture.
#pragma once

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "line/line_model.h"
#include "platform/sim/sim_platform.h"
#include "support/temp_dir.h"
#include "tkz98/tkz98.h"

namespace tkz::testing {

struct MonthOfCalls {
  static constexpr int kDays = 30;             // 1 to 30 March 1995
  static constexpr Micros kLossPerDay = 1'300'000;  // the clock loses 1.30 s a day
  static constexpr Micros kFirstError = -2'000'000;  // and starts 2.00 s slow
  static constexpr int kInterval = 3;          // option E3: a call every third day
  // Call days whose call fails, with the line simulator's scenario.
  static std::map<int, std::string> failing_days() { return {{9, "busy"}, {19, "no-carrier"}}; }

  TempDir dir;
  std::vector<int> exits;  // the exit code of each day's run
  std::vector<Micros> errors_left;  // the DOS clock's error after each run

  // `english`: option U on every run.
  explicit MonthOfCalls(bool english = true) {
    Micros error = kFirstError;
    for (int day = 0; day < kDays; ++day) {
      Scenario scenario;
      const auto failing = failing_days();
      if (failing.count(day) != 0) apply_scenario(failing.at(day), scenario);
      LineModel line(scenario);
      SimPlatform sim(static_cast<uint32_t>(day + 1));
      sim.set_own_path(dir.file("TKZ98.EXE"));
      sim.set_current_directory(dir.path());
      // Mornings between 08:00 and 08:40, the machine started at a
      // different minute every day.
      const TimeFields start{8, static_cast<uint8_t>(day * 13 % 41), static_cast<uint8_t>(day * 7 % 60), 0};
      sim.set_now(DateFields{static_cast<uint8_t>(day + 1), 3, 1995, 0}, start);
      sim.set_dos_error(error);
      sim.attach_peer(&line.peer());
      // The number TKZ.BAT gives: a modem dials nobody without one.
      std::vector<std::string> args{dir.file("TKZ98.EXE"), "L0471234567", "F", "E3"};
      if (english) args.push_back("U");
      exits.push_back(run_tkz98(sim, args));
      errors_left.push_back(sim.dos_error());
      // Until the next morning the clock loses its daily share, give or
      // take a few hundredths.
      const Micros elapsed = 24LL * 3600 * 1'000'000 + (((day + 1) * 13 % 41) - day * 13 % 41) * 60'000'000LL;
      error = sim.dos_error() - kLossPerDay * elapsed / (24LL * 3600 * 1'000'000) + ((day * 37) % 7 - 3) * 10'000;
    }
  }

  std::string history_path() const { return dir.file("TKZ98.HIS"); }
  std::string log_path() const { return dir.file("TKZ98.LOG"); }
};

}  // namespace tkz::testing
