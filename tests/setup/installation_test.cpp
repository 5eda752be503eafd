// The installation over a simulated machine: the PATH, the target
// directory, the copies and AUTOEXEC.BAT, with the faults a disk can show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "setup/installation.h"
#include "setup_sim.h"
#include "support/case_tables.h"

namespace tkz::testing {
namespace {

// Runs the setup program over scratch directories and checks its exit code, its closing messages
// and the files it leaves. SetupSim supplies the answers, the PATH, a drive C and a file layer
// that can be told to fail. Rows of three tables are wrapped in the variant Case, and the
// parameterised test hands each to the check() for its type. A run writes the batch file, checks
// the PATH, moves the batch file and then the program, and last changes AUTOEXEC.BAT; the expected
// leftovers of each fault follow from that order. Faults and input are set up before run().
constexpr const char* kAborted = "\n\n  セットアップを中断終了しました !\n\n";
constexpr const char* kFailed = "\n　  インストールは失敗しました !\n";
// In a batch file %1 and %2 stand for its first two arguments, so TKZ.BAT passes them on to the
// program; the AUTOEXEC.BAT line has no arguments to pass on.
const std::string kBatchLine = std::string(kPlainLine) + " %1 %2\r\n";
// Must stay above kAutoexecCases, whose rows copy it during start-up: globals of one source file
// are constructed in the order they are written.
const std::string kAutoexecLine = std::string(kPlainLine) + "\r\n";

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// or the search would stay at the same position for ever.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The cases of the three tables below, each run by its check().
struct CopyFault {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything and act only on
  // the SetupSim they are given.
  void (*inject)(SetupSim&);
  // Whether TKZ.BAT had reached the target directory before the fault struck.
  bool batch_moved;
  friend void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }
};

struct AutoexecCase {
  const char* name;
  std::string before;
  std::string after;
  friend void PrintTo(const AutoexecCase& c, std::ostream* os) { *os << c.name; }
};

struct AutoexecFault {
  const char* name;
  // The answer to the drive prompt, in lower case; the messages show the letter in upper case.
  const char* drive;
  void (*inject)(SetupSim&);
  // The text expected directly before the closing abort message.
  const char* message;
  friend void PrintTo(const AutoexecFault& c, std::ostream* os) { *os << c.name; }
};

// The inherited constructors let a row of any of the three tables convert to a Case.
struct Case : std::variant<CopyFault, AutoexecCase, AutoexecFault> {
  using variant::variant;
  friend void PrintTo(const Case& c, std::ostream* os) {
    // The call resolves to the row type's own PrintTo, so a failure shows the row's name.
    std::visit([os](const auto& row) { PrintTo(row, os); }, c);
  }
};

// Instantiated once for each table, and each instantiation needs a prefix of its own.
class Installation : public ::testing::TestWithParam<Case> {};

void check(const CopyFault& c);
void check(const AutoexecCase& c);
void check(const AutoexecFault& c);

TEST_P(Installation, Run) {
  // visit compiles the call for every alternative, so a row type added to Case without a check()
  // of its own does not build.
  std::visit([](const auto& c) { check(c); }, GetParam());
}

TEST(Installation, PathMissingOrTooShortEndsTheRun) {
  for (const char* path : {"", "x"}) {
    SetupSim s;
    s.sim.set_env("PATH", path);  // empty counts as unset
    // No answers follow the dialogue's, since the run must end before it asks about the PATH or a
    // target.
    s.answer(kPlainDialogue);
    EXPECT_EQ(s.run(), 255) << path;
    EXPECT_TRUE(s.console().ends_with(std::string("  PATH は設定されていません　!\n") +
                                      "  AUTOEXEC.BAT ファイルで PATH を指定して下さい !\n" + kAborted));
    EXPECT_EQ(s.dir.read("src/TKZ.BAT"), kBatchLine) << "the batch file stays where it was written";
  }
}

TEST(Installation, PathShownOnRequestWhateverItsLength) {
  SetupSim s;
  // The existing directory comes after 600 other characters, so a display that cut the PATH would
  // lose it.
  const std::string long_path = std::string(600, 'p') + ":" + s.bin;
  s.sim.set_env("PATH", long_path);
  s.answer_after_dialogue({"y", s.bin.c_str(), "N"});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.has("  PATH = " + long_path + "\n  上記のパスが現在設定されています.\n\n"));
}

