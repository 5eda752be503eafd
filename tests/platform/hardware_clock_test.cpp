// The hardware clock: the adjtime file and the virtual hardware clock's
// line, the device code against a fake device and a file that is none, the
// wait for the moment to set it, and the kernel's word on who keeps the
// clock.  This machine has no hardware clock device of its own to try.
#include "platform/posix/hardware_clock.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/timex.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/civil_time.h"
#include "platform/posix/kernel_sync.h"
#include "platform/posix/posix_time.h"
#include "platform/posix/rtc_device.h"
#include "platform/rtc_text.h"
#include "support/temp_dir.h"
#include "support/time_zone.h"

namespace tkz {
namespace {

using testing::TempDir;

constexpr Micros kBound = 10'000;  // how far in step the hardware clock must be

TEST(HardwareClockText, AdjtimeThirdLineNamesTheTimeScale) {
  const struct {
    const char* text;
    std::optional<RtcZone> zone;
  } cases[] = {
      {"", RtcZone::utc},  // no file
      {"0.000000 1797786332 0.000000\n1797786332\nUTC\n", RtcZone::utc},
      {"0.000000 1797786332 0.000000\n1797786332\nLOCAL\n", RtcZone::local},
      {"0.0 0 0.0\n0\nLOCAL", RtcZone::local},       // no line feed at the end
      {"0.0 0 0.0\n0\nLOCAL \r\n", RtcZone::local},  // blanks after it
      {"0.0 0 0.0\n0\n", RtcZone::utc},              // no third line
      {"0.0 0 0.0\n0", RtcZone::utc},
      {"0.0 0 0.0\n0\n\n", RtcZone::utc},  // an empty one
      {"0.0 0 0.0\n0\nlocal\n", std::nullopt},
      {"0.0 0 0.0\n0\nGMT\n", std::nullopt},
      {"0.0 0 0.0\n0\n UTC\n", std::nullopt},
      {"LOCAL\n", RtcZone::utc},  // on the first line it says nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_adjtime(c.text), c.zone);
  }
}

TEST(HardwareClockText, VirtualClockLineRoundTripsAndRefusesAnythingElse) {
  const VirtualRtc rtc{RtcTime{2026, 12, 20, 9, 46, 24}, 1797786332'503117};
  EXPECT_EQ(format_virtual_rtc(rtc), "2026-12-20 09:46:24 1797786332.503117\n");
  EXPECT_EQ(parse_virtual_rtc("2026-12-20 09:46:24 1797786332.503117\n"), rtc);
  EXPECT_EQ(parse_virtual_rtc("2026-12-20 09:46:24 1797786332.503117"), rtc);
  const VirtualRtc early{RtcTime{1970, 1, 1, 0, 0, 0}, 5};
  EXPECT_EQ(format_virtual_rtc(early), "1970-01-01 00:00:00 0.000005\n");
  EXPECT_EQ(parse_virtual_rtc(format_virtual_rtc(early)), early);
  EXPECT_EQ(parse_virtual_rtc("2024-02-29 23:59:59 1.000000")->time, (RtcTime{2024, 2, 29, 23, 59, 59}));

  for (const char* bad : {
           "",
           "\n",
           "2026-12-20 09:46:24",
           "2026-12-20 09:46:24 1797786332",
           "2026-12-20 09:46:24 1797786332.50311",
           "2026-12-20 09:46:24 1797786332.5031170",
           "2026-12-20 09:46:24 .503117",
           "2026-12-20 09:46:24 -1797786332.503117",
           "2026-12-20 09:46:24 1797786332.503117 ",
           "2026-12-20 09:46:24 1797786332.503117\n\n",
           "2026-12-20T09:46:24 1797786332.503117",
           "2026-12-20  09:46:24 1797786332.503117",
           "26-12-20 09:46:24 1797786332.503117",
           "2026-13-20 09:46:24 1797786332.503117",
           "2026-00-20 09:46:24 1797786332.503117",
           "2025-02-29 09:46:24 1797786332.503117",
           "2026-04-31 09:46:24 1797786332.503117",
           "2026-12-20 24:00:00 1797786332.503117",
           "2026-12-20 09:60:00 1797786332.503117",
           "2026-12-20 09:46:60 1797786332.503117",
           "2026-12-20 09:46:24 9999999999999.000000",
           "2026-12-20 +9:46:24 1797786332.503117",
           "2026-12-20 09:46:24 01797786332.503117",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_virtual_rtc(bad), std::nullopt);
  }
}

// The fake device: what the last RTC_SET_TIME was given, and how it answers.
struct FakeDevice {
  static inline std::vector<unsigned long> requests;
  static inline rtc_time last{};
  static inline std::vector<int> answers;  // errno values in turn, 0 = set; then 0
  static int call(int, unsigned long request, void* argument) {
    requests.push_back(request);
    const int answer = answers.empty() ? 0 : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    if (answer != 0) {
      errno = answer;
      return -1;
    }
    last = *static_cast<rtc_time*>(argument);
    return 0;
  }
};

TEST(RtcDevice, TakesTheFieldsAsTheKernelCountsThemAndSaysWhyItRefused) {
  FakeDevice::requests.clear();
  FakeDevice::answers = {EINTR};  // a signal first: asked again
  EXPECT_EQ(set_rtc_device(7, RtcTime{2026, 12, 20, 9, 46, 24}, &FakeDevice::call), 0);
  EXPECT_EQ(FakeDevice::requests, (std::vector<unsigned long>{RTC_SET_TIME, RTC_SET_TIME}));
  const rtc_time& t = FakeDevice::last;
  EXPECT_EQ(t.tm_year, 126);
  EXPECT_EQ(t.tm_mon, 11);
  EXPECT_EQ(t.tm_mday, 20);
  EXPECT_EQ(t.tm_hour, 9);
  EXPECT_EQ(t.tm_min, 46);
  EXPECT_EQ(t.tm_sec, 24);
  EXPECT_EQ(t.tm_wday, 0);  // a Sunday
  EXPECT_EQ(t.tm_yday, 353);

  for (int error : {EACCES, EINVAL, EIO}) {
    FakeDevice::answers = {error};
    EXPECT_EQ(set_rtc_device(7, RtcTime{2026, 12, 20, 9, 46, 24}, &FakeDevice::call), error);
  }
}

// A regular file stands in for a device: the kernel refuses the ioctl.
TEST(RtcDevice, FileThatIsNoHardwareClockIsRefusedWithTheClearLine) {
  TempDir dir;
  dir.write("rtc0", "");
  const int fd = ::open(dir.file("rtc0").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(set_rtc_device(fd, RtcTime{2026, 12, 20, 9, 46, 24},
                           [](int f, unsigned long r, void* a) { return ::ioctl(f, r, a); }),
            ENOTTY);
  ::close(fd);

  const HardwareClock device(HardwareClockSetting{HardwareClockSetting::Kind::device, dir.file("rtc0"), RtcZone::utc});
  const Status status = device.set(0);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), "cannot set the hardware clock " + dir.file("rtc0") + ": " + std::strerror(ENOTTY));
  EXPECT_EQ(status.reason(true),
            "ハードウェア時計 " + dir.file("rtc0") + " を設定できません: デバイスに対する不適切な ioctl です");
  EXPECT_EQ(dir.read("rtc0"), "");
}

TEST(RtcDevice, DeviceThatDoesNotExistIsNoHardwareClock) {
  TempDir dir;
  const HardwareClock device(
      HardwareClockSetting{HardwareClockSetting::Kind::device, dir.file("rtc0"), RtcZone::utc});
  const Micros before = monotonic_micros();
  EXPECT_TRUE(device.set(0).ok());
  EXPECT_LT(monotonic_micros() - before, 500'000);  // nothing waited for
  EXPECT_FALSE(dir.exists("rtc0"));
}

TEST(RtcDevice, CmosClockStartsItsNextSecondHalfASecondAfterTheSetting) {
  TempDir sysfs;
  std::filesystem::create_directories(sysfs.file("rtc0"));
  std::filesystem::create_directories(sysfs.file("rtc1"));
  std::filesystem::create_directories(sysfs.file("rtc3"));
  std::filesystem::create_directories(sysfs.file("rtc4"));
  // As Linux 6.1 writes them on a PC and on a board with an I2C clock; older
  // kernels wrote the driver alone.
  sysfs.write("rtc0/name", "rtc_cmos 00:05\n");
  sysfs.write("rtc1/name", "rtc-pcf8563 1-0051\n");
  sysfs.write("rtc3/name", "rtc_cmos\n");
  sysfs.write("rtc4/name", "rtc_cmos_x 00:05\n");
  EXPECT_EQ(rtc_second_delay("/dev/rtc0", sysfs.path()), 500'000);
  EXPECT_EQ(rtc_second_delay("/dev/rtc1", sysfs.path()), 0);
  EXPECT_EQ(rtc_second_delay("/dev/rtc3", sysfs.path()), 500'000);
  EXPECT_EQ(rtc_second_delay("/dev/rtc4", sysfs.path()), 0);
  EXPECT_EQ(rtc_second_delay("/dev/rtc2", sysfs.path()), 500'000);  // cannot be told: the common one
  // A link is followed to the device it names.
  TempDir dev;
  std::filesystem::create_symlink("rtc1", dev.file("rtc"));
  EXPECT_EQ(rtc_second_delay(dev.file("rtc"), sysfs.path()), 0);
}

TEST(HardwareClockWait, EndsAtThePhaseOfTheClockGiven) {
  HostRealTime host;
  for (const Micros offset : {Micros{0}, Micros{123'456}, Micros{-3'700'001}}) {
    for (const Micros phase : {Micros{0}, Micros{500'000}}) {
      SCOPED_TRACE(std::to_string(offset) + " " + std::to_string(phase));
      const Micros shown = wait_for_phase(host, offset, phase);
      const Micros real = realtime_micros();
      const Micros past = ((shown % kMicrosPerSecond) + kMicrosPerSecond - phase) % kMicrosPerSecond;
      EXPECT_LE(past, kBound);
      EXPECT_GE(real + offset, shown);
    }
  }
}

// A real-time clock that the test plays: each sleep ends as late as the
// test says, and each reading finds it a few microseconds on, as a spin
// that reads it would.
class PlayedRealTime final : public RealTime {
 public:
  PlayedRealTime(Micros start, std::vector<Micros> lateness) : now_(start), lateness_(std::move(lateness)) {}
  Micros now() override { return now_ += 7; }
  void sleep_until(Micros real) override {
    const std::size_t n = sleeps_++;
    now_ = std::max(now_, real) + (n < lateness_.size() ? lateness_[n] : 0);
  }
  int sleeps() const { return sleeps_; }

 private:
  Micros now_;
  std::vector<Micros> lateness_;
  int sleeps_ = 0;
};

TEST(HardwareClockWait, AWakeUpTooLateForTheSlackTriesAgainAtTheNextSecondAFewTimes) {
  constexpr Micros kStart = 1'797'786'332'250'000;  // a quarter past a second
  constexpr Micros kOffset = -3'700'001;
  constexpr Micros kPhase = 500'000;
  constexpr Micros kLate = 5'000;  // beyond the slack
  // The first instant at the phase, on the clock that is kOffset off.
  const Micros first = ((kStart + kOffset) / kMicrosPerSecond) * kMicrosPerSecond + kPhase +
                       ((kStart + kOffset) % kMicrosPerSecond >= kPhase ? kMicrosPerSecond : 0);
  const struct {
    const char* what;
    std::vector<Micros> lateness;
    Micros ends_near;
    int sleeps;
  } cases[] = {
      {"on time", {0}, first, 1},
      {"late once", {kLate}, first + kMicrosPerSecond, 2},
      {"late twice", {kLate, kLate}, first + 2 * kMicrosPerSecond, 3},
      // It gives up at last, with what the clock showed then.
      {"late every time", {kLate, kLate, kLate, kLate}, first + 2 * kMicrosPerSecond + kLate, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayedRealTime played(kStart, c.lateness);
    const Micros shown = wait_for_phase(played, kOffset, kPhase);
    EXPECT_GE(shown, c.ends_near - kHardwareClockSlackUs);
    EXPECT_LE(shown, c.ends_near + kHardwareClockSlackUs);
    EXPECT_EQ(played.sleeps(), c.sleeps);
  }
}

// The virtual hardware clock, in Tokyo's local time (UTC+9) where it keeps
// local time.
class VirtualHardwareClock : public ::testing::Test {
 protected:
  testing::TimeZone tokyo_{"JST-9"};
  HardwareClock clock(RtcZone zone) const {
    return HardwareClock(HardwareClockSetting{HardwareClockSetting::Kind::file, dir_.file("rtc"), zone});
  }

  TempDir dir_;
};

TEST_F(VirtualHardwareClock, IsSetInStepWithTheClockInItsTimeScale) {
  const struct {
    RtcZone zone;
    Micros offset;
    Micros zone_offset;
  } cases[] = {
      {RtcZone::utc, 0, 0},
      {RtcZone::utc, -3'512'345, 0},
      {RtcZone::local, 0, 9 * 3600 * kMicrosPerSecond},
      {RtcZone::local, 86'400'000'000 + 250'000, 9 * 3600 * kMicrosPerSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset));
    const Micros before = realtime_micros();
    ASSERT_TRUE(clock(c.zone).set(c.offset).ok());
    const Micros after = realtime_micros();
    const std::optional<VirtualRtc> rtc = parse_virtual_rtc(dir_.read("rtc"));
    ASSERT_TRUE(rtc) << dir_.read("rtc");
    EXPECT_GE(rtc->set_at, before);
    EXPECT_LE(rtc->set_at, after);
    // What it reads at the instant it was set, against the clock it follows.
    const Micros reads = rtc_seconds(rtc->time) * kMicrosPerSecond - c.zone_offset;
    EXPECT_NEAR(static_cast<double>(reads), static_cast<double>(rtc->set_at + c.offset), kBound);
  }
}

TEST_F(VirtualHardwareClock, FileThatIsReadOnlyIsAHardwareClockThatCannotBeSet) {
  const std::string old = "2026-12-20 09:46:24 1797786332.503117\n";
  dir_.write("rtc", old);
  ::chmod(dir_.file("rtc").c_str(), 0444);
  const Status status = clock(RtcZone::utc).set(0);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), "cannot set the hardware clock file " + dir_.file("rtc") + ": it is read-only");
  EXPECT_EQ(dir_.read("rtc"), old);

  // One that may be written keeps its permission bits.
  ::chmod(dir_.file("rtc").c_str(), 0640);
  ASSERT_TRUE(clock(RtcZone::utc).set(0).ok());
  struct stat st;
  ASSERT_EQ(::stat(dir_.file("rtc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(dir_.read("rtc"), old);
}

// A run killed while the hardware clock waits for its moment.
struct KilledInTheWait {};
class KillingRealTime final : public RealTime {
 public:
  // The wait's first look at the time, then its sleep or its spin.
  Micros now() override {
    if (looks_++ > 0) throw KilledInTheWait{};
    return realtime_micros();
  }
  void sleep_until(Micros) override { throw KilledInTheWait{}; }

 private:
  int looks_ = 0;
};

TEST_F(VirtualHardwareClock, AKillDuringTheWaitLeavesNothingBesideIt) {
  const HardwareClock killed(HardwareClockSetting{HardwareClockSetting::Kind::file, dir_.file("rtc"), RtcZone::utc},
                             std::make_shared<KillingRealTime>());
  EXPECT_THROW((void)killed.set(0), KilledInTheWait);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(VirtualHardwareClock, ASettingKeepsALinkAndTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  std::filesystem::create_directory(dir_.file("real"));
  const std::string old = "2026-12-20 09:46:24 1797786332.503117\n";
  dir_.write("real/rtc", old);
  ASSERT_EQ(::chown(dir_.file("real/rtc").c_str(), 1234, 5678), 0);
  std::filesystem::create_symlink("real/rtc", dir_.file("rtc"));
  ASSERT_TRUE(clock(RtcZone::utc).set(0).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.file("rtc")));
  EXPECT_NE(dir_.read("real/rtc"), old);
  struct stat after;
  ASSERT_EQ(::stat(dir_.file("real/rtc").c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, 1234u);
  EXPECT_EQ(after.st_gid, 5678u);
}

TEST_F(VirtualHardwareClock, DirectoryThatIsGoneIsRefusedWithItsReason) {
  const HardwareClock gone(
      HardwareClockSetting{HardwareClockSetting::Kind::file, dir_.file("missing/rtc"), RtcZone::utc});
  const Status status = gone.set(0);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason(), "cannot set the hardware clock " + dir_.file("missing/rtc") + ": " + std::strerror(ENOENT));
}

TEST(KernelClockSync, AnotherSourceKeepsTheClockWhenTheKernelSaysSo) {
  const struct {
    int result;
    int status;
    long max_error;
    bool synchronised;
    const char* state;
  } cases[] = {
      {TIME_OK, STA_PLL, 12'000, true, "TIME_OK"},
      {TIME_INS, STA_PLL | STA_INS, 12'000, true, "TIME_INS"},
      {TIME_WAIT, 0, 40'000, true, "TIME_WAIT"},
      {TIME_OK, 0, 999'999, true, "TIME_OK"},
      // A daemon that stopped half an hour to nine hours ago: the kernel
      // still says TIME_OK, and its maximum error has grown past a second.
      {TIME_OK, 0, 1'000'000, false, "TIME_OK"},
      {TIME_OK, STA_PLL, 15'999'500, false, "TIME_OK"},
      // As the kernel stands after a boot, or after a clock_settime.
      {TIME_ERROR, STA_UNSYNC, kUnsyncedMaxErrorUs, false, "TIME_ERROR, STA_UNSYNC"},
      // STA_UNSYNC set by hand, or left by a daemon, whatever the error.
      {TIME_ERROR, STA_UNSYNC, 250'000, false, "TIME_ERROR, STA_UNSYNC"},
      {TIME_ERROR, STA_CLOCKERR, kUnsyncedMaxErrorUs, false, "TIME_ERROR"},
      {-1, 0, 0, false, ""},  // the state cannot be read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const ClockSync sync = clock_sync_of(c.result, c.status, c.max_error);
    EXPECT_EQ(sync.synchronised, c.synchronised);
    EXPECT_EQ(sync.state, c.state);
  }
}

}  // namespace
}  // namespace tkz
