// Whole calls on the host, as a user makes them: the line simulator on a
// pseudo-terminal of its own, and the time-setting program copied into a
// directory of its own (its history and log live beside it) with a virtual
// clock kept in a file there.
//
// Every child is prepared completely before it is forked, and every
// descriptor of the test is closed on exec, so that several calls may run
// at once from threads of one test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/printers.h"
#include "support/temp_dir.h"
#include "tkz98/history_printer.h"
#include "tkz98/history_record.h"

extern char** environ;

namespace tkz::testing {

using SteadyClock = std::chrono::steady_clock;

inline constexpr int64_t kSecondUs = 1'000'000;
inline constexpr int64_t kDayUs = 86'400 * kSecondUs;

// This process's environment without the settings of the host layer (and
// its time zone), followed by `extra`.
inline std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("TKZ_", 0) == 0 || entry.rfind("TZ=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// Starts `argv` in `cwd` with `in`, `out` and `err` as its standard
// descriptors.  Returns the process id, or -1.
inline pid_t start_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& cwd, int in, int out, int err) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const int fds[3] = {in, out, err};
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: nothing but calls that are safe after a fork.  A signal
  // that ends it leaves no core file behind.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::chdir(cwd.c_str()) != 0) ::_exit(126);
  for (int target = 0; target < 3; ++target) {
    if (fds[target] == target) {
      ::fcntl(target, F_SETFD, 0);  // keep it across exec
    } else if (::dup2(fds[target], target) < 0) {
      ::_exit(126);
    }
  }
  ::execve(args[0], args.data(), envp.data());
  ::_exit(127);
}

// The exit status of `pid` (128 + the signal when one ended it), waiting
// until `deadline`; nullopt when it is still running then.
inline std::optional<int> wait_for_exit(pid_t pid, SteadyClock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || SteadyClock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline int open_null() { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }

// Control characters made visible, for messages of failed tests.
inline std::string readable(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\x1b') {
      shown += "\\e";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// A pseudo-terminal for a child's output: [0] the master the test reads,
// [1] the slave, which passes the bytes as written (no CR before each LF).
inline bool open_output_terminal(int (&fds)[2]) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];  // ptsname_r: calls may start from several threads at once
  const bool named = ::grantpt(master) == 0 && ::unlockpt(master) == 0 && ::ptsname_r(master, name, sizeof name) == 0;
  const int slave = named ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  termios mode{};
  if (slave < 0 || ::tcgetattr(slave, &mode) != 0) {
    if (slave >= 0) ::close(slave);
    ::close(master);
    return false;
  }
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &mode);
  fds[0] = master;
  fds[1] = slave;
  return true;
}

// tkzline with --verbose, its trace written to a file, and a symbolic link
// to its device.  Stopped (SIGTERM) at the latest when it goes.
class LineSimulator {
 public:
  LineSimulator(std::string link, std::string trace_path, const std::vector<std::string>& options)
      : link_(std::move(link)), trace_path_(std::move(trace_path)) {
    std::vector<std::string> argv = {TKZ_BIN_DIR "/tkzline", "--verbose", "--link", link_};
    argv.insert(argv.end(), options.begin(), options.end());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    const int err = ::open(trace_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = open_null();
    pid_ = start_process(argv, child_environment({"TZ=UTC"}), "/", in, out[1], err);
    ::close(out[1]);
    ::close(err);
    ::close(in);
    out_ = out[0];
    // The first line of its output is the device: it is ready then.
    std::string line;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && SteadyClock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      if (::read(out_, &c, 1) != 1) break;
      line.push_back(c);
    }
    if (line.ends_with('\n')) device_ = line.substr(0, line.size() - 1);
  }
  ~LineSimulator() {
    stop();
    if (out_ >= 0) ::close(out_);
  }
  LineSimulator(const LineSimulator&) = delete;
  LineSimulator& operator=(const LineSimulator&) = delete;

  // Empty when it did not start.
  const std::string& device() const { return device_; }
  const std::string& link() const { return link_; }