TEST(Installation, TargetPathOneSeparatorOfTheKindThePathUses) {
  // The path decides the separator, a backslash for a DOS path and a slash for a host path, and
  // one that is already at the end is not doubled.
  EXPECT_EQ(target_path("C:\\TOOLS", "TKZ.BAT"), "C:\\TOOLS\\TKZ.BAT");
  EXPECT_EQ(target_path("C:\\TOOLS\\", "TKZ.BAT"), "C:\\TOOLS\\TKZ.BAT");
  EXPECT_EQ(target_path("/opt/Bin", "TKZ.BAT"), "/opt/Bin/TKZ.BAT");
  EXPECT_EQ(target_path("/opt/Bin/", "TKZ.BAT"), "/opt/Bin/TKZ.BAT");
}

TEST(Installation, TargetDosPathOnTheDriveOfAPathDirectory) {
  SetupSim s;
  std::filesystem::create_directory(s.drive_c + "/Tools");
  // The PATH names the directory by its host path while the answer below names it as c:\tools; the
  // two must be recognised as the same directory, whatever the letter case.
  s.sim.set_env("PATH", "/usr/bin:" + s.drive_c + "/Tools");
  s.dir.write("c/Tools/tkz.bat", "old");
  s.answer_after_dialogue({"N", "c:\\tools", "N"});
  // The overwrite question takes a single key, which is queued apart from the answer lines.
  s.sim.push_console_key('y');
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.has("\n    C:\\TOOLS\\TKZ.BAT ファイルは既に存在しています.\n    上書きしますか？（Y/N） \n"));
  EXPECT_EQ(s.dir.read("c/Tools/tkz.bat"), kBatchLine) << "the name matched whatever its case";
  EXPECT_EQ(s.dir.read("c/Tools/TKZ98.EXE"), "MZ program");
  EXPECT_FALSE(s.dir.exists("src/TKZ98.EXE"));
}

TEST(Installation, TargetHostPathKeepsItsLetterCase) {
  SetupSim s;
  std::filesystem::create_directory(s.dir.file("Mixed"));
  s.sim.set_env("PATH", s.dir.file("Mixed"));
  // A DOS answer is shown in upper case, as in the test above; a host path treated that way would
  // name a directory that does not exist.
  s.answer_after_dialogue({"N", s.dir.file("Mixed").c_str(), "N"});
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.dir.read("Mixed/TKZ98.EXE"), "MZ program");
}

// A target longer than an answer of the dialogue is taken whole, even where
// its first 41 bytes name another directory on the PATH.  Both are given
// from the current directory, so that the cut falls at the same place
// whatever the scratch directory's own path.
TEST(Installation, TargetLongHostPathIsTakenWhole) {
  SetupSim s;
  const std::string target = "../bin/" + std::string(200, 'd');
  const std::string cut = target.substr(0, kAnswerSize);
  // "../bin/" takes 7 of the bytes, so the decoy's name is the remaining kAnswerSize - 7 letters.
  ASSERT_EQ(cut, "../bin/" + std::string(kAnswerSize - 7, 'd'));
  std::filesystem::create_directories(s.dir.file("bin/" + std::string(200, 'd')));
  std::filesystem::create_directory(s.dir.file("bin/" + std::string(kAnswerSize - 7, 'd')));
  // The shortened path is on the PATH too, so a cut answer would be accepted and the files would
  // land in the wrong directory without any error.
  s.sim.set_env("PATH", "/usr/bin:" + cut + ":" + target);
  s.answer_after_dialogue({"N", target.c_str(), "N"});
  EXPECT_EQ(s.run(), 0);
  EXPECT_EQ(s.dir.read("bin/" + std::string(200, 'd') + "/TKZ98.EXE"), "MZ program");
  EXPECT_TRUE(std::filesystem::is_empty(s.dir.file("bin/" + std::string(kAnswerSize - 7, 'd'))));
}

