// The record of a setting is written to the history's new file before the
// wait for the service's mark, so that once the clock is set nothing but
// the rename of that file is left before the setting is on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "hist/log_file.h"
#include "hist/run_hist.h"
#include "line/line_model.h"
#include "platform/file_system_wrapper.h"
#include "platform/platform_wrapper.h"
#include "platform/program_help.h"
#include "platform/sim/sim_platform.h"
#include "support/temp_dir.h"
#include "platform/encoding.h"
#include "tkz98/history_record.h"
#include "tkz98/tkz98.h"

namespace tkz {
namespace {

using testing::TempDir;

struct Killed {};

// Names every change the run makes to files and to the clock, in order,
// and can kill the run (a throw nothing catches) as it is about to make
// one, or refuse the setting of the time.
class Changes final : public PlatformWrapper {
 public:
  Changes(Platform& target, const TempDir& dir) : PlatformWrapper(target), files_(*this), dir_(dir) {}

  std::vector<std::string> names;
  int kill_at = -1;
  bool refuse_time = false;
  // How long each flush of a file takes (a slow disk), on `sim`'s time.
  SimPlatform* sim = nullptr;
  Micros flush_cost = 0;
  bool clock_set = false;
  std::string new_history_at_setting;  // the history's new file as the clock is set
  std::string history_at_setting;

  // The mark sets the clock as of its arrival.
  Status set_time_late(const TimeFields& time, Micros late) override {
    change("set_time");
    new_history_at_setting = new_history();
    history_at_setting = dir_.read("TKZ98.HIS");
    if (refuse_time) return Status::failed(EPERM, "refused");
    clock_set = true;
    return PlatformWrapper::set_time_late(time, late);
  }
  FileSystem& files() override { return files_; }
  Status flush_renames() override {
    change("flush names");
    return PlatformWrapper::flush_renames();
  }

  // The history's new files lying in the directory, and the bytes of the
  // last one.
  int new_histories() const { return static_cast<int>(new_files().size()); }
  std::string new_history() const {
    const auto files = new_files();
    return files.empty() ? std::string() : dir_.read(files.back());
  }

 private:
  // The changes to files, named through the run's own list.
  class Files final : public FileSystemWrapper {
   public:
    explicit Files(Changes& changes) : FileSystemWrapper(changes.target().files()), changes_(changes) {}
    Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode) override {
      changes_.change("create " + base(path));
      return FileSystemWrapper::create_replacement(path, mode);
    }
    Result<int> open(const std::string& path, OpenMode mode) override {
      if (mode != OpenMode::read) changes_.change("open " + base(path));
      return FileSystemWrapper::open(path, mode);
    }
    Result<std::size_t> write(int handle, const void* buffer, std::size_t size) override {
      changes_.change("write");
      return FileSystemWrapper::write(handle, buffer, size);
    }
    Status sync(int handle) override {
      changes_.change("sync");
      if (changes_.sim != nullptr) changes_.sim->advance(changes_.flush_cost);
      return FileSystemWrapper::sync(handle);
    }
    Status remove(const std::string& path) override {
      changes_.change("remove");
      return FileSystemWrapper::remove(path);
    }
    Status rename(const std::string& from, const std::string& to) override {
      changes_.change("rename " + base(to));
      return FileSystemWrapper::rename(from, to);
    }
    Status rename_now(const std::string& from, const std::string& to) override {
      changes_.change("rename " + base(to));
      return FileSystemWrapper::rename_now(from, to);
    }

   private:
    Changes& changes_;
  };

  void change(std::string name) {
    if (static_cast<int>(names.size()) == kill_at) throw Killed{};
    names.push_back(std::move(name));
  }
  static std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  std::vector<std::string> new_files() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("TKZ98.HIS.") && name.ends_with(".new")) found.push_back(name);
    }
    return found;
  }
  Files files_;
  const TempDir& dir_;
};

HistoryRecord decoded(const std::string& bytes) {
  HistoryRecord record;
  decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), record);
  return record;
}