  // Stops it once it has seen the device closed, so that the trace ends
  // with that; its exit status (0 for a clean stop), -1 when it would not.
  int stop() {
    if (pid_ <= 0) return status_;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(3);
    while (!idle() && SteadyClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid_, SIGTERM);
    auto status = wait_for_exit(pid_, SteadyClock::now() + std::chrono::seconds(5));
    if (!status) {
      ::kill(pid_, SIGKILL);
      status = wait_for_exit(pid_, SteadyClock::now() + std::chrono::seconds(5));
      status_ = -1;
    } else {
      status_ = *status;
    }
    pid_ = -1;
    return status_;
  }

  // Whether every program that opened the device has closed it again.
  bool idle() const {
    const std::string text = trace();
    const auto count = [&text](const std::string& what) {
      std::size_t n = 0;
      for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
      return n;
    };
    return count("-- the program opened the device") == count("-- the program closed the device");
  }

  // The trace so far; whole once stop() has returned.
  std::string trace() const {
    std::ifstream in(trace_path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string link_;
  std::string trace_path_;
  std::string device_;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
};

// The entries of a trace, each without its time stamp: ">> ATH0\r   (pauses
// ms: ...)", "<< 0\r", "-- the program closed the device (DTR off)".
inline std::vector<std::string> trace_entries(const std::string& trace) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    start = end + 1;
    const std::size_t stamp = line.find_first_not_of(' ');
    const std::size_t space = stamp == std::string::npos ? std::string::npos : line.find(' ', stamp);
    if (space != std::string::npos) entries.push_back(line.substr(space + 1));
  }
  return entries;
}

// Everything the program sent, in the trace's spelling ("ATV0E0\\r"), as
// one text: how its characters fall into bursts is the machine's
// scheduling.
inline std::string sent_text(const std::string& trace) {
  std::string sent;
  for (const std::string& entry : trace_entries(trace)) {
    if (entry.rfind(">> ", 0) != 0) continue;
    const std::size_t pauses = entry.find("   (pauses ms:");
    sent += entry.substr(3, pauses == std::string::npos ? std::string::npos : pauses - 3);
  }
  return sent;
}

// Whether an entry is the line feed alone that option X1 sends after each
// carriage return the program sends.
inline bool line_feed_entry(const std::string& entry) {
  return entry == ">> \\n" || entry.rfind(">> \\n   (pauses", 0) == 0;
}

// What the far end answered to the last `sent` (the trace's spelling), as
// one text: the answers after it, up to what the program sent next.  How
// the answer falls into bursts is the machine's scheduling (a busy machine
// splits one), and so is whether option X1's line feed after the command's
// carriage return goes out before the answer or amid it: neither counts.
// "(none)" when nothing was sent so.
inline std::string answer_to_last_sent(const std::string& trace, const std::string& sent) {
  const std::vector<std::string> entries = trace_entries(trace);
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].rfind(">> " + sent, 0) != 0) continue;
    std::string answer;
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      if (entries[j].rfind("<< ", 0) == 0) {
        answer += entries[j].substr(3);
      } else if (!line_feed_entry(entries[j])) {
        break;
      }
    }
    return answer;
  }
  return "(none)";
}

// The first thing the program sent after the last `sent`, whatever the far
// end answered meanwhile; "(none)".
inline std::string sent_after_last_sent(const std::string& trace, const std::string& sent) {
  const std::vector<std::string> entries = trace_entries(trace);
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (entries[i].rfind(">> " + sent, 0) != 0) continue;
    for (std::size_t j = i + 1; j < entries.size(); ++j) {
      if (entries[j].rfind(">> ", 0) == 0) return entries[j];
    }
    return "(none)";
  }
  return "(none)";
}

// The modem's own proof that the call is over: its last ATH0 was answered
// OK in numbers, so it was in command mode and went on hook, and then the
// program closed the device.
inline bool dtr_dropped_at_the_end(const std::string& trace) {
  const std::vector<std::string> entries = trace_entries(trace);
  return !entries.empty() && entries.back() == "-- the program closed the device (DTR off)";
}

