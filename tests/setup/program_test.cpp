// The built installer run as a user runs it: answers on standard input, in
// a directory that holds the program file, onto a PATH directory and a
// mapped boot drive.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "program_run.h"
#include "support/case_tables.h"
#include "support/temp_dir.h"

namespace tkz::testing {
namespace {

// Neither dialogue reaches the target directory. Callers append one more N line and then the
// directory, as to_bin() does.
constexpr const char* kExample1 = "T\nY\n0\nY\n12\nN\nN\nN\n";
constexpr const char* kExample2 = "P\nN\nY\n0\n7\nY\n24\nY\nY\nY\nATM0\n";
constexpr const char* kLine1 = "TKZ98  L0471234567";
constexpr const char* kLine2 = "TKZ98  P L0,0471234567 E7 D4 S24 ATS7=30 F ATM0";
constexpr const char* kAborted = "\n\n  セットアップを中断終了しました !\n\n";
constexpr const char* kFailed = "\n　  インストールは失敗しました !\n";
constexpr const char* kFinished = "\n\n　インストールは終了しました.\n\n　TKZ [Return] で起動します.\n\n";
constexpr const char* kTargetPrompt = "    フルパス（中断は 9）を入力してリターン　";
// The nine digits after the seconds are all in use, so a copy that kept only whole seconds or
// microseconds would not compare equal.
constexpr int64_t kProgramTime = 981'173'045'123'456'789;  // 2001-02-03, to the nanosecond

// The result starts zeroed and a failed stat leaves it so. A missing file therefore shows up as
// mode 0 and time 0 in the caller's comparison.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

// Counts occurrences that do not overlap. `part` must not be empty, or the search would never
// advance.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The three kinds of whole run that the tables below describe.
struct Example {
  const char* name;
  const char* dialogue;
  const char* line;
  std::string autoexec_before;
  std::string autoexec_kept;  // the part of the old contents before the new line
  friend void PrintTo(const Example& c, std::ostream* os) { *os << c.name; }
};

struct Abort {
  const char* name;
  std::string input;  // "@" stands for the target directory
  int status;
  bool message;          // the abort message ends the output
  const char* src_batch;  // what src/TKZ.BAT holds afterwards; nullptr: gone
  bool moved;
  friend void PrintTo(const Abort& c, std::ostream* os) { *os << c.name; }
};

struct RefusedTarget {
  const char* name;
  const char* answer;  // '@' stands for the test's directory
};

void PrintTo(const RefusedTarget& t, std::ostream* os) { *os << t.answer; }

// Deriving from the variant, instead of naming it by an alias, gives the type a PrintTo of its own
// that GoogleTest finds by argument lookup. The inherited constructors let cases() turn each table
// row into a Case.
struct Case : std::variant<Example, Abort, RefusedTarget> {
  using variant::variant;
  friend void PrintTo(const Case& c, std::ostream* os) {
    std::visit([os](const auto& row) { PrintTo(row, os); }, c);
  }
};

// Every run of the installer starts from the same directories; the tables
// of cases below are its parameters.
class Installer : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const std::string& d : {src, bin, drive_c, other}) std::filesystem::create_directory(d);
    // A second name for the current directory, so that a target can be the same directory without
    // sharing its spelling.
    std::filesystem::create_directory_symlink(src, link);
    // Bytes that text handling would change, and more than one buffer.
    program = std::string("MZ\0\x1A\r\n\n\r", 8);
    // The period 253 shares no factor with a power-of-two buffer, so a block repeated or out of
    // order breaks the pattern: 4096 bytes further on, the value has moved by 4096 % 253 = 48.
    for (int i = 0; i < 70'000; ++i) program.push_back(static_cast<char>(i % 253));
    dir.write("src/TKZ98.EXE", program);
    // Must follow the write, which would set the modification time anew.
    set_time_and_mode(dir.file("src/TKZ98.EXE"), kProgramTime, 0751);
  }

