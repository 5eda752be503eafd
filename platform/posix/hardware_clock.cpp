#include "platform/posix/hardware_clock.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/civil_time.h"
#include "platform/posix/clock_error_text.h"
#include "platform/posix/host_files.h"
#include "platform/posix/rtc_device.h"
#include "platform/posix/write_fd.h"

namespace tkz {
namespace {

// The wait ends in a spin of this length, so that a late wake-up of the
// sleep costs nothing.
constexpr Micros kSpinUs = 1'000;
constexpr int kAttempts = 3;

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int real_ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

Status cannot_set(const std::string& path, int error) {
  return clock_refused("cannot set the hardware clock " + path, "ハードウェア時計 " + path + " を設定できません",
                       error);
}

// The errors of an open that say the device is not there at all.
bool no_such_device(int error) { return error == ENOENT || error == ENXIO || error == ENODEV; }

}  // namespace

Micros wait_for_phase(RealTime& real_time, Micros offset_us, Micros phase_us) {
  Micros shown = real_time.now() + offset_us;
  for (int attempt = 1;; ++attempt) {
    // The first instant at the phase that is not already past the slack.
    const Micros target =
        floor_div(shown - kHardwareClockSlackUs - phase_us + kMicrosPerSecond - 1, kMicrosPerSecond) *
            kMicrosPerSecond +
        phase_us;
    if (target - shown > kSpinUs) real_time.sleep_until(target - kSpinUs - offset_us);
    do {
      shown = real_time.now() + offset_us;
    } while (shown < target);
    if (shown - target <= kHardwareClockSlackUs || attempt == kAttempts) return shown;
  }
}

RtcTime rtc_time_of(Micros shown, RtcZone zone) {
  const time_t seconds = static_cast<time_t>(floor_div(shown, kMicrosPerSecond));
  tm fields{};
  if (zone == RtcZone::local) {
    ::localtime_r(&seconds, &fields);
  } else {
    ::gmtime_r(&seconds, &fields);
  }
  return RtcTime{fields.tm_year + 1900,
                 static_cast<unsigned>(fields.tm_mon + 1),
                 static_cast<unsigned>(fields.tm_mday),
                 static_cast<unsigned>(fields.tm_hour),
                 static_cast<unsigned>(fields.tm_min),
                 static_cast<unsigned>(fields.tm_sec)};
}

Status HardwareClock::set(Micros offset_us) const {
  switch (setting_.kind) {
    case HardwareClockSetting::Kind::none: return {};
    case HardwareClockSetting::Kind::device: return set_device(offset_us);
    case HardwareClockSetting::Kind::file: return set_file(offset_us);
  }
  return {};
}

Status HardwareClock::set_device(Micros offset_us) const {
  const std::string& path = setting_.path;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (no_such_device(error)) return {};
    return cannot_set(path, error);
  }
  const Micros shown = wait_for_phase(*real_time_, offset_us, rtc_second_delay(path));
  const int error = set_rtc_device(fd, rtc_time_of(shown, setting_.zone), real_ioctl);
  ::close(fd);
  if (error != 0) return cannot_set(path, error);
  return {};
}

Status HardwareClock::set_file(Micros offset_us) const {
  const std::string& path = setting_.path;
  struct stat old;
  // A file that no one may write stands for a hardware clock that cannot
  // be set, whoever runs the program.
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && (old.st_mode & 0222) == 0) {
    return Status::failed(EACCES, "cannot set the hardware clock file " + path + ": it is read-only",
                          "ハードウェア時計のファイル " + path + " を設定できません: 読み出し専用です");
  }
  // The virtual clock takes a whole second at once and starts the next one
  // a second later: it is set at the clock's whole second.  Its file
  // records the instant, so that it is written after the wait, and a run
  // killed in the wait leaves nothing.
  const Micros shown = wait_for_phase(*real_time_, offset_us, 0);
  std::string temporary;
  std::string target;
  const int fd = open_replacement_of(path, target, temporary);
  if (fd < 0) return cannot_set(path, errno);
  const VirtualRtc rtc{rtc_time_of(shown, setting_.zone), shown - offset_us};
  int error = write_fd(fd, format_virtual_rtc(rtc));
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) error = rename_durably(temporary, target);
  if (error != 0) {
    ::unlink(temporary.c_str());
    return cannot_set(path, error);
  }
  return {};
}

}  // namespace tkz
