// Whole runs from the command line to the exit code, over a simulated
// machine with the line simulator's modem and time service on its port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "line/line_model.h"
#include "platform/encoding.h"
#include "platform/platform_wrapper.h"
#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "tkz98/history_printer.h"
#include "platform/plain_lines.h"
#include "tkz98/history_record.h"
#include "tkz98/tkz98.h"

namespace tkz {
namespace {

using testing::TempDir;

constexpr Micros kSecond = 1'000'000;
constexpr DateFields kMarch12{12, 3, 1995, 0};
constexpr TimeFields kTen{10, 0, 0, 0};

// One run of the program on a machine of its own; the machine and the line
// stay for inspection afterwards.
struct Call {
  explicit Call(const Scenario& scenario) : line(scenario) {}
  SimPlatform sim;
  LineModel line;
  int exit = 0;

  bool hung_up() const { return !line.modem().carrier() && line.modem().state() == Modem::State::command && !sim.dtr(); }
};

// The line, and something that happens when the program sends its first
// byte after the clock was set.
class AfterSetting final : public SerialPeer {
 public:
  AfterSetting(SerialPeer& line, const SimPlatform& sim, std::function<void()> act)
      : line_(line), sim_(sim), act_(std::move(act)) {}
  void on_byte(uint8_t byte, Micros now, PeerOutput& out) override {
    if (sim_.clock_sets() > 0 && act_) std::exchange(act_, nullptr)();
    line_.on_byte(byte, now, out);
  }
  void on_dtr(bool raised, Micros now, PeerOutput& out) override { line_.on_dtr(raised, now, out); }
  void on_speed(int bits_per_second, Micros now) override { line_.on_speed(bits_per_second, now); }
  void on_tick(Micros now, PeerOutput& out) override { line_.on_tick(now, out); }
  Micros next_wakeup() const override { return line_.next_wakeup(); }

 private:
  SerialPeer& line_;
  const SimPlatform& sim_;
  std::function<void()> act_;
};

class WholeRun : public ::testing::Test {
 protected:
  std::unique_ptr<Call> run(std::vector<std::string> options, Micros dos_error = 0, const Scenario& scenario = {},
                            DateFields date = kMarch12, void (*prepare)(SimPlatform&) = nullptr) {
    auto call = std::make_unique<Call>(scenario);
    SimPlatform& sim = call->sim;
    sim.set_own_path(dir->file("TKZ98.EXE"));
    sim.set_current_directory(dir->path());
    sim.set_now(date, kTen);
    sim.set_dos_error(dos_error);
    sim.attach_peer(&call->line.peer());
    if (prepare) prepare(sim);
    // The number TKZ.BAT always gives; a modem dials nobody without one.
    options.insert(options.begin(), {dir->file("TKZ98.EXE"), "L0471234567"});
    call->exit = run_tkz98(sim, options);
    return call;
  }

  // A run over faults set by `fault`, the clock 1.5 s slow.
  std::unique_ptr<Call> run_with_faults(std::vector<std::string> options, const std::function<void(FaultShim&)>& fault) {
    auto call = std::make_unique<Call>(Scenario{});
    SimPlatform& sim = call->sim;
    FaultShim faults(sim);
    sim.set_own_path(dir->file("TKZ98.EXE"));
    sim.set_current_directory(dir->path());
    sim.set_now(kMarch12, kTen);
    sim.set_dos_error(-1'500'000);
    sim.attach_peer(&call->line.peer());
    fault(faults);
    options.insert(options.begin(), {dir->file("TKZ98.EXE"), "L0471234567"});
    call->exit = run_tkz98(faults, options);
    return call;
  }

  HistoryRecord history() const {
    const std::string bytes = dir->read("TKZ98.HIS");
    EXPECT_EQ(bytes.size(), kHistoryRecordSize);
    HistoryRecord record;
    decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), record);
    return record;
  }
  static int counter(const HistoryRecord& record, int i) { return (record.failure_counters >> (4 * i)) & 0xF; }
  std::string log() const { return from_cp932(dir->read("TKZ98.LOG")); }

