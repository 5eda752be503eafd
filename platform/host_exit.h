// The exit statuses that the host gives a program beyond those it was
// written with, where more than one program ends so.
#pragma once

namespace tkz {

// A run that did what it was there for, but whose setting of the clock the
// hardware clock did not take: it will not outlive a reboot.
inline constexpr int kHardwareClockUnset = 12;

}  // namespace tkz
