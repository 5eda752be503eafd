#include "tkz98/serial_timing.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/civil_time.h"
#include "platform/platform_wrapper.h"
#include "tkz98/sim_run.h"

namespace tkz {
namespace {

constexpr Micros kReading = 100;  // the simulated cost of one clock reading

class SerialTiming : public ::testing::Test, public testing::SimRun {
 protected:
  void open_port() { ASSERT_TRUE(sim.port_init(1, run.serial).ok()); }
};

TEST_F(SerialTiming, CalibrationCountsReadingsOfOneSecondPlusTwo) {
  // Entered in the middle of a second: the count starts at the next boundary.
  sim.advance(250'000);
  calibrate_delay(run);
  EXPECT_EQ(run.calls_per_second, 10'000u + 2u);
  // It ended just after the second boundary that closed the measured second.
  EXPECT_EQ(time_of(sim.dos_micros()).second, 2);
}

TEST_F(SerialTiming, DelayIsCountedInCalibratedReadings) {
  calibrate_delay(run);
  const Micros start = sim.now();
  delay(run, 100);
  EXPECT_EQ(sim.now() - start, static_cast<Micros>(run.calls_per_second) * kReading);
  const Micros second = sim.now();
  delay(run, 7);
  EXPECT_EQ(sim.now() - second, static_cast<Micros>(7 * run.calls_per_second / 100) * kReading);
}

TEST_F(SerialTiming, PausesVanishWithoutCalibration) {
  // Before the calibration, with 0, and with option I: no time passes.
  Micros start = sim.now();
  delay(run, 500);
  EXPECT_EQ(sim.now(), start);

  calibrate_delay(run);
  start = sim.now();
  delay(run, 0);
  EXPECT_EQ(sim.now(), start);

  testing::SimRun other;
  other.run.settings.no_calibration = 1;
  start = other.sim.now();
  calibrate_delay(other.run);
  delay(other.run, 990);
  EXPECT_EQ(other.run.calls_per_second, 0u);
  EXPECT_EQ(other.sim.now(), start);
}

TEST_F(SerialTiming, DelayDoesNotOverflowOnAFastHost) {
  run.calls_per_second = 3'000'000;  // a host that reads its clock 3 million times a second
  sim.set_reading_cost(1);
  const Micros start = sim.now();
  delay(run, 990);
  EXPECT_EQ(sim.now() - start, 29'700'000);
}

TEST_F(SerialTiming, AStopEndsAWaitThatOnlyReadsTheClockWithinASecond) {
  // Pauses and the calibration read nothing but the clock: the stop must be
  // seen by the clock readings themselves.
  const struct {
    const char* wait;
    std::function<void(RunState&)> body;
  } waits[] = {
      {"a pause", [](RunState& r) { delay(r, 990); }},
      {"the calibration", [](RunState& r) { calibrate_delay(r); }},
      {"a wait for a character that never comes", [](RunState& r) { (void)wait_for_char(r, '>', 30); }},
  };
  for (const auto& w : waits) {
    testing::SimRun stop;
    stop.run.break_armed = true;
    stop.run.calls_per_second = 10'000;
    ASSERT_TRUE(stop.sim.port_init(1, stop.run.serial).ok());
    const Micros at = stop.sim.now() + 300'000;
    stop.sim.request_break(at);
    EXPECT_EQ(stop.ends([&] { w.body(stop.run); }), -2) << w.wait;
    EXPECT_LT(stop.sim.now() - at, 1'000'000) << w.wait;
  }
}

// What the program asks of the platform around its readings: each count
// of readings as "count N" ("count -" for a run without end), polling for
// the seconds as "seconds" up to "end", each reading as ".", a look at the
// port as "waiting".
class CountedReadingsLog final : public PlatformWrapper {
 public:
  using PlatformWrapper::PlatformWrapper;
  void clock_count_readings(int64_t readings) override {
    log += readings > 1'000'000'000 ? std::string(" count -") : " count " + std::to_string(readings);
    PlatformWrapper::clock_count_readings(readings);
  }
  TimeFields get_time() override {
    log += log.empty() || log.back() != '.' ? " ." : ".";
    return PlatformWrapper::get_time();
  }
  int port_waiting() override {
    log += " waiting";
    return PlatformWrapper::port_waiting();
  }
  void clock_polls_seconds(bool only) override {
    log += only ? " seconds" : " end";
    PlatformWrapper::clock_polls_seconds(only);
  }
  std::string log;
};

TEST_F(SerialTiming, PausesAndTheCalibrationAnnounceTheirReadingsAsCounted) {
  // Over the simulated machine, which ignores the hint, the pauses keep
  // their length (the tests above); the host may idle through exactly the
  // readings announced, with nothing else asked between them.
  CountedReadingsLog log(faults);
  RunState counted(log);
  counted.calls_per_second = 400;
  sim.set_reading_cost(2'500);  // 400 readings a second
  calibrate_delay(counted);
  EXPECT_EQ(counted.calls_per_second, 402u);
  // Up to the first boundary, then the counted second: one run of readings,
  // ended when the count is known.
  EXPECT_EQ(log.log.substr(0, 10), " count - .");
  EXPECT_EQ(log.log.substr(log.log.size() - 9), ". count 0");
  EXPECT_EQ(log.log.find("waiting"), std::string::npos);

  const struct {
    int16_t n;
    const char* asked;
  } cases[] = {{100, " count 402 ."}, {6, " count 24 ."}, {1, " count 4 ."}, {0, " count 0"}};
  for (const auto& c : cases) {
    log.log.clear();
    const Micros start = sim.now();
    delay(counted, c.n);
    SCOPED_TRACE(c.n);
    const int64_t readings = static_cast<int64_t>(c.n) * 402 / 100;
    EXPECT_EQ(log.log, c.asked + std::string(static_cast<std::size_t>(readings > 0 ? readings - 1 : 0), '.'));
    EXPECT_EQ(sim.now() - start, readings * 2'500);
  }
}

TEST_F(SerialTiming, WaitForCharPollsForTheSecondsOnly) {
  // The host may idle each of its readings to a character or the next
  // second: the wait still ends at the n-th change, or at the character.
  open_port();
  CountedReadingsLog log(faults);
  RunState polling(log);
  sim.advance(1'000);
  const Micros start = sim.now();
  EXPECT_EQ(wait_for_char(polling, '>', 2), 0);
  EXPECT_NEAR(static_cast<double>(sim.now() - start), 1'999'000.0, 200.0);
  EXPECT_EQ(log.log.substr(0, 20), " . seconds waiting .");
  EXPECT_EQ(log.log.substr(log.log.size() - 4), " end");
  sim.deliver("ab>", sim.now() + 300'000);
  log.log.clear();
  EXPECT_EQ(wait_for_char(polling, '>', 2), 1);
  EXPECT_EQ(log.log.substr(log.log.size() - 4), " end");
}

TEST_F(SerialTiming, WaitForCharWithZeroSecondsLeavesThePortAlone) {
  open_port();
  sim.deliver("x", sim.now());
  EXPECT_EQ(wait_for_char(run, 'x', 0), 0);
  EXPECT_EQ(sim.port_waiting(), 1);
}

TEST_F(SerialTiming, WaitForCharDropsOthersAndLeavesWhatFollows) {
  open_port();
  sim.deliver("ab>cd", sim.now());
  const Micros start = sim.now();
  EXPECT_EQ(wait_for_char(run, '>', 5), 1);
  // Only the first reading of the clock: waiting characters are taken
  // without looking at the clock.
  EXPECT_EQ(sim.now() - start, kReading);
  EXPECT_EQ(sim.port_waiting(), 2);
}

TEST_F(SerialTiming, WaitForCharEndsAtTheNthSecondChange) {
  open_port();
  // Entered just after a boundary: nearly the whole n seconds.
  sim.advance(1'000);
  Micros start = sim.now();
  EXPECT_EQ(wait_for_char(run, '>', 3), 0);
  EXPECT_NEAR(static_cast<double>(sim.now() - start), 2'999'000.0, 200.0);

  // Entered just before one: a little over n - 1 seconds.
  sim.advance(1'000'000 - (sim.dos_micros() % 1'000'000) - 1'000);
  start = sim.now();
  EXPECT_EQ(wait_for_char(run, '>', 3), 0);
  EXPECT_NEAR(static_cast<double>(sim.now() - start), 2'001'000.0, 200.0);
}

TEST_F(SerialTiming, WaitForCharFindsALateCharacter) {
  open_port();
  sim.deliver("xx>", sim.now() + 1'500'000, 1'000);
  EXPECT_EQ(wait_for_char(run, '>', 5), 1);
  EXPECT_NEAR(static_cast<double>(sim.now()), static_cast<double>(micros_of({12, 3, 1995, 0}, {10, 0, 1, 50}) + 2'000),
              200.0);
}

}  // namespace
}  // namespace tkz