  // Leaves the access time alone and splits `ns` into seconds and remainder: kProgramTime gives
  // 981173045 and 123456789. A failed ASSERT returns from this function only, not from SetUp().
  static void set_time_and_mode(const std::string& path, int64_t ns, mode_t mode) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {ns / 1'000'000'000, ns % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }

  // Entries in `env` come before the defaults added here. A name given twice is passed on twice,
  // and glibc's getenv returns the first, so a test's own value wins over the default.
  ProgramResult run(const std::string& input, std::vector<std::string> env = {}) {
    // The current directory is listed in several spellings, so that refusing it as a target tests
    // more than its absence from the PATH. `other` is deliberately not listed.
    env.push_back("PATH=/usr/bin:" + bin + ":" + src + "/:" + dir.path() + "//src:" + src + "/.:" + link +
                  ":C::../src");
    env.push_back("TKZ_DRIVE_C=" + drive_c);
    // Makes d:\src another name for the current directory, which one of the refused targets uses.
    env.push_back("TKZ_DRIVE_D=" + dir.path());
    env.push_back("TKZ_ENCODING=UTF-8");
    // The stream files go beside src and bin, not into them, so bin can still be checked for being
    // empty.
    return run_tkzsetup_program(src, input, env, dir.path());
  }

  // The dialogue of the first example, then the target directory.
  std::string to_bin(const std::string& rest = "") const { return std::string(kExample1) + "N\n" + bin + "\n" + rest; }

  void expect_nothing_moved() const {
    EXPECT_TRUE(dir.read("src/TKZ98.EXE") == program);
    EXPECT_TRUE(std::filesystem::is_empty(bin));
  }

  void check(const Example& e);
  void check(const Abort& a);
  void check(const RefusedTarget& t);

  // Must stay the first member: the paths below are initialised from it, in order of declaration.
  TempDir dir;
  std::string src = dir.file("src");
  std::string bin = dir.file("bin");
  std::string drive_c = dir.file("c");
  std::string other = dir.file("other");
  std::string link = dir.file("link");
  std::string program;
};

// All three suites instantiate this one body. The row's type picks the check() overload, so a new
// kind of row needs an overload of its own.
TEST_P(Installer, Run) {
  std::visit([this](const auto& c) { check(c); }, GetParam());
}

// The new line has to start on a line of its own. In the first row the end-of-file mark 0x1A is
// dropped before appending; in the second the missing CR LF is supplied; in the third the old
// contents stay whole.
const Example kExamples[] = {
    {"tone_home_autoexec_with_end_of_file_mark", kExample1, kLine1, "PATH C:\\BIN\r\n\x1A", "PATH C:\\BIN\r\n"},
    {"everything_autoexec_without_last_line_end", kExample2, kLine2, "PATH C:\\BIN", "PATH C:\\BIN\r\n"},
    {"tone_home_plain_autoexec", kExample1, kLine1, "PATH C:\\BIN\r\n", "PATH C:\\BIN\r\n"},
};

// Writes the batch file, moves both files and extends AUTOEXEC.BAT.
void Installer::check(const Example& e) {
  // The name is in lower case here and in upper case in the abort runs. The check at the end reads
  // this same file, so the installer has to extend it under the name it already has.
  dir.write("c/autoexec.bat", e.autoexec_before);
  // After the directory, Y agrees to the AUTOEXEC.BAT step and c names the boot drive, in lower
  // case.
  const ProgramResult r = run(std::string(e.dialogue) + "N\n" + bin + "\nY\nc\n");
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_TRUE(r.output.ends_with(kFinished));

  // Only the batch file passes on parameters; AUTOEXEC.BAT gets the bare line.
  EXPECT_EQ(dir.read("bin/TKZ.BAT"), std::string(e.line) + " %1 %2\r\n");
  EXPECT_TRUE(dir.read("bin/TKZ98.EXE") == program);
  const struct stat moved = stat_of(dir.file("bin/TKZ98.EXE"));
  EXPECT_EQ(moved.st_mtim.tv_sec * 1'000'000'000 + moved.st_mtim.tv_nsec, kProgramTime);
  EXPECT_EQ(moved.st_mode & 07777, 0751u);
  EXPECT_FALSE(dir.exists("src/TKZ98.EXE"));
  EXPECT_FALSE(dir.exists("src/TKZ.BAT"));
  EXPECT_EQ(dir.read("c/autoexec.bat"), e.autoexec_kept + e.line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Examples, Installer, ::testing::ValuesIn(cases<Case>(kExamples)),
                         case_name<Case>);

// A TEST_F on this fixture has no parameter, so neither SetUp() nor the helpers used here may call
// GetParam().
TEST_F(Installer, ReadOnlyProgramIsCopiedReadOnlyAndKept) {
  ASSERT_EQ(::chmod(dir.file("src/TKZ98.EXE").c_str(), 0555), 0);
  // The last N declines the AUTOEXEC.BAT step. The batch file still moves, while the read-only
  // program stays in both places.
  const ProgramResult r = run(to_bin("N\n"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("　★ コピー元の TKZ98.EXE は削除して下さい.\n"), std::string::npos);
  EXPECT_EQ(stat_of(dir.file("bin/TKZ98.EXE")).st_mode & 07777, 0555u);
  EXPECT_TRUE(dir.read("src/TKZ98.EXE") == program);
  EXPECT_FALSE(dir.exists("src/TKZ.BAT"));
}

// Must be defined before kAborts, which stores pointers into it. Objects in one source file are
// initialised in order of definition.
const std::string kNewBatch = std::string(kLine1) + " %1 %2\r\n";

// The rows follow the progress of a run. Ending within the dialogue leaves the old batch file;
// ending at the target prompt leaves the new one in src; ending at the boot drive finds both files
// already moved. The command starting with 9 is the exception in status and message: 1, and no
// abort text.
const Abort kAborts[] = {
    {"line_type_9", "9\n", 255, true, "old", false},
    {"outside_line_key_Q", "T\nN\nY\nQ\n", 255, true, "old", false},
    {"outside_line_key_q", "T\nN\nY\nq\n", 255, true, "old", false},
    {"interval_confirmation_9", "T\nY\n5\n9\n", 255, true, "old", false},
    {"speed_9", "T\nY\n0\nY\n 9\n", 255, true, "old", false},
    {"extra_command_9", "T\nY\n0\nY\n12\nN\nN\nY\n9x\n", 1, false, "old", false},
    {"no_input_at_all", "", 255, true, "old", false},
    {"input_ends_in_the_dialogue", "T\nY\n0\nY\n12", 255, true, "old", false},
    {"target_directory_9", std::string(kExample1) + "N\n9\n", 255, true, kNewBatch.c_str(), false},
    {"input_ends_at_the_target", std::string(kExample1) + "N\n", 255, true, kNewBatch.c_str(), false},
    {"boot_drive_9", std::string(kExample1) + "N\n@\nY\n9\n", 255, true, nullptr, true},
    {"drive_without_autoexec", std::string(kExample1) + "N\n@\nY\nE\n", 255, true, nullptr, true},
};

// Ends with its status and leaves what was done.
void Installer::check(const Abort& a) {
  dir.write("src/TKZ.BAT", "old");
  dir.write("c/AUTOEXEC.BAT", "REM\r\n");
  std::string input = a.input;
  // Only the first @ is replaced, so a row can name the target once.
  if (const auto at = input.find('@'); at != std::string::npos) input.replace(at, 1, bin);
  const ProgramResult r = run(input);
  EXPECT_EQ(r.status, a.status) << r.output << r.errors;
  EXPECT_EQ(r.output.ends_with(kAborted), a.message) << r.output;
  // Catches a message printed twice, or printed early in a run that should have none, which the
  // check of the ending would miss.
  EXPECT_EQ(count(r.output, "セットアップを中断終了しました"), a.message ? 1u : 0u);
  if (a.src_batch) {
    EXPECT_EQ(dir.read("src/TKZ.BAT"), a.src_batch);
  } else {
    EXPECT_FALSE(dir.exists("src/TKZ.BAT"));
  }
  // The program must be in exactly one of the two places: an abort neither loses nor duplicates
  // it.
  EXPECT_EQ(dir.exists("bin/TKZ98.EXE"), a.moved);
  EXPECT_EQ(dir.exists("src/TKZ98.EXE"), !a.moved);
  EXPECT_EQ(dir.read("c/AUTOEXEC.BAT"), "REM\r\n");
}

INSTANTIATE_TEST_SUITE_P(Aborts, Installer, ::testing::ValuesIn(cases<Case>(kAborts)),
                         case_name<Case>);

TEST_F(Installer, UnusableSettingIsNamedAndNothingDone) {
  const ProgramResult r = run(kExample1, {"TKZ_ENCODING=EBCDIC"});
  EXPECT_EQ(r.status, 255);
  // Empty output shows that the setting is rejected before the first question is asked.
  EXPECT_EQ(r.output, "");
  EXPECT_NE(r.errors.find("TKZ_ENCODING"), std::string::npos);
  EXPECT_FALSE(dir.exists("src/TKZ.BAT"));
}

// Longer than any path the host takes.
const std::string kBeyondTheHost = "@/" + std::string(PATH_MAX, 'x');

// Each row keeps only a pointer, so the long path must be a named object that is defined earlier
// and outlives the table.
const RefusedTarget kRefusedTargets[] = {
    {"two_characters", "C:"},
    {"current_directory", "@/src"},
    {"current_directory_with_slash", "@/src/"},
    {"current_directory_double_slash", "@//src"},
    {"current_directory_dot", "@/src/."},
    {"current_directory_relative", "../src"},
    {"current_directory_as_dos_path", "d:\\src"},
    {"current_directory_through_link", "@/link"},
    {"not_on_the_path", "@/other"},
    {"longer_than_the_host_takes", kBeyondTheHost.c_str()},
};

// Each target is refused without a word and asked again; the 9 that
// follows ends the run before anything was moved.
void Installer::check(const RefusedTarget& t) {
  std::string answer = t.answer;
  if (answer.starts_with("@")) answer.replace(0, 1, dir.path());
  const ProgramResult r = run(std::string(kExample1) + "N\n" + answer + "\n9\n");
  EXPECT_EQ(r.status, 255);
  // One prompt takes the refused answer and the second takes the 9. A count of 1 would mean that
  // the target was accepted or that the run ended at once.
  EXPECT_EQ(count(r.output, kTargetPrompt), 2u) << r.output;
  EXPECT_EQ(r.output.find("既に存在しています"), std::string::npos);
  // The batch file is written into the current directory before the target is asked for, so it is
  // there even though nothing moved.
  EXPECT_EQ(dir.read("src/TKZ.BAT"), kNewBatch);
  expect_nothing_moved();
}

INSTANTIATE_TEST_SUITE_P(RefusedTargets, Installer, ::testing::ValuesIn(cases<Case>(kRefusedTargets)),
                         case_name<Case>);

TEST_F(Installer, ExistingTargetOverwrittenOnlyOnYes) {
  // The order matters: the n pass leaves the program in src, where the Y pass needs it. The Y pass
  // moves it away.
  for (const char* key : {"n", "Y"}) {
    SCOPED_TRACE(key);
    dir.write("bin/TKZ.BAT", "old");
    if (dir.exists("bin/TKZ98.EXE")) std::filesystem::remove(dir.file("bin/TKZ98.EXE"));
    const bool yes = key[0] == 'Y';
    // After Y, the N declines the AUTOEXEC.BAT step. After n, the run fails before that line is
    // needed.
    const ProgramResult r = run(to_bin(std::string(key) + "N\n"));
    const std::string asked = "\n    " + bin + "/TKZ.BAT ファイルは既に存在しています.\n    上書きしますか？（Y/N） \n";
    EXPECT_NE(r.output.find(asked), std::string::npos) << r.output;
    if (yes) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(dir.read("bin/TKZ.BAT"), kNewBatch);
      EXPECT_TRUE(dir.read("bin/TKZ98.EXE") == program);
      EXPECT_FALSE(dir.exists("src/TKZ.BAT"));
    } else {
      EXPECT_EQ(r.status, 255);
      EXPECT_TRUE(r.output.ends_with(asked + kFailed + kAborted));
      EXPECT_EQ(dir.read("bin/TKZ.BAT"), "old");
      EXPECT_EQ(dir.read("src/TKZ.BAT"), kNewBatch);
      EXPECT_TRUE(dir.read("src/TKZ98.EXE") == program);
    }
  }
}

TEST_F(Installer, MissingProgramFailsAfterTheBatchFileMoved) {
  std::filesystem::remove(dir.file("src/TKZ98.EXE"));
  // No answer follows the directory, because the run fails before the AUTOEXEC.BAT question.
  const ProgramResult r = run(to_bin());
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(r.output.ends_with(std::string("\n    カレントディレクトリーに TKZ98.EXE がありません.\n") + kFailed + kAborted));
  // The batch file moves first and is not moved back when the program turns out to be missing.
  EXPECT_EQ(dir.read("bin/TKZ.BAT"), kNewBatch);
  EXPECT_FALSE(dir.exists("src/TKZ.BAT"));
}

}  // namespace
}  // namespace tkz::testing
