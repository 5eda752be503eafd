#include "hist/log_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/encoding.h"
#include "tkz98/drift.h"
#include "tkz98/history.h"
#include "tkz98/message_table.h"

namespace tkz {
namespace {

// Reads the text from the front of `rest` as it goes.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool done() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }

  bool take(std::string_view literal) {
    if (!rest_.starts_with(literal)) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }
  // A run of `min`..`max` decimal digits; `digits` tells how many it had.
  std::optional<int64_t> number(std::size_t min, std::size_t max, std::size_t* digits = nullptr) {
    std::size_t n = 0;
    int64_t value = 0;
    while (n < rest_.size() && n < max && rest_[n] >= '0' && rest_[n] <= '9') value = value * 10 + (rest_[n++] - '0');
    if (n < min || (n < rest_.size() && rest_[n] >= '0' && rest_[n] <= '9')) return std::nullopt;
    rest_.remove_prefix(n);
    if (digits != nullptr) *digits = n;
    return value;
  }

 private:
  std::string_view rest_;
};

// The value of a line: a sign, whole seconds and two decimals ("%+.2lf"
// of hundredths), or six for a measured line's microseconds.
struct SignedValue {
  int64_t micros = 0;
  std::size_t decimals = 0;
};

std::optional<SignedValue> signed_value(Cursor& c) {
  const bool negative = c.take("-");
  if (!negative && !c.take("+")) return std::nullopt;
  const auto whole = c.number(1, 9);
  if (!whole || !c.take(".")) return std::nullopt;
  std::size_t decimals = 0;
  const auto fraction = c.number(2, 6, &decimals);
  if (!fraction || (decimals != 2 && decimals != 6)) return std::nullopt;
  const int64_t micros = *whole * 1'000'000 + *fraction * (decimals == 2 ? 10'000 : 1);
  return SignedValue{negative ? -micros : micros, decimals};
}

// A setting's or a correction's hundredths.  Eight digits of whole
// seconds and the largest 32-bit count of hundredths both fit; beyond that
// the program would not have written the line.
std::optional<int32_t> hundredths_of(const SignedValue& v) {
  if (v.decimals != 2) return std::nullopt;
  const int64_t hundredths = v.micros / 10'000;
  if (hundredths > 2'147'483'648LL || hundredths < -2'147'483'648LL) return std::nullopt;
  return static_cast<int32_t>(hundredths);
}

struct KindWord {
  std::string_view text;
  LogKind kind;
  LogLanguage language;
};

constexpr std::array<KindWord, 6> kKindWords{{
    {"標準時間設定", LogKind::setting, LogLanguage::japanese},
    {"補正", LogKind::correction, LogLanguage::japanese},
    {"標準時間測定", LogKind::measured, LogLanguage::japanese},
    {"SET TKZ", LogKind::setting, LogLanguage::english},
    {"CORRECT", LogKind::correction, LogLanguage::english},
    {"MEASURED TKZ", LogKind::measured, LogLanguage::english},
}};

// The slot whose text `text` is, with its language; nullopt for any other text.
std::optional<std::pair<int, LogLanguage>> slot_of_text(std::string_view text) {
  const MessageTable table;
  for (int slot = 1; slot <= kMessageSlots; ++slot) {
    if (table.text(slot).empty()) continue;  // a slot without a text is not used
    if (text == table.text(slot)) return std::pair{slot, LogLanguage::japanese};
    if (text == table.text(slot + kMessageSlots)) return std::pair{slot, LogLanguage::english};
  }
  return std::nullopt;
}

// Two-digit years stand for 1980..2079 and, on the program's clock, never
// for anything earlier than 1980.
int32_t full_year(int64_t two_digits) { return static_cast<int32_t>(two_digits >= 80 ? 1900 + two_digits : 2000 + two_digits); }

bool valid_utf8_with_multibyte(std::string_view bytes) {
  bool multibyte = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0x80) {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    multibyte = multibyte || length > 1;
    i += length;
  }
  return multibyte;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

std::optional<LogEntry> parse_log_line(std::string_view text) {
  Cursor c(text);
  // The date's three numbers: the year (one or two digits in a plain
  // timestamp, two in a prepared line) comes first in Japanese and last in
  // English, which only the rest of the line tells apart.
  std::size_t a_digits = 0;
  std::size_t d_digits = 0;
  const auto a = c.number(1, 2, &a_digits);
  if (!a || !c.take("/")) return std::nullopt;
  const auto b = c.number(2, 2);
  if (!b || !c.take("/")) return std::nullopt;
  const auto d = c.number(1, 2, &d_digits);
  if (!d || !c.take(" ")) return std::nullopt;
  const auto hour = c.number(2, 2);
  if (!hour || !c.take(":")) return std::nullopt;
  const auto minute = c.number(2, 2);
  if (!minute || !c.take(":")) return std::nullopt;
  const auto second = c.number(2, 2);
  if (!second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  LogEntry entry;
  entry.time = TimeFields{static_cast<uint8_t>(*hour), static_cast<uint8_t>(*minute), static_cast<uint8_t>(*second), 0};
  std::optional<LogLanguage> language;
  if (c.take("  ")) {
    const auto value = signed_value(c);
    if (!value || !c.take(" ")) return std::nullopt;
    const KindWord* word = nullptr;
    for (const KindWord& w : kKindWords) {
      if (c.rest().starts_with(w.text)) word = &w;
    }
    if (word == nullptr) return std::nullopt;
    c.take(word->text);
    entry.kind = word->kind;
    if (entry.kind == LogKind::measured) {
      if (value->decimals != 6) return std::nullopt;
      entry.micros = value->micros;
    } else {
      const auto hundredths = hundredths_of(*value);
      if (!hundredths) return std::nullopt;
      entry.hundredths = *hundredths;
    }
    language = word->language;
  }
  // The line of a run that found the last setting's time unknown: its
  // words alone after a plain timestamp.
  const std::string_view words = c.rest().starts_with(' ') ? c.rest().substr(1) : std::string_view();
  if (!language && (words == kUnknownSettingJapanese || words == kUnknownSettingEnglish)) {
    entry.kind = LogKind::unknown_setting;
    language = words == kUnknownSettingJapanese ? LogLanguage::japanese : LogLanguage::english;
  } else if (!c.done()) {
    if (!c.take(" ")) return std::nullopt;
    const auto slot = slot_of_text(c.rest());
    if (!slot || (language && *language != slot->second)) return std::nullopt;
    entry.failure_slot = slot->first;
    language = slot->second;
  }
  // A timestamp alone is written only with the message of a failure.
  if (!language) return std::nullopt;
  entry.language = *language;

  // Month and day have two digits in every format, the year two except in
  // a plain timestamp.
  const bool plain_stamp = entry.kind == LogKind::plain || entry.kind == LogKind::unknown_setting;
  const bool japanese = entry.language == LogLanguage::japanese;
  const std::size_t year_digits = japanese ? a_digits : d_digits;
  const std::size_t other_digits = japanese ? d_digits : a_digits;
  if (other_digits != 2 || (year_digits != 2 && !plain_stamp)) return std::nullopt;
  const int64_t year = japanese ? *a : *d;
  const int64_t month = japanese ? *b : *a;
  const int64_t day = japanese ? *d : *b;
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  entry.date = full_year(year) * 10000 + static_cast<int32_t>(month * 100 + day);
  return entry;
}

void LogReader::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(bytes);
      return;
    }
    if (partial_.empty()) {
      line(bytes.substr(0, end));
    } else {
      partial_.append(bytes.substr(0, end));
      line(partial_);
      partial_.clear();
    }
    bytes.remove_prefix(end + 1);
  }
}