// The target must be one of the PATH's directories: a piece of the PATH's
// text ("/usr" of "/usr/bin", "C:\\" of "C:\\TOOLS") is asked again.
TEST(Installation, TargetIsAWholeDirectoryOfThePath) {
  const struct {
    const char* what;
    std::string path;  // "@" stands for the scratch directory
    std::string answer;
    bool taken;
  } cases[] = {
      {"the directory itself", "/usr/bin:@/bin", "@/bin", true},
      {"with a trailing slash", "/usr/bin:@/bin/", "@/bin", true},
      {"answered with a trailing slash", "/usr/bin:@/bin", "@/bin/", true},
      {"under another name", "/usr/bin:@/c/../bin", "@/bin", true},
      {"a DOS entry in any letter case", "C:\\Tools;C:\\DOS", "c:\\tools", true},
      {"the parent of a PATH directory", "/usr/bin:@/bin/sub", "@/bin", false},
      {"a prefix of a PATH directory's name", "/usr/bin:@/binaries", "@/bin", false},
      {"the drive's root under a DOS entry", "C:\\TOOLS;C:\\DOS", "C:\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetupSim s;
    std::filesystem::create_directories(s.drive_c + "/Tools");
    // Puts the scratch directory's path in place of each "@". That path must not contain an "@"
    // itself, or the loop would not end.
    const auto scratch = [&](std::string text) {
      for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, s.dir.path());
      return text;
    };
    s.sim.set_env("PATH", scratch(c.path));
    const std::string answer = scratch(c.answer);
    // After an accepted target comes the N to the AUTOEXEC.BAT question. A refused one is asked
    // again, and the 9 then aborts, which gives 255.
    s.answer_after_dialogue({"N", answer.c_str(), c.taken ? "N" : "9"});
    EXPECT_EQ(s.run(), c.taken ? 0 : 255);
    EXPECT_EQ(s.dir.exists("src/TKZ98.EXE"), !c.taken);
  }
}

TEST(Installation, TargetSameFileUnderAnotherNameIsNeverEmptied) {
  SetupSim s;
  // A hard link makes both names one file, so opening the target for writing with truncation would
  // empty the source before it was read.
  ASSERT_EQ(::link(s.dir.file("src/TKZ98.EXE").c_str(), s.dir.file("bin/TKZ98.EXE").c_str()), 0);
  s.answer_after_dialogue({"N", s.bin.c_str()});
  // Agreeing to overwrite must not help: the copy is still refused and the program keeps its
  // contents.
  s.sim.push_console_key('Y');
  EXPECT_EQ(s.run(), 255);
  EXPECT_TRUE(s.console().ends_with(std::string(kFailed) + kAborted));
  EXPECT_EQ(s.dir.read("src/TKZ98.EXE"), "MZ program");
}

TEST(Installation, TargetEndOfInputAtTheOverwriteQuestionAborts) {
  SetupSim s;
  s.dir.write("bin/TKZ.BAT", "old");
  s.answer_after_dialogue({"N", s.bin.c_str()});
  // No key is queued, so the overwrite question meets the end of the input. That must not count as
  // consent: the old target stays and so does the source.
  EXPECT_EQ(s.run(), 255);
  EXPECT_TRUE(s.console().ends_with(std::string("    上書きしますか？（Y/N） \n") + kAborted));
  EXPECT_EQ(s.dir.read("bin/TKZ.BAT"), "old");
  EXPECT_EQ(s.dir.read("src/TKZ.BAT"), kBatchLine);
  EXPECT_EQ(s.sim.open_files(), 0);
}

