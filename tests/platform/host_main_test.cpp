// The programs' entry on the host: settings first, then the run, and the
// terminal put back however the run ends.
#include "platform/posix/host_main.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace tkz {
namespace {

using testing::PseudoTerminal;
using testing::TempDir;

// Runs host_main as a program's main() would, with the variables given.
class HostMain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"TKZ_PORT", "TKZ_CLOCK", "TKZ_TIMEOUT_UNIT_MS", "TKZ_ENCODING", "TKZ_STATE_DIR"}) {
      ::unsetenv(name);
    }
    ::setenv("TKZ_CLOCK", ("file:" + dir_.file("clock")).c_str(), 1);
  }
  void TearDown() override {
    if (saved_stdin_ >= 0) {
      ::dup2(saved_stdin_, 0);
      ::close(saved_stdin_);
    }
    for (const char* name : {"TKZ_PORT", "TKZ_CLOCK", "TKZ_TIMEOUT_UNIT_MS", "TKZ_ENCODING", "TKZ_STATE_DIR"}) {
      ::unsetenv(name);
    }
  }

  int run(int bad_setting_status, int (*program)(Platform&, const std::vector<std::string>&),
          std::vector<std::string> args = {"/opt/tkz/tkz98"},
          std::optional<std::string_view> default_state_dir = std::nullopt,
          HostSettingSet uses = HostSettingSet::all()) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return host_main(static_cast<int>(args.size()), argv.data(), bad_setting_status, uses, program, "tkz98",
                     &test_help, default_state_dir);
  }

  static ProgramHelp test_help(const std::vector<std::string>&, bool) {
    return {"Usage: tkz98", "Sets the clock.\n", {}};
  }

  // Makes standard input a terminal until the test ends.
  void use_a_terminal() {
    pty_.emplace();
    saved_stdin_ = ::dup(0);
    const int slave = ::open(pty_->slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ::dup2(slave, 0);
    ::close(slave);
    ASSERT_EQ(::tcgetattr(0, &original_), 0);
  }
  bool terminal_as_found() const {
    termios now;
    ::tcgetattr(pty_->master(), &now);
    return now.c_lflag == original_.c_lflag && now.c_cc[VMIN] == original_.c_cc[VMIN];
  }

  TempDir dir_;
  std::optional<PseudoTerminal> pty_;
  int saved_stdin_ = -1;
  termios original_;
};

// Standard error of a call, captured through a file.
template <typename F>
std::string stderr_of(const TempDir& dir, F&& call) {
  const int saved = ::dup(2);
  const int file = ::open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(file, 2);
  ::close(file);
  call();
  ::dup2(saved, 2);
  ::close(saved);
  return dir.read("stderr");
}

int must_not_run(Platform&, const std::vector<std::string>&) { return 99; }

TEST_F(HostMain, AnUnusableSettingStopsBeforeTheProgramWithOneLine) {
  const struct {
    const char* name;
    const char* value;
    int status;
    int returned;
  } cases[] = {
      {"TKZ_TIMEOUT_UNIT_MS", "0", 2, 2},
      {"TKZ_ENCODING", "KOI8-R", -1, 255},
      {"TKZ_CLOCK", "rtc", 1, 1},
  };
  for (const auto& c : cases) {
    ::setenv(c.name, c.value, 1);
    int status = 0;
    const std::string err = stderr_of(dir_, [&] { status = run(c.status, must_not_run); });
    EXPECT_EQ(status, c.returned) << c.name;
    EXPECT_NE(err.find(c.name), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.rfind("tkz98: ", 0), 0u) << err;
    ::unsetenv(c.name);
  }
  // A clock file that holds something else; nothing is written to it.
  ::setenv("TKZ_CLOCK", ("file:" + dir_.file("clock")).c_str(), 1);
  dir_.write("clock", "twelve\n");
  const std::string err = stderr_of(dir_, [&] { EXPECT_EQ(run(2, must_not_run), 2); });
  EXPECT_NE(err.find("TKZ_CLOCK"), std::string::npos) << err;
  EXPECT_EQ(dir_.read("clock"), "twelve\n");
}

// What the program saw of the settings it does not use.
int defaults_outside_the_set(Platform& platform, const std::vector<std::string>&) {
  const HostSettings& s = platform.host_settings();
  const HostSettings defaults;
  return s.timeout_unit_ms == defaults.timeout_unit_ms && s.state_dir == defaults.state_dir &&
                 s.port == defaults.port && s.clock_file
             ? 7
             : 1;
}

TEST_F(HostMain, AProgramChecksOnlyTheSettingsItUses) {
  ::setenv("TKZ_TIMEOUT_UNIT_MS", "abc", 1);
  ::setenv("TKZ_STATE_DIR", dir_.file("nonexistent").c_str(), 1);
  ::setenv("TKZ_PORT", "/dev/null", 1);
  const HostSettingSet clock_only{HostSetting::clock, HostSetting::encoding};
  EXPECT_EQ(run(2, defaults_outside_the_set, {"/opt/tkz/tkzdate"}, std::nullopt, clock_only), 7);
  // A program that uses them is stopped by either.
  EXPECT_EQ(run(2, must_not_run, {"/opt/tkz/tkz98"}, std::nullopt, {HostSetting::timeout_unit}), 2);
  EXPECT_EQ(run(2, must_not_run, {"/opt/tkz/tkz98"}, std::nullopt, {HostSetting::state_dir}), 2);
  for (const char* name : {"TKZ_STATE_DIR", "TKZ_PORT"}) ::unsetenv(name);
}

