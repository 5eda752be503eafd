// The modem belongs to one program at a time: whole runs of the built
// program against the line simulator while another program, or a lock file
// that says so, holds the port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>
#include <optional>
#include <string>

#include "tests/tkz98/e2e_support.h"

namespace tkz {
namespace {

using namespace testing;


std::string lock_text(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lock file terminal programs look for, named after the simulator's
// device (a pseudo-terminal, unique while it exists, so that tests running
// at once never share one).
std::string lock_path_of(const std::string& device) {
  return test_lock_directory() + "/LCK.." + device.substr(device.find_last_of('/') + 1);
}

// That file, removed however the test ends.  The name is this test's only
// while its line holds the device: once the simulator lets it go, another
// test's device may take the same number, and what lies under the name is
// that test's.  So it is released before the line stops (the destructor
// only cleans up after a test that ended early).
class LockFile {
 public:
  explicit LockFile(const std::string& device) : path_(lock_path_of(device)) {}
  ~LockFile() {
    if (!released_) std::filesystem::remove_all(path_);
  }
  const std::string& path() const { return path_; }
  void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  bool exists() const { return std::filesystem::exists(std::filesystem::symlink_status(path_)); }
  std::string read() const { return read_file(path_); }
  // Removes whatever lies under the name, while the line is still held.
  void release() {
    std::filesystem::remove_all(path_);
    released_ = true;
  }

 private:
  std::string path_;
  bool released_ = false;
};

TEST(E2ePortLock, ASecondProgramOnTheSameModemFailsAtOnceAndTheFirstCompletes) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  Call call({"--offset", "0"});
  ASSERT_FALSE(call.line.device().empty()) << call.line.trace();
  ProgramHome other;
  std::optional<Outcome> second;
  bool first_still_on_the_line = false;

  CallSettings first = with_options({"U"});
  // The first has the port once it speaks to the modem.
  first.on_output = [&](const std::string& output) {
    if (second || output.find("ATV0E0") == std::string::npos) return;
    second = other.run(call.line.link(), with_options({"U"}));
    first_still_on_the_line = !call.line.idle();
  };
  const Outcome outcome = call.run(first);
  call.line.stop();
  const std::string why = call.report(outcome);
  ASSERT_EQ(outcome.status, 0) << why;
  EXPECT_TRUE(modem_hung_up(call.line.trace())) << why;

  ASSERT_TRUE(second) << why;
  const std::string second_why = "the second exited " + std::to_string(second->status) + "; its output:\n" +
                                 readable(second->output) + "\n" + why;
  EXPECT_TRUE(first_still_on_the_line) << second_why;
  EXPECT_EQ(second->status, 2) << second_why;
  EXPECT_NE(second->output.find("Cannot initialize comm port. 0020.\n"), std::string::npos) << second_why;
  const std::string holder_line = "tkz98: " + call.line.link() + " is in use by process ";
  const std::size_t at = second->output.find(holder_line);
  ASSERT_NE(at, std::string::npos) << second_why;
  // The rest of the line: the PID, the program's name, and the lock file
  // when the lock directory could be written.
  const std::size_t end = second->output.find('\n', at);
  const std::string rest = second->output.substr(at + holder_line.size(), end - at - holder_line.size());
  const std::size_t digits = rest.find_first_not_of("0123456789");
  ASSERT_GT(digits, 0u) << second_why;
  const std::string after = rest.substr(digits);
  const std::string file = ", lock file " + lock_path_of(call.line.device());
  EXPECT_TRUE(after == " (tkz98)" || after == " (tkz98)" + file) << second_why;

  // Nothing of the second reached the modem: one dialling, by the first.
  EXPECT_EQ(count_of(sent_text(call.line.trace()), "ATD"), 1u) << second_why;
  const auto h = other.history();
  ASSERT_TRUE(h) << second_why;
  EXPECT_EQ(failure_counter(*h, 7), 1);
  EXPECT_EQ(h->connect_count, 0u);
}

TEST(E2ePortLock, ALiveProcessesLockFileKeepsTheProgramOffTheModem) {
  Call call({"--offset", "0"});
  ASSERT_FALSE(call.line.device().empty()) << call.line.trace();
  LockFile lock(call.line.device());
  // This test's own process is the live holder.
  lock.write(lock_text(::getpid()));

  const Outcome outcome = call.run(with_options({"U"}));
  const std::string left = lock.read();
  lock.release();
  call.line.stop();
  const std::string why = call.report(outcome);
  EXPECT_EQ(outcome.status, 2) << why;
  EXPECT_NE(outcome.output.find("Cannot initialize comm port. 0020.\n"), std::string::npos) << why;
  std::string command = read_file("/proc/self/comm");
  if (command.ends_with('\n')) command.pop_back();
  EXPECT_NE(outcome.output.find("tkz98: " + call.line.link() + " is in use by process " +
                                std::to_string(::getpid()) + " (" + command + "), lock file " + lock.path() +
                                "\n"),
            std::string::npos)
      << why;
  EXPECT_EQ(left, lock_text(::getpid()));
  // The device was never opened.
  EXPECT_EQ(count_of(call.line.trace(), "-- the program opened the device"), 0u) << why;
  const auto h = call.home.history();
  ASSERT_TRUE(h) << why;
  EXPECT_EQ(failure_counter(*h, 7), 1);
}

TEST(E2ePortLock, TheLockFileIsTheProgramsForTheRunAndGoesWithEveryEnd) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  // A PID that names no process any more.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_TRUE(wait_for_exit(gone, SteadyClock::now() + std::chrono::seconds(5)));