class PreparedHistory : public ::testing::Test {
 protected:
  // A call on 12 March 1995 at `time` (one at ten o'clock has been made
  // before, unless this is it); the changes it made are in `changes`.
  int call(const TimeFields& time, Changes& changes, SimPlatform& sim) {
    LineModel line{Scenario{}};
    sim.set_own_path(dir.file("TKZ98.EXE"));
    sim.set_current_directory(dir.path());
    sim.set_now(DateFields{12, 3, 1995, 0}, time);
    sim.set_dos_error(-1'500'000);
    sim.attach_peer(&line.peer());
    return run_tkz98(changes, {dir.file("TKZ98.EXE"), "L0471234567", "F"});
  }
  // The second call of the day, from a history the first one left.
  int second_call(Changes& changes, SimPlatform& sim) {
    SimPlatform first_sim;
    Changes first(first_sim, dir);
    EXPECT_EQ(call(TimeFields{10, 0, 0, 0}, first, first_sim), 0);
    old_history = dir.read("TKZ98.HIS");
    old_log = dir.read("TKZ98.LOG");
    return call(TimeFields{11, 0, 0, 0}, changes, sim);
  }

  TempDir dir;
  std::string old_history;
  std::string old_log;
};

TEST_F(PreparedHistory, IsInPlaceBeforeTheMarkAndOnlyRenamedAfterIt) {
  SimPlatform sim;
  Changes changes(sim, dir);
  ASSERT_EQ(second_call(changes, sim), 0);
  const std::string recorded = dir.read("TKZ98.HIS");
  EXPECT_EQ(decoded(recorded).connect_count, 2u);
  EXPECT_EQ(decoded(recorded).last_set_date, 19950312);
  // As the clock was set, the new record stood written beside the old one.
  EXPECT_EQ(changes.history_at_setting, old_history);
  EXPECT_EQ(changes.new_history_at_setting, recorded);
  const auto set = std::find(changes.names.begin(), changes.names.end(), "set_time");
  ASSERT_NE(set, changes.names.end());
  ASSERT_NE(set + 1, changes.names.end());
  // After the setting, the append of the log line's head and the rename
  // are the first changes of all; every flush comes after both.
  ASSERT_GT(changes.names.end() - set, 2);
  EXPECT_EQ(set[1], "write");
  EXPECT_EQ(set[2], "rename TKZ98.HIS");
  EXPECT_EQ(changes.new_histories(), 0);
}

TEST_F(PreparedHistory, AKillAtAnyChangeLeavesTheRecordThatMatchesTheClock) {
  SimPlatform whole_sim;
  Changes whole(whole_sim, dir);
  ASSERT_EQ(second_call(whole, whole_sim), 0);
  const std::string new_history = dir.read("TKZ98.HIS");
  const std::string new_log = dir.read("TKZ98.LOG");
  // The old record while the clock is unset, the new one once it is set,
  // and no other temporary than the one being written: a kill as the
  // history is about to be renamed is the only one that finds the clock
  // set and the record old.  The log holds the setting's line (perhaps
  // without its end yet) once the clock is set, but for a kill just
  // before its one write.
  std::vector<std::string> out_of_step;
  for (int k = 0; k < static_cast<int>(whole.names.size()); ++k) {
    SCOPED_TRACE(k);
    dir.write("TKZ98.HIS", old_history);
    dir.write("TKZ98.LOG", old_log);
    SimPlatform sim;
    Changes changes(sim, dir);
    changes.kill_at = k;
    EXPECT_THROW(call(TimeFields{11, 0, 0, 0}, changes, sim), Killed);
    const std::string history = dir.read("TKZ98.HIS");
    const std::string log = dir.read("TKZ98.LOG");
    if (!changes.clock_set) {
      EXPECT_EQ(history, old_history);
      EXPECT_EQ(log, old_log);
    } else {
      if (history != new_history) {
        EXPECT_EQ(history, old_history);
        out_of_step.push_back(whole.names[k]);
      }
      if (!new_log.starts_with(log) || log.size() < new_log.size() - 2) {
        EXPECT_EQ(log, old_log);
        out_of_step.push_back("log: " + whole.names[k]);
      }
    }
    EXPECT_LE(changes.new_histories(), 1);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().filename().string().starts_with("TKZ98.HIS.")) std::filesystem::remove(entry.path());
    }
  }
  // Only the two changes that make the record visible, as they are made.
  EXPECT_EQ(out_of_step, (std::vector<std::string>{"write", "log: write", "rename TKZ98.HIS"}));
}

