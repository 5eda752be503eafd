// --help and --version as a user types them: the text on standard output,
// status 0, and nothing else done, even where the host settings could not
// be used and a run would write its history.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "date/usage.h"
#include "hist/usage.h"
#include "line/line_options.h"
#include "platform/encoding.h"
#include "platform/program_help.h"
#include "setup/usage.h"
#include "support/temp_dir.h"
#include "tkz98/usage.h"

namespace tkz {
namespace {

using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a copy of the program placed in `dir`, so that a run that went
// ahead would leave its files there.
Outcome run_copy(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                 const std::string& env) {
  const std::string copy = dir.file(program);
  std::filesystem::copy_file(TKZ_BIN_DIR "/" + program, copy, std::filesystem::copy_options::overwrite_existing);
  dir.write("stdin", "1998-3-5\n");
  std::string command = "env -i " + env + " '" + copy + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " <'" + dir.file("stdin") + "' >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
  const int wait_status = std::system(command.c_str());
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, dir.read("out"), dir.read("err")};
}

// A word such as 2.3: digits, a point, digits.
bool holds_version_number(const std::string& line) {
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const std::size_t point = word.find('.');
    if (point == std::string::npos || point == 0 || point + 1 == word.size()) continue;
    if (word.find_first_not_of("0123456789.") == std::string::npos && word.find('.', point + 1) == std::string::npos) {
      return true;
    }
  }
  return false;
}

using HelpIn = ProgramHelp (*)(bool english);

struct Program {
  const char* name;
  HelpIn help;
};

const Program kPrograms[] = {{"tkz98", &tkz98_help_in},
                             {"tkzsetup", &tkzsetup_help_in},
                             {"tkzdate", &tkzdate_help_in},
                             {"tkzline", &line_help_in},
                             {"tkzhist", &tkzhist_help_in}};

// Settings that would stop every program with its own status, and a port
// and a clock that a run would touch.
const std::string kUnusable = "TKZ_TIMEOUT_UNIT_MS=0 TKZ_PORT=port TKZ_CLOCK=file:clock";

void expect_nothing_else_done(const TempDir& dir, const std::string& what) {
  for (const char* left : {"tkz98.HIS", "tkz98.LOG", "TKZ.BAT", "clock", "port"}) {
    EXPECT_FALSE(dir.exists(left)) << what << " left " << left;
  }
}

TEST(HelpAndVersion, EverySpellingAnsweredFirstWithNothingElseDone) {
  for (const Program& program : kPrograms) {
    for (const char* asked : {"--help", "-h", "-?", "/?"}) {
      TempDir dir;
      const std::string what = std::string(program.name) + " " + asked;
      const Outcome outcome = run_copy(dir, program.name, {asked}, kUnusable);
      EXPECT_EQ(outcome.status, 0) << what;
      EXPECT_EQ(outcome.out, format_help(program.help(true))) << what;
      EXPECT_EQ(outcome.err, "") << what;
      expect_nothing_else_done(dir, what);
    }
    for (const char* asked : {"--version", "-V"}) {
      TempDir dir;
      const std::string what = std::string(program.name) + " " + asked;
      const Outcome outcome = run_copy(dir, program.name, {asked, "--help"}, kUnusable);
      EXPECT_EQ(outcome.status, 0) << what;
      EXPECT_EQ(outcome.out, version_text(program.name)) << what;
      EXPECT_TRUE(holds_version_number(outcome.out.substr(0, outcome.out.find('\n')))) << outcome.out;
      expect_nothing_else_done(dir, what);
    }
  }
}

TEST(HelpAndVersion, TheHelpSpeaksTheLocalesLanguageUnlessUIsGiven) {
  const struct {
    std::vector<std::string> args;
    std::string env;
    bool english;
  } cases[] = {
      {{"--help"}, "", true},
      {{"--help"}, "LANG=C.UTF-8", true},
      {{"--help"}, "LANG=ja_JP.UTF-8", false},
      {{"-h", "E3", "U"}, "LANG=ja_JP.UTF-8", true},
      {{"/?"}, "LC_MESSAGES=ja_JP.UTF-8 LANG=C.UTF-8", false},
      {{"-?"}, "LC_ALL=C.UTF-8 LC_MESSAGES=ja_JP.UTF-8", true},
      {{"--help"}, "LC_ALL=ja_JP.UTF-8 LANG=en_GB.UTF-8", false},
      {{"--help"}, "LC_ALL= LANG=ja_JP.UTF-8", false},  // an empty one counts as unset
  };
  for (const Program& program : kPrograms) {
    for (const auto& c : cases) {
      TempDir dir;
      const std::string what = std::string(program.name) + " " + c.args[0] + " " + c.env;
      const Outcome outcome = run_copy(dir, program.name, c.args, c.env + " " + kUnusable);
      EXPECT_EQ(outcome.status, 0) << what;
      EXPECT_EQ(outcome.out, format_help(program.help(c.english))) << what;
    }
  }
  // In the console's encoding.
  TempDir dir;
  EXPECT_EQ(run_copy(dir, "tkz98", {"--help"}, "LANG=ja_JP.UTF-8 TKZ_ENCODING=CP932").out,
            to_cp932(format_help(tkz98_help_in(false))));
  EXPECT_EQ(run_copy(dir, "tkzdate", {"--help"}, "LANG=ja_JP.UTF-8 TKZ_ENCODING=KOI8-R").out,
            format_help(tkzdate_help_in(false)));
}

TEST(HelpAndVersion, AnywhereOnTheCommandLineTheyAnswerAndNothingElseIsDone) {
  // None of them is an option of the programs, so after another argument
  // too they answer rather than dial, run the dialogue or set the date.
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string env;
    bool english;
  } cases[] = {
      {"tkz98", {"U", "--help"}, "LANG=ja_JP.UTF-8", true},
      {"tkz98", {"L0471234567", "-h"}, "LANG=ja_JP.UTF-8", false},
      {"tkzsetup", {"U", "/?"}, "LANG=ja_JP.UTF-8", true},
      {"tkzhist", {"--log", "x.LOG", "-h"}, "", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string what = std::string(c.program) + " " + c.args[0] + " " + c.args.back();
    const Outcome outcome = run_copy(dir, c.program, c.args, c.env + " " + kUnusable);
    EXPECT_EQ(outcome.status, 0) << what;
    const auto help = std::find_if(std::begin(kPrograms), std::end(kPrograms),
                                   [&c](const Program& p) { return std::string_view(p.name) == c.program; });
    EXPECT_EQ(outcome.out, format_help(help->help(c.english))) << what;
    expect_nothing_else_done(dir, what);
  }
  TempDir dir;
  const Outcome date = run_copy(dir, "tkzdate", {"1998-3-5", "--version"}, "TKZ_CLOCK=file:" + dir.file("clock"));
  EXPECT_EQ(date.status, 0);
  EXPECT_EQ(date.out, version_text("tkzdate"));
  EXPECT_FALSE(dir.exists("clock"));
}

}  // namespace
}  // namespace tkz
