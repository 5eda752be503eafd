/*
 * Runs the time-setting program from its options to its exit code on a simulated machine, and also
 * calls single steps such as the due check and the exit path on a prepared run state. Whole runs
 * get their history as a file in a temporary directory and are judged by exit code, console text,
 * clock error, log and the record left behind. Tests that need a call to begin make the port fail,
 * so no service has to be scripted. The simulated clock starts without error, so a correction
 * shows up as the DOS clock's error. Expected codes of -1 are what a caller sees as status 255.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/encoding.h"
#include "tkz98/clock_arithmetic.h"
#include "tkz98/due_check.h"
#include "tkz98/exit_path.h"
#include "tkz98/file_names.h"
#include "tkz98/history_record.h"
#include "tkz98/sim_run.h"
#include "tkz98/tkz98.h"

namespace tkz {
namespace {

// Corrections are counted in hundredths of a second and the simulated clock in microseconds: 150 *
// kHundredth is 1.5 s.
constexpr Micros kHundredth = 10'000;
constexpr uint16_t kPortFault = 0x40;

// Whole runs of the program over the simulated machine, which starts on
// 12 March 1995 at 10:00.
class Startup : public ::testing::Test, public testing::SimRun {
 protected:
  // A record last set on 10 March 1995 at 10:00.
  static HistoryRecord set_on_10_march(int32_t drift_rate = 0) {
    // The simulated now is exactly two days later, so a three-day interval is still running. A
    // drift rate of 0 predicts no correction, while 3200 predicts 150 hundredths over those two
    // days.
    HistoryRecord h;
    h.connect_count = 12;
    h.last_set_date = 19950310;
    h.last_set_time = 100000;
    h.drift_rate = drift_rate;
    // Nonzero, so that a record rebuilt from zeros would differ from this one.
    h.reserved_26 = 0x1234;
    return h;
  }
  void store(const HistoryRecord& record) {
    const auto bytes = encode_history(record);
    dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));
  }
  // Reads back what the run left on disk, not the copy in memory. The size check makes a truncated
  // record fail even where the fields compared afterwards are right.
  HistoryRecord stored() const {
    const std::string bytes = dir.read("TKZ98.HIS");
    EXPECT_EQ(bytes.size(), kHistoryRecordSize);
    HistoryRecord h;
    decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), h);
    return h;
  }
  // Where a run stands when it takes the exit path after reaching the port.
  void reach_the_port() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(sim.port_init(1, run.serial).ok());
    // Without this flag poll_break ignores a pending break, and the tests of a break during the
    // exit path would prove nothing.
    run.break_armed = true;
    run.calls_per_second = 10'000;
    run.today = sim.get_date();
    run.settings.log_enabled = 1;
  }
  // Puts the program's path in front as the first argument, from which the history and log names
  // in the temporary directory follow. Each run must also report the code it returns to the host
  // and leave no file open.
  int whole_run(std::vector<std::string> options) {
    options.insert(options.begin(), dir.file("TKZ98.EXE"));
    const int code = run_tkz98(faults, options);
    EXPECT_EQ(sim.exit_code(), code);
    EXPECT_EQ(sim.open_files(), 0);
    return code;
  }
};

// The extension is sought in the last path component alone, and there from its last dot: the dots
// in tkz-2.3 and a.b stay, and tkz.98.exe loses just .exe. A program name without an extension has
// one appended.
TEST_F(Startup, FileNamesComeFromTheProgramsOwnPath) {
  const struct {
    const char* program;
    const char* history;
    const char* log;
  } cases[] = {
      {"/tools/TKZ98.EXE", "/tools/TKZ98.HIS", "/tools/TKZ98.LOG"},
      {"/usr/local/bin/tkz98", "/usr/local/bin/tkz98.HIS", "/usr/local/bin/tkz98.LOG"},
      {"/opt/tkz-2.3/bin/tkz98", "/opt/tkz-2.3/bin/tkz98.HIS", "/opt/tkz-2.3/bin/tkz98.LOG"},
      {"/opt/a.b/tkz.98.exe", "/opt/a.b/tkz.98.HIS", "/opt/a.b/tkz.98.LOG"},
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    r.sim.set_own_path(c.program);
    derive_file_names(r.run);
    EXPECT_EQ(r.run.history_path, c.history);
    EXPECT_EQ(r.run.log_path, c.log);
  }
}

// The state directory replaces the program's directory, but the base name still comes from the
// program. A trailing slash must not be doubled, and a dot in the directory's name must not be
// taken for an extension.
TEST_F(Startup, FileNamesAreInTheStateDirectoryWhenOneIsSet) {
  const struct {
    const char* program;
    const char* state_dir;
    const char* history;
    const char* log;
  } cases[] = {
      {"/usr/bin/tkz98", "/var/lib/tkz98", "/var/lib/tkz98/tkz98.HIS", "/var/lib/tkz98/tkz98.LOG"},
      {"/usr/bin/tkz98", "/var/lib/tkz98/", "/var/lib/tkz98/tkz98.HIS", "/var/lib/tkz98/tkz98.LOG"},
      {"/opt/a.b/TKZ98.EXE", "/srv/x.y", "/srv/x.y/TKZ98.HIS", "/srv/x.y/TKZ98.LOG"},
      {"/usr/bin/tkz98", nullptr, "/usr/bin/tkz98.HIS", "/usr/bin/tkz98.LOG"},  // unset
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    r.sim.set_own_path(c.program);
    // A null entry leaves the setting untouched, which is how the unset case is made.
    if (c.state_dir != nullptr) r.sim.settings().state_dir = c.state_dir;
    derive_file_names(r.run);
    EXPECT_EQ(r.run.history_path, c.history) << c.history;
    EXPECT_EQ(r.run.log_path, c.log) << c.history;
  }
}

// Two of the three days have passed, so the run must end before it touches the port and leave the
// record as it was. U changes the language and, with it, the order of the date.
TEST_F(Startup, E3WithinTheIntervalMakesNoCall) {
  const struct {
    std::vector<std::string> options;
    const char* line;
  } cases[] = {
      {{"E3"}, "\nTKZ for DOS98 version 2.3\n日本標準時間は 3 日毎に設定します. 前回は 1995/03/10 でした.\n"},
      {{"E3", "U"}, "\nTKZ for DOS version 2.3\nThis system set TKZ every 3 day. The last day was 03/10/1995.\n"},
  };
  for (const auto& c : cases) {
    store(set_on_10_march());
    sim.clear_console();
    EXPECT_EQ(whole_run(c.options), -1);
    EXPECT_EQ(sim.console(), c.line);
    EXPECT_EQ(sim.port_inits(), 0);
    EXPECT_FALSE(sim.port_open());
    EXPECT_EQ(stored(), set_on_10_march());
  }
}

TEST_F(Startup, E3CallsOnceTheIntervalHasPassed) {
  store(set_on_10_march());
  // Exactly three days after the last setting, to the second: the boundary itself already counts
  // as due.
  sim.set_now(DateFields{13, 3, 1995, 0}, TimeFields{10, 0, 0, 0});
  faults.fail_port_init(kPortFault);  // the call ends at the port, with code 2
  EXPECT_EQ(whole_run({"E3", "U"}), 2);
  EXPECT_EQ(sim.console().find("This system"), std::string::npos);
}

// due_check returns normally to let the call go ahead and ends the run otherwise, so ends() gives
// nullopt for the first and a code for the second. Forbidding the connection wins even though the
// interval has passed.
TEST_F(Startup, DueCheckReturnsWhenACallIsDue) {
  run.history = set_on_10_march();
  run.settings.interval_days = 3;
  sim.set_now(DateFields{13, 3, 1995, 0}, TimeFields{10, 0, 0, 0});
  EXPECT_EQ(ends([&] { due_check(run); }), std::nullopt);
  run.settings.no_connect = 1;
  EXPECT_EQ(ends([&] { due_check(run); }), -1);
}

TEST_F(Startup, TodayBeforeTheLastSettingMakesNoCall) {
  HistoryRecord h = set_on_10_march();
  // Three days after the simulated today, so the elapsed time is negative; it has to count as
  // within the interval.
  h.last_set_date = 19950315;
  store(h);
  EXPECT_EQ(whole_run({"E3", "U"}), -1);
  EXPECT_NE(sim.console().find("The last day was 03/15/1995.\n"), std::string::npos);
  EXPECT_EQ(sim.port_inits(), 0);
}

TEST_F(Startup, NoConnectCorrectsFromTheDrift) {
  // Two days at 3200 units per hundredth: 150 hundredths, 40 applied already.
  HistoryRecord h = set_on_10_march(3200);
  // Of the predicted 150 hundredths, 150 - 40 = 110 remain, hence the +1.10 on the console and in
  // the log.
  h.applied_correction = 40;
  store(h);
  EXPECT_EQ(whole_run({"NS", "F"}), 0);
  EXPECT_EQ(sim.console(), "\nTKZ for DOS98 version 2.3\n標準時間設定は禁止されています.\n補正 +1.10sec\n");
  EXPECT_NEAR(sim.dos_error(), 110 * kHundredth, 1000);
  EXPECT_EQ(sim.port_inits(), 0);
  HistoryRecord expected = h;
  // The record keeps the total since the last setting, 40 + 110, not the last step. With just 110
  // stored, the next run would correct 40 hundredths a second time.
  expected.applied_correction = 150;
  EXPECT_EQ(stored(), expected);
  // Set at the boundary after the calibration (10:00:02 to 10:00:03), 1.1 s on.
  EXPECT_EQ(dir.read("TKZ98.LOG"), to_cp932("95/03/12 10:00:06  +1.10 補正\r\n"));
}

// A drift of 0 leaves nothing to correct; in the other two cases N holds back the 150 hundredths
// that the same drift would otherwise bring.
TEST_F(Startup, NoCorrectionDueEndsWith255) {
  const struct {
    std::vector<std::string> options;
    int32_t drift_rate;
    const char* last_line;
  } cases[] = {
      {{"NS", "U"}, 0, "Don't connect to the host.\n"},
      {{"NS", "N", "U"}, 3200, "Don't connect to the host.\n"},
      {{"E3", "N", "U"}, 3200, "The last day was 03/10/1995.\n"},
  };
  for (const auto& c : cases) {
    // A fresh machine for each case, so that its counts of clock settings and port openings start
    // from zero.
    testing::SimRun r;
    const auto bytes = encode_history(set_on_10_march(c.drift_rate));
    r.dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), r.dir.file("TKZ98.EXE"));
    const Micros start = r.sim.now();
    EXPECT_EQ(run_tkz98(r.faults, args), -1);
    EXPECT_LT(r.sim.now() - start, 100'000);  // not even a calibration
    const std::string& console = r.sim.console();
    // Compares the end of the console text, so nothing may be printed after this line.
    EXPECT_EQ(console.substr(console.size() - std::string(c.last_line).size()), c.last_line);
    EXPECT_EQ(r.sim.clock_sets(), 0);
    EXPECT_EQ(r.sim.port_inits(), 0);
  }
}

TEST_F(Startup, RecordTooOldForTheCountCorrectsNothing) {
  // Nearly 32 years since the setting: the elapsed time does not fit, so
  // no drift is predicted (clamped, it came to +8932.91 s).
  store(set_on_10_march(2404));
  // Two days at 3200 giving 150 hundredths makes one unit 0.36 s. The 11,608 days up to here come
  // to about 2.79 billion units, more than the 2,147,483,647 that a signed 32-bit count can hold.
  sim.set_now(DateFields{20, 12, 2026, 0}, TimeFields{9, 0, 0, 0});
  EXPECT_EQ(whole_run({"NS", "U"}), -1);
  EXPECT_EQ(sim.clock_sets(), 0);
  EXPECT_EQ(sim.dos_error(), 0);
  EXPECT_EQ(sim.console().find("Correct"), std::string::npos);
  EXPECT_EQ(stored(), set_on_10_march(2404));
}

// Without a record there is no drift to correct from, so the call is made even though NS forbids
// it.
TEST_F(Startup, NoConnectWithoutHistoryCalls) {
  faults.fail_port_init(kPortFault);
  EXPECT_EQ(whole_run({"NS"}), 2);
  EXPECT_EQ(sim.port_inits(), 0);                     // the port was tried, and refused
  // The counters are four bits each, so one failure in counter 7 adds 1 << 28.
  EXPECT_EQ(stored().failure_counters, 0x10000000u);  // counter 7: the port failed
}

// B silences the console and leaves the log as it was, but the correction is still made and
// recorded, and the code is 0 as in a run that speaks.
TEST_F(Startup, QuietCorrectsAndCountsSilently) {
  store(set_on_10_march(3200));
  dir.write("TKZ98.LOG", "old\r\n");
  EXPECT_EQ(whole_run({"B", "E3", "F"}), 0);
  EXPECT_EQ(sim.console(), "");
  EXPECT_NEAR(sim.dos_error(), 150 * kHundredth, 1000);
  EXPECT_EQ(stored().applied_correction, 150);
  EXPECT_EQ(dir.read("TKZ98.LOG"), "old\r\n");
}

// The options are read to the end before the message appears: U after the bad option still selects
// English, and several bad ones are named together in the order given. Valid ones between them,
// such as E3 and S2400, are not named, and B does not hide the message.
TEST_F(Startup, BadOptionIsNamedAndCountsInTheStoredRecord) {
  const struct {
    std::vector<std::string> options;
    const char* console;
  } cases[] = {
      {{"D0"}, "\x1b[1K\x1b[5;33m\rオプションの指定に誤りがあります.\x1b[0m\n誤っている指定: D0\n"},
      {{"U", "D0"}, "\x1b[1K\x1b[5;33m\rBad parameter\x1b[0m\nNot valid: D0\n"},
      {{"B", "D0", "U"}, "\x1b[1K\x1b[5;33m\rBad parameter\x1b[0m\nNot valid: D0\n"},
      {{"U", "W0", "E3", "R10", "AXZ", "ATZ", "S2400", "S96"},
       "\x1b[1K\x1b[5;33m\rBad parameter\x1b[0m\nNot valid: W0, R10, AXZ, S96\n"},
  };
  HistoryRecord h = set_on_10_march(3200);
  // Counter 0 is the lowest hex digit, here 2. The record is not restored between the four cases,
  // so each bad run adds one and the low byte goes from 0x72 to 0x76.
  h.failure_counters = 0x12345672;
  h.reserved_28 = 0xCAFEF00D;
  store(h);
  const std::string before = dir.read("TKZ98.HIS");
  for (const auto& c : cases) {
    sim.clear_console();
    EXPECT_EQ(whole_run(c.options), 1);
    EXPECT_EQ(sim.console(), c.console);
  }
  // Only counter 0, in the low half of byte 6, changed.
  std::string expected = before;
  expected[6] = static_cast<char>(0x76);
  EXPECT_EQ(dir.read("TKZ98.HIS"), expected);
  EXPECT_EQ(sim.clock_sets(), 0);
}

TEST_F(Startup, BadOptionWithoutHistoryStartsARecord) {
  EXPECT_EQ(whole_run({"E0"}), 1);
  EXPECT_EQ(stored().failure_counters, 1u);
}

TEST_F(Startup, HistoryThatCannotBeReadMeansACall) {
  const struct {
    const char* name;
    std::string bytes;
    bool unreadable;
  } cases[] = {
      {"missing", "", false},
      {"short before the date", std::string("\x05\0\0\0\0\0\0\0\0\0", 10), false},
      {"unreadable", "", true},
  };
  for (const auto& c : cases) {
    testing::SimRun r;
    if (!c.bytes.empty()) r.dir.write("TKZ98.HIS", c.bytes);
    if (c.unreadable) {
      const auto bytes = encode_history(set_on_10_march());
      r.dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));
      r.faults.files().fail_read_open("TKZ98.HIS", EACCES);
    }
    // Code 2 from the refused port is the proof that the run got as far as calling, instead of
    // ending at the interval check with -1.
    r.faults.fail_port_init(kPortFault);
    EXPECT_EQ(run_tkz98(r.faults, {r.dir.file("TKZ98.EXE"), "E3"}), 2) << c.name;
  }
}

TEST_F(Startup, ShortHistoryHoldingTheDateStillChecks) {
  const auto bytes = encode_history(set_on_10_march());
  // Fourteen bytes still hold the connect count and the date, unlike the ten of the short case
  // above. stored() then asks for a full-sized record, so the run must have written it back at
  // full length.
  dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.begin() + 14));
  EXPECT_EQ(whole_run({"E3"}), -1);
  EXPECT_EQ(stored().last_set_date, 19950310);
  EXPECT_EQ(stored().connect_count, 12u);
}

TEST_F(Startup, LogThatCannotBeOpenedStopsTheRunBeforeTheClockMoves) {
  // A correction whose line could not be logged is not made.
  store(set_on_10_march(3200));
  faults.files().fail_open("TKZ98.LOG", EACCES);
  EXPECT_EQ(whole_run({"E3", "F", "U"}), 11);
  // The whole path: the name alone would hide the directory.
  EXPECT_NE(sim.console().find("cannot write file 'tkz.log'\n" + dir.file("TKZ98.LOG") + ": Permission denied\n"),
            std::string::npos)
      << sim.console();
  EXPECT_EQ(sim.console().find("Correct"), std::string::npos);
  EXPECT_EQ(sim.clock_sets(), 0);
  EXPECT_EQ(stored().applied_correction, 0);
}

TEST_F(Startup, ClockThatCannotBeSetEndsWith10) {
  faults.refuse_clock("operation not permitted");
  // A correction due: refused before anything is moved.
  store(set_on_10_march(3200));
  EXPECT_EQ(whole_run({"NS", "U"}), 10);
  EXPECT_EQ(sim.console(),
            "\nTKZ for DOS version 2.3\nDon't connect to the host.\n"
            "Cannot set the clock: operation not permitted\n");
  EXPECT_EQ(stored(), set_on_10_march(3200));

  // A call that would set the clock is never made.
  std::filesystem::remove(dir.file("TKZ98.HIS"));
  sim.clear_console();
  EXPECT_EQ(whole_run({"U"}), 10);
  EXPECT_EQ(sim.console(), "\nTKZ for DOS version 2.3\nCannot set the clock: operation not permitted\n");
  EXPECT_EQ(sim.port_inits(), 0);
  EXPECT_FALSE(sim.port_open());
  // The refusal is not counted as a failure: the record left behind is still a blank one.
  EXPECT_EQ(stored(), HistoryRecord{});

  // Nothing to correct: the run ends as it would have.
  store(set_on_10_march());
  // With no drift there is nothing to set, so the refused clock must not change the usual code.
  EXPECT_EQ(whole_run({"NS"}), -1);
  EXPECT_EQ(sim.clock_sets(), 0);
}

TEST_F(Startup, ClockKeptByAnotherSourceIsLeftAloneAndEndsWith13) {
  // The maximum error is in microseconds; 12,500 is shown rounded to three decimals, as 0.013 s.
  sim.set_clock_sync(ClockSync{true, "TIME_OK", 12'500});
  // A correction due: not applied, the time daemon keeps the clock.  Nothing
  // to do is no failure: the status is neither 10 (the clock cannot be set)
  // nor a failure's, and no counter rises.
  store(set_on_10_march(3200));
  EXPECT_EQ(whole_run({"NS", "U"}), 13);
  EXPECT_EQ(sim.console(),
            "\nTKZ for DOS version 2.3\n"
            "The system clock is kept synchronised by another time source (kernel state TIME_OK, maximum error "
            "0.013 s): no call is made.\n");
  EXPECT_EQ(sim.clock_sets(), 0);
  EXPECT_EQ(stored(), set_on_10_march(3200));

  // A call that is due is not made either; the line is shown in quiet mode
  // too, in the run's language.
  sim.clear_console();
  EXPECT_EQ(whole_run({"B"}), 13);
  EXPECT_EQ(sim.console(),
            "システム時計は他の時刻源で同期されています (カーネルの状態 TIME_OK, 最大誤差 0.013 秒). 電話しません.\n");
  EXPECT_EQ(sim.port_inits(), 0);
  EXPECT_FALSE(sim.port_open());
  EXPECT_EQ(sim.clock_sets(), 0);
  EXPECT_EQ(stored(), set_on_10_march(3200));
}

TEST_F(Startup, HardwareClockThatCannotBeSetIsToldOnceAndTurns0Into12) {
  // The reason is given in both languages, and the run's language picks the one shown.
  faults.refuse_hardware_clock("cannot set the hardware clock /dev/rtc0: Permission denied",
                               "ハードウェア時計 /dev/rtc0 を設定できません: アクセスが拒否されました");
  // The correction is made and recorded: only the reboot will lose it.
  HistoryRecord h = set_on_10_march(3200);
  store(h);
  EXPECT_EQ(whole_run({"NS", "U"}), 12);
  EXPECT_EQ(sim.console(),
            "\nTKZ for DOS version 2.3\nDon't connect to the host.\nCorrect +1.50sec \n"
            "Cannot set the hardware clock (the setting will not outlive a reboot): cannot set the hardware clock "
            "/dev/rtc0: Permission denied\n");
  EXPECT_NEAR(sim.dos_error(), 150 * kHundredth, 1000);
  h.applied_correction = 150;
  EXPECT_EQ(stored(), h);

  // Nothing set, nothing lost: 255 stays.
  store(set_on_10_march());
  EXPECT_EQ(whole_run({"NS"}), -1);

  // A failed call keeps its own status, the correction at its end told.
  testing::SimRun failed;
  failed.faults.refuse_hardware_clock("cannot set the hardware clock /dev/rtc0: Permission denied",
                                      "ハードウェア時計 /dev/rtc0 を設定できません: アクセスが拒否されました");
  ASSERT_TRUE(failed.sim.port_init(1, failed.run.serial).ok());
  failed.run.calls_per_second = 10'000;
  failed.run.correction_due = 150;
  // Code 12 replaces only a success. The call's 5 says more and must survive, though the line
  // about the hardware clock still appears.
  EXPECT_EQ(failed.ends([&] { exit_path(failed.run, 5); }), 5);
  EXPECT_EQ(failed.sim.console(),
            "補正 +1.50sec\nハードウェア時計を設定できません (再起動すると設定は失われます): ハードウェア時計 /dev/rtc0 "
            "を設定できません: アクセスが拒否されました\n");
}

TEST_F(Startup, ExitPathDropsDtrCorrectsWritesAndExits) {
  reach_the_port();
  run.correction_due = 150;
  EXPECT_EQ(ends([&] { exit_path(run, 9); }), 9);
  EXPECT_FALSE(sim.dtr());
  EXPECT_EQ(sim.port_params().command, kCommandDtrOff);
  EXPECT_NEAR(sim.dos_error(), 150 * kHundredth, 1000);
  EXPECT_EQ(sim.console(), "補正 +1.50sec\n");
  EXPECT_EQ(dir.read("TKZ98.HIS").size(), kHistoryRecordSize);
  EXPECT_EQ(run.history.applied_correction, 150);
  EXPECT_NE(dir.read("TKZ98.LOG"), "");
}

TEST_F(Startup, ExitPathClockSetFromTheServiceIsLeftAlone) {
  reach_the_port();
  run.correction_due = 150;
  // Zero means that the exchange has already set the clock. correction_due then holds the error
  // measured at that setting, and applying it would move a correct clock by 1.5 s.
  run.settings.clock_unset = 0;
  EXPECT_EQ(ends([&] { exit_path(run, 0); }), 0);
  EXPECT_EQ(sim.clock_sets(), 0);
  EXPECT_EQ(run.history.applied_correction, 0);
}

TEST_F(Startup, ExitPathPortErrorLineKeepsTheCode) {
  reach_the_port();
  // Dropping DTR on the exit path is what fails here. The error line is printed, but the code
  // passed in still ends the run.
  faults.fail_port_command(kPortFault);
  EXPECT_EQ(ends([&] { exit_path(run, 5); }), 5);
  // Language 0 is English. The console is not cleared, so the expected text below holds the output
  // of both exits.
  run.settings.language = 0;
  EXPECT_EQ(ends([&] { exit_path(run, -2); }), -2);
  EXPECT_EQ(sim.console(),
            "\x1b[1K\x1b[5;33m\r\x1b[1K\rポート1 エラー\n\x1b[0m\n"
            "\x1b[1K\r"  // a stop erases the echo it may have cut short
            "\x1b[1K\x1b[5;33m\r\x1b[1K\rComm port 1 error.\n\x1b[0m\n");
}

TEST_F(Startup, BreakDuringTheExitPathChangesNothing) {
  reach_the_port();
  run.correction_due = 150;
  run.settings.outcome_slot = 3;
  // The break is already pending when the exit path starts. Were it obeyed, the code would be -2
  // and the path could run a second time, correcting and logging twice.
  sim.request_break(sim.now());
  EXPECT_EQ(ends([&] { exit_path(run, 8); }), 8);
  EXPECT_EQ(sim.clock_sets(), 1);
  EXPECT_EQ(run.history.applied_correction, 150);
  const std::string log = from_cp932(dir.read("TKZ98.LOG"));
  EXPECT_EQ(log.find("\r\n"), log.size() - 2);  // one line
  EXPECT_NE(log.find("補正 通信異常"), std::string::npos);
}

// The first two polls must return without entering the exit path, which the absent history file
// shows. Only the third, armed and not ending, drops DTR, writes the record and ends with -2.
TEST_F(Startup, ExitPathBreakIsPolledOnlyWhenArmedAndNotEnding) {
  reach_the_port();
  sim.request_break(sim.now());
  run.break_armed = false;
  EXPECT_EQ(ends([&] { poll_break(run); }), std::nullopt);
  run.break_armed = true;
  run.ending = true;
  EXPECT_EQ(ends([&] { poll_break(run); }), std::nullopt);
  EXPECT_FALSE(dir.exists("TKZ98.HIS"));
  run.ending = false;
  EXPECT_EQ(ends([&] { poll_break(run); }), -2);
  EXPECT_FALSE(sim.dtr());
  EXPECT_TRUE(dir.exists("TKZ98.HIS"));
}

}  // namespace
}  // namespace tkz