  const struct {
    const char* name;
    bool stale_lock_before;
    int signal;  // sent once the program speaks to the modem; 0: none
    int status;
  } cases[] = {
      {"a whole call over a stale lock file", true, 0, 0},
      {"SIGTERM", false, SIGTERM, 254},
      {"SIGQUIT, which ends the process", false, SIGQUIT, 128 + SIGQUIT},
      // A fault's signal sent by another process does not recur as a fault
      // of the program's own would: it still ends the process.
      {"SIGSEGV sent with kill", false, SIGSEGV, 128 + SIGSEGV},
      {"SIGFPE sent with kill", false, SIGFPE, 128 + SIGFPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call({"--offset", "0"});
    ASSERT_FALSE(call.line.device().empty()) << call.line.trace();
    LockFile lock(call.line.device());
    if (c.stale_lock_before) lock.write(lock_text(gone));

    std::string held;
    CallSettings settings = with_options({"U"});
    settings.on_output = [&](const std::string& output) {
      if (held.empty() && output.find("ATV0E0") != std::string::npos) held = lock.read();
    };
    settings.signal = c.signal;
    settings.signal_after = "ATV0E0";
    const Outcome outcome = call.run(settings);
    const bool left = lock.exists();
    const std::string left_text = left ? lock.read() : std::string();
    lock.release();
    call.line.stop();
    const std::string why = call.report(outcome);
    EXPECT_EQ(outcome.status, c.status) << why;
    // While it ran, the file named the program: ten characters, a line feed.
    ASSERT_EQ(held.size(), 11u) << readable(held);
    EXPECT_EQ(held.back(), '\n');
    const long pid = std::stol(held);
    EXPECT_EQ(held, lock_text(pid));
    EXPECT_NE(pid, gone);
    EXPECT_NE(pid, ::getpid());
    EXPECT_FALSE(left) << left_text;
  }
}

// The lock directory is every user's to write: what another user plants
// under the lock's name neither blocks the program nor keeps it from its
// call, and it says in one line what it found.
TEST(E2ePortLock, WhatIsPlantedUnderTheLockNameIsStaleAndTheCallGoesOn) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  const struct {
    const char* name;
    bool fifo;  // else a directory with a file in it, which no run may empty
  } cases[] = {{"a FIFO, which would block an open", true}, {"a directory that cannot be removed", false}};
  std::vector<std::unique_ptr<Call>> calls;
  for (std::size_t i = 0; i < std::size(cases); ++i) calls.push_back(answered_call(nullptr));
  std::vector<Outcome> outcomes(std::size(cases));
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<LockFile>> planted;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_FALSE(calls[i]->line.device().empty()) << calls[i]->line.trace();
    planted.push_back(std::make_unique<LockFile>(calls[i]->line.device()));
    paths.push_back(planted[i]->path());
    if (cases[i].fifo) {
      ASSERT_EQ(::mkfifo(paths[i].c_str(), 0666), 0);
    } else {
      std::filesystem::create_directories(paths[i] + "/inside");
    }
  }
  // What lay under the lock's name when the run ended.
  std::vector<bool> left(std::size(cases));
  std::vector<bool> left_inside(std::size(cases));
  run_at_once(std::size(cases), [&](std::size_t i) {
    CallSettings settings = with_options({"U"});
    settings.limit = std::chrono::seconds(60);
    outcomes[i] = calls[i]->run(settings);
    left[i] = planted[i]->exists();
    left_inside[i] = std::filesystem::is_directory(paths[i] + "/inside");
    planted[i]->release();
    calls[i]->line.stop();
  });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string why = calls[i]->report(outcomes[i]);
    EXPECT_EQ(outcomes[i].status, 0) << why;
    EXPECT_TRUE(modem_hung_up(calls[i]->line.trace())) << why;
    const std::string line = "tkz98: " + std::string(cases[i].fifo ? "removed" : "cannot remove") +
                             " the stale lock file " + paths[i] + " (it is a " +
                             (cases[i].fifo ? "FIFO)\n" : "directory; ");
    EXPECT_EQ(count_of(outcomes[i].output, line), 1u) << why;
    if (cases[i].fifo) {
      EXPECT_FALSE(left[i]) << why;
    } else {
      EXPECT_NE(outcomes[i].output.find("): terminal programs are not locked out of " + calls[i]->line.link() + "\n"),
                std::string::npos)
          << why;
      EXPECT_TRUE(left_inside[i]) << why;
    }
  }
}

}  // namespace
}  // namespace tkz
