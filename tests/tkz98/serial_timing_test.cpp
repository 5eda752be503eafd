#include "tkz98/serial_timing.h"

#include <functional>

#include <gtest/gtest.h>

#include "platform/civil_time.h"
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
