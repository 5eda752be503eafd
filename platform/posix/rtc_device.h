// The kernel's hardware clock device (rtc(4)).  It takes whole seconds
// (RTC_SET_TIME); when its next second starts depends on the chip.
#pragma once

#include <string>

#include "platform/micros.h"
#include "platform/rtc_text.h"

namespace tkz {

// The ioctl call, so that the device code can be tried against a fake one.
using IoctlCall = int (*)(int fd, unsigned long request, void* argument);

// Sets the device open on `fd` to `time`.  0, or the errno value of the
// refusal (ENOTTY when `fd` is no hardware clock, EACCES without the
// privilege, EINVAL for a time the chip cannot keep).
int set_rtc_device(int fd, const RtcTime& time, IoctlCall ioctl_call);

// How long after being set the device starts its next second.  The PC's
// CMOS clock (driver rtc_cmos) starts it half a second later, so it can be
// set only to a whole second plus one half; other chips start a full second
// later.  A device whose driver cannot be told (no entry below
// `sysfs_class`, the kernel's /sys/class/rtc) is taken for a CMOS clock,
// the common one.
Micros rtc_second_delay(const std::string& device, const std::string& sysfs_class = "/sys/class/rtc");

}  // namespace tkz
