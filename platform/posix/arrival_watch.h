// How a wait spends its time when the program times the arrival of the
// characters it polls for (the time service's mark).
//
// A processor that sleeps through a wait comes back from idle some tens of
// microseconds to milliseconds after the character that ends it arrives.
// Characters that stream come a character's time apart at the line's
// speed, so the next one is due a character's time after the last: the
// wait sleeps until shortly before that, and then watches the device
// without sleeping until the character comes or it is clearly not coming.
// Only the stretch around a due character is watched, a few hundred
// microseconds a character, and only while the program times arrivals.
#pragma once

#include <algorithm>

#include "platform/micros.h"

namespace tkz {

struct ArrivalWatch {
  // How long before a character is due the watch begins, and how long
  // after it the character may still come (the writer's lateness).
  static constexpr Micros kLead = 150;
  static constexpr Micros kSpan = 400;

  // How long the next sleep of a wait until `deadline` may last, at `now`,
  // when the last character came at `last_arrival` and characters take
  // `character` at the line's speed: 0 to watch without sleeping.
  static Micros sleep_for(Micros now, Micros deadline, Micros last_arrival, Micros character) {
    const Micros left = std::max<Micros>(0, deadline - now);
    // After a pause of more than a character, nothing says when the next
    // one comes.
    if (now - last_arrival >= character + kSpan) return left;
    const Micros due = last_arrival + character;
    if (now < due - kLead) return std::min(left, due - kLead - now);
    return 0;
  }
};

}  // namespace tkz
