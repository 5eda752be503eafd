// Calls made for a time daemon's reference clock, over a simulated machine
// with the line simulator's modem and time service on its port: the
// samples handed over, what the run leaves alone, and how it records the
// call.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "line/line_model.h"
#include "platform/encoding.h"
#include "platform/sim/sim_platform.h"
#include "support/printers.h"
#include "support/temp_dir.h"
#include "tkz98/daemon_feed.h"
#include "tkz98/history_printer.h"
#include "tkz98/history_record.h"
#include "tkz98/tkz98.h"

namespace tkz {
namespace {

using testing::TempDir;

constexpr DateFields kMarch12{12, 3, 1995, 0};
constexpr TimeFields kTen{10, 0, 0, 0};
constexpr Micros kSlow = -250'000;  // the clock a quarter second behind the service

struct Call {
  explicit Call(const Scenario& scenario = {}) : line(scenario) {}
  SimPlatform sim;
  LineModel line;
  int exit = 0;
};

class DaemonFeed : public ::testing::Test {
 protected:
  // A call with the reference clock set and `marks` to measure, after
  // `prepare` has set up the machine.
  std::unique_ptr<Call> call(int marks, const std::function<void(SimPlatform&)>& prepare = {},
                             const Scenario& scenario = {}) {
    auto c = std::make_unique<Call>(scenario);
    SimPlatform& sim = c->sim;
    sim.set_own_path(dir.file("TKZ98.EXE"));
    sim.set_current_directory(dir.path());
    sim.set_now(kMarch12, kTen);
    sim.set_dos_error(kSlow);
    sim.settings().refclock = {RefclockSetting::Kind::sock, "/run/chrony.tkz98.sock", 0, "sock:/run/chrony.tkz98.sock"};
    sim.settings().refclock_marks = marks;
    sim.attach_peer(&c->line.peer());
    if (prepare) prepare(sim);
    c->exit = run_tkz98(sim, {dir.file("TKZ98.EXE"), "L0471234567", "U", "F"});
    return c;
  }

  HistoryRecord history() const {
    const std::string bytes = dir.read("TKZ98.HIS");
    HistoryRecord record;
    decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), record);
    return record;
  }
  std::string log() const { return from_cp932(dir.read("TKZ98.LOG")); }

  TempDir dir;
};

TEST_F(DaemonFeed, EachMarkAfterTheFirstLineIsOneSampleOfTheClocksError) {
  const auto c = call(5);
  ASSERT_EQ(c->exit, 0) << c->sim.console();
  const std::vector<RefclockSample>& samples = c->sim.refclock_samples();
  ASSERT_EQ(samples.size(), 5u) << c->sim.console();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The service's CR falls on its second; the simulated reading after it
    // costs a little, never a hundredth.
    EXPECT_NEAR(samples[i].offset_us, -kSlow, 1'000) << "sample " << i;
    // Each names the whole second its mark stands for, one after another.
    EXPECT_EQ((samples[i].clock_utc_us + samples[i].offset_us) % 1'000'000, 0) << "sample " << i;
    if (i > 0) {
      EXPECT_EQ(samples[i].clock_utc_us + samples[i].offset_us - samples[i - 1].clock_utc_us - samples[i - 1].offset_us,
                1'000'000)
          << "sample " << i;
    }
  }
  EXPECT_NE(c->sim.console().find("Measured TKZ for the time daemon (sock:/run/chrony.tkz98.sock): 5 marks, median "
                                  "offset +0.2"),
            std::string::npos)
      << c->sim.console();
}

