// Whole calls that feed a real chronyd: the line simulator's service runs a
// quarter second ahead of the host's clock, and chronyd, which never
// touches this machine's clock (-x), must take the call's samples through
// its SOCK socket or an NTP shared-memory segment, select the source and
// find the host's clock a quarter second slow.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/host_settings.h"
#include "tests/tkz98/e2e_support.h"

namespace tkz {
namespace {

using namespace testing;

constexpr const char* kChronyd = TKZ_CHRONY_ROOT "/usr/sbin/chronyd";
constexpr const char* kChronyc = TKZ_CHRONY_ROOT "/usr/bin/chronyc";
constexpr double kAhead = 0.25;

bool executable(const char* path) { return ::access(path, X_OK) == 0; }

// The output of a short program, which must end within `seconds`.
std::string output_of(const std::vector<std::string>& argv, const std::string& cwd, int seconds = 10) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const int null = open_null();
  const pid_t pid = start_process(argv, child_environment({}), cwd, null, out[1], out[1]);
  ::close(out[1]);
  ::close(null);
  std::string text;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) {
      if (SteadyClock::now() >= deadline) break;
      continue;
    }
    char buffer[512];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (!wait_for_exit(pid, SteadyClock::now() + std::chrono::seconds(5))) {
    ::kill(pid, SIGKILL);
    wait_for_exit(pid, SteadyClock::now() + std::chrono::seconds(5));
  }
  return text;
}