// A run killed once the clock is set but before its record is in place
// leaves the old record: the run after it must not correct the clock, set
// right, by the drift since the old record's setting.
class LostRecord : public PreparedHistory {
 protected:
  // A history whose last setting was on 10 March at ten, with a drift of
  // ten seconds a day learnt.
  void store_learnt_drift() const {
    HistoryRecord h;
    h.connect_count = 5;
    h.last_set_date = 19950310;
    h.last_set_time = 100000;
    h.drift_rate = 240;
    const auto bytes = encode_history(h);
    dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));
  }
  // The changes from the setting up to the rename of the history.
  static std::vector<int> kills_after_the_setting(const std::vector<std::string>& names) {
    const auto set = std::find(names.begin(), names.end(), "set_time");
    const auto renamed = std::find(set, names.end(), "rename TKZ98.HIS");
    std::vector<int> kills;
    for (auto at = set + 1; at <= renamed && at != names.end(); ++at) kills.push_back(static_cast<int>(at - names.begin()));
    return kills;
  }
  // The run after it, at half past eleven: `options`, with the clock as the
  // killed run left it.
  int next_run(SimPlatform& sim, const std::vector<std::string>& options) const {
    sim.set_own_path(dir.file("TKZ98.EXE"));
    sim.set_current_directory(dir.path());
    sim.set_now(DateFields{12, 3, 1995, 0}, TimeFields{11, 30, 0, 0});
    std::vector<std::string> args = {dir.file("TKZ98.EXE")};
    args.insert(args.end(), options.begin(), options.end());
    return run_tkz98(sim, args);
  }
  HistoryRecord stored() const { return decoded(dir.read("TKZ98.HIS")); }
  // The call at eleven, killed at its change `k`, once it has set the
  // clock; its new file left as a process that has gone leaves it.
  void killed_after_the_setting(int k) {
    SimPlatform sim;
    Changes changes(sim, dir);
    changes.kill_at = k;
    EXPECT_THROW(call(TimeFields{11, 0, 0, 0}, changes, sim), Killed);
    ASSERT_TRUE(changes.clock_set);
    as_left_by_a_dead_process();
  }
  // The killed run's new files, as a process that has gone leaves them
  // (its number no longer in use).
  void as_left_by_a_dead_process() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("TKZ98.HIS.") && name.ends_with(".new")) {
        std::filesystem::rename(entry.path(), dir.file("TKZ98.HIS.999999999.new"));
      }
    }
  }
};

TEST_F(LostRecord, ASettingThatLearntNothingIsRecoveredFromItsNewFile) {
  SimPlatform whole_sim;
  Changes whole(whole_sim, dir);
  ASSERT_EQ(second_call(whole, whole_sim), 0);
  const HistoryRecord recorded = stored();
  const std::vector<int> kills = kills_after_the_setting(whole.names);
  ASSERT_FALSE(kills.empty());
  for (const int k : kills) {
    SCOPED_TRACE(whole.names[static_cast<std::size_t>(k)]);
    dir.write("TKZ98.HIS", old_history);
    ASSERT_NO_FATAL_FAILURE(killed_after_the_setting(k));
    SimPlatform after;
    EXPECT_EQ(next_run(after, {"NS", "U"}), -1);
    EXPECT_NE(after.console().find("The last setting's record, which its run ended before keeping, is recovered.\n"),
              std::string::npos)
        << after.console();
    EXPECT_EQ(stored().last_set_time, recorded.last_set_time);
    EXPECT_EQ(stored().connect_count, recorded.connect_count);
    EXPECT_EQ(whole.new_histories(), 0);  // the next run removed it
  }
}

