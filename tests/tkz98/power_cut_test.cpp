// A power cut at any instant of a call that sets the clock: the history and
// the log are each the old or the new whole file, and the new ones once the
// run has ended.
#include "platform/sim/power_cut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_model.h"
#include "line/scenario.h"
#include "platform/sim/sim_platform.h"
#include "support/temp_dir.h"
#include "tkz98/tkz98.h"

namespace tkz {
namespace {

using testing::TempDir;

// A call with option F on `day` of March 1995 at ten, the clock `error`
// off, over a line that plays `scenario` (none: one that connects).
int call(const TempDir& dir, int day, Micros error, PowerCut* cut = nullptr, std::string_view scenario = {}) {
  SimPlatform sim;
  std::optional<PowerCut::Files> recorded;
  if (cut) sim.use_files(recorded.emplace(sim.files(), *cut));
  Scenario played;
  if (!scenario.empty() && !apply_scenario(scenario, played)) return -1000;
  LineModel line{played};
  sim.set_own_path(dir.file("TKZ98.EXE"));
  sim.set_current_directory(dir.path());
  sim.set_now(DateFields{static_cast<uint8_t>(day), 3, 1995, 0}, TimeFields{10, 0, 0, 0});
  sim.set_dos_error(error);
  sim.attach_peer(&line.peer());
  return run_tkz98(sim, {dir.file("TKZ98.EXE"), "L0471234567", "F"});
}

TEST(PowerCutRun, HistoryAndLogAreOldOrNewWholeAtEveryInstantOfARun) {
  const struct {
    const char* what;
    std::string_view scenario;
    int status;
  } cases[] = {
      {"a call that sets the clock", {}, 0},
      // Its record is renamed in without a setting to follow it.
      {"a call that fails before the setting", "busy", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    ASSERT_EQ(call(dir, 12, -3'500'000), 0);
    const std::string old_history = dir.read("TKZ98.HIS"), old_log = dir.read("TKZ98.LOG");

    PowerCut cut(dir.path());
    ASSERT_EQ(call(dir, 14, -2'100'000, &cut, c.scenario), c.status);
    const std::string new_history = dir.read("TKZ98.HIS"), new_log = dir.read("TKZ98.LOG");
    ASSERT_NE(new_history, old_history);
    ASSERT_NE(new_log, old_log);

    ASSERT_GT(cut.events(), 0u);
    for (std::size_t n = 0; n <= cut.events(); ++n) {
      const auto files = cut.after(n);
      SCOPED_TRACE(n);
      ASSERT_TRUE(files.count("TKZ98.HIS") && files.count("TKZ98.LOG"));
      EXPECT_TRUE(files.at("TKZ98.HIS") == old_history || files.at("TKZ98.HIS") == new_history);
      // Or the new line begun at the setting, still without its end, which
      // the next run puts on before its own.
      const std::string& log = files.at("TKZ98.LOG");
      EXPECT_TRUE(log == old_log || log == new_log || log == new_log.substr(0, new_log.size() - 2)) << log;
    }
    // A cut after the run takes nothing of it back.
    const auto kept = cut.after(cut.events());
    EXPECT_EQ(kept.at("TKZ98.HIS"), new_history);
    EXPECT_EQ(kept.at("TKZ98.LOG"), new_log);

    // The machine boots from a cut in the middle of the writing, and the
    // next call reads what it finds.
    cut.reset(cut.events() / 2);
    EXPECT_EQ(call(dir, 16, -2'100'000), 0);
    EXPECT_EQ(dir.read("TKZ98.HIS").size(), new_history.size());
    const std::string log = dir.read("TKZ98.LOG");
    EXPECT_TRUE(log.ends_with("\r\n")) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::count(log.begin(), log.end(), '\r')) << log;
    EXPECT_EQ(log.find("\r\n\r\n"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace tkz
