/*
 * Passes a civil time to the kernel's clock driver through the ioctl call it is given, and reads
 * the driver's name in sysfs to tell when the chip starts its next second.
 */
#include "platform/posix/rtc_device.h"

#include <linux/rtc.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <fstream>

#include "platform/civil_time.h"
#include "platform/posix/host_files.h"

namespace tkz {

int set_rtc_device(int fd, const RtcTime& time, IoctlCall ioctl_call) {
  rtc_time value{};
  value.tm_year = time.year - 1900;
  value.tm_mon = static_cast<int>(time.month) - 1;
  value.tm_mday = static_cast<int>(time.day);
  value.tm_hour = static_cast<int>(time.hour);
  value.tm_min = static_cast<int>(time.minute);
  value.tm_sec = static_cast<int>(time.second);
  const int64_t days = days_from_civil(time.year, time.month, time.day);
  value.tm_wday = day_of_week(days);
  // Counted from 0 on 1 January: 1 March 2023 gives 31 + 28 = 59.
  value.tm_yday = static_cast<int>(days - days_from_civil(time.year, 1, 1));
  value.tm_isdst = 0;
  for (;;) {
    if (ioctl_call(fd, RTC_SET_TIME, &value) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

Micros rtc_second_delay(const std::string& device, const std::string& sysfs_class) {
  const std::string real = resolve_links(device);
  // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole string is taken as
  // the name.
  const std::string name = real.substr(real.rfind('/') + 1);
  std::ifstream driver(sysfs_class + "/" + name + "/name");
  // The kernel writes the driver's name, then (since Linux 5.x) a space and
  // the device's: "rtc_cmos 00:05".
  std::string line;
  if (name.empty() || !std::getline(driver, line)) return 500'000;
  return line.substr(0, line.find(' ')) == "rtc_cmos" ? 500'000 : 0;
}

}  // namespace tkz