inline bool modem_hung_up(const std::string& trace) {
  return answer_to_last_sent(trace, "ATH0\\r") == "0\\r" && dtr_dropped_at_the_end(trace);
}

// A time of the host's clock, in UTC (the children run with TZ=UTC).
struct UtcDay {
  int32_t yyyymmdd = 0;
  int seconds_of_day = 0;
};

inline UtcDay utc_day(int64_t offset_us = 0) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::time_t t = static_cast<std::time_t>(
      (std::chrono::duration_cast<std::chrono::microseconds>(now).count() + offset_us) / kSecondUs);
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  return {(utc.tm_year + 1900) * 10000 + (utc.tm_mon + 1) * 100 + utc.tm_mday,
          utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec};
}

// Whether a test that lasts `minutes` could see the date change.
inline bool midnight_within(int minutes) { return utc_day().seconds_of_day >= 86'400 - minutes * 60; }

struct Outcome {
  int status = -1;  // the exit status; -1 when it did not end in time
  std::string output;
  pid_t pid = -1;
  // How long the program had waited for a processor (the kernel's
  // schedstat) by the time its output had reached each length.
  std::vector<std::pair<std::size_t, int64_t>> processor_waits_ns;
};

// The time the program spent waiting for a processor between its output
// first holding `from` and first holding `to`, in seconds: what a loaded
// machine took from a stretch the program times by counting its own
// passes (the wait for the mark).  0 on an idle machine, or when either
// text is missing.
inline double processor_wait_s(const Outcome& outcome, const std::string& from, const std::string& to) {
  const std::size_t a = outcome.output.find(from);
  const std::size_t b = outcome.output.find(to);
  if (a == std::string::npos || b == std::string::npos) return 0;
  std::optional<int64_t> start, end;
  for (const auto& [size, wait] : outcome.processor_waits_ns) {
    if (!start && size >= a + from.size()) start = wait;
    if (!end && size >= b + to.size()) end = wait;
  }
  // The sample before `from` counts from the start, so that nothing is missed.
  if (!start || !end) return 0;
  return static_cast<double>(*end - *start) / 1e9;
}

// The second field of /proc/PID/schedstat: nanoseconds spent runnable but
// waiting for a processor; nullopt when it cannot be read.
inline std::optional<int64_t> processor_wait_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long running = 0, waiting = 0;
  if (!(in >> running >> waiting)) return std::nullopt;
  return waiting;
}

struct CallSettings {
  std::vector<std::string> options;
  int timeout_unit_ms = 0;  // 0: the default unit
  int stdin_fd = -1;        // -1: /dev/null
  // Standard output and error: a terminal of their own, as a user at the
  // console sees the run, or else a pipe, as the journal reads it.
  bool terminal = true;
  // Sees the output so far each time more of it arrives.
  std::function<void(const std::string&)> on_output;
  // Sent to the program once its output holds `signal_after`, and
  // `signal_delay` has passed since.
  int signal = 0;
  std::string signal_after;
  std::chrono::milliseconds signal_delay{0};
  // SIGKILL this long after the start, unless it has ended (0: never).
  std::chrono::microseconds kill_after{0};
  // SIGKILL the moment the clock file is first replaced (the clock set).
  bool kill_when_clock_set = false;
  std::chrono::seconds limit{150};
  // More of the environment ("TKZ_RTC=..."); a TZ here replaces UTC.
  std::vector<std::string> env;
};

inline CallSettings with_options(std::vector<std::string> options, int timeout_unit_ms = 0) {
  CallSettings settings;
  // The number TKZ.BAT always gives; a modem dials nobody without one.
  settings.options = std::move(options);
  settings.options.insert(settings.options.begin(), "L0471234567");
  settings.timeout_unit_ms = timeout_unit_ms;
  return settings;
}