void LogReader::finish() {
  if (!partial_.empty()) line(partial_);
  partial_.clear();
}

void LogReader::line(std::string_view bytes) {
  ++number_;
  if (bytes.ends_with('\r')) bytes.remove_suffix(1);
  if (auto entry = parse_log_line(utf8(bytes))) {
    entry->line = number_;
    on_entry_(*entry);
  } else if (blank(bytes)) {
    on_skipped_({number_, SkipReason::blank});
  } else if (valid_utf8_with_multibyte(bytes) && parse_log_line(bytes)) {
    on_skipped_({number_, SkipReason::utf8});
  } else {
    on_skipped_({number_, SkipReason::foreign});
  }
}

std::string_view LogReader::utf8(std::string_view bytes) {
  // Code page 932 leaves ASCII as it is, and a line of the program's has
  // ASCII up to its kind word or message, of which there are few: their
  // texts are decoded once.
  const auto first = std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (first == bytes.end()) return bytes;
  const std::string_view tail(first, bytes.end());
  auto known = decoded_.find(tail);
  if (known == decoded_.end()) {
    if (decoded_.size() >= kDecodedTexts) return line_ = decode_(bytes);
    known = decoded_.emplace(std::string(tail), decode_(tail)).first;
  }
  line_.assign(bytes.begin(), first);
  return line_ += known->second;
}

LogContents parse_log(std::string_view bytes) {
  LogContents contents;
  LogReader reader([&](const LogEntry& e) { contents.entries.push_back(e); },
                   [&](const SkippedLine& s) { contents.skipped.push_back(s); });
  reader.feed(bytes);
  reader.finish();
  return contents;
}

int64_t entry_seconds(const LogEntry& entry) {
  const TimeFields& t = entry.time;
  return int64_t{day_number(entry.date)} * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace tkz
