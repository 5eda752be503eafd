// How a wait spends its time when the program times the arrival of the
// characters it polls for (the time service's mark).
//
// A processor that sleeps through a wait comes back from idle some tens of
// microseconds to milliseconds after the character that ends it arrives.
// Characters that stream come a character's time apart at the line's
// speed, so the next one is due a character's time after the last: the
// wait sleeps until shortly before that, and then in short pieces until the
// character comes or is clearly not coming.  Between the pieces the
// processor idles lightly and answers the wake-up at once; each piece
// still sleeps, so that on a loaded machine the scheduler, which favours a
// task that sleeps, lets the program run the moment the character comes.
// Only the stretch around a due character is watched, and only while the
// program times arrivals.
#pragma once

#include <algorithm>

#include "platform/micros.h"

namespace tkz {

struct ArrivalWatch {
  // How long before a character is due the watch begins, and how long
  // after it the character may still come (the writer's lateness).
  static constexpr Micros kLead = 300;
  static constexpr Micros kSpan = 400;
  // The longest sleep while watching.
  static constexpr Micros kPiece = 100;

  // How long the next sleep of a wait until `deadline` may last, at `now`,
  // when the last character came at `last_arrival` and characters take
  // `character` at the line's speed.
  static Micros sleep_for(Micros now, Micros deadline, Micros last_arrival, Micros character) {
    const Micros left = std::max<Micros>(0, deadline - now);
    // After a pause of more than a character, nothing says when the next
    // one comes.
    if (now - last_arrival >= character + kSpan) return left;
    const Micros due = last_arrival + character;
    if (now < due - kLead) return std::min(left, due - kLead - now);
    return std::min(left, kPiece);
  }
};

}  // namespace tkz