// Watches a directory for the clock file being replaced (renamed into
// place), and kills a process the moment it is, from a thread of its own
// that does nothing else: as soon after the setting as the host lets a
// watcher see it.
class ClockWatch {
 public:
  explicit ClockWatch(const std::string& dir) {
    if (dir.empty()) return;
    fd_ = ::inotify_init1(IN_CLOEXEC);
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  }
  ~ClockWatch() {
    if (stop_[1] >= 0) ::close(stop_[1]);
    if (thread_.joinable()) thread_.join();
    if (stop_[0] >= 0) ::close(stop_[0]);
    if (fd_ >= 0) ::close(fd_);
  }
  ClockWatch(const ClockWatch&) = delete;
  ClockWatch& operator=(const ClockWatch&) = delete;

  void kill_on_rename(pid_t pid) {
    if (fd_ < 0 || stop_[0] < 0) return;
    thread_ = std::thread([this, pid] {
      alignas(inotify_event) char buffer[4096];
      for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
        if (p[1].revents != 0) return;
        if (p[0].revents == 0) continue;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          if (event->len > 0 && std::strcmp(event->name, "clock") == 0) {
            ::kill(pid, SIGKILL);
            return;
          }
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    });
  }

 private:
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// The lock file the programs make for `device` in the tests' lock directory.
inline std::string lock_file_of(const std::string& device) {
  return test_lock_directory() + "/LCK.." + device.substr(device.find_last_of('/') + 1);
}

// The program in a directory of its own, with its virtual clock beside it.
class ProgramHome {
 public:
  ProgramHome() {
    std::filesystem::copy_file(TKZ_BIN_DIR "/tkz98", dir_.file("tkz98"));
    std::filesystem::permissions(dir_.file("tkz98"), std::filesystem::perms::owner_all);
  }

  const TempDir& dir() const { return dir_; }
  std::string file(const std::string& name) const { return dir_.file(name); }

  void set_clock_offset(int64_t offset_us) const { dir_.write("clock", std::to_string(offset_us) + "\n"); }
  // The clock file's offset; nullopt when it holds no number.
  std::optional<int64_t> clock_offset() const {
    const std::string text = dir_.read("clock");
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return std::nullopt;
    return value;
  }

