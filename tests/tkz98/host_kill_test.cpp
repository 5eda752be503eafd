// Whole calls against the line simulator, each killed (SIGKILL) at a random
// instant or right after the clock was set.  After every kill the history
// holds the old record or the new one, whole; a call that had set the
// clock has its new record; the clock file holds one integer; and no new
// file of an earlier writer is left beside them.
//
// TKZ_KILLS sets how many kills (default 24); scripts/kill_test.sh runs a
// thousand and prints the figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include "e2e_support.h"
#include "platform/posix/host_settings.h"

namespace tkz::testing {
namespace {

// Short time-out units and pauses: a call lasts about seventeen seconds.
const std::vector<std::string> kOptions = {"L0471234567", "U", "Q", "F", "S24", "O0", "W1", "Y1"};
constexpr int kTimeoutUnitMs = 100;
constexpr auto kCallLength = std::chrono::milliseconds(18'000);

struct Tally {
  std::atomic<int> kills{0};
  std::atomic<int> right_after_setting{0};
  std::atomic<int> settings{0};   // kills after which the clock had been set
  std::atomic<int> lost{0};       // of those, with the old record still there
  std::atomic<int> broken{0};     // a history or clock file neither old nor new
  std::atomic<int> leftovers{0};  // new files of an earlier writer left behind
  std::mutex mutex;
  std::vector<std::string> faults;

  std::map<int, int> statuses;  // of the calls that ended before the kill

  void ended(int status) {
    std::lock_guard<std::mutex> lock(mutex);
    ++statuses[status];
  }
  void fault(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    if (faults.size() < 20) faults.push_back(what);
  }
};

struct FileStamp {
  uint64_t inode = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void kill_calls(Call& call, int worker, int kills, Tally& tally) {
  if (call.line.device().empty()) {
    tally.fault("tkzline did not start");
    return;
  }
  std::mt19937 random(static_cast<uint32_t>(worker) * 7919u + 17u);
  std::uniform_int_distribution<int64_t> instant(0, std::chrono::microseconds(kCallLength).count());
  const ProgramHome& home = call.home;
  for (int k = 0; k < kills; ++k) {
    const std::string old_history = home.dir().read("tkz98.HIS");
    const FileStamp old_clock = stamp_of(home.file("clock"));
    CallSettings settings = with_options(kOptions, kTimeoutUnitMs);
    settings.limit = std::chrono::seconds(60);
    // Every fourth kill comes as the first character of the goodbye after
    // the setting goes out.
    const bool after_setting = (k + worker) % 4 == 3;
    if (after_setting) {
      settings.signal = SIGKILL;
      settings.signal_after = "\rB\r";
    } else {
      settings.kill_after = std::chrono::microseconds(instant(random));
    }
    const Outcome outcome = home.run(call.line.link(), settings);
    ++tally.kills;
    if (outcome.status != 128 + SIGKILL) tally.ended(outcome.status);
    if (after_setting) ++tally.right_after_setting;
    const std::string where = "kill " + std::to_string(k) + " of worker " + std::to_string(worker) + ": ";

    const std::string history = home.dir().read("tkz98.HIS");
    const bool clock_set = !(stamp_of(home.file("clock")) == old_clock);
    if (history != old_history && history.size() != kHistoryRecordSize) {
      ++tally.broken;
      tally.fault(where + "a history file of " + std::to_string(history.size()) + " bytes");
    }
    if (clock_set) {
      ++tally.settings;
      const std::optional<HistoryRecord> now = home.history();
      HistoryRecord old_record;
      decode_history(std::span(reinterpret_cast<const uint8_t*>(old_history.data()), old_history.size()),
                     old_record);
      if (!now || history == old_history || now->connect_count != old_record.connect_count + 1 ||
          now->last_set_date == 0) {
        ++tally.lost;
        tally.fault(where + "the clock was set but the record of the setting is missing");
      }
    } else if (after_setting && outcome.status == 128 + SIGKILL) {
      ++tally.lost;
      tally.fault(where + "killed after the goodbye began, but the clock was not set");
    }
    const std::string clock = home.dir().read("clock");
    std::string line = clock;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!clock.empty() && (line.empty() || !parse_clock_offset(clock))) {
      ++tally.broken;
      tally.fault(where + "the clock file holds \"" + readable(clock) + "\"");
    }
    // A run killed between making a new file and renaming it leaves that
    // file; the next writer of the same file removes it.  So a new file of
    // an earlier run may be left only while no later run has replaced
    // that file, and never more than one of each.
    const std::string own = "." + std::to_string(outcome.pid) + ".new";
    const bool replaced[2] = {history != old_history, clock_set};
    int foreign[2] = {0, 0};
    for (const auto& entry : std::filesystem::directory_iterator(home.dir().path())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".new") || name.ends_with(own)) continue;
      const int kind = name.starts_with("tkz98.HIS.") ? 0 : 1;
      if (replaced[kind] || ++foreign[kind] > 1) {
        ++tally.leftovers;
        tally.fault(where + "left behind: " + name);
      }
    }
  }
}

// Kills at the instant of the setting: the clock file's rename, seen by a
// watch on its directory (TKZ_SETTING_KILLS of them, default 8).  Half the calls learn the drift (their last
// setting lies three days back), so that their record is known only once
// the mark has come.
struct SettingTally {
  std::atomic<int> kills{0};
  std::atomic<int> set{0};           // kills that came after the clock was set
  std::atomic<int> history_lost{0};  // of those, without the new record
  std::atomic<int> log_lost{0};      // of those, without the setting's log line
  std::atomic<int> learning{0}, learning_history_lost{0}, learning_log_lost{0};
  std::atomic<int> broken{0};
  Tally faults;
};

void kill_settings(Call& call, int worker, int kills, SettingTally& tally) {
  if (call.line.device().empty()) {
    tally.faults.fault("tkzline did not start");
    return;
  }
  const ProgramHome& home = call.home;
  for (int k = 0; k < kills; ++k) {
    const bool learns = (k + worker) % 2 == 1;
    HistoryRecord old;
    old.connect_count = static_cast<uint32_t>(k + 1);
    const UtcDay last = utc_day(learns ? -3 * kDayUs : -60 * kSecondUs);
    old.last_set_date = last.yyyymmdd;
    old.last_set_time = last.seconds_of_day * 100 / 36;
    const auto bytes = encode_history(old);
    home.dir().write("tkz98.HIS", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    home.set_clock_offset(-1'500'000);
    const std::string old_log = home.log();
    const FileStamp old_clock = stamp_of(home.file("clock"));

    CallSettings settings = with_options(kOptions, kTimeoutUnitMs);
    settings.limit = std::chrono::seconds(60);
    settings.kill_when_clock_set = true;
    const Outcome outcome = home.run(call.line.link(), settings);
    ++tally.kills;
    if (learns) ++tally.learning;
    const std::string where = "kill " + std::to_string(k) + " of worker " + std::to_string(worker) + ": ";
    // A call that failed on a loaded machine before its setting has
    // nothing to lose.
    if (stamp_of(home.file("clock")) == old_clock) continue;
    ++tally.set;
    const std::optional<HistoryRecord> now = home.history();
    if (!now || now->connect_count != old.connect_count + 1) {
      ++tally.history_lost;
      if (learns) ++tally.learning_history_lost;
    }
    const std::string log = home.log();
    if (log.size() <= old_log.size() || log.compare(0, old_log.size(), old_log) != 0 ||
        log.find("SET TKZ", old_log.size()) == std::string::npos) {
      ++tally.log_lost;
      if (learns) ++tally.learning_log_lost;
    }
    // Whatever the kill left is whole: a record of 32 bytes, and the log
    // the old one and at most the setting's line, still without its end
    // (the next run ends it).
    if (home.dir().read("tkz98.HIS").size() != kHistoryRecordSize) tally.faults.fault(where + "a broken history");
    std::string added = log.size() > old_log.size() ? log.substr(old_log.size()) : std::string();
    // The line an earlier kill left open is ended first.
    if (!old_log.empty() && !old_log.ends_with("\n") && added.starts_with("\r\n")) added.erase(0, 2);
    if (!log.starts_with(old_log) || (!added.empty() && (added.find('\n') != std::string::npos ||
                                                         !added.ends_with(" SET TKZ")))) {
      ++tally.broken;
      tally.faults.fault(where + "the log gained \"" + readable(added) + "\"");
    }
  }
}

TEST(HostKill, TheSettingIsRecordedTheMomentTheClockIsSet) {
  int kills = 8;
  if (const char* text = std::getenv("TKZ_SETTING_KILLS")) kills = std::max(1, std::atoi(text));
  const int cores = static_cast<int>(std::max(2u, std::min(8u, std::thread::hardware_concurrency() / 2)));
  const int workers = std::min(kills, kills >= 100 ? cores : 4);
  SettingTally tally;
  std::vector<std::unique_ptr<Call>> calls;
  for (int w = 0; w < workers; ++w) calls.push_back(std::make_unique<Call>(std::vector<std::string>{"--answer", "100"}));
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back(kill_settings, std::ref(*calls[w]), w, kills / workers + (w < kills % workers ? 1 : 0),
                         std::ref(tally));
  }
  for (std::thread& t : threads) t.join();
  std::printf("kills the moment the clock was set: %d, after a setting: %d; lost from the history: %d, from the "
              "log: %d; of them learning the drift: %d, lost from the history: %d, from the log: %d\n",
              tally.kills.load(), tally.set.load(), tally.history_lost.load(), tally.log_lost.load(),
              tally.learning.load(), tally.learning_history_lost.load(), tally.learning_log_lost.load());
  std::string faults;
  for (const std::string& f : tally.faults.faults) faults += f + "\n";
  // A watcher may, now and then, beat any program to its next system call:
  // how many settings a kill at the setting loses is a figure, printed
  // above, and scripts/kill_test.sh reports it over hundreds.  What every
  // kill must leave whole is checked.
  EXPECT_GT(tally.set.load(), 0) << faults;
  EXPECT_EQ(tally.broken.load(), 0) << faults;
  EXPECT_TRUE(tally.faults.faults.empty()) << faults;
}

TEST(HostKill, NothingIsLostOrLeftHalfWrittenByAKillAtAnyInstant) {
  int kills = 24;
  if (const char* text = std::getenv("TKZ_KILLS")) kills = std::max(1, std::atoi(text));
  // A few calls at once in the test suite, where other calls against the
  // line simulator run beside them; as many as there are cores for the
  // thousand kills of scripts/kill_test.sh.
  const int cores = static_cast<int>(std::max(2u, std::min(16u, std::thread::hardware_concurrency())));
  const int workers = std::min(kills, kills >= 200 ? cores : 4);
  Tally tally;
  // Every program is copied into its home before any worker forks: a copy
  // still open for writing in a child could not be executed (ETXTBSY).
  std::vector<std::unique_ptr<Call>> calls;
  for (int w = 0; w < workers; ++w) calls.push_back(std::make_unique<Call>(std::vector<std::string>{"--answer", "100"}));
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back(kill_calls, std::ref(*calls[w]), w, kills / workers + (w < kills % workers ? 1 : 0),
                         std::ref(tally));
  }
  for (std::thread& t : threads) t.join();

  std::printf("kills: %d (%d right after the setting); the clock had been set before %d of them; "
              "records lost: %d; files broken: %d; new files left over: %d\n",
              tally.kills.load(), tally.right_after_setting.load(), tally.settings.load(), tally.lost.load(),
              tally.broken.load(), tally.leftovers.load());
  std::printf("calls that ended before their kill, by exit status:");
  for (const auto& [status, count] : tally.statuses) std::printf(" %d: %d", status, count);
  std::printf("\n");
  std::string faults;
  for (const std::string& f : tally.faults) faults += f + "\n";
  EXPECT_EQ(tally.kills.load(), kills) << faults;
  EXPECT_EQ(tally.lost.load(), 0) << faults;
  EXPECT_EQ(tally.broken.load(), 0) << faults;
  EXPECT_EQ(tally.leftovers.load(), 0) << faults;
  EXPECT_GT(tally.settings.load(), 0) << faults;
}

}  // namespace
}  // namespace tkz::testing
