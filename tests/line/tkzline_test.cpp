// tkzline itself, over its pseudo-terminal.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "line/scenario.h"
#include "support/temp_dir.h"

namespace tkz {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A tkzline process with its standard output on a pipe and its standard
// error in a file.
class LineProcess {
 public:
  // The child sends its output to the pipe and its errors to the file, then becomes tkzline. If
  // execv() fails it leaves with 127 through _exit(), which runs none of the test runner's exit
  // handlers.
  LineProcess(const std::vector<std::string>& args, const std::string& stderr_path) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      ::close(out[0]);
      std::vector<std::string> all = {TKZ_BIN_DIR "/tkzline"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // argv holds pointers into all, so all must not grow from here on; the null that follows
      // ends the list for execv().
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // With the parent's write end closed, reading meets end of file once tkzline is gone; an open
    // copy here would hold that off for good.
    out_ = out[0];
  }
  ~LineProcess() {
    // A pid of -1 from a failed fork() would make kill() reach every process it may signal, and a
    // collected pid may already belong to another process.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  // Standard output until its end or `limit`.
  std::string output(std::chrono::milliseconds limit = 3s, bool first_line_only = false) {
    std::string text;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      // Checked before each one-character read, so what follows the line feed stays in the pipe
      // for a later call.
      if (first_line_only && text.find('\n') != std::string::npos) break;
      pollfd fd{out_, POLLIN, 0};
      // Short polls keep the limit in force while nothing comes. A closed pipe counts as ready,
      // and read() then returns 0 and ends the loop.
      if (::poll(&fd, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      text.push_back(c);
    }
    return text;
  }
  std::string device() {
    // Takes the first line out of the pipe, so it works once per process.
    std::string line = output(3s, true);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  void signal(int sig) { ::kill(pid_, sig); }
  // The exit status, or -1 when it has not exited within `limit`.
  int wait(std::chrono::milliseconds limit = 3s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Once collected, the child is no longer there to wait for: a second wait() would run to
        // its limit and return -1.
        exited_ = true;
        // Death by a signal gives 128 plus its number, 143 for SIGTERM, so it cannot pass for an
        // exit status of 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
};

// The program's side of the device.
class Port {
 public:
  explicit Port(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    EXPECT_GE(fd_, 0) << path;
    // Raw mode turns off the terminal's own echo, line editing and CR to LF translation, so the
    // tests see just the bytes the modem sends.
    termios mode{};
    ::tcgetattr(fd_, &mode);
    ::cfmakeraw(&mode);
    ::cfsetispeed(&mode, B1200);
    ::cfsetospeed(&mode, B1200);
    ::tcsetattr(fd_, TCSANOW, &mode);
  }
  ~Port() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Lets the destructor follow an explicit close() without closing a descriptor that has been
    // reused.
    fd_ = -1;
  }
  void send(std::string_view text, std::chrono::milliseconds pause = 10ms) {
    for (char c : text) {
      EXPECT_EQ(::write(fd_, &c, 1), 1);
      std::this_thread::sleep_for(pause);
    }
  }
  // What arrives until `quiet` passes without a character (or `limit`).
  std::string receive(std::chrono::milliseconds quiet = 300ms, std::chrono::milliseconds limit = 10s) {
    std::string text;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buffer[256];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // What arrives until `until` is among it.
  std::string receive_until(const std::string& until, std::chrono::milliseconds limit = 10s) {
    std::string text;
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && text.find(until) == std::string::npos) {
      // Whatever arrives in the same round as the match is returned with it, so exact comparisons
      // need silence after the awaited text. On a timeout the partial text comes back for the
      // failure message.
      text += receive(50ms, 100ms);
    }
    return text;
  }

 private:
  int fd_ = -1;
};

TEST(Tkzline, HelpListsWhatItPlays) {
  testing::TempDir dir;
  LineProcess help({"--help"}, dir.file("err"));
  const std::string text = help.output();
  EXPECT_EQ(help.wait(), 0);
  for (const ScenarioEntry& entry : scenario_entries()) {
    EXPECT_NE(text.find(std::string(entry.name)), std::string::npos) << entry.name;
  }
  for (const char* option : {"--link", "--once", "--dial", "--offset", "--verbose", "--delay", "--seed"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
  LineProcess bad({"--bogus"}, dir.file("err"));
  EXPECT_EQ(bad.wait(), 1);
  EXPECT_NE(dir.read("err").find("unknown option: --bogus"), std::string::npos);
}

TEST(Tkzline, DeviceAndLinkAnswerAndStopOnASignal) {
  testing::TempDir dir;
  const std::string link = dir.file("modem");
  LineProcess line({"--link", link}, dir.file("err"));
  const std::string device = line.device();
  ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;
  struct stat info{};
  ASSERT_EQ(::stat(device.c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // readlink() writes no terminating null; the zeroed array and the byte held back supply it.
  char target[256] = {};
  ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(device, target);
  {
    Port port(link);
    port.send("AT\r", 60ms);
    EXPECT_EQ(port.receive_until("OK\r\n"), "AT\r\r\nOK\r\n");
  }
  line.signal(SIGTERM);
  EXPECT_EQ(line.wait(), 0);
  EXPECT_FALSE(dir.exists("modem"));
}

TEST(Tkzline, ServesTheNextProgramAfterOneClosesTheDevice) {
  testing::TempDir dir;
  LineProcess line({"--answer", "100"}, dir.file("err"));
  const std::string device = line.device();
  {
    Port port(device);
    port.send("ATE0V0\r");
    // Waiting for a 0 and CR alone would stop at the echo of the command itself, which ends the
    // same way.
    EXPECT_EQ(port.receive_until("\r0\r"), "ATE0V0\r0\r");
    port.send("ATDT1\r");
    EXPECT_EQ(port.receive_until("5\r"), "5\r");
  }  // closed online: the modem hangs up
  // Gives tkzline time to notice the close before the device is opened again.
  std::this_thread::sleep_for(100ms);
  Port port(device);
  port.send("AT\r");
  EXPECT_EQ(port.receive_until("0\r"), "0\r");  // the same modem, on hook, in its settings
  line.signal(SIGINT);
  EXPECT_EQ(line.wait(), 0);
}

TEST(Tkzline, WholeCallOnceWithTrace) {
  testing::TempDir dir;
  LineProcess line({"--once", "--verbose", "--answer", "100", "--offset", "7200.5"}, dir.file("err"));
  {
    Port port(line.device());
    port.send("ATV0E0\r", 60ms);
    EXPECT_EQ(port.receive_until("\r0\r"), "ATV0E0\r0\r");
    port.send("ATDT1\r");
    EXPECT_EQ(port.receive_until("Name?"), "5\r\r\nTelephone time service\r\n\r\nName?");
    port.send("MANYMN\r");
    EXPECT_EQ(port.receive_until("?"), "\r\nPassword?");
    port.send("QVX\r");
    EXPECT_EQ(port.receive_until("service.\r\n"), "\r\nWelcome to the telephone time service.\r\n");
    port.send("\r");
    EXPECT_EQ(port.receive_until("> "), "\r\n> ");
    port.send("TIME\r");
    const std::string lines = port.receive_until("/", 3s);  // a time line's date
    // The line names a second of the service's clock: two hours and a half
    // second ahead of this one, give or take the line's own second.
    unsigned h = 99, m = 99, s = 99;
    ASSERT_EQ(std::sscanf(lines.c_str(), "%2u%2u%2u", &h, &m, &s), 3) << lines;
    const std::time_t ahead = std::time(nullptr) + 7200;
    std::tm local{};
    ::localtime_r(&ahead, &local);
    const long named = (h * 3600 + m * 60 + s) % 86400;
    const long expected = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) % 86400;
    // Brings the difference into -43,200 to 43,199, so midnight does no harm: named 1 and expected
    // 86,399 give (1 - 86,399 + 129,600) % 86,400 - 43,200 = 2.
    const long apart = (named - expected + 86400 + 43200) % 86400 - 43200;
    EXPECT_LE(std::abs(apart), 3) << lines;
  }
  // No signal is sent: with --once, closing the device ends the process. Waiting first also
  // completes the trace read next.
  EXPECT_EQ(line.wait(), 0);
  const std::string trace = dir.read("err");
  EXPECT_NE(trace.find("-- the program opened the device (DTR on)"), std::string::npos) << trace;
  EXPECT_NE(trace.find(">> ATDT1\\r   (pauses ms: "), std::string::npos) << trace;
  EXPECT_NE(trace.find(">> ***\\r"), std::string::npos) << trace;  // the password is not shown
  EXPECT_NE(trace.find("<< 5\\r"), std::string::npos) << trace;
  EXPECT_NE(trace.find("-- the program closed the device (DTR off)"), std::string::npos) << trace;
}

}  // namespace
}  // namespace tkz
