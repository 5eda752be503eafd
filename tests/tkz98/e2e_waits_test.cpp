// Whole calls against tkzline whose waits are cut short from outside: a
// device that vanishes, and a stop signal while the program waits long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tests/tkz98/e2e_support.h"

namespace tkz::testing {
namespace {

using namespace std::chrono_literals;

std::string highlighted(const std::string& message) { return "\x1b[1K\x1b[5;33m\r" + message + "\x1b[0m\n"; }

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The moment the line's trace first holds `text`, watched from a thread of
// its own while the call runs.
class TraceWatch {
 public:
  TraceWatch(const LineSimulator& line, std::string text)
      : thread_([this, &line, text = std::move(text)] {
          while (!stop_) {
            if (line.trace().find(text) != std::string::npos) {
              seen_at_ = SteadyClock::now();
              seen_ = true;
              return;
            }
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~TraceWatch() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool seen() const { return seen_; }
  SteadyClock::time_point seen_at() const { return seen_at_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> seen_{false};
  SteadyClock::time_point seen_at_;
  std::thread thread_;
};

// Generous against a slow machine, far below what the waits would last:
// the receive time-outs of these calls are many seconds.
constexpr double kPrompt = 3.0;

TEST(E2eWaits, AVanishedDeviceEndsTheCallAtOnceThroughTheFailureOfThatPoint) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the calls";
  struct Case {
    const char* scenario;
    int status;
    const char* message;
    int counter;
    unsigned connects;
  };
  const Case cases[] = {
      {"vanish-at-dial", 4, "No result ! TKZ was stopped.", 6, 0},
      {"vanish-at-connect", 8, "Cannot set TKZ", 4, 1},
      {"vanish-after-password", 8, "Cannot set TKZ", 4, 1},
  };
  struct Result {
    std::unique_ptr<Call> call;
    Outcome outcome;
    bool vanished = false;
    double to_exit = 0;
  };
  std::vector<Result> results(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) results[i].call = answered_call(cases[i].scenario);
  run_at_once(std::size(cases), [&](std::size_t i) {
    Result& r = results[i];
    TraceWatch watch(r.call->line, "-- the device vanished");
    // Time-outs of 2 s a unit: every wait that is not cut short lasts
    // seconds, the dial's two minutes.
    CallSettings settings = with_options({"U", "F"}, 2000);
    settings.limit = 60s;
    r.outcome = r.call->run(settings);
    const auto ended = SteadyClock::now();
    watch.finish();
    r.vanished = watch.seen();
    r.to_exit = seconds_between(watch.seen_at(), ended);
    r.call->line.stop();
  });

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.scenario);
    const std::string why = r.call->report(r.outcome);
    ASSERT_TRUE(r.vanished) << why;
    std::printf("%s: %.3f s from the device vanishing to the exit\n", c.scenario, r.to_exit);
    EXPECT_LT(r.to_exit, kPrompt) << why;
    EXPECT_EQ(r.outcome.status, c.status) << why;
    EXPECT_NE(r.outcome.output.find(highlighted(c.message)), std::string::npos) << why;
    // The hang-up has no modem to talk to: no send failure follows.
    EXPECT_EQ(r.outcome.output.find("Cannot send"), std::string::npos) << why;
    const auto h = r.call->home.history();
    ASSERT_TRUE(h) << why;
    EXPECT_EQ(h->connect_count, c.connects);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(failure_counter(*h, k), k == c.counter ? 1 : 0) << "counter " << k;
    EXPECT_TRUE(r.call->home.log().ends_with(std::string(" ") + c.message + "\r\n")) << r.call->home.log();
  }
}

TEST(E2eWaits, AStopSignalEndsALongWaitAtOnceAsEscDoes) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the calls";
  struct Case {
    const char* name;
    const char* scenario;
    int signal;
    const char* signal_after;  // in the program's output
    int timeout_unit_ms;
    unsigned connects;
  };
  const Case cases[] = {
      // The dial's answer never comes: one receive of 60 units.
      {"dial wait", "no-result", SIGTERM, "....", 1000, 0},
      // The service never prompts: receives of a 10 s unit each.
      {"receive time-out", "no-prompt", SIGINT, "CONNECT", 10000, 1},
      // The pauses of the hang-up after a failed dial.
      {"pause", "busy", SIGHUP, "Host is busy.", 1000, 0},
  };
  struct Result {
    std::unique_ptr<Call> call;
    Outcome outcome;
    double to_exit = 0;
  };
  std::vector<Result> results(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) results[i].call = answered_call(cases[i].scenario);
  run_at_once(std::size(cases), [&](std::size_t i) {
    const Case& c = cases[i];
    Result& r = results[i];
    CallSettings settings = with_options({"U", "F", "L0471234567"}, c.timeout_unit_ms);
    settings.signal = c.signal;
    settings.signal_after = c.signal_after;
    // Well into the wait that follows what was shown, past its pauses.
    settings.signal_delay = 1500ms;
    settings.limit = 60s;
    SteadyClock::time_point signalled{};
    settings.on_output = [&signalled, &c](const std::string& output) {
      if (signalled == SteadyClock::time_point{} && output.find(c.signal_after) != std::string::npos) {
        signalled = SteadyClock::now() + 1500ms;
      }
    };
    r.outcome = r.call->run(settings);
    r.to_exit = seconds_between(signalled, SteadyClock::now());
    r.call->line.stop();
  });

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.name);
    const std::string why = r.call->report(r.outcome);
    std::printf("%s: %.3f s from the signal to the exit\n", c.name, r.to_exit);
    EXPECT_LT(r.to_exit, kPrompt) << why;
    EXPECT_EQ(r.outcome.status, 254) << why;
    EXPECT_TRUE(dtr_dropped_at_the_end(r.call->line.trace())) << why;
    const auto h = r.call->home.history();
    ASSERT_TRUE(h) << why;
    EXPECT_EQ(h->connect_count, c.connects);
  }
}

}  // namespace
}  // namespace tkz::testing