// A chronyd of the test's own, in a directory that only its owner may
// enter: its configuration, its command socket, the reference clock's
// socket and its log.  Stopped when it goes.
class Chronyd {
 public:
  // The reference clock on a socket in its directory, or the shared-memory
  // segment of `shm_unit`, as the manual has it: polled every 4 s, the
  // median of each poll's 4 samples taken.  `options` replace the poll and
  // the filter.
  explicit Chronyd(std::optional<int> shm_unit = std::nullopt, const std::string& options = "poll 2 filter 4") {
    ::chmod(dir_.path().c_str(), 0700);
    const std::string refclock = shm_unit ? "SHM " + std::to_string(*shm_unit) : "SOCK " + refclock_socket();
    dir_.write("chrony.conf", "refclock " + refclock + " refid TKZ " + options + "\n" + "bindcmdaddress " + command_socket() +
                                  "\ncmdport 0\npidfile " + dir_.file("chronyd.pid") + "\n");
    const int log = ::open(dir_.file("chronyd.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = open_null();
    pid_ = start_process({kChronyd, "-x", "-d", "-u", "root", "-f", dir_.file("chrony.conf")}, child_environment({}),
                         dir_.path(), null, log, log);
    ::close(log);
    ::close(null);
    // Ready once it answers on its command socket.
    const auto deadline = SteadyClock::now() + std::chrono::seconds(20);
    while (SteadyClock::now() < deadline && !ready()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Chronyd() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_for_exit(pid_, SteadyClock::now() + std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(pid_, SteadyClock::now() + std::chrono::seconds(5));
    }
  }
  Chronyd(const Chronyd&) = delete;
  Chronyd& operator=(const Chronyd&) = delete;

  bool ready() const { return chronyc("tracking").find("Reference ID") != std::string::npos; }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string command_socket() const { return dir_.file("cmd.sock"); }
  std::string refclock_socket() const { return dir_.file("tkz.sock"); }
  std::string chronyc(const std::string& command) const {
    return output_of({kChronyc, "-n", "-h", command_socket(), command}, dir_.path());
  }
  std::string log() const { return dir_.read("chronyd.log"); }

  // The source's fields in "sources" (chronyc -c: mode, state, name,
  // stratum, poll, reach, ...); empty while it has none.
  std::vector<std::string> source() const {
    std::istringstream lines(output_of({kChronyc, "-n", "-c", "-h", command_socket(), "sources"}, dir_.path()));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
      if (fields.size() > 5 && fields[2] == "TKZ") return fields;
    }
    return {};
  }
  // "System time : 0.249912217 seconds slow of NTP time", as seconds slow
  // (fast is negative); nullopt when tracking says neither.
  std::optional<double> seconds_slow() const {
    const std::string text = chronyc("tracking");
    const std::size_t at = text.find("System time");
    double value = 0;
    char word[8] = {};
    if (at == std::string::npos || std::sscanf(text.c_str() + at, "System time : %lf seconds %7s", &value, word) != 2) {
      return std::nullopt;
    }
    return std::string(word) == "slow" ? value : -value;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

// A shared-memory segment of an unused unit, the test's own, removed with
// it: the programs under test only attach it.
class ShmUnit {
 public:
  explicit ShmUnit(std::size_t size = 96) {
    for (int unit = 200; unit <= kShmUnitMax; ++unit) {
      id_ = ::shmget(static_cast<key_t>(kShmKeyBase + unit), size, IPC_CREAT | IPC_EXCL | 0600);
      if (id_ >= 0) {
        unit_ = unit;
        return;
      }
    }
  }
  ~ShmUnit() {
    if (id_ >= 0) ::shmctl(id_, IPC_RMID, nullptr);
  }
  ShmUnit(const ShmUnit&) = delete;
  ShmUnit& operator=(const ShmUnit&) = delete;
  int unit() const { return unit_; }

 private:
  int id_ = -1;
  int unit_ = -1;
};

class E2eDaemon : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!executable(kChronyd) || !executable(kChronyc)) GTEST_SKIP() << "chrony is not installed";
    if (::geteuid() != 0) GTEST_SKIP() << "chronyd -u root needs root";
    if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  }

  // One call with the clock file at offset 0 (real time) and the reference
  // clock `refclock`, while `daemon` is watched from the call's start until
  // it selects the source (or a minute after the call): the source is
  // reachable only for eight polls after the last sample.  The clock file
  // must come out of it untouched.
  struct Watched {
    Outcome outcome;
    bool selected = false;
    std::optional<double> seconds_slow;  // chronyd's tracking once it selected
    std::string sources;                 // what chronyc showed last
  };
  Watched call_watched(Call& call, const Chronyd& daemon, const std::string& refclock, int marks = 16) {
    call.home.set_clock_offset(0);
    struct stat before {};
    ::stat(call.home.file("clock").c_str(), &before);
    CallSettings settings = with_options({"U", "F"});
    settings.env = {"TKZ_REFCLOCK=" + refclock, "TKZ_REFCLOCK_MARKS=" + std::to_string(marks), "TKZ_RTC=none"};
    Watched watched;
    std::atomic<bool> call_over{false};
    std::thread watcher([&] {
      std::optional<SteadyClock::time_point> give_up;
      for (;;) {
        const std::vector<std::string> source = daemon.source();
        if (!source.empty() && source[1] == "*") {
          watched.selected = true;
          watched.seconds_slow = daemon.seconds_slow();
          break;
        }
        if (call_over && !give_up) give_up = SteadyClock::now() + std::chrono::seconds(60);
        if (give_up && SteadyClock::now() >= *give_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      watched.sources = daemon.chronyc("sources");
    });
    watched.outcome = call.run(settings);
    call_over = true;
    watcher.join();
    struct stat after {};
    ::stat(call.home.file("clock").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the clock file was replaced";
    EXPECT_EQ(call.home.dir().read("clock"), "0\n");
    return watched;
  }

  // The daemon selects the call and finds the clock a quarter second slow.
  static void expect_the_daemon_took_the_call(const Chronyd& daemon, const Call& call, const Watched& watched) {
    ASSERT_TRUE(watched.selected) << watched.sources << daemon.log() << call.report(watched.outcome);
    ASSERT_TRUE(watched.seconds_slow) << daemon.chronyc("tracking");
    EXPECT_NEAR(*watched.seconds_slow, kAhead, 0.001) << watched.sources;
  }
};

TEST_F(E2eDaemon, ChronydTakesTheSamplesFromItsSocketAndFindsTheClockAQuarterSecondSlow) {
  const Chronyd daemon;
  ASSERT_TRUE(daemon.ready()) << daemon.log();
  Call call({"--offset", "0.25"});
  const Watched watched = call_watched(call, daemon, "sock:" + daemon.refclock_socket());
  call.line.stop();
  const Outcome& outcome = watched.outcome;
  ASSERT_EQ(outcome.status, 0) << call.report(outcome);
  EXPECT_NE(outcome.output.find("16 marks, median offset +0.2"), std::string::npos) << call.report(outcome);
  expect_the_daemon_took_the_call(daemon, call, watched);
  // The call is counted and recorded as a measurement, the clock never set.
  const auto history = call.home.history();
  ASSERT_TRUE(history);
  EXPECT_EQ(history->connect_count, 1u);
  EXPECT_EQ(history->last_set_date, 0);
  EXPECT_NE(call.home.log().find(" MEASURED TKZ\r\n"), std::string::npos) << call.home.log();
  EXPECT_TRUE(modem_hung_up(call.line.trace())) << call.line.trace();
}

TEST_F(E2eDaemon, ChronydReadsTheSamplesFromTheSharedMemorySegment) {
  const ShmUnit segment;
  ASSERT_GE(segment.unit(), 0) << "no free shared-memory unit";
  const Chronyd daemon(segment.unit());
  ASSERT_TRUE(daemon.ready()) << daemon.log();
  Call call({"--offset", "0.25"});
  const Watched watched = call_watched(call, daemon, "shm:" + std::to_string(segment.unit()));
  call.line.stop();
  ASSERT_EQ(watched.outcome.status, 0) << call.report(watched.outcome);
  expect_the_daemon_took_the_call(daemon, call, watched);
}

TEST_F(E2eDaemon, AServiceThatHangsUpAfterAFewMarksLeavesTheSamplesSentSoFar) {
  // Each sample is one poll's, so that three can select the source.
  const Chronyd daemon(std::nullopt, "poll 0 filter 1");
  ASSERT_TRUE(daemon.ready()) << daemon.log();
  // The first line read, then three marks.
  Call call({"--offset", "0.25", "--lines", "4"});
  const Watched watched = call_watched(call, daemon, "sock:" + daemon.refclock_socket());
  call.line.stop();
  const Outcome& outcome = watched.outcome;
  EXPECT_EQ(outcome.status, 0) << call.report(outcome);
  EXPECT_NE(outcome.output.find("3 marks, median offset +0.2"), std::string::npos) << call.report(outcome);
  EXPECT_NE(outcome.output.find("The service's marks ended after 3 of 16."), std::string::npos)
      << call.report(outcome);
  // chronyd took them: it selects the source on them alone.  Three
  // samples are no median, so one late on a loaded machine shows.
  ASSERT_TRUE(watched.selected) << watched.sources << daemon.log();
  ASSERT_TRUE(watched.seconds_slow);
  EXPECT_NEAR(*watched.seconds_slow, kAhead, 0.01) << watched.sources;
}

// Without a daemon that takes samples nothing is dialled: one line names
// the reference clock and why, and the run ends with 14.
TEST(E2eNoDaemon, AReferenceClockThatCannotTakeSamplesIsFoundBeforeDialling) {
  if (midnight_within(2)) GTEST_SKIP() << "the date could change during the call";
  const ShmUnit small(16);  // a segment too small for a sample
  ASSERT_GE(small.unit(), 0);
  struct Case {
    std::string refclock;  // "DIR/" stands for the call's directory
    std::string why;
  };
  const Case cases[] = {
      {"sock:DIR/no-daemon.sock", "no time daemon listens on the socket: No such file or directory"},
      {"sock:DIR/clock", "no time daemon listens on the socket: Connection refused"},
      {"shm:" + std::to_string(small.unit()), "the shared-memory segment is too small for the samples"},
  };
  for (const Case& c : cases) {
    Call call({});
    std::string refclock = c.refclock;
    if (const auto at = refclock.find("DIR/"); at != std::string::npos) refclock.replace(at, 3, call.home.dir().path());
    call.home.set_clock_offset(0);
    CallSettings settings = with_options({"U"});
    settings.env = {"TKZ_REFCLOCK=" + refclock, "TKZ_RTC=none"};
    const Outcome outcome = call.run(settings);
    call.line.stop();
    EXPECT_EQ(outcome.status, 14) << c.refclock << "\n" << call.report(outcome);
    EXPECT_NE(outcome.output.find("TKZ_REFCLOCK " + refclock + ": " + c.why), std::string::npos)
        << c.refclock << "\n" << readable(outcome.output);
    EXPECT_EQ(sent_text(call.line.trace()).find("ATD"), std::string::npos) << call.line.trace();
  }
}

}  // namespace
}  // namespace tkz
