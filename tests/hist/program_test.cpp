// The viewer's command line, where it looks for the files, and what it
// says about input that is not what the time-setting program writes.
#include <gtest/gtest.h>

#include "platform/program_help.h"

#include <cctype>
#include <cerrno>
#include <functional>

#include "hist/run_hist.h"
#include "month_of_calls.h"
#include "platform/encoding.h"
#include "platform/file_system_wrapper.h"
#include "platform/platform_wrapper.h"
#include "platform/sim/fault_shim.h"
#include "tkz98/history_record.h"
#include "tkz98/tkz98.h"

namespace tkz {
namespace {

using testing::MonthOfCalls;
using testing::TempDir;

// Outcome of one viewer run. The texts are strings of its own, so they stay valid after the
// simulated machine that view() ran on is gone.
struct Viewed {
  int status;
  std::string out;
  std::string errors;
};

// Runs the viewer once on a fresh simulated machine, so nothing passes from one call to the next
// except what lies on disk. `prepare` changes the machine (own path, environment, settings) before
// the viewer starts.
Viewed view(std::vector<std::string> args, const std::function<void(SimPlatform&)>& prepare = nullptr) {
  SimPlatform sim;
  if (prepare) prepare(sim);
  // The tests give only options and file names; run_tkzhist also expects the program's name in
  // front, as in argv.
  args.insert(args.begin(), "tkzhist");
  const int status = run_tkzhist(sim, args);
  return {status, sim.console(), sim.errors()};
}

// The month's log with its line ends, cut into lines and put together again.
std::vector<std::string> lines_of(const std::string& bytes) {
  // Each piece keeps its own line end, so joining the pieces gives back the same bytes. The input
  // must end with a line feed, because the next start is taken from the position of that byte.
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < bytes.size()) {
    const std::size_t end = bytes.find('\n', from);
    lines.push_back(bytes.substr(from, end + 1 - from));
    from = end + 1;
  }
  return lines;
}

// The month of calls that bad input is cut from is made once for the
// suite; `dir` is each test's own.
class TkzhistProgram : public ::testing::Test {
 protected:
  // Made with option U left off, so the log holds Japanese text, which the encoding tests need.
  // The tests share this month and must only read it; whatever they change goes into `dir`.
  static void SetUpTestSuite() { month = new MonthOfCalls(false); }
  static void TearDownTestSuite() { delete month; }
  static MonthOfCalls* month;
  TempDir dir;
};
MonthOfCalls* TkzhistProgram::month = nullptr;

TEST_F(TkzhistProgram, HistoryOfTheWrongSizeIsRefused) {
  const std::string record = month->dir.read("TKZ98.HIS");
  // One byte short, one byte too long and empty: 31, 33 and 0 bytes. The message must quote the
  // size actually found.
  for (const std::string& bytes : {record.substr(0, 31), record + "x", std::string()}) {
    dir.write("TKZ98.HIS", bytes);
    const Viewed v = view({"-U", dir.file("TKZ98.HIS")});
    EXPECT_EQ(v.status, kHistBadContents);
    EXPECT_EQ(v.errors, "tkzhist: " + dir.file("TKZ98.HIS") + ": " + std::to_string(bytes.size()) +
                            " bytes: a history file is one record of 32 bytes\n");
    // A record of the wrong size must not be decoded in part, so the output may not hold even the
    // label of a figure.
    EXPECT_EQ(v.out.find("calls connected"), std::string::npos);  // no figure from it
  }
}

TEST_F(TkzhistProgram, ForeignLinesAreListedAndTheRestIsShown) {
  std::vector<std::string> lines = lines_of(month->dir.read("TKZ98.LOG"));
  // Counted before the foreign lines go in, so this is the figure the viewer must still give: 28
  // runs, on the first day and then daily from the fourth to the thirtieth.
  const std::size_t runs = lines.size();
  lines.insert(lines.begin() + 2, "C:\\>TKZ98 F E3\r\n");
  // The last foreign line looks much like an entry, with Japanese text in the log's own encoding,
  // but its date starts with the year where the program's lines start with the month.
  lines.insert(lines.begin() + 9, {"Microsoft(R) MS-DOS\r\n", to_cp932("95/03/12 10:15:31  +1.23 補正 Host is busy.\r\n")});
  std::string log;
  for (const std::string& l : lines) log += l;
  dir.write("TKZ98.LOG", log);

  const Viewed v = view({"-U", dir.file("TKZ98.LOG")});
  EXPECT_EQ(v.status, kHistBadContents);
  EXPECT_EQ(v.errors, "tkzhist: " + dir.file("TKZ98.LOG") +
                          ": skipped lines 3, 10-11 (not lines of tkz98): not counted\n");
  // The space after the number ends it, so 28 cannot match the start of a longer figure such as
  // 280.
  EXPECT_NE(v.out.find("  runs                       " + std::to_string(runs) + " "), std::string::npos) << v.out;
}

TEST_F(TkzhistProgram, EmptyLogSaysNoCallHasBeenMadeYet) {
  // Blank lines count neither as runs nor as foreign lines, so these three logs must give the same
  // answer and a good status.
  for (const char* bytes : {"", "\r\n", "\r\n\r\n"}) {
    dir.write("TKZ98.LOG", bytes);
    const Viewed v = view({"-U", dir.file("TKZ98.LOG")});
    EXPECT_EQ(v.status, kHistOk);
    EXPECT_EQ(v.out, dir.file("TKZ98.LOG") + ": no call has been made yet (the log is empty)\n");
    EXPECT_EQ(v.errors, "");
  }
  // A single line with text in it turns the empty log into bad input. Two things are then said:
  // which line was skipped, and that no line was left to show.
  dir.write("TKZ98.LOG", "not a log\r\n");
  const Viewed v = view({"-U", dir.file("TKZ98.LOG")});
  EXPECT_EQ(v.status, kHistBadContents);
  EXPECT_NE(v.errors.find("skipped lines 1 (not lines of tkz98)"), std::string::npos) << v.errors;
  EXPECT_NE(v.errors.find("not one line of it is tkz98's"), std::string::npos) << v.errors;
}

// A run refused before it dialled leaves its history and an empty log
// where the viewer looks for them by default.
TEST_F(TkzhistProgram, RunRefusedBeforeDiallingLeavesNothingWrongToSee) {
  SimPlatform run;
  // The history and log take their names from the program's own file name, so a lower-case program
  // without an extension leaves tkz98.HIS and tkz98.LOG.
  run.set_own_path(dir.file("tkz98"));
  run.set_current_directory(dir.path());
  run.set_clock_sync(ClockSync{true, "TIME_OK", 12'500});
  // These three checks guard the rest of the test: the run must have been refused, and must still
  // have left a history of full size beside a log of no bytes.
  ASSERT_NE(run_tkz98(run, {dir.file("tkz98"), "L0471234567", "F", "U"}), 0) << run.console();
  ASSERT_EQ(dir.read("tkz98.HIS").size(), kHistoryRecordSize);
  ASSERT_EQ(dir.read("tkz98.LOG"), "");

  for (const bool english : {true, false}) {
    // No file is named, so the viewer has to find both by its own path, which lies in the same
    // directory as the program's.
    const Viewed v = view({english ? "-U" : "--japanese"}, [&](SimPlatform& sim) { sim.set_own_path(dir.file("tkzhist")); });
    EXPECT_EQ(v.status, kHistOk) << v.errors;
    EXPECT_EQ(v.errors, "");
    const std::string said = english ? ": no call has been made yet (the log is empty)\n"
                                     : ": まだ電話していません (ログは空です)\n";
    EXPECT_NE(v.out.find(dir.file("tkz98.LOG") + said), std::string::npos) << v.out;
  }
}

TEST_F(TkzhistProgram, LogInUtf8IsRecognisedAndNotCounted) {
  // This works only because the shared month is in Japanese: plain ASCII has the same bytes in
  // both encodings, and the converted log would not differ from the real one.
  dir.write("TKZ98.LOG", from_cp932(month->dir.read("TKZ98.LOG")));
  const Viewed v = view({"-U", dir.file("TKZ98.LOG")});
  EXPECT_EQ(v.status, kHistBadContents);
  EXPECT_EQ(v.errors, "tkzhist: " + dir.file("TKZ98.LOG") +
                          ": the log is in UTF-8, not in Shift-JIS as tkz98 writes it; convert it back with iconv -f "
                          "UTF-8 -t CP932\n");
  // A log wholly in UTF-8 is turned down as a whole, with advice on converting it, and gets no
  // summary.
  EXPECT_EQ(v.out.find("Summary"), std::string::npos);

  // One converted line among Shift-JIS ones is a skipped line of its own.
  std::vector<std::string> lines = lines_of(month->dir.read("TKZ98.LOG"));
  lines[4] = from_cp932(lines[4]);
  std::string log;
  for (const std::string& l : lines) log += l;
  dir.write("TKZ98.LOG", log);
  const Viewed mixed = view({"-U", dir.file("TKZ98.LOG")});
  EXPECT_EQ(mixed.status, kHistBadContents);
  EXPECT_EQ(mixed.errors, "tkzhist: " + dir.file("TKZ98.LOG") +
                              ": skipped lines 5 (in UTF-8, not Shift-JIS): not counted\n");
}

TEST_F(TkzhistProgram, FilesThatCannotBeReadAndBadCommandLines) {
  const Viewed missing = view({"-U", dir.file("NONE.LOG")});
  EXPECT_EQ(missing.status, kHistCannotRead);
  EXPECT_EQ(missing.errors, "tkzhist: " + dir.file("NONE.LOG") + ": cannot read: No such file or directory\n");

  // The log itself can be read here; only the picture's directory is missing. The exit code is the
  // same as for a file that cannot be read, so the text alone tells the two apart.
  const Viewed unwritable = view({"-U", month->log_path(), "--svg", dir.file("no/such/dir.svg")});
  EXPECT_EQ(unwritable.status, kHistCannotRead);
  EXPECT_NE(unwritable.errors.find(": cannot write: No such file or directory"), std::string::npos);

  // A file the host will not let be read, a picture it will not let be written.
  SimPlatform sim;
  // The shim stands between the viewer and the simulated machine and fails chosen file operations.
  // Console output still reaches `sim`, which is why the errors are read from there.
  FaultShim faults(sim);
  faults.files().fail_open(".LOG", EACCES);
  EXPECT_EQ(run_tkzhist(faults, {"tkzhist", "-U", month->log_path()}), kHistCannotRead);
  EXPECT_EQ(sim.errors(), "tkzhist: " + month->log_path() + ": cannot read: Permission denied\n");
  // A second machine keeps the error text of the first run out of the exact comparison below.
  SimPlatform sim2;
  FaultShim write_faults(sim2);
  write_faults.files().fail_writes(".svg");
  EXPECT_EQ(run_tkzhist(write_faults, {"tkzhist", "-U", month->log_path(), "--svg", dir.file("m.svg")}), kHistCannotRead);
  EXPECT_EQ(sim2.errors(), "tkzhist: " + dir.file("m.svg") + ": cannot write\n");

  // In order: an unknown option, two options without their value, a name that is neither a history
  // nor a log, two logs, two histories (the ending counts in either case), and a picture asked for
  // with only a history named.
  const std::vector<std::string> bad[] = {
      {"-x"}, {"--svg"}, {"--log"}, {"notes.txt"}, {"A.LOG", "B.LOG"}, {"--history", "A.HIS", "B.his"}, {"--svg", "x.svg", "A.HIS"},
  };
  for (const auto& args : bad) {
    const Viewed v = view(args);
    EXPECT_EQ(v.status, kHistBadCommandLine) << args[0];
    EXPECT_TRUE(v.errors.starts_with("tkzhist: ")) << v.errors;
    EXPECT_TRUE(v.errors.ends_with("; see tkzhist --help\n")) << v.errors;
    // A refused command line prints nothing on standard output, so a caller that redirects it gets
    // an empty file.
    EXPECT_TRUE(v.out.empty());
  }
}

TEST_F(TkzhistProgram, HelpAndVersionOnStandardOutputAndNothingElse) {
  // Help wins over the bad option after it: -x on its own is refused in the test above.
  const Viewed help = view({"--help", "-x"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: tkzhist ")) << help.out;
  EXPECT_TRUE(help.errors.empty());
  const Viewed version = view({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, version_text("tkzhist"));
  EXPECT_TRUE(version.errors.empty());
}

TEST_F(TkzhistProgram, FindsTheFilesBesideTheProgramOrInTheStateDirectory) {
  TempDir programs;
  TempDir state;
  // The two logs hold different failures, busy here and no connection in the state directory, so
  // the output shows which one was read.
  programs.write("tkz98.LOG", "03/12/95 10:15:31 Host is busy.\r\n");
  state.write("tkz98.LOG", "03/12/95 10:15:31 Connot connect.\r\n");
  // The returned function keeps a reference to the directory, so the directory must outlive the
  // view() call it is passed to.
  const auto beside = [](const TempDir& dir) {
    return [&dir](SimPlatform& sim) { sim.set_own_path(dir.file("tkzhist")); };
  };
  const Viewed v = view({"-U"}, beside(programs));
  EXPECT_EQ(v.status, kHistOk) << v.errors;
  // One of the two files is enough: the missing history is mentioned in the normal output and the
  // status stays good.
  EXPECT_NE(v.out.find(programs.file("tkz98.HIS") + ": no history file"), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("failed: busy (BUSY)"), std::string::npos) << v.out;

  // The viewer still sits beside the first log, but a state directory that is set takes precedence
  // over the program's own.
  const Viewed in_state = view({"-U"}, [&](SimPlatform& sim) {
    sim.set_own_path(programs.file("tkzhist"));
    sim.settings().state_dir = state.path();
  });
  EXPECT_EQ(in_state.status, kHistOk) << in_state.errors;
  EXPECT_NE(in_state.out.find(state.file("tkz98.LOG")), std::string::npos) << in_state.out;
  EXPECT_NE(in_state.out.find("failed: no connection (NO CARRIER)"), std::string::npos) << in_state.out;

  TempDir nothing;
  const Viewed none = view({"-U"}, beside(nothing));
  EXPECT_EQ(none.status, kHistCannotRead);
  EXPECT_EQ(none.errors, "tkzhist: found neither a history nor a log\n");
}

TEST_F(TkzhistProgram, LanguageFromTheLocaleUnlessChosen) {
  // Hides the suite's month with one logged in English, so a Japanese heading can only come from
  // the language the viewer chose, not from the text of the log.
  const MonthOfCalls month;
  const auto japanese_locale = [](SimPlatform& sim) { sim.set_env("LANG", "ja_JP.UTF-8"); };
  const auto english_locale = [](SimPlatform& sim) { sim.set_env("LANG", "C.UTF-8"); };
  EXPECT_NE(view({month.log_path()}, japanese_locale).out.find("まとめ"), std::string::npos);
  EXPECT_NE(view({month.log_path()}, english_locale).out.find("Summary"), std::string::npos);
  EXPECT_NE(view({"-U", month.log_path()}, japanese_locale).out.find("Summary"), std::string::npos);
  EXPECT_NE(view({"--japanese", month.log_path()}, english_locale).out.find("まとめ"), std::string::npos);
}

TEST_F(TkzhistProgram, LongestTimeBetweenSettingsInDaysHoursAndMinutes) {
  struct Case {
    const char* second_setting;  // after one on 03/01/95 at 08:00:00
    const char* shown;
  };
  // Counted from 08:00:00 on 1 March. Seconds are dropped, not rounded: 10:03:59 the next day is 1
  // d 2 h 3 min. The last case crosses the end of March and falls one minute short of 40 days,
  // giving 39 d 23 h 59 min.
  const Case cases[] = {
      {"03/01/95 21:07:00", "0 d 13 h 7 min (1995-03-01 to 1995-03-01)"},
      {"03/02/95 10:03:59", "1 d 2 h 3 min (1995-03-01 to 1995-03-02)"},  // more than a day
      {"04/10/95 07:59:00", "39 d 23 h 59 min (1995-03-01 to 1995-04-10)"},
  };
  for (const Case& c : cases) {
    dir.write("TKZ98.LOG", std::string("03/01/95 08:00:00  +0.10 SET TKZ\r\n") + c.second_setting + "  -0.10 SET TKZ\r\n");
    const Viewed v = view({"-U", dir.file("TKZ98.LOG")});
    EXPECT_EQ(v.status, kHistOk) << v.errors;
    // The line ends on both sides make the match cover the whole line, so nothing may follow the
    // dates.
    EXPECT_NE(v.out.find(std::string("\n  longest between settings   ") + c.shown + "\n"), std::string::npos) << v.out;
  }
}

// A call that only measured for a time daemon is shown as such, counted
// as a call, and neither a setting nor a step of the drift learnt.
TEST_F(TkzhistProgram, CallsThatMeasuredForATimeDaemonAreShownButLearntNothingFrom) {
  // The same three settings appear in both logs, and the second log adds two measurements between
  // them. Whatever differs in the drift learnt would come from the measurements.
  const std::string settings = "03/01/95 08:00:00  +0.10 SET TKZ\r\n03/03/95 08:00:00  +1.10 SET TKZ\r\n"
                               "03/05/95 08:00:00  +1.00 SET TKZ\r\n";
  dir.write("TKZ98.LOG", settings);
  const Viewed alone = view({"-U", dir.file("TKZ98.LOG")});
  dir.write("TKZ98.LOG", "03/01/95 08:00:00  +0.10 SET TKZ\r\n03/02/95 08:00:00  +0.249885 MEASURED TKZ\r\n"
                         "03/03/95 08:00:00  +1.10 SET TKZ\r\n03/04/95 08:00:00  -3.000001 MEASURED TKZ\r\n"
                         "03/05/95 08:00:00  +1.00 SET TKZ\r\n");
  const Viewed mixed = view({"-U", dir.file("TKZ98.LOG")});
  ASSERT_EQ(mixed.status, kHistOk) << mixed.errors;
  EXPECT_NE(mixed.out.find("  1995-03-02 08:00:00  measured   offset +0.249885 s\n"), std::string::npos) << mixed.out;
  EXPECT_NE(mixed.out.find("calls"), std::string::npos);
  // Five calls are the three settings and the two measurements; none failed.
  EXPECT_NE(mixed.out.find("5, set the clock 3, failed 0, measured for a time daemon 2\n"), std::string::npos)
      << mixed.out;
  // Cuts out the one line that gives the drift, or returns an empty string if there is none. The
  // assertion below needs that: two missing lines would otherwise compare as equal.
  const auto drift_line = [](const std::string& out) {
    const std::size_t at = out.find("drift learnt from the log");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  ASSERT_FALSE(drift_line(alone.out).empty()) << alone.out;
  EXPECT_EQ(drift_line(mixed.out), drift_line(alone.out));
}

// The text of a log goes out in blocks: none is lost or out of order.
TEST_F(TkzhistProgram, EveryRunOfALongLogIsShownInOrder) {
  std::string log;
  std::string expected;
  char line[80];
  for (int i = 0; i < 6000; ++i) {
    // 200 runs a day over 28 days make 5600 runs in January, and the rest fall in February, so
    // each entry is later than the one before. Run 5999, for example, is 2 February at 19:09 with
    // an error of +0.99.
    const int day = 1 + i / 200 % 28;
    const int hour = i % 200 / 10;
    std::snprintf(line, sizeof line, "%02d/%02d/95 %02d:%02d:00  +0.%02d CORRECT\r\n", 1 + i / 5600, day, hour, i % 10, i % 100);
    log += line;
    std::snprintf(line, sizeof line, "  1995-%02d-%02d %02d:%02d:00  corrected  +0.%02d s\n", 1 + i / 5600, day, hour, i % 10,
                  i % 100);
    expected += line;
  }
  dir.write("TKZ98.LOG", log);
  const Viewed v = view({"-U", dir.file("TKZ98.LOG")});
  EXPECT_EQ(v.status, kHistOk) << v.errors;
  // The whole listing is compared from its first byte up to the summary, so a lost, repeated or
  // misplaced line anywhere fails. Only the first 300 characters are printed on failure, as the
  // text is very long.
  EXPECT_TRUE(v.out.starts_with("Log " + dir.file("TKZ98.LOG") + "\n" + expected + "Summary\n")) << v.out.substr(0, 300);
  EXPECT_NE(v.out.find("  runs                       6000 "), std::string::npos);
}

// A log that a run appends to while the viewer reads it: the line comes
// just before the log is opened the second time.
class AppendsBeforeTheSecondReading final : public PlatformWrapper {
 public:
  AppendsBeforeTheSecondReading(Platform& target, const TempDir& dir, std::string name, std::string line)
      : PlatformWrapper(target), files_(target.files(), dir, std::move(name), std::move(line)) {}
  // Hands out the wrapping file system in place of the target's, so every file the viewer opens
  // passes through Files::open.
  FileSystem& files() override { return files_; }

 private:
  class Files final : public FileSystemWrapper {
   public:
    Files(FileSystem& target, const TempDir& dir, std::string name, std::string line)
        : FileSystemWrapper(target), dir_(dir), name_(std::move(name)), line_(std::move(line)) {}
    Result<int> open(const std::string& path, OpenMode mode) override {
      // Only openings of the watched log are counted, since ++opens_ is reached only when the path
      // matches. The line is added through the TempDir, not through this wrapper, so the addition
      // does not count as an opening itself, and it is on disk before the second opening goes
      // ahead.
      if (path == dir_.file(name_) && ++opens_ == 2) dir_.write(name_, dir_.read(name_) + line_);
      return FileSystemWrapper::open(path, mode);
    }

   private:
    const TempDir& dir_;
    std::string name_;
    std::string line_;
    int opens_ = 0;
  };
  Files files_;
};

TEST_F(TkzhistProgram, ALineAppendedWhileTheLogIsReadIsLeftForTheNextLook) {
  // A copy, because this log is going to grow and the shared month must stay as it is.
  dir.write("TKZ98.LOG", month->dir.read("TKZ98.LOG"));
  const Viewed before = view({"-U", "--svg", dir.file("picture.svg"), dir.file("TKZ98.LOG")});
  ASSERT_EQ(before.status, kHistOk) << before.errors;
  // Read now, because the second run writes its picture to the same path. The paths must be the
  // same in both runs, since the output names the log it was read from.
  const std::string picture = dir.read("picture.svg");

  SimPlatform sim;
  AppendsBeforeTheSecondReading appending(sim, dir, "TKZ98.LOG", "03/31/95 23:59:00  +9.99 CORRECT\r\n");
  EXPECT_EQ(run_tkzhist(appending, {"tkzhist", "-U", "--svg", dir.file("picture.svg"), dir.file("TKZ98.LOG")}),
            kHistOk);
  // Shows that the viewer did open the log a second time. Without this, a viewer that read it only
  // once would pass and prove nothing.
  EXPECT_TRUE(dir.read("TKZ98.LOG").ends_with("+9.99 CORRECT\r\n")) << "the line was never appended";
  // The runs, the summary and the picture are those of the log as the
  // first reading found it.
  EXPECT_EQ(sim.console(), before.out);
  EXPECT_EQ(dir.read("picture.svg"), picture);
}

TEST_F(TkzhistProgram, PictureOnStandardOutputComesAlone) {
  const MonthOfCalls month;
  // A dash sends the picture to standard output. Both files are named, yet neither listing may
  // appear there: any text around the XML would spoil the picture for whatever reads it.
  const Viewed v = view({"-U", "--svg", "-", month.history_path(), month.log_path()});
  EXPECT_EQ(v.status, kHistOk) << v.errors;
  EXPECT_TRUE(v.out.starts_with("<?xml ")) << v.out.substr(0, 200);
  EXPECT_TRUE(v.out.ends_with("</svg>\n"));
  EXPECT_EQ(v.out.find("Summary"), std::string::npos);
  EXPECT_EQ(v.out.find("History"), std::string::npos);
}

}  // namespace
}  // namespace tkz
