/*
 * Builds a log's totals one entry at a time, keeping only running figures and the previous
 * setting, so that a caller streaming the log needs no list of entries; they must be added in file
 * order for the gaps to be right.
 */
#include "hist/log_summary.h"

#include <cstdlib>

namespace tkz {

void LogSummary::add(const LogEntry& e) {
  ++runs;
  if (!first) first = e;
  last = e;
  if (e.failure_slot != 0) {
    ++failures;
    ++failures_by_slot.at(static_cast<std::size_t>(e.failure_slot));
  }
  if (e.kind == LogKind::setting || e.kind == LogKind::measured || e.failure_slot != 0) ++calls;
  if (e.kind == LogKind::correction) ++corrections;
  if (e.kind == LogKind::measured) ++measured;
  if (e.kind != LogKind::setting) return;
  ++settings;
  error_sum_ += std::llabs(e.hundredths);
  mean_error = static_cast<double>(error_sum_) / settings;
  if (!largest_error || std::llabs(e.hundredths) > std::llabs(largest_error->hundredths)) largest_error = e;
  if (previous_setting_) {
    const int64_t gap = entry_seconds(e) - entry_seconds(*previous_setting_);
    // The first pair is taken whatever its gap, even a negative one; of equal gaps the earliest
    // stays.
    if (!longest_gap || gap > longest_gap_seconds) {
      longest_gap_seconds = gap;
      longest_gap = std::pair{*previous_setting_, e};
    }
  }
  previous_setting_ = e;
}

LogSummary summarize_log(const std::vector<LogEntry>& entries) {
  LogSummary s;
  for (const LogEntry& e : entries) s.add(e);
  return s;
}

}  // namespace tkz
