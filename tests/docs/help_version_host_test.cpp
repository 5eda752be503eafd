// --help and --version as a user types them: the text on standard output,
// status 0, and nothing else done, even where the host settings could not
// be used and a run would write its history.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

TEST(HelpAndVersion, AnsweredFirstWithNothingElseDone) {
  // Settings that would stop every program with its own status, and a port
  // and a clock that a run would touch.
  const std::string unusable = "TKZ_TIMEOUT_UNIT_MS=0 TKZ_PORT=port TKZ_CLOCK=file:clock";
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string env;
    std::string out;
  } cases[] = {
      {"tkz98", {"--help"}, unusable, format_help(tkz98_help_in(false))},
      {"tkz98", {"--help", "E3", "U"}, unusable, format_help(tkz98_help_in(true))},
      {"tkz98", {"--help"}, "TKZ_ENCODING=CP932", to_cp932(format_help(tkz98_help_in(false)))},
      {"tkz98", {"--help"}, "TKZ_ENCODING=KOI8-R LANG=C.UTF-8", format_help(tkz98_help_in(false))},
      {"tkzsetup", {"--help"}, unusable, format_help(tkzsetup_help({}))},
      {"tkzdate", {"--help"}, unusable, format_help(tkzdate_help({}))},
      {"tkzline", {"--help"}, unusable, format_help(line_help({}))},
      {"tkzhist", {"--help"}, unusable, format_help(tkzhist_help({}))},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome outcome = run_copy(dir, c.program, c.args, c.env);
    EXPECT_EQ(outcome.status, 0) << c.program << " " << c.env;
    EXPECT_EQ(outcome.out, c.out) << c.program << " " << c.env;
    EXPECT_EQ(outcome.err, "") << c.program;
    for (const char* left : {"tkz98.HIS", "tkz98.LOG", "TKZ.BAT", "clock", "port"}) {
      EXPECT_FALSE(dir.exists(left)) << c.program << " left " << left;
    }
  }
  for (const char* program : {"tkz98", "tkzsetup", "tkzdate", "tkzline", "tkzhist"}) {
    TempDir dir;
    const Outcome outcome = run_copy(dir, program, {"--version", "--help"}, unusable);
    EXPECT_EQ(outcome.status, 0) << program;
    EXPECT_EQ(outcome.out, version_text(program)) << program;
    EXPECT_TRUE(holds_version_number(outcome.out.substr(0, outcome.out.find('\n')))) << outcome.out;
  }
}

TEST(HelpAndVersion, AnywhereElseTheArgumentKeepsItsMeaning) {
  TempDir dir;
  // A run that goes ahead: the unusable setting stops it with tkz98's 2.
  EXPECT_EQ(run_copy(dir, "tkz98", {"U", "--help"}, "TKZ_TIMEOUT_UNIT_MS=0").status, 2);
  // tkzdate takes every argument as the date; this one gives no date.
  const Outcome date = run_copy(dir, "tkzdate", {"1998-3-5", "--version"}, "TKZ_CLOCK=file:" + dir.file("clock"));
  EXPECT_EQ(date.status, 0);
  EXPECT_EQ(date.out, "");
  EXPECT_FALSE(dir.exists("clock"));
}

}  // namespace
}  // namespace tkz
