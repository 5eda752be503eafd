// The hardware clock, which keeps the time while the machine is off and
// from which the next boot starts: set with every setting of the clock, so
// that a setting outlives the power switch.  Either the kernel's device
// (set only along with the host's own clock) or a virtual one kept in a
// file (set with either clock, for trials and tests without privilege).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/host_settings.h"
#include "platform/micros.h"
#include "platform/platform.h"
#include "platform/posix/real_time.h"
#include "platform/rtc_text.h"

namespace tkz {

class HardwareClock {
 public:
  HardwareClock() = default;
  // `real_time` is the clock its wait reads and sleeps on.
  explicit HardwareClock(HardwareClockSetting setting,
                         std::shared_ptr<RealTime> real_time = std::make_shared<HostRealTime>())
      : setting_(std::move(setting)), real_time_(std::move(real_time)) {}

  // Sets the hardware clock to the clock that shows real time plus
  // `offset_us`, so that its seconds tick with that clock's: it waits (up
  // to a second) for the moment the hardware clock takes a whole second
  // in step.  A device that does not exist is no hardware clock: nothing
  // is set and nothing is wrong.  `refused`, with why, for one that exists
  // and cannot be set.
  Status set(Micros offset_us) const;

  const HardwareClockSetting& setting() const { return setting_; }

 private:
  Status set_device(Micros offset_us) const;
  Status set_file(Micros offset_us) const;

  HardwareClockSetting setting_;
  std::shared_ptr<RealTime> real_time_ = std::make_shared<HostRealTime>();
};

// How far from the instant wanted the wait for it may end and still set the
// hardware clock; a later end tries again at the next second.
inline constexpr Micros kHardwareClockSlackUs = 2'000;

// Waits until the clock that shows real time plus `offset_us` stands
// `phase_us` past one of its whole seconds (within the slack, a few seconds
// at most), as `real_time` tells and sleeps.  Returns what that clock
// showed then.
Micros wait_for_phase(RealTime& real_time, Micros offset_us, Micros phase_us);

// The whole second of `shown` (µs since 1970 UTC) as a hardware clock in
// `zone` shows it.
RtcTime rtc_time_of(Micros shown, RtcZone zone);

}  // namespace tkz
