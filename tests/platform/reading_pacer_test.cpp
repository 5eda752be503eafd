#include "platform/posix/posix_reading_pacer.h"

#include <gtest/gtest.h>

namespace tkz {
namespace {

TEST(ReadingPacer, ReadingsCutShortByArrivalsDoNotShortenAPause) {
  ReadingPacer pacer(1000);
  Micros now = 50'000;
  // 100 readings; every third one is cut short 100 µs in by a character.
  for (int i = 0; i < 100; ++i) {
    const Micros deadline = pacer.deadline(now);
    now = i % 3 == 0 ? now + 100 : deadline;
    now += 5;  // the program's own work between readings
  }
  EXPECT_GE(now, 50'000 + 99 * 1000);
  EXPECT_LE(now, 50'000 + 100 * 1000 + 5);
}

TEST(ReadingPacer, LateReadingsCatchUpButABusyProgramGetsANewGrid) {
  ReadingPacer pacer(1000);
  EXPECT_EQ(pacer.deadline(0), 1000);
  EXPECT_EQ(pacer.deadline(400), 2000);  // cut short at 400: the grid stays
  // Woken 2.5 ms late: the next two readings return at once.
  EXPECT_EQ(pacer.deadline(4500), 3000);
  EXPECT_EQ(pacer.deadline(4510), 4000);
  EXPECT_EQ(pacer.deadline(4520), 5000);
  // A port time-out later: a new grid, no race of readings.
  EXPECT_EQ(pacer.deadline(900'000), 901'000);
  EXPECT_EQ(pacer.deadline(901'000), 902'000);
}

}  // namespace
}  // namespace tkz