// Standard output of a call, captured through a file.
template <typename F>
std::string stdout_of(const TempDir& dir, F&& call) {
  const int saved = ::dup(1);
  const int file = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(file, 1);
  ::close(file);
  call();
  ::dup2(saved, 1);
  ::close(saved);
  return dir.read("stdout");
}

TEST_F(HostMain, HelpAndVersionAnywhereAreAnsweredBeforeAnySettingIsRead) {
  ::setenv("TKZ_TIMEOUT_UNIT_MS", "0", 1);  // would stop the program with 2
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"/opt/tkz/tkz98", "--help"}, "Usage: tkz98\nSets the clock.\n"},
      {{"/opt/tkz/tkz98", "--help", "U", "--version"}, "Usage: tkz98\nSets the clock.\n"},
      {{"/opt/tkz/tkz98", "--version", "E3"}, "tkz98 (TKZ) " + std::string(tkz_version()) + "\n"},
      {{"/opt/tkz/tkz98", "U", "--help"}, "Usage: tkz98\nSets the clock.\n"},
  };
  for (const auto& c : cases) {
    int status = -1;
    EXPECT_EQ(stdout_of(dir_, [&] { status = run(2, must_not_run, c.args); }), c.out);
    EXPECT_EQ(status, 0);
  }
  // Other spellings are arguments like any other.
  EXPECT_EQ(run(2, must_not_run, {"/opt/tkz/tkz98", "U", "--HELP"}), 2);
  ::unsetenv("TKZ_TIMEOUT_UNIT_MS");
  EXPECT_EQ(run(2, must_not_run, {"/opt/tkz/tkz98", "--HELP"}), 99);
}

int echo_arguments(Platform&, const std::vector<std::string>& args) {
  return args == std::vector<std::string>{"/opt/tkz/tkz98", "E3", "U D0", ""} ? -2 : 1;
}
int large_code(Platform&, const std::vector<std::string>&) { return 256 + 10; }

TEST_F(HostMain, RunsTheProgramWithItsArgumentsAndKeepsTheCodeModulo256) {
  EXPECT_EQ(run(2, echo_arguments, {"/opt/tkz/tkz98", "E3", "U D0", ""}), 254);
  EXPECT_EQ(run(2, large_code), 10);
}

// 0: no state directory (beside the program); 1: the installed default;
// 2: the variable's directory.
int state_dir_in_force(Platform& platform, const std::vector<std::string>&) {
  const std::optional<std::string>& dir = platform.host_settings().state_dir;
  if (!dir) return 0;
  if (*dir == "/var/lib/tkz98") return 1;
  const char* variable = std::getenv("TKZ_STATE_DIR");
  return variable != nullptr && *dir == variable ? 2 : 3;
}

TEST_F(HostMain, TheStateDirectoryIsTheVariableElseTheBuildsDefault) {
  EXPECT_EQ(run(2, state_dir_in_force), 0);
  // The default is not checked as the variable is: it need not exist for a
  // program that only reads it, and tkz98 checks it before it dials.
  EXPECT_EQ(run(2, state_dir_in_force, {"/usr/bin/tkz98"}, "/var/lib/tkz98"), 1);
  ::setenv("TKZ_STATE_DIR", dir_.path().c_str(), 1);
  EXPECT_EQ(run(2, state_dir_in_force, {"/usr/bin/tkz98"}, "/var/lib/tkz98"), 2);
  EXPECT_EQ(run(2, state_dir_in_force), 2);
  // An empty variable counts as unset.
  ::setenv("TKZ_STATE_DIR", "", 1);
  EXPECT_EQ(run(2, state_dir_in_force, {"/usr/bin/tkz98"}, "/var/lib/tkz98"), 1);
}

int stopped_by_signals(Platform& platform, const std::vector<std::string>&) {
  if (platform.break_requested()) return 1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::raise(sig);
  return platform.break_requested() ? 3 : 4;
}

TEST_F(HostMain, StopSignalsRaiseTheBreakAndEndNothing) {
  EXPECT_EQ(run(2, stopped_by_signals), 3);
  EXPECT_EQ(run(2, stopped_by_signals), 3);  // each run starts without a break
}

int looks_for_a_key(Platform& platform, const std::vector<std::string>&) {
  platform.key_waiting();
  termios now;
  ::tcgetattr(0, &now);
  return (now.c_lflag & ECHO) ? 1 : 0;  // in key mode now
}
int throws_in_key_mode(Platform& platform, const std::vector<std::string>&) {
  platform.key_waiting();
  throw std::runtime_error("unexpected");
}
int quits_in_key_mode(Platform& platform, const std::vector<std::string>&) {
  platform.key_waiting();
  ::raise(SIGQUIT);
  return 0;
}

TEST_F(HostMain, TheTerminalIsPutBackHoweverTheProgramEnds) {
  use_a_terminal();
  EXPECT_EQ(run(2, looks_for_a_key), 0);
  EXPECT_TRUE(terminal_as_found());

  // The death tests fork without exec, so the child's standard input is
  // this terminal too.
  GTEST_FLAG_SET(death_test_style, "fast");
  // As from main(): nothing catches what the program throws.
  EXPECT_DEATH([this]() noexcept { run(2, throws_in_key_mode); }(), "unexpected");
  EXPECT_TRUE(terminal_as_found());
  EXPECT_EXIT(run(2, quits_in_key_mode), ::testing::KilledBySignal(SIGQUIT), "");
  EXPECT_TRUE(terminal_as_found());
}

}  // namespace
}  // namespace tkz