  // The stored record; nullopt unless the file holds exactly 32 bytes.
  std::optional<HistoryRecord> history() const {
    const std::string bytes = dir_.read("tkz98.HIS");
    if (bytes.size() != kHistoryRecordSize) return std::nullopt;
    HistoryRecord record;
    decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), record);
    return record;
  }
  std::string log() const { return dir_.read("tkz98.LOG"); }

  // Runs the program against the device at `port` until it ends or the
  // limit passes (it is killed then).
  Outcome run(const std::string& port, const CallSettings& call) const {
    std::vector<std::string> argv = {dir_.file("tkz98")};
    argv.insert(argv.end(), call.options.begin(), call.options.end());
    std::vector<std::string> extra = {"TKZ_ENCODING=UTF-8", "TKZ_PORT=" + port,
                                      "TKZ_CLOCK=file:" + dir_.file("clock"),
                                      "TKZ_LOCK_DIR=" + test_lock_directory()};
    if (std::none_of(call.env.begin(), call.env.end(), [](const std::string& e) { return e.rfind("TZ=", 0) == 0; })) {
      extra.push_back("TZ=UTC");
    }
    extra.insert(extra.end(), call.env.begin(), call.env.end());
    if (call.timeout_unit_ms > 0) extra.push_back("TKZ_TIMEOUT_UNIT_MS=" + std::to_string(call.timeout_unit_ms));
    Outcome outcome;
    int out[2];
    if (!(call.terminal ? open_output_terminal(out) : ::pipe2(out, O_CLOEXEC) == 0)) return outcome;
    const int null = open_null();
    ClockWatch watch(call.kill_when_clock_set ? dir_.path() : std::string());
    const pid_t pid = start_process(argv, child_environment(extra), dir_.path(),
                                    call.stdin_fd >= 0 ? call.stdin_fd : null, out[1], out[1]);
    ::close(out[1]);
    ::close(null);
    outcome.pid = pid;
    if (call.kill_when_clock_set && pid > 0) watch.kill_on_rename(pid);
    const auto started = SteadyClock::now();
    const auto deadline = started + call.limit;
    bool signalled = false;
    std::optional<SteadyClock::time_point> signal_at;
    bool killed = false;
    for (;;) {
      const auto now = SteadyClock::now();
      if (signal_at && !signalled && now >= *signal_at) signalled = ::kill(pid, call.signal) == 0;
      if (call.kill_after.count() > 0 && !killed && now >= started + call.kill_after) {
        killed = ::kill(pid, SIGKILL) == 0;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      if (left.count() <= 0) break;
      int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 100));
      if (call.kill_after.count() > 0 && !killed) {
        const auto to_kill = std::chrono::duration_cast<std::chrono::milliseconds>(started + call.kill_after - now);
        wait_ms = std::min<int>(wait_ms, static_cast<int>(std::max<int64_t>(to_kill.count(), 0)));
      }
      pollfd p{out[0], POLLIN, 0};
      if (signal_at && !signalled) wait_ms = std::min(wait_ms, 5);
      if (::poll(&p, 1, wait_ms) <= 0) continue;
      char buffer[512];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;  // its end: the program has gone
      outcome.output.append(buffer, static_cast<std::size_t>(n));
      if (const auto wait = processor_wait_ns(pid)) outcome.processor_waits_ns.emplace_back(outcome.output.size(), *wait);
      if (call.on_output) call.on_output(outcome.output);
      if (call.signal != 0 && !signal_at && outcome.output.find(call.signal_after) != std::string::npos) {
        signal_at = SteadyClock::now() + call.signal_delay;
        if (call.signal_delay.count() == 0) signalled = ::kill(pid, call.signal) == 0;
      }
    }
    ::close(out[0]);
    if (pid < 0) return outcome;
    if (const auto status = wait_for_exit(pid, SteadyClock::now() + std::chrono::seconds(5))) {
      outcome.status = *status;
    } else {
      ::kill(pid, SIGKILL);
      wait_for_exit(pid, SteadyClock::now() + std::chrono::seconds(5));
      outcome.output += "\n[killed: it did not end in time]";
    }
    // A program killed on the line leaves its lock file, which no later run
    // might come to: it is removed while the line, and so the device's
    // name, is still the caller's, and only when it names that program.
    std::error_code ignored;
    const std::string lock = lock_file_of(std::filesystem::canonical(port, ignored).string());
    std::ifstream held(lock);
    long holder = 0;
    if (held >> holder && holder == pid) std::filesystem::remove(lock, ignored);
    return outcome;
  }

 private:
  TempDir dir_;
};

// One call: the program's home and a line simulator of its own whose link
// and trace live there too.
struct Call {
  explicit Call(const std::vector<std::string>& line_options)
      : line(home.file("port"), home.file("trace"), line_options) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Outcome run(CallSettings settings) const { return home.run(line.link(), settings); }

  // What a failed test shows: the program's output and the line's trace.
  std::string report(const Outcome& outcome) const {
    return "tkz98 exited " + std::to_string(outcome.status) + "; its output:\n" + readable(outcome.output) +
           "\n--- tkzline's trace:\n" + line.trace();
  }

  ProgramHome home;
  LineSimulator line;
};

// A call whose line answers after 500 ms and plays `scenario` (none: the
// ordinary call), with the host's clock right. Calls that run at once are
// all made first: a program being copied must not be open for writing in a
// child forked meanwhile, or it could not be started.
inline std::unique_ptr<Call> answered_call(const char* scenario) {
  std::vector<std::string> line_options = {"--answer", "500"};
  if (scenario) line_options.push_back(scenario);
  auto call = std::make_unique<Call>(line_options);
  call->home.set_clock_offset(0);
  return call;
}

// Runs `run_call(i)` for each i below `n`, each in a thread of its own, and
// returns when all have ended. Calls wait mostly on the line, so together
// they take as long as the longest.
template <typename F>
void run_at_once(std::size_t n, const F& run_call) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < n; ++i) threads.emplace_back([&run_call, i] { run_call(i); });
  for (std::thread& t : threads) t.join();
}

inline int failure_counter(const HistoryRecord& record, int i) { return (record.failure_counters >> (4 * i)) & 0xF; }

}  // namespace tkz::testing
