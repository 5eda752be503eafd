// The pace of clock readings on the host.
//
// The programs count their pauses in clock readings, calibrated once per
// run, and wait for a second boundary or a character by reading the clock
// in a loop.  Between two hundredths of the DOS clock nothing that the
// programs can observe changes but the arrival of a character, so a reading
// idles until the DOS clock's next hundredth, or the first new character
// (which the port's idle watches for): a loop of readings wakes a hundred
// times a second and sees a second boundary as it passes.
//
// The hundredths form a grid on which reading k of a run of readings ends
// no earlier than the k-th hundredth after the run began.  A reading cut
// short by a character, or one that woke late, leaves the grid where it
// was, so that n readings last n hundredths however many characters came:
// a pause keeps its length, and a count of readings stays a measure of
// time.  A grid that got too far from the clock (the program was busy
// elsewhere, as in a port time-out, or the clock was set) starts afresh at
// the next hundredth, rather than racing through readings to catch up.
//
// A reading that polls steps by parts of a hundredth, so that no step holds
// two characters and a count of polling readings measures time however many
// come.  When none comes, though, such a reading idles on to the end of its
// hundredth, and the steps it slept through return at once: the count is
// the same, and a polling loop wakes once a hundredth, not once a step.
#pragma once

#include "platform/micros.h"

namespace tkz {

inline constexpr Micros kHundredth = 10'000;

class ReadingPacer {
 public:
  // The time of the DOS clock until which a reading that starts when it
  // shows `dos_now` idles unless a character comes (in the past for a
  // reading that catches up), on a grid of `parts` steps a hundredth.
  Micros deadline(Micros dos_now, int parts = 1) {
    const Micros boundary = boundary_after(dos_now, parts);
    Micros next = last_ == kUnset || parts != parts_ ? boundary : boundary_after(last_, parts);
    const Micros window = kCatchUpHundredths * kHundredth / parts;
    if (next + window < dos_now || next > boundary + window) next = boundary;
    last_ = next;
    parts_ = parts;
    if (parts > 1 && next > dos_now) next = boundary_after(next - 1, 1);
    // Just past the boundary, so that a wake-up a few microseconds early
    // (the monotonic clock that times the idle and the real-time clock
    // that the DOS clock follows may run at slightly different rates)
    // still reads the new step.
    return next + kPastBoundary;
  }
  // The next reading starts a grid afresh.
  void restart() { last_ = kUnset; }

  // For a run of readings that replays the steps it slept through (the
  // wait for the mark): the step that the next reading ends on, at
  // `dos_now`, however far behind the clock, up to a limit.
  Micros next_step(Micros dos_now, int parts) const {
    if (last_ == kUnset || parts != parts_ || last_ < dos_now - kReplayLimit) return boundary_after(dos_now, parts);
    return boundary_after(last_, parts);
  }
  // The reading ended on `step`.
  void take(Micros step, int parts) {
    last_ = step;
    parts_ = parts;
  }

 private:
  static constexpr Micros kUnset = -1;
  static constexpr Micros kPastBoundary = 20;
  // How many steps the grid may be behind the clock (readings that woke
  // late) or ahead of it (readings cut short) before it starts afresh.
  static constexpr Micros kCatchUpHundredths = 10;
  // How far a replay may be behind the clock: a reading idles to the next
  // second at most, so more means the program was held up elsewhere.
  static constexpr Micros kReplayLimit = 2'000'000;

  // The first step of the grid after `t`; the steps of each hundredth
  // begin on it.
  static Micros boundary_after(Micros t, int parts) {
    Micros into = t % kHundredth;
    if (into < 0) into += kHundredth;
    const Micros base = t - into;
    Micros k = into * parts / kHundredth + 1;
    while (base + k * kHundredth / parts <= t) ++k;
    return base + k * kHundredth / parts;
  }

  Micros last_ = kUnset;
  int parts_ = 1;
};

}  // namespace tkz
