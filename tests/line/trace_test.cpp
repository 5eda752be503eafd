#include "line/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tkz {
namespace {

constexpr Micros kMs = 1'000;

TEST(Trace, ShowsBurstsWithThePausesOfWhatWasSent) {
  std::vector<std::string> lines;
  Trace trace([&](const std::string& line) { lines.push_back(line); }, 0);
  Micros t = 1'000 * kMs;
  for (char c : std::string("AT\r")) {
    trace.sent(static_cast<uint8_t>(c), t);
    t += 60 * kMs;
  }
  trace.answered('0', 1'300 * kMs);
  trace.answered('\r', 1'308 * kMs);
  // 50 ms after the last answer at 1,308 ms.
  EXPECT_EQ(trace.next_deadline(), 1'358 * kMs);
  trace.idle(1'357 * kMs);
  EXPECT_EQ(lines.size(), 1u);
  trace.idle(1'358 * kMs);
  trace.sent('Q', 1'500 * kMs, true);
  trace.sent('\x01', 1'510 * kMs);
  trace.note("closed", 2'000 * kMs);
  // The 380 runs from the CR sent at 1,120 ms to Q at 1,500 ms; the answer between them does not
  // count.
  const std::vector<std::string> expected = {
      "     1.000 >> AT\\r   (pauses ms: - 60 60)",
      "     1.300 << 0\\r",
      "     1.500 >> *\\x01   (pauses ms: 380 10)",
      "     2.000 -- closed",
  };
  EXPECT_EQ(lines, expected);
}

// However long a burst goes on, without a CR or a silence, the trace
// holds a bounded part of it at a time: it goes on in lines of their own,
// and every character is shown once.
TEST(Trace, ABurstThatNeverEndsGoesOnInLinesOfABoundedLength) {
  std::vector<std::string> lines;
  Trace trace([&](const std::string& line) { lines.push_back(line); }, 0);
  constexpr int kSent = 5'000;
  for (int i = 0; i < kSent; ++i) trace.sent('X', i * kMs);
  for (int i = 0; i < kSent; ++i) trace.answered('Y', (kSent + i) * 10);
  trace.flush();
  std::size_t xs = 0, ys = 0, longest = 0;
  for (const std::string& line : lines) {
    xs += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'X'));
    ys += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'Y'));
    longest = std::max(longest, line.size());
  }
  EXPECT_EQ(xs, static_cast<std::size_t>(kSent));
  EXPECT_EQ(ys, static_cast<std::size_t>(kSent));
  EXPECT_GT(lines.size(), 10u);
  EXPECT_LT(longest, 2'000u) << lines.front().substr(0, 80);
}

}  // namespace
}  // namespace tkz