// What each fault leaves: the batch file moves first, so a fault in the
// second copy finds it moved already.
const CopyFault kCopyFaults[] = {
    {"target_cannot_be_created", [](SetupSim& s) { s.platform.files().fail_open("bin/TKZ.BAT", EACCES); }, false},
    {"write_fails", [](SetupSim& s) { s.platform.files().fail_writes("bin/TKZ98.EXE"); }, true},
    {"flush_fails", [](SetupSim& s) { s.platform.files().fail_syncs("bin/TKZ98.EXE"); }, true},
    {"source_cannot_be_read", [](SetupSim& s) { s.platform.files().fail_open("src/TKZ98.EXE", EIO); }, true},
};

// A failed copy keeps its source and ends the run.
void check(const CopyFault& c) {
  SetupSim s;
  c.inject(s);
  // There is no answer for AUTOEXEC.BAT, because a failed copy ends the run before that question.
  s.answer_after_dialogue({"N", s.bin.c_str()});
  EXPECT_EQ(s.run(), 255);
  EXPECT_TRUE(s.console().ends_with(std::string(kFailed) + kAborted));
  EXPECT_EQ(s.dir.read("src/TKZ98.EXE"), "MZ program");
  // The batch file is in exactly one of the two places. When writing the program fails it has
  // already moved to bin; when its own target cannot be created it is still in src.
  EXPECT_EQ(s.dir.exists("src/TKZ.BAT"), !c.batch_moved);
  EXPECT_EQ(s.dir.exists("bin/TKZ.BAT"), c.batch_moved);
  EXPECT_EQ(s.sim.open_files(), 0);
}

INSTANTIATE_TEST_SUITE_P(CopyFaults, Installation, ::testing::ValuesIn(cases<Case>(kCopyFaults)),
                         case_name<Case>);

TEST(Installation, CopyLargeFileThroughShortWritesArrivesWhole) {
  SetupSim s;
  std::string program(200'000, '\0');
  // The i / 251 term shifts the pattern as it goes, so that a block copied twice or out of place
  // shows up. All kinds of bytes occur: at i = 150 the value is 1050, which is 4 * 256 + 26, the
  // DOS end-of-file mark 0x1A, where a copy in text mode could stop.
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 7 + i / 251);
  s.dir.write("src/TKZ98.EXE", program);
  s.platform.files().short_writes(4093);
  s.answer_after_dialogue({"N", s.bin.c_str(), "N"});
  EXPECT_EQ(s.run(), 0);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 200,000 bytes.
  EXPECT_TRUE(s.dir.read("bin/TKZ98.EXE") == program);
  EXPECT_FALSE(s.dir.exists("src/TKZ98.EXE"));
}

TEST(Installation, CopyReadOnlySourceIsKeptWithARequestToDeleteIt) {
  // Read-only as DOS knows it: no write bit for anyone.  A file that some
  // class may write moves as any other.
  const struct {
    // 0464 has the write bit for the group alone, which is enough for the file to count as
    // writable and be moved.
    uint32_t mode;
    bool kept;
  } cases[] = {{0444, true}, {0464, false}, {0644, false}};
  for (const auto& c : cases) {
    SetupSim s;
    ASSERT_EQ(::chmod(s.dir.file("src/TKZ98.EXE").c_str(), c.mode), 0);
    s.answer_after_dialogue({"N", s.bin.c_str(), "N"});
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.has("　★ コピー元の TKZ98.EXE は削除して下さい.\n"), c.kept) << std::oct << c.mode;
    EXPECT_EQ(s.dir.exists("src/TKZ98.EXE"), c.kept) << std::oct << c.mode;
    // The copy takes over the source's permissions, even when they are read-only.
    EXPECT_EQ(mode_of(s.dir.file("bin/TKZ98.EXE")), c.mode);
    EXPECT_FALSE(s.dir.exists("src/TKZ.BAT"));
  }
}