TEST_F(DaemonFeed, APortsDelayOfTheCrIsTakenOutOfEachSample) {
  const auto prompt = call(3);
  const auto late = call(3, [](SimPlatform& sim) { sim.set_receive_delay(4'000); });
  ASSERT_EQ(late->exit, 0) << late->sim.console();
  ASSERT_EQ(late->sim.refclock_samples().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const RefclockSample& a = prompt->sim.refclock_samples()[i];
    const RefclockSample& b = late->sim.refclock_samples()[i];
    // The same mark, taken as of its arrival on the line.
    EXPECT_EQ(a.clock_utc_us + a.offset_us, b.clock_utc_us + b.offset_us) << "sample " << i;
    EXPECT_NEAR(b.offset_us, a.offset_us, 200) << "sample " << i;
  }
}

TEST_F(DaemonFeed, NothingIsSetOrCorrectedAndTheHistoryLearnsNoDrift) {
  // A history that knows a drift rate and would correct the clock.
  HistoryRecord known;
  known.last_set_date = 19950310;
  known.last_set_time = 100000;
  known.drift_rate = 2000;
  const auto bytes = encode_history(known);
  dir.write("TKZ98.HIS", std::string(bytes.begin(), bytes.end()));

  const auto c = call(3, [](SimPlatform& sim) {
    // The daemon is expected: the kernel's report of it stops nothing.
    sim.set_clock_sync(ClockSync{true, "TIME_OK", 12'500});
  });
  ASSERT_EQ(c->exit, 0) << c->sim.console();
  EXPECT_EQ(c->sim.refclock_samples().size(), 3u);
  EXPECT_EQ(c->sim.clock_sets(), 0);
  EXPECT_TRUE(c->sim.hardware_clock_sets().empty());
  EXPECT_EQ(c->sim.dos_error(), kSlow);
  HistoryRecord expected = known;
  expected.connect_count = 1;
  EXPECT_EQ(history(), expected);
  // The log says the call measured, with the median of its samples.
  const std::string text = log();
  EXPECT_EQ(text.rfind("03/12/95 10:00:", 0), 0u) << text;
  EXPECT_NE(text.find("  +0.2"), std::string::npos) << text;
  EXPECT_NE(text.find(" MEASURED TKZ\r\n"), std::string::npos) << text;
}

TEST_F(DaemonFeed, AReferenceClockThatCannotTakeSamplesStopsTheRunBeforeDialling) {
  const auto c = call(16, [](SimPlatform& sim) {
    sim.set_refclock_refusal(
        Status::failed(ENOENT, "no time daemon listens on the socket: No such file or directory"));
  });
  EXPECT_EQ(c->exit, 14);
  EXPECT_NE(c->sim.console().find("TKZ_REFCLOCK sock:/run/chrony.tkz98.sock: no time daemon listens on the socket: "
                                  "No such file or directory.\n"),
            std::string::npos)
      << c->sim.console();
  EXPECT_FALSE(c->sim.port_open());
  EXPECT_EQ(c->sim.port_inits(), 0);
  EXPECT_TRUE(c->sim.refclock_samples().empty());
}

TEST_F(DaemonFeed, ADaemonThatStopsTakingSamplesKeepsThoseItTookAndTheRunSaysSo) {
  const auto c = call(8, [](SimPlatform& sim) { sim.set_refclock_capacity(2); });
  EXPECT_EQ(c->exit, 14) << c->sim.console();
  EXPECT_EQ(c->sim.refclock_samples().size(), 2u);
  EXPECT_NE(c->sim.console().find("the daemon no longer takes samples"), std::string::npos) << c->sim.console();
  EXPECT_NE(log().find(" MEASURED TKZ"), std::string::npos) << log();
  EXPECT_EQ(c->sim.clock_sets(), 0);
}

TEST_F(DaemonFeed, AServiceThatHangsUpEndsTheSamplingWithWhatWasTaken) {
  Scenario scenario;
  scenario.service.lines_before_hang_up = 4;  // the first line read, then three marks
  const auto c = call(16, {}, scenario);
  EXPECT_EQ(c->exit, 0) << c->sim.console();
  EXPECT_EQ(c->sim.refclock_samples().size(), 3u) << c->sim.console();
  EXPECT_NE(c->sim.console().find("The service's marks ended after 3 of 16."), std::string::npos) << c->sim.console();
}

// The line, and a step of the clock once the daemon has taken `after`
// samples, as a daemon steps it on the first samples it takes.
class ClockStep final : public SerialPeer {
 public:
  ClockStep(SerialPeer& line, SimPlatform& sim, std::size_t after, Micros error)
      : line_(line), sim_(sim), after_(after), error_(error) {}
  void on_byte(uint8_t byte, Micros now, PeerOutput& out) override { line_.on_byte(byte, now, out); }
  void on_dtr(bool raised, Micros now, PeerOutput& out) override { line_.on_dtr(raised, now, out); }
  void on_speed(int bits_per_second, Micros now) override { line_.on_speed(bits_per_second, now); }
  void on_tick(Micros now, PeerOutput& out) override {
    if (!stepped_ && sim_.refclock_samples().size() >= after_) {
      stepped_ = true;
      sim_.set_dos_error(error_);
    }
    line_.on_tick(now, out);
  }
  Micros next_wakeup() const override { return line_.next_wakeup(); }

 private:
  SerialPeer& line_;
  SimPlatform& sim_;
  std::size_t after_;
  Micros error_;
  bool stepped_ = false;
};

TEST_F(DaemonFeed, AStepOfTheClockDuringTheCallEndsNoSampling) {
  // From 3.5 s slow, forward to almost right, or back to 4.4 s slow.
  for (const Micros stepped : {Micros{-3'000}, Micros{-4'400'000}}) {
    SCOPED_TRACE(stepped);
    Call c;
    ClockStep step(c.line.peer(), c.sim, 4, stepped);
    c.sim.set_own_path(dir.file("TKZ98.EXE"));
    c.sim.set_current_directory(dir.path());
    c.sim.set_now(kMarch12, kTen);
    c.sim.set_dos_error(-3'500'000);
    c.sim.settings().refclock = {RefclockSetting::Kind::shm, "", 2, "shm:2"};
    c.sim.settings().refclock_marks = 8;
    c.sim.attach_peer(&step);
    c.exit = run_tkz98(c.sim, {dir.file("TKZ98.EXE"), "L0471234567", "U"});
    EXPECT_EQ(c.exit, 0) << c.sim.console();
    const std::vector<RefclockSample>& samples = c.sim.refclock_samples();
    ASSERT_EQ(samples.size(), 8u) << c.sim.console();
    // Each sample is of the clock as it stood at its mark.
    EXPECT_NEAR(samples.front().offset_us, 3'500'000, 1'000);
    EXPECT_NEAR(samples.back().offset_us, -stepped, 1'000);
  }
}

TEST(MedianOffset, MiddleSampleOrMeanOfTheTwoMiddleOnes) {
  struct Case {
    std::vector<int64_t> offsets;
    int64_t median;
  };
  const Case cases[] = {
      {{}, 0},
      {{250'000}, 250'000},
      {{250'300, 249'000, 250'100}, 250'100},
      {{-10, 30, 20, -40}, 5},
      {{900'000, 250'000, 250'002, 250'001, 250'003}, 250'002},  // one stray sample does not move it
  };
  for (const Case& c : cases) EXPECT_EQ(median_offset(c.offsets), c.median) << ::testing::PrintToString(c.offsets);
}

}  // namespace
}  // namespace tkz