TEST_F(LostRecord, ASettingThatWasToLearnTheDriftLeavesNoCorrectionUntilTheNextCall) {
  store_learnt_drift();
  SimPlatform whole_sim;
  Changes whole(whole_sim, dir);
  ASSERT_EQ(call(TimeFields{11, 0, 0, 0}, whole, whole_sim), 0);
  const HistoryRecord learnt = stored();
  const std::vector<int> kills = kills_after_the_setting(whole.names);
  ASSERT_FALSE(kills.empty());
  int unknown = 0;
  for (const int k : kills) {
    SCOPED_TRACE(whole.names[static_cast<std::size_t>(k)]);
    store_learnt_drift();
    ASSERT_NO_FATAL_FAILURE(killed_after_the_setting(k));
    // Not the twenty seconds of drift since the 10th: the clock is right.
    SimPlatform after;
    after.set_dos_error(0);
    const int code = next_run(after, {"NS", "U"});
    EXPECT_LE(std::abs(after.dos_error()), 10'000) << after.console();
    if (stored().last_set_time != kSetTimeUnknown) {
      // Killed as the record learnt was being renamed in: it is the one kept.
      EXPECT_EQ(stored().drift_rate, learnt.drift_rate);
      EXPECT_EQ(stored().last_set_time, learnt.last_set_time);
      continue;
    }
    ++unknown;
    EXPECT_EQ(code, -1);
    EXPECT_EQ(after.console(), "\nTKZ for DOS version " + std::string(tkz_version()) +
                                   "\nThe last setting ended before its record was kept: no correction is made "
                                   "until the next call.\nDon't connect to the host.\n");
    EXPECT_EQ(stored().drift_rate, 240);
    SimPlatform later;
    later.set_dos_error(0);
    EXPECT_EQ(next_run(later, {"E5", "U"}), -1);
    EXPECT_EQ(later.dos_error(), 0) << later.console();
    // The next call starts a new interval, keeping the drift it knows.
    SimPlatform next;
    Changes next_changes(next, dir);
    ASSERT_EQ(call(TimeFields{12, 0, 0, 0}, next_changes, next), 0);
    EXPECT_EQ(stored().drift_rate, 240);
    EXPECT_EQ(stored().last_set_date, 19950312);
    EXPECT_NE(stored().last_set_time, kSetTimeUnknown);
  }
  EXPECT_GT(unknown, 0);
}

// The run that finds the setting's time unknown says so in the log too,
// in its language, after any line the killed run left without its end;
// the viewer reads that line and shows it in words.
TEST_F(LostRecord, TheRunThatFindsTheSettingsTimeUnknownLogsItForTheViewer) {
  store_learnt_drift();
  SimPlatform whole_sim;
  Changes whole(whole_sim, dir);
  ASSERT_EQ(call(TimeFields{11, 0, 0, 0}, whole, whole_sim), 0);
  struct Language {
    std::vector<std::string> options;
    std::string line;   // as the log holds it
    std::string shown;  // by the viewer
    std::string viewer_option;
  };
  const Language languages[] = {
      {{"NS", "U", "F"}, "03/12/95 11:30:00 LAST SET TIME UNKNOWN\r\n",
       "1995-03-12 11:30:00  last setting's record lost: its time not known, no correction until the next call\n",
       "-U"},
      {{"NS", "F"}, to_cp932("95/03/12 11:30:00 前回の設定時刻不明\r\n"),
       "1995-03-12 11:30:00  前回の設定の記録なし: 時刻不明、次の電話まで補正しない\n", "-J"},
  };
  int unknown = 0;
  for (const int k : kills_after_the_setting(whole.names)) {
    for (const Language& language : languages) {
      SCOPED_TRACE(whole.names[static_cast<std::size_t>(k)] + " " + language.viewer_option);
      store_learnt_drift();
      dir.write("TKZ98.LOG", "");
      ASSERT_NO_FATAL_FAILURE(killed_after_the_setting(k));
      SimPlatform after;
      after.set_dos_error(0);
      next_run(after, language.options);
      if (stored().last_set_time != kSetTimeUnknown) continue;  // the record learnt was renamed in
      ++unknown;
      const std::string log = dir.read("TKZ98.LOG");
      ASSERT_TRUE(log.ends_with(language.line)) << from_cp932(log);
      const LogContents contents = parse_log(log);
      EXPECT_TRUE(contents.skipped.empty()) << from_cp932(log);
      ASSERT_FALSE(contents.entries.empty());
      EXPECT_EQ(contents.entries.back().kind, LogKind::unknown_setting);
      SimPlatform viewer;
      EXPECT_EQ(run_tkzhist(viewer, {"tkzhist", language.viewer_option, dir.file("TKZ98.HIS"), dir.file("TKZ98.LOG")}),
                kHistOk)
          << viewer.console();
      EXPECT_NE(viewer.console().find(language.shown), std::string::npos) << viewer.console();
    }
  }
  EXPECT_GT(unknown, 0);
}

TEST_F(LostRecord, ARunKilledBeforeItsSettingStillLeavesTheCorrection) {
  store_learnt_drift();
  SimPlatform whole_sim;
  Changes whole(whole_sim, dir);
  ASSERT_EQ(call(TimeFields{11, 0, 0, 0}, whole, whole_sim), 0);
  // Killed as the run dials, its new file made and holding the old record.
  store_learnt_drift();
  SimPlatform sim;
  Changes changes(sim, dir);
  changes.kill_at = static_cast<int>(std::find(whole.names.begin(), whole.names.end(), "sync") - whole.names.begin()) + 1;
  EXPECT_THROW(call(TimeFields{11, 0, 0, 0}, changes, sim), Killed);
  ASSERT_FALSE(changes.clock_set);
  ASSERT_EQ(changes.new_histories(), 1);
  as_left_by_a_dead_process();
  SimPlatform after;
  after.set_dos_error(0);
  EXPECT_EQ(next_run(after, {"NS", "U"}), 0);
  EXPECT_NE(after.console().find("Correct +20.62sec"), std::string::npos) << after.console();
}

// The new file is flushed between the time line and the wait for the
// mark: however long a slow disk makes that, the error measured (shown,
// logged and learnt from) is the clock's, as is the setting.
TEST_F(PreparedHistory, ASlowFlushBeforeTheMarkLeavesTheErrorMeasured) {
  for (const Micros cost : {Micros{0}, Micros{150'000}, Micros{450'000}, Micros{800'000}}) {
    SCOPED_TRACE(cost);
    SimPlatform sim;
    Changes changes(sim, dir);
    changes.sim = &sim;
    changes.flush_cost = cost;
    dir.write("TKZ98.LOG", "");
    ASSERT_EQ(call(TimeFields{11, 0, 0, 0}, changes, sim), 0) << sim.console();
    EXPECT_LE(std::abs(sim.dos_error()), 1'000);
    const LogContents log = parse_log(dir.read("TKZ98.LOG"));
    ASSERT_EQ(log.entries.size(), 1u) << from_cp932(dir.read("TKZ98.LOG"));
    EXPECT_EQ(log.entries[0].kind, LogKind::setting);
    // The clock was 1.50 s slow; the passes left to the wait time the
    // fraction to a hundredth of the time they had.
    EXPECT_NEAR(log.entries[0].hundredths, 150, 1);
  }
}

TEST_F(PreparedHistory, IsRemovedWhenTheSettingFails) {
  SimPlatform sim;
  Changes changes(sim, dir);
  changes.refuse_time = true;
  EXPECT_EQ(second_call(changes, sim), 8);
  EXPECT_EQ(changes.new_history_at_setting.size(), kHistoryRecordSize);  // it had been prepared
  const HistoryRecord h = decoded(dir.read("TKZ98.HIS"));
  EXPECT_EQ(h.connect_count, 2u);
  EXPECT_EQ(h.last_set_date, decoded(old_history).last_set_date);
  EXPECT_EQ(h.last_set_time, decoded(old_history).last_set_time);
  EXPECT_EQ(changes.new_histories(), 0);
}

}  // namespace
}  // namespace tkz