// DOS stops reading a batch file at the mark 0x1A, so a line added behind it would never run. A
// mark in the last place is removed first and an unfinished line is ended after that: "PATH
// C:\BIN" with a mark gains a CR and LF and then the command. A mark with text after it is left
// alone.
const AutoexecCase kAutoexecCases[] = {
    {"empty", "", kAutoexecLine},
    {"ends_with_a_line_end", "PATH C:\\BIN\r\n", "PATH C:\\BIN\r\n" + kAutoexecLine},
    {"end_of_file_mark_removed", "PATH C:\\BIN\r\n\x1A", "PATH C:\\BIN\r\n" + kAutoexecLine},
    {"unfinished_last_line_ended", "PATH C:\\BIN", "PATH C:\\BIN\r\n" + kAutoexecLine},
    {"unfinished_line_before_the_mark", "PATH C:\\BIN\x1A", "PATH C:\\BIN\r\n" + kAutoexecLine},
    {"only_a_mark", "\x1A", kAutoexecLine},
    {"mark_not_last_kept", "REM\x1A\r\n", "REM\x1A\r\n" + kAutoexecLine},
};

// The command becomes a line of its own.
void check(const AutoexecCase& c) {
  SetupSim s;
  // The lower-case name must be found and changed just as AUTOEXEC.BAT would be.
  s.dir.write("c/autoexec.bat", c.before);
  // The first empty answer goes to the AUTOEXEC.BAT question and counts as yes. The second empty
  // one and "1" are no drive letters, so the drive is asked for three times before "c" is taken.
  s.answer_after_dialogue({"N", s.bin.c_str(), "", "", "1", "c"});
  EXPECT_EQ(s.run(), 0);
  EXPECT_TRUE(s.dir.read("c/autoexec.bat") == c.after) << s.dir.read("c/autoexec.bat");
  EXPECT_EQ(count(s.console(), "  起動ドライブ名を入力してリターン（中断は 9） "), 3u);
}

INSTANTIATE_TEST_SUITE_P(AutoexecContents, Installation, ::testing::ValuesIn(cases<Case>(kAutoexecCases)),
                         case_name<Case>);

// The first two rows end with the message that the file was not found. The other three share one
// message, whether opening for writing, the write or the flush failed.
const AutoexecFault kAutoexecFaults[] = {
    {"drive_does_not_exist", "d", [](SetupSim&) {}, "\n\n  D:\\AUTOEXEC.BAT が見つかりません!\n"},
    {"no_file_on_the_drive", "c", [](SetupSim& s) { std::filesystem::remove(s.drive_c + "/AUTOEXEC.BAT"); },
     "\n\n  C:\\AUTOEXEC.BAT が見つかりません!\n"},
    {"cannot_be_opened_for_writing", "c", [](SetupSim& s) { s.platform.files().fail_open("AUTOEXEC.BAT", EACCES, 1); },
     "\n\n　書込めませんでした.\n"},
    {"line_cannot_be_written", "c", [](SetupSim& s) { s.platform.files().fail_writes("AUTOEXEC.BAT"); },
     "\n\n　書込めませんでした.\n"},
    {"line_cannot_be_flushed", "c", [](SetupSim& s) { s.platform.files().fail_syncs("AUTOEXEC.BAT"); },
     "\n\n　書込めませんでした.\n"},
};

// A fault in AUTOEXEC.BAT ends the run after the files were moved.
void check(const AutoexecFault& c) {
  SetupSim s;
  s.dir.write("c/AUTOEXEC.BAT", "REM\r\n");
  // Has to come after the file is written, since one row removes it again.
  c.inject(s);
  s.answer_after_dialogue({"N", s.bin.c_str(), "Y", c.drive});
  EXPECT_EQ(s.run(), 255);
  EXPECT_TRUE(s.console().ends_with(std::string(c.message) + kAborted));
  // The moves are not undone: both files stay in the target directory although the run ends with
  // 255.
  EXPECT_EQ(s.dir.read("bin/TKZ98.EXE"), "MZ program");
  EXPECT_EQ(s.dir.read("bin/TKZ.BAT"), kBatchLine);
  EXPECT_EQ(s.sim.open_files(), 0);
}

INSTANTIATE_TEST_SUITE_P(AutoexecFaults, Installation, ::testing::ValuesIn(cases<Case>(kAutoexecFaults)),
                         case_name<Case>);

}  // namespace
}  // namespace tkz::testing