  // A call two days after a first one, with option F.
  int call_then(const std::function<void(FaultShim&)>& act) {
    EXPECT_EQ(run({}, -3'500'000)->exit, 0);
    LineModel line{Scenario{}};
    AfterSetting peer(line.peer(), later_sim, [&] { act(later_faults); });
    later_sim.set_own_path(dir->file("TKZ98.EXE"));
    later_sim.set_now(DateFields{14, 3, 1995, 0}, kTen);
    later_sim.set_dos_error(-2'100'000);
    later_sim.attach_peer(&peer);
    const int code = run_tkz98(later_faults, {dir->file("TKZ98.EXE"), "L0471234567", "F"});
    EXPECT_EQ(later_sim.clock_sets(), 1);
    return code;
  }
  void expect_setting_recorded() {
    const HistoryRecord h = history();
    EXPECT_EQ(h.connect_count, 2u);
    EXPECT_EQ(h.last_set_date, 19950314);
    EXPECT_NEAR(h.drift_rate, 480000 / 210, 15);
  }

  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  // The machine of call_then()'s second call, over which faults can be injected.
  SimPlatform later_sim;
  FaultShim later_faults{later_sim};
};

TEST_F(WholeRun, SlowClockIsSetToTheServiceTime) {
  const auto call = run({"F"}, -3'500'000);
  ASSERT_EQ(call->exit, 0) << call->sim.console();
  EXPECT_EQ(call->sim.exit_code(), 0);
  EXPECT_LE(std::abs(call->sim.dos_error()), 2'000);
  EXPECT_EQ(call->sim.clock_sets(), 1);

  const HistoryRecord h = history();
  EXPECT_EQ(h.connect_count, 1u);
  EXPECT_EQ(h.busy_count, 0);
  EXPECT_EQ(h.failure_counters, 0u);
  EXPECT_EQ(h.last_set_date, 19950312);
  EXPECT_EQ(h.applied_correction, 0);
  EXPECT_EQ(h.drift_rate, 0);
  // The clock was set at 10:00:SS: ten-thousandths of an hour from 100000.
  EXPECT_GT(h.last_set_time, 100000);
  EXPECT_LT(h.last_set_time, 100000 + 60 * 100 / 36);

  const std::string line = log();
  EXPECT_TRUE(line.starts_with("95/03/12 10:00:")) << line;
  EXPECT_TRUE(line.ends_with("  +3.50 標準時間設定\r\n")) << line;
  EXPECT_EQ(line.size(), std::string("95/03/12 10:00:00  +3.50 標準時間設定\r\n").size());

  // The modem honoured the escape (ATH0 was answered) and is on hook.
  EXPECT_NE(call->sim.console().find("ATH00\x1b[1K\r"), std::string::npos);
  EXPECT_TRUE(call->hung_up());
  EXPECT_EQ(call->line.modem().calls(), 1);
}

TEST_F(WholeRun, FailedCallsEndWithTheirCodeMessageAndCounter) {
  struct Case {
    const char* scenario;
    int exit;
    const char* message;
    int counter;  // failure counter, or -1 for busy_count
  };
  const Case cases[] = {
      {"busy", 6, "Host is busy.", -1},
      {"no-carrier", 5, "Connot connect.", 1},
      {"no-result", 4, "No result ! TKZ was stopped.", 6},
      {"no-prompt", 8, "Cannot set TKZ", 4},
      {"wrong-password", 8, "Cannot set TKZ", 4},
      {"stops-sending", 8, "Cannot set TKZ", 4},
      {"carrier-lost", 8, "Cannot set TKZ", 4},
      {"silent", 9, "No result ! Check your modem.", 2},
  };
  for (const Case& c : cases) {
    dir = std::make_unique<TempDir>();
    Scenario scenario;
    ASSERT_TRUE(apply_scenario(c.scenario, scenario));
    const auto call = run({"U", "F", "R3"}, -40'000, scenario);
    SCOPED_TRACE(c.scenario);
    EXPECT_EQ(call->exit, c.exit);
    EXPECT_NE(call->sim.console().find(std::string("\x1b[5;33m\r") + c.message + "\x1b[0m\n"), std::string::npos)
        << call->sim.console();
    const HistoryRecord h = history();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(counter(h, i), i == c.counter ? 1 : 0) << i;
    EXPECT_EQ(h.busy_count, c.counter == -1 ? 1 : 0);
    EXPECT_EQ(h.last_set_date, 0);
    EXPECT_EQ(call->sim.clock_sets(), 0);
    const std::string line = log();
    EXPECT_TRUE(line.starts_with("03/12/95 10:")) << line;
    EXPECT_TRUE(line.ends_with(std::string(" ") + c.message + "\r\n")) << line;
    EXPECT_TRUE(call->hung_up());
  }
}

// A console that is no terminal (a file, a pipe, the journal) gets the lines
// that the terminal keeps of the same run, and nothing else.
TEST_F(WholeRun, AConsoleThatIsNoTerminalGetsTheLinesATerminalKeeps) {
  const struct {
    const char* scenario;
    std::vector<std::string> options;
    std::string last_line;
  } cases[] = {
      {"", {"U"}, "This system clock was set TKZ at 10:00:"},
      {"", {}, "システム時計に日本標準時間を設定しました. 1995/03/12 10:00:"},
      {"busy", {"U"}, "Host is busy."},
      {"no-result", {}, "ダイヤル後リザルトが返って来ないので中止しました."},
      {"silent", {"U"}, "No result ! Check your modem."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario + (" " + (c.options.empty() ? std::string() : c.options[0])));
    Scenario scenario;
    ASSERT_TRUE(*c.scenario == '\0' || apply_scenario(c.scenario, scenario));
    dir = std::make_unique<TempDir>();
    const std::string on_a_terminal = run(c.options, -3'500'000, scenario)->sim.console();
    dir = std::make_unique<TempDir>();
    const auto plain = run(c.options, -3'500'000, scenario, kMarch12,
                           [](SimPlatform& sim) { sim.set_console_terminal(false); });
    PlainLines kept;
    EXPECT_EQ(plain->sim.console(), kept.take(on_a_terminal) + kept.finish());
    const std::string& text = plain->sim.console();
    EXPECT_EQ(text.find_first_of("\r\x1b"), std::string::npos) << text;
    const std::size_t last = text.rfind('\n', text.size() - 2);
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_TRUE(text.substr(last + 1).starts_with(c.last_line)) << text;
  }
}

TEST_F(WholeRun, RefusedLoginHangsUpAtOnce) {
  // The line's service answers a wrong password with "Login incorrect."
  // and its name prompt again.
  Scenario scenario;
  ASSERT_TRUE(apply_scenario("wrong-password", scenario));
  const auto call = run({"U"}, 0, scenario);
  EXPECT_EQ(call->exit, 8);
  EXPECT_NE(call->sim.console().find("\x1b[5;33m\rCannot set TKZ\x1b[0m\n"), std::string::npos);
  EXPECT_EQ(counter(history(), 4), 1);
  EXPECT_TRUE(call->hung_up());
  EXPECT_EQ(call->line.service().refused_logins(), 1);
  const std::string sent = call->sim.sent_text();
  const std::size_t password = sent.find("QVX\r");
  const std::size_t escape = sent.find("+++", password);
  ASSERT_NE(escape, std::string::npos);
  EXPECT_LT(call->sim.sent()[escape].at - call->sim.sent()[password].at, 3 * kSecond);
}

TEST_F(WholeRun, EscapeEndsTheCallAndHangsUp) {
  const auto call = run({}, 0, {}, kMarch12, [](SimPlatform& sim) { sim.press_key(kKeyEsc, sim.now() + 4 * kSecond); });
  EXPECT_EQ(call->exit, -2);
  EXPECT_EQ(call->sim.clock_sets(), 0);
  EXPECT_TRUE(call->hung_up());
  EXPECT_EQ(history().connect_count, 0u);
}

TEST_F(WholeRun, BreakDuringTheExchangeEndsTheCallAndHangsUp) {
  const auto call =
      run({}, 0, {}, kMarch12, [](SimPlatform& sim) { sim.request_break(sim.now() + 14 * kSecond); });
  EXPECT_EQ(call->exit, -2);
  EXPECT_TRUE(call->hung_up());
}

TEST_F(WholeRun, LoginFromTheEnvironmentReplacesTheBuiltInAnswers) {
  Scenario scenario;
  scenario.service.name = "ALICE";
  scenario.service.password = "pa#ss";
  const auto refused = run({}, 0, scenario);
  EXPECT_EQ(refused->exit, 8);

  const auto call = run({}, 0, scenario, kMarch12, [](SimPlatform& sim) {
    sim.settings().login_name = "ALICE";
    sim.settings().login_password = "pa#ss";
  });
  EXPECT_EQ(call->exit, 0);
  EXPECT_EQ(call->sim.console().find("pa#ss"), std::string::npos);
  EXPECT_EQ(call->sim.console().find("pa\\ss"), std::string::npos);
}

TEST_F(WholeRun, DriftLearntOverTwoCallsIsAppliedWithoutCalling) {
  ASSERT_EQ(run({}, -3'500'000)->exit, 0);
  // Two days later the clock has lost 2.10 s.
  ASSERT_EQ(run({}, -2'100'000, {}, DateFields{14, 3, 1995, 0})->exit, 0);
  const HistoryRecord learnt = history();
  EXPECT_EQ(learnt.last_set_date, 19950314);
  EXPECT_NEAR(learnt.drift_rate, 480000 / 210, 15);

  // A day later it has lost 1.05 s more, which an NS run puts right.
  const auto corrected = run({"NS"}, -1'050'000, {}, DateFields{15, 3, 1995, 0});
  EXPECT_EQ(corrected->exit, 0);
  EXPECT_TRUE(corrected->sim.sent().empty());  // no call
  EXPECT_NE(corrected->sim.console().find("補正 +1.0"), std::string::npos) << corrected->sim.console();
  EXPECT_LE(std::abs(corrected->sim.dos_error()), 20'000);
  EXPECT_NEAR(history().applied_correction, 105, 2);
}

struct Killed {};

TEST_F(WholeRun, KillRightAfterTheSettingKeepsItsRecordAndLogLine) {
  EXPECT_THROW(call_then([](FaultShim&) { throw Killed{}; }), Killed);
  expect_setting_recorded();
  // The line is in, whole, only its end (and a failure that might have
  // followed) still to come.
  EXPECT_EQ(log(), "95/03/14 10:00:15  +2.10 標準時間設定");
  // The next run ends it before it appends its own.
  ASSERT_EQ(run({"F"}, -500'000, {}, DateFields{16, 3, 1995, 0})->exit, 0);
  const std::string logged = log();
  EXPECT_EQ(logged.substr(0, logged.find("\r\n") + 2), "95/03/14 10:00:15  +2.10 標準時間設定\r\n") << logged;
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
  EXPECT_NE(logged.find("95/03/16 10:00:"), std::string::npos) << logged;
}

// What the history held when the hardware clock was set.
class HistoryAtHardwareClock final : public PlatformWrapper {
 public:
  HistoryAtHardwareClock(Platform& target, const TempDir& dir) : PlatformWrapper(target), dir_(dir) {}
  Status set_hardware_clock() override {
    seen.push_back(dir_.read("TKZ98.HIS"));
    return PlatformWrapper::set_hardware_clock();
  }
  std::vector<std::string> seen;

 private:
  const TempDir& dir_;
};

TEST_F(WholeRun, HardwareClockIsSetOnceAfterTheSettingAndItsRecord) {
  const struct {
    const char* what;
    TimeFields time;
    Micros dos_error;
    int clock_sets;  // before the hardware clock's
  } cases[] = {
      {"a setting", kTen, -8'000'000, 1},
      // The service is past midnight at the mark, the clock ten minutes
      // before it: the date moves too.
      {"a setting across midnight", TimeFields{23, 59, 50, 0}, -600'000'000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir = std::make_unique<TempDir>();
    Call call{Scenario{}};
    HistoryAtHardwareClock watch(call.sim, *dir);
    call.sim.set_own_path(dir->file("TKZ98.EXE"));
    call.sim.set_current_directory(dir->path());
    call.sim.set_now(kMarch12, c.time);
    call.sim.set_dos_error(c.dos_error);
    call.sim.attach_peer(&call.line.peer());
    ASSERT_EQ(run_tkz98(watch, {dir->file("TKZ98.EXE"), "L0471234567"}), 0) << call.sim.console();
    EXPECT_EQ(call.sim.hardware_clock_sets(), std::vector<int>{c.clock_sets});
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_EQ(watch.seen[0], dir->read("TKZ98.HIS"));
  }
}

TEST_F(WholeRun, HardwareClockThatCannotBeSetKeepsTheSettingAndEndsWith12) {
  later_faults.refuse_hardware_clock("cannot set the hardware clock /dev/rtc0: Permission denied",
                                     "ハードウェア時計 /dev/rtc0 を設定できません: アクセスが拒否されました");
  EXPECT_EQ(call_then([](FaultShim&) {}), 12);
  expect_setting_recorded();
  const std::string line =
      "\x1b[1K\rハードウェア時計を設定できません (再起動すると設定は失われます): ハードウェア時計 /dev/rtc0 "
      "を設定できません: アクセスが拒否されました\n";
  const std::string& console = later_sim.console();
  const std::size_t at = console.find(line);
  EXPECT_NE(at, std::string::npos) << console;
  EXPECT_EQ(console.find(line, at + 1), std::string::npos) << console;
}

TEST_F(WholeRun, FailureAfterTheSettingLogsItsMessageOnTheSettingsLine) {
  // The second character of BYE is refused: one run, one line, the
  // setting's and then the message.
  EXPECT_EQ(call_then([](FaultShim& faults) { faults.fail_send_after(0); }), 3);
  expect_setting_recorded();
  EXPECT_EQ(log(), "95/03/14 10:00:15  +2.10 標準時間設定 データが送れません.モデム等を確認して下さい.\r\n");
}

TEST_F(WholeRun, NoCallIsDialledForASettingThatCouldNotBeRecorded) {
  // A disk without room under the history or the log, found before
  // dialling: the run stops as a clock that cannot be set does, with 11.
  const struct {
    const char* file;
    const char* said;
  } cases[] = {
      {"TKZ98.HIS", "Cannot write file 'tkz.his'\n"},
      {"TKZ98.LOG", "cannot write file 'tkz.log'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    dir = std::make_unique<TempDir>();
    ASSERT_EQ(run({"F"})->exit, 0);
    const std::string history = dir->read("TKZ98.HIS"), log = dir->read("TKZ98.LOG");
    const auto call = run_with_faults({"F", "U"}, [&](FaultShim& faults) { faults.files().fill_disk(c.file); });
    EXPECT_EQ(call->exit, 11);
    EXPECT_NE(call->sim.console().find(c.said + dir->file(c.file) + ": No space left on device\n"), std::string::npos)
        << call->sim.console();
    EXPECT_TRUE(call->sim.sent().empty());  // the port was never used
    EXPECT_EQ(call->sim.clock_sets(), 0);
    EXPECT_EQ(dir->read("TKZ98.HIS"), history);
    EXPECT_EQ(dir->read("TKZ98.LOG"), log);
  }
}

TEST_F(WholeRun, ASettingWhoseRecordIsLostAfterAllIsNoSuccess) {
  // The history cannot be put in place once the clock is set: the run
  // says so in one line and ends with 11, its log line still written.
  const auto call = run_with_faults({"F", "U"}, [](FaultShim& faults) { faults.files().fail_rename("TKZ98.HIS", EIO); });
  EXPECT_EQ(call->exit, 11);
  EXPECT_EQ(call->sim.clock_sets(), 1);
  EXPECT_NE(call->sim.console().find("This run is not recorded in the history\n"), std::string::npos)
      << call->sim.console();
  EXPECT_NE(log().find("SET TKZ\r\n"), std::string::npos) << log();
  EXPECT_FALSE(std::filesystem::exists(dir->file("TKZ98.HIS")));
}

}  // namespace
}  // namespace tkz