/*
 * Turns the history record, the log's entries and its totals into the viewer's Japanese or English
 * text. Nothing is written out here: the functions return strings or append to the caller's, and
 * the caller decides when they go out. Labelled values pass through field, which chooses the
 * layout by language. Run lines skip most of the formatting calls and append their digits
 * directly, since there may be very many of them.
 */
#include "hist/report_text.h"

#include <cmath>
#include <cstdlib>

#include "hist/history_file.h"
#include "platform/text_format.h"

namespace tkz {
namespace {

// The sign is written for gains and losses alike: 5 gives +0.05 s and -150 gives -1.50 s.
// append_seconds must keep to the same form.
std::string seconds_text(int32_t hundredths, Language language) {
  return format("%+.2f %s", hundredths / 100.0, pick(language, "秒", "s"));
}

std::string line(const char* label, const std::string& value) { return format("  %-26s %s\n", label, value.c_str()); }

// Not padded as the English line is: a printf width counts bytes, and a Japanese character takes
// several, so the columns would not line up.
std::string japanese_line(const char* label, const std::string& value) {
  return std::string("  ") + label + ": " + value + "\n";
}

std::string field(Language language, const char* japanese, const char* english, const std::string& value) {
  return language == Language::japanese ? japanese_line(japanese, value) : line(english, value);
}

// A count under a heading: aligned in English; Japanese names vary in width.
std::string count_line(Language language, const char* name, const std::string& value) {
  if (language == Language::japanese) return std::string("    ") + name + ": " + value + "\n";
  return format("    %-30s %s\n", name, value.c_str());
}

// Checks ranges only, not the length of the month: 20230231 passes. Zero and negative numbers fail
// on the year.
bool valid_date(int32_t yyyymmdd) {
  const int32_t year = yyyymmdd / 10000;
  const int32_t month = yyyymmdd / 100 % 100;
  const int32_t day = yyyymmdd % 100;
  return year >= 1980 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The order of the tests matters: a date of 0 means never set, whatever the time holds; then comes
// the marker for an unknown time, which would otherwise be judged as a time of day. A record that
// fits neither and is out of range is shown as its raw numbers, so that damage stays visible.
std::string last_setting_text(const HistoryRecord& r, Language language) {
  if (r.last_set_date == 0) return pick(language, "なし", "never");
  // The hour stands in the ten-thousands and the rest counts 10000 units to the hour, so 135000 is
  // 13:30:00 and a day ends below 240000.
  const int32_t units = r.last_set_time;
  if (units == kSetTimeUnknown && valid_date(r.last_set_date)) {
    return date_text(r.last_set_date) + pick(language, " (時刻は不明)", " (time not known)");
  }
  if (!valid_date(r.last_set_date) || units < 0 || units >= 240000) {
    return format("%d %d %s", r.last_set_date, units, pick(language, "(日時ではない)", "(not a date and time)"));
  }
  // The time is stored in units of 0.36 s; shown to the nearest second.
  const int32_t seconds = (units % 10000 * 36 + 50) / 100;
  const TimeFields t{static_cast<uint8_t>(units / 10000), static_cast<uint8_t>(seconds / 60),
                     static_cast<uint8_t>(seconds % 60), 0};
  return date_time_text(r.last_set_date, t);
}

// Digits written by hand: a long log has a line for every run, and the
// text goes out about as fast as it can be written.
void append_number(std::string& out, uint32_t value, int width) {
  // Ten digits hold the largest uint32_t, 4294967295.
  char digits[10];
  int n = 0;
  // Digits come out lowest first and are appended in reverse. The body runs once even for 0, which
  // thus gets its one digit. The width is a minimum: 7 at width 2 gives 07, while 123 stays whole.
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && n < 10);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

// "%+.2f s" of a number of hundredths.
void append_seconds(std::string& out, int32_t hundredths, Language language) {
  // Widened before the sign is dropped, as the lowest int32_t has no positive counterpart. The
  // sign is written on its own because the whole part may be 0: -5 becomes -, 0 and 05, that is
  // -0.05 s.
  const int64_t size = std::llabs(int64_t{hundredths});
  out += hundredths < 0 ? '-' : '+';
  append_number(out, static_cast<uint32_t>(size / 100), 1);
  out += '.';
  append_number(out, static_cast<uint32_t>(size % 100), 2);
  out += pick(language, " 秒", " s");
}

// Seconds left over are dropped, not rounded: 93784 gives 1 d 2 h 3 min, and the last 4 s are
// lost.
std::string gap_text(int64_t seconds, Language language) {
  const int64_t days = seconds / 86400;
  const int64_t hours = seconds % 86400 / 3600;
  const int64_t minutes = seconds % 3600 / 60;
  if (language == Language::japanese) {
    return format("%lld 日 %lld 時間 %lld 分", static_cast<long long>(days), static_cast<long long>(hours),
                  static_cast<long long>(minutes));
  }
  return format("%lld d %lld h %lld min", static_cast<long long>(days), static_cast<long long>(hours),
                static_cast<long long>(minutes));
}

}  // namespace

// The rate as a user reads a clock's frequency error: seconds a day and
// parts per million, slow (the clock loses time) or fast; with the stored
// value too when `recorded`.
std::string drift_text(int32_t rate, Language language, bool recorded) {
  if (rate == 0) return pick(language, "なし (補正しない)", "none (no correction is made)");
  // A positive figure means that the clock loses time. The direction goes into the word, so the
  // numbers are printed as sizes without a sign.
  const double per_day = drift_seconds_per_day(rate);
  const double ppm = drift_ppm(rate);
  const std::string stored = recorded ? format(pick(language, ", 記録値 %d", ", recorded as %d"), rate) : "";
  if (language == Language::japanese) {
    return format("1 日に %.2f 秒%s (%.2f ppm %s%s)", std::fabs(per_day), per_day > 0 ? "遅れる" : "進む",
                  std::fabs(ppm), per_day > 0 ? "遅れ" : "進み", stored.c_str());
  }
  const char* way = per_day > 0 ? "slow" : "fast";
  return format("%.2f s a day %s (%.2f ppm %s%s)", std::fabs(per_day), way, std::fabs(ppm), way, stored.c_str());
}

// A slot without an English name counts as unknown in both languages. The names are passed on by
// pointer alone, so their text must end in a null character and must outlive the local `words`.
const char* failure_name(int slot, Language language) {
  const std::optional<SlotWords> words = message_slot(slot);
  if (!words || words->name.english.empty()) return pick(language, "不明", "unknown");
  return pick(language, words->name.japanese.data(), words->name.english.data());
}

// The counter is the position of a four-bit field in the history record, not a message slot; the
// two numberings must not be mixed.
const char* counter_name(int counter, Language language) {
  const FailureEntry* failure = failure_counted_in(counter);
  if (failure == nullptr) return pick(language, "不明", "unknown");
  return pick(language, failure->name.japanese.data(), failure->name.english.data());
}

std::string history_report(const std::string& path, const HistoryRecord& r, std::optional<int32_t> due_now,
                           Language language) {
  const Language l = language;
  std::string text = pick(l, "来歴 ", "History ") + path + "\n";
  text += field(l, "接続した回数", "calls connected", format("%u", r.connect_count));
  text += field(l, "BUSY の回数 (前回の設定以後)", "BUSY since last setting", format("%u", unsigned{r.busy_count}));
  text += pick(l, "  失敗 (前回の設定以後):\n", "  failures since the last setting:\n");
  for (int i = 0; i < kFailureCounters; ++i) {
    // The counters are packed four bits each, counter 0 lowest: 0x2F gives 15 for counter 0 and 2
    // for counter 1. As 15 is the most four bits can hold, it is marked as the limit. Counts of
    // zero are listed too, unlike in the summary of the log.
    const unsigned count = (r.failure_counters >> (4 * i)) & 0xF;
    text += count_line(l, counter_name(i, l), format("%u%s", count, count == 15 ? pick(l, " (上限)", " (the most it counts)") : ""));
  }
  text += field(l, "前回の設定", "last setting", last_setting_text(r, l));
  text += field(l, "以後の補正", "corrected since then", seconds_text(r.applied_correction, l));
  text += field(l, "ドリフト率", "drift rate", drift_text(r.drift_rate, l, true));
  // No value and a value of 0 differ here: the first reads none, the second +0.00 s.
  text += field(l, "現在必要な補正", "correction due now",
                due_now ? seconds_text(*due_now, l) : std::string(pick(l, "なし", "none")));
  // Shown only when one of them is not zero, so an ordinary record gets no such line.
  if (r.reserved_26 != 0 || r.reserved_28 != 0) {
    text += field(l, "予約領域", "reserved fields", format("%u %u", unsigned{r.reserved_26}, r.reserved_28));
  }
  return text;
}

std::string log_heading(const std::string& path, Language language) {
  return pick(language, "ログ ", "Log ") + path + "\n";
}

void append_run_line(std::string& text, const LogEntry& e, Language language) {
  // "  YYYY-MM-DD HH:MM:SS  " in one piece.
  char stamp[] = "  0000-00-00 00:00:00  ";
  // Fills a field from its last digit back, leaving leading zeros and dropping digits beyond the
  // width. The positions passed below are offsets into the template and must change with it.
  const auto put = [&stamp](std::size_t at, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) stamp[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  // 19980315 is split into 1998, 3 and 15; the last two are written as 03 and 15.
  put(2, static_cast<uint32_t>(e.date / 10000) % 10000, 4);
  put(7, static_cast<uint32_t>(e.date / 100 % 100), 2);
  put(10, static_cast<uint32_t>(e.date % 100), 2);
  put(13, e.time.hour, 2);
  put(16, e.time.minute, 2);
  put(19, e.time.second, 2);
  // sizeof counts the closing null, which must not get into the text.
  text.append(stamp, sizeof stamp - 1);
  switch (e.kind) {
    case LogKind::setting:
      text += pick(language, "設定  誤差 ", "set        error ");
      append_seconds(text, e.hundredths, language);
      break;
    case LogKind::correction:
      text += pick(language, "補正  ", "corrected  ");
      append_seconds(text, e.hundredths, language);
      break;
    case LogKind::measured:
      text += pick(language, "測定  差 ", "measured   offset ");
      // The value is in microseconds, so six decimals show it in full: -1234 gives -0.001234. The
      // two decimals of append_seconds would lose it.
      text += format("%+.6f", static_cast<double>(e.micros) / 1e6);
      text += pick(language, " 秒", " s");
      break;
    case LogKind::plain:
      text += pick(language, "失敗", "failed");
      break;
    case LogKind::unknown_setting:
      text += pick(language, "前回の設定の記録なし: 時刻不明、次の電話まで補正しない",
                   "last setting's record lost: its time not known, no correction until the next call");
      break;
  }
  if (e.failure_slot != 0) {
    // A plain line already says failed, so only the name follows; other kinds did something first
    // and have the failure added after a comma.
    text += e.kind == LogKind::plain ? ": " : pick(language, ", 失敗: ", ", failed: ");
    text += failure_name(e.failure_slot, language);
  }
  text += '\n';
}

std::string summary_report(const LogSummary& s, int32_t learnt_rate, Language language) {
  const Language l = language;
  std::string text = pick(l, "まとめ\n", "Summary\n");
  // An empty log has no dates to show. LogSummary::add sets first and last together, so past this
  // test both hold a value.
  if (!s.first) return text;
  text += field(l, "実行", "runs",
                format("%d (%s %s %s)", s.runs, date_text(s.first->date).c_str(), pick(l, "から", "to"),
                       date_text(s.last->date).c_str()));
  std::string calls = format("%d, %s %d, %s %d", s.calls, pick(l, "設定", "set the clock"), s.settings,
                             pick(l, "失敗", "failed"), s.failures);
  if (s.measured > 0) calls += format(", %s %d", pick(l, "時刻デーモンのために測定", "measured for a time daemon"), s.measured);
  text += field(l, "呼び出し", "calls", calls);
  // Slot 0 stands for a run without a failure, so the list begins at 1.
  for (std::size_t slot = 1; slot < s.failures_by_slot.size(); ++slot) {
    if (s.failures_by_slot[slot] == 0) continue;
    text += count_line(l, failure_name(static_cast<int>(slot), l), format("%d", s.failures_by_slot[slot]));
  }
  text += field(l, "補正した実行", "runs that corrected", format("%d", s.corrections));
  if (s.largest_error) {
    // The mean is of sizes and has no sign; the largest error keeps its own, so that the reader
    // sees which way the clock was off.
    const LogEntry& e = *s.largest_error;
    text += field(l, "設定時の誤差", "error found",
                  format("%s %.2f %s, %s %s (%s)", pick(l, "平均", "mean size"), s.mean_error / 100.0, pick(l, "秒", "s"),
                         pick(l, "最大", "largest"), seconds_text(e.hundredths, l).c_str(),
                         date_time_text(e.date, e.time).c_str()));
  }
  if (s.longest_gap) {
    const LogEntry& from = s.longest_gap->first;
    const LogEntry& to = s.longest_gap->second;
    text += field(l, "設定の最長間隔", "longest between settings",
                  format("%s (%s %s %s)", gap_text(s.longest_gap_seconds, l).c_str(), date_text(from.date).c_str(),
                         pick(l, "から", "to"), date_text(to.date).c_str()));
  }
  // Fewer than two settings have no interval between them to learn a drift from, so the line is
  // left out.
  if (s.settings > 1) {
    text += field(l, "ログから学んだドリフト", "drift learnt from the log", drift_text(learnt_rate, l));
  }
  return text;
}

// Gives one line of text for each reason that occurs, in the fixed order below rather than the
// order of the file. Line numbers must come in ascending, as the reader hands them on, for
// neighbours to join into ranges.
std::string skipped_report(const std::string& path, const std::vector<SkippedLine>& skipped, Language language) {
  std::string text;
  for (SkipReason reason : {SkipReason::foreign, SkipReason::utf8, SkipReason::blank}) {
    std::vector<int> lines;
    for (const SkippedLine& s : skipped) {
      if (s.reason == reason) lines.push_back(s.line);
    }
    if (lines.empty()) continue;
    // Runs of consecutive lines as ranges, so that a file that is not a
    // log at all still takes one line.
    std::string list;
    int ranges = 0;
    for (std::size_t i = 0; i < lines.size();) {
      std::size_t j = i;
      while (j + 1 < lines.size() && lines[j + 1] == lines[j] + 1) ++j;
      // Ranges past the twentieth are still counted but not listed, which bounds the length of the
      // line: 25 ranges list 20 and end in "and 5 more".
      if (++ranges <= 20) {
        if (!list.empty()) list += ", ";
        list += i == j ? format("%d", lines[i]) : format("%d-%d", lines[i], lines[j]);
      }
      i = j + 1;
    }
    if (ranges > 20) list += format(pick(language, " ほか %d 箇所", " and %d more"), ranges - 20);
    const char* why = nullptr;
    switch (reason) {
      case SkipReason::foreign: why = pick(language, "TKZ98 の行ではない", "not lines of tkz98"); break;
      case SkipReason::utf8: why = pick(language, "UTF-8 で書かれている (Shift-JIS ではない)", "in UTF-8, not Shift-JIS"); break;
      case SkipReason::blank: why = pick(language, "空行", "blank"); break;
    }
    // The line feed at the end is needed: the viewer cuts this text at line feeds to report each
    // line as an error, and its loop would start again from the top if the last one were missing.
    text += format("%s: %s %s (%s): %s\n", path.c_str(), pick(language, "読み飛ばした行", "skipped lines"),
                   list.c_str(), why, pick(language, "集計に含めない", "not counted"));
  }
  return text;
}

}  // namespace tkz
