#include "hist/log_summary.h"

#include <cstdlib>

namespace tkz {

LogSummary summarize_log(const std::vector<LogEntry>& entries) {
  LogSummary s;
  s.runs = static_cast<int>(entries.size());
  int64_t error_sum = 0;
  std::optional<std::size_t> previous_setting;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LogEntry& e = entries[i];
    if (e.failure_slot != 0) {
      ++s.failures;
      ++s.failures_by_slot.at(static_cast<std::size_t>(e.failure_slot));
    }
    if (e.kind == LogKind::setting || e.failure_slot != 0) ++s.calls;
    if (e.kind == LogKind::correction) ++s.corrections;
    if (e.kind != LogKind::setting) continue;
    ++s.settings;
    error_sum += std::llabs(e.hundredths);
    if (!s.largest_error || std::llabs(e.hundredths) > std::llabs(entries[*s.largest_error].hundredths)) {
      s.largest_error = i;
    }
    if (previous_setting) {
      const int64_t gap = entry_seconds(e) - entry_seconds(entries[*previous_setting]);
      if (!s.longest_gap || gap > s.longest_gap_seconds) {
        s.longest_gap_seconds = gap;
        s.longest_gap = std::pair{*previous_setting, i};
      }
    }
    previous_setting = i;
  }
  if (s.settings > 0) s.mean_error = static_cast<double>(error_sum) / s.settings;
  return s;
}

}  // namespace tkz
