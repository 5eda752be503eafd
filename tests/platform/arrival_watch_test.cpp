/*
 * Checks ArrivalWatch::sleep_for() by table. The sleep runs in one stretch until kLead before the
 * next character is due, in pieces of kPiece until kSpan after that moment, then in one stretch to
 * the deadline. A nearer deadline cuts any of these short, and a past one gives 0.
 */
#include "platform/posix/arrival_watch.h"

#include <gtest/gtest.h>

namespace tkz {
namespace {

// Ten bits a character: 10 / 1200 s, rounded down to whole microseconds.
constexpr Micros kCharacter = 8'333;  // 1200 bit/s
constexpr Micros kLast = 5'000'000;   // when the last character came

TEST(ArrivalWatch, SleepsUntilShortlyBeforeTheNextCharacterIsDueAndThenInShortPieces) {
  struct Case {
    const char* what;
    Micros now;
    Micros deadline;
    Micros sleep;
  };
  // 5,008,333 with the values above.
  const Micros due = kLast + kCharacter;
  const Case cases[] = {
      {"right after a character: until the watch begins", kLast + 100, kLast + 20'000,
       due - ArrivalWatch::kLead - (kLast + 100)},
      {"a deadline before the watch comes first", kLast + 100, kLast + 2'000, 1'900},
      {"inside the watch: short sleeps", due - 10, kLast + 20'000, ArrivalWatch::kPiece},
      {"a character a little late is still watched for", due + ArrivalWatch::kSpan - 1, kLast + 20'000,
       ArrivalWatch::kPiece},
      {"the last piece ends on the deadline", due, due + 30, 30},
      {"past the watch: the characters stopped", due + ArrivalWatch::kSpan, kLast + 20'000,
       kLast + 20'000 - (due + ArrivalWatch::kSpan)},
      {"long after the last character", kLast + 900'000, kLast + 910'000, 10'000},
      {"a deadline already past", kLast + 900'000, kLast + 800'000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ArrivalWatch::sleep_for(c.now, c.deadline, kLast, kCharacter), c.sleep) << c.what;
}

}  // namespace
}  // namespace tkz
