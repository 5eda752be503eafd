#include "platform/posix/posix_reading_pacer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tkz {
namespace {

constexpr Micros kStart = 1'000'000'000'000;  // on a hundredth of the DOS clock

TEST(ReadingPacer, AReadingIdlesUntilJustPastTheNextHundredth) {
  for (const Micros into : {0, 1, 4'321, 9'990}) {
    ReadingPacer pacer;
    const Micros deadline = pacer.deadline(kStart + into);
    EXPECT_GT(deadline, kStart + kHundredth) << into;
    EXPECT_LT(deadline, kStart + kHundredth + 100) << into;
  }
}

TEST(ReadingPacer, ReadingsCutShortByArrivalsDoNotShortenAPauseOrAddToACount) {
  // 100 readings from a hundredth on; every third one is cut short 100 µs
  // in by a character.  The readings still end on the 100th hundredth, so
  // both a pause and a count of readings that measures time keep their
  // length.
  ReadingPacer pacer;
  Micros now = kStart + 50;
  for (int i = 0; i < 100; ++i) {
    const Micros deadline = pacer.deadline(now);
    now = i % 3 == 0 ? now + 100 : std::max(now, deadline);
    now += 5;  // the program's own work between readings
  }
  EXPECT_GE(now, kStart + 99 * kHundredth);
  EXPECT_LE(now, kStart + 100 * kHundredth + 200);
}

TEST(ReadingPacer, AReadingThatPollsStepsByPartsOfAHundredthButWakesOnceAHundredth) {
  // Three parts (2400 bit/s).  With nothing arriving, the first reading of
  // a hundredth idles to its end and the two steps it slept through return
  // at once: three readings a hundredth, one wake-up.
  ReadingPacer pacer;
  Micros now = kStart + 100;
  std::vector<Micros> ends;
  for (int i = 0; i < 6; ++i) {
    now = std::max(now, pacer.deadline(now, 3));
    ends.push_back(now - kStart);
  }
  EXPECT_EQ(ends, (std::vector<Micros>{10'020, 10'020, 10'020, 20'020, 20'020, 20'020}));
  // A character 1 ms into the next hundredth cuts its first reading short;
  // the second reading's step (a third in) is still to come, and it idles
  // to the hundredth's end; the third's step has passed by then.
  const Micros cut = kStart + 21'000;
  EXPECT_EQ(pacer.deadline(now, 3) - kStart, 30'020);
  EXPECT_EQ(pacer.deadline(cut, 3) - kStart, 30'020);
  EXPECT_LE(pacer.deadline(kStart + 30'020, 3), kStart + 30'020);
  // Back to whole hundredths: from the next one.
  EXPECT_EQ(pacer.deadline(kStart + 30'020, 1) - kStart, 40'020);
}

TEST(ReadingPacer, PollingReadingsCountTimeHoweverManyCharactersCome) {
  // Two parts (1200 bit/s, a character every 8.3 ms): over a second of
  // polling readings, with or without a stream of characters cutting them
  // short, the count stays two a hundredth.
  for (const bool stream : {false, true}) {
    ReadingPacer pacer;
    Micros now = kStart + 500;
    Micros next_character = stream ? kStart + 3'000 : INT64_MAX;
    int readings = 0;
    while (now < kStart + 1'000'000) {
      const Micros deadline = pacer.deadline(now, 2);
      if (next_character < deadline && next_character >= now) {
        now = next_character;
        next_character += 8'333;
      } else {
        now = std::max(now, deadline);
      }
      now += 5;  // the program's own work between readings
      ++readings;
    }
    EXPECT_NEAR(readings, 200, 2) << stream;
  }
}

TEST(ReadingPacer, LateReadingsCatchUpButABusyProgramOrASetClockGetsANewGrid) {
  ReadingPacer pacer;
  const Micros first = pacer.deadline(kStart + 3'000);
  EXPECT_EQ(pacer.deadline(kStart + 4'000), first + kHundredth);  // cut short: the grid stays
  // Woken 25 ms late: the next two readings return at once.
  const Micros late = first + 3 * kHundredth + 5'000;
  EXPECT_EQ(pacer.deadline(late), first + 2 * kHundredth);
  EXPECT_EQ(pacer.deadline(late + 10), first + 3 * kHundredth);
  EXPECT_EQ(pacer.deadline(late + 20), first + 4 * kHundredth);
  // A port time-out later: a new grid from the next hundredth.
  const Micros after = kStart + 900'000'000 + 1'234;
  EXPECT_EQ(pacer.deadline(after), kStart + 900'000'000 + kHundredth + (first - kStart - kHundredth));
  // The clock set back by a second: a new grid too.
  const Micros back = kStart + 899'000'000 + 5'000;
  EXPECT_LT(pacer.deadline(back), back + kHundredth);
}

}  // namespace
}  // namespace tkz
