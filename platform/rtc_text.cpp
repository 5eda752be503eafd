/*
 * Turns the two clock-keeping texts into values, and the virtual clock's back into text.
 * parse_virtual_rtc() works on a view that shrinks from the front as take_digits() and take()
 * consume it, so its checks must run in the order of the line. Both parsers answer nullopt for a
 * text they do not know. No file or clock is read here: callers pass the text in.
 */
#include "platform/rtc_text.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>

#include "platform/civil_time.h"

namespace tkz {
namespace {

std::string_view without_trailing_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Exactly `digits` decimal digits from the front of `text`, taken off it.
std::optional<int64_t> take_digits(std::string_view& text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  int64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  // Taken off only once every digit has passed, so after a failure the view is as it was.
  text.remove_prefix(digits);
  return value;
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<RtcZone> parse_adjtime(std::string_view text) {
  std::string_view rest = text;
  for (int line = 0; line < 2; ++line) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return RtcZone::utc;
    rest.remove_prefix(end + 1);
  }
  // A carriage return goes too, so a third line ending in CR LF still reads as LOCAL. A blank in
  // front stays and makes the line unknown.
  const std::string_view third = without_trailing_blanks(rest.substr(0, rest.find('\n')));
  if (third.empty() || third == "UTC") return RtcZone::utc;
  if (third == "LOCAL") return RtcZone::local;
  return std::nullopt;
}

std::string format_virtual_rtc(const VirtualRtc& rtc) {
  const RtcTime& t = rtc.time;
  // An instant of 1700000000000042 gives 1700000000 and 42, printed as 1700000000.000042. It must
  // not be negative: the minus signs would make a line that parse_virtual_rtc() refuses.
  const int64_t seconds = rtc.set_at / kMicrosPerSecond;
  const int64_t micros = rtc.set_at % kMicrosPerSecond;
  char line[96];
  const int length = std::snprintf(line, sizeof line, "%04d-%02u-%02u %02u:%02u:%02u %" PRId64 ".%06" PRId64 "\n",
                                   t.year, t.month, t.day, t.hour, t.minute, t.second, seconds, micros);
  return std::string(line, static_cast<std::size_t>(length));
}

std::optional<VirtualRtc> parse_virtual_rtc(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // YYYY-MM-DD HH:MM:SS and a space: each field's digits and what follows.
  static constexpr struct {
    std::size_t digits;
    char after;
  } kFields[] = {{4, '-'}, {2, '-'}, {2, ' '}, {2, ':'}, {2, ':'}, {2, ' '}};
  int64_t field[std::size(kFields)];
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    const auto value = take_digits(text, kFields[i].digits);
    if (!value || !take(text, kFields[i].after)) return std::nullopt;
    field[i] = *value;
  }
  VirtualRtc rtc;
  RtcTime& t = rtc.time;
  t.year = static_cast<int>(field[0]);
  t.month = static_cast<unsigned>(field[1]);
  t.day = static_cast<unsigned>(field[2]);
  t.hour = static_cast<unsigned>(field[3]);
  t.minute = static_cast<unsigned>(field[4]);
  t.second = static_cast<unsigned>(field[5]);
  // The month is tested first, so days_in_month() is only asked about months 1 to 12.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 ||
      t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  // The instant: up to 12 digits of seconds (beyond the year 33000) with
  // no zero before them, a point and exactly six of microseconds, and
  // nothing after them.
  const std::size_t point = text.find('.');
  // Seven is the point and its six digits: in 1700000000.000042 the point is at 10 and the size is
  // 17.
  if (point == 0 || point == std::string_view::npos || point > 12 || text.size() != point + 7) return std::nullopt;
  // A lone 0 passes but 007 does not, so an instant has one spelling.
  if (point > 1 && text.front() == '0') return std::nullopt;
  const auto seconds = take_digits(text, point);
  if (!seconds || !take(text, '.')) return std::nullopt;
  const auto micros = take_digits(text, 6);
  if (!micros) return std::nullopt;
  // Twelve digits of seconds make at most about 10^18 microseconds, which int64_t holds.
  rtc.set_at = *seconds * kMicrosPerSecond + *micros;
  return rtc;
}

// No zone offset is applied: 1970-01-02 00:01:05 gives 86400 + 65 = 86465.
int64_t rtc_seconds(const RtcTime& time) {
  return days_from_civil(time.year, time.month, time.day) * 86'400 +
         static_cast<int64_t>(time.hour * 3600 + time.minute * 60 + time.second);
}

}  // namespace tkz
