// What a log says about the calls: how many there were, how many set the
// clock, which failures ended the others, how large the errors found were
// and how long the clock went without a setting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hist/log_file.h"
#include "tkz98/failure.h"

namespace tkz {

struct LogSummary {
  int runs = 0;
  int calls = 0;  // runs that set the clock, measured, or ended on a failure
  int settings = 0;
  int measured = 0;  // calls that measured for a time daemon, setting nothing
  int failures = 0;
  std::array<int, kMessageSlots + 1> failures_by_slot{};  // indexed by message slot
  int corrections = 0;                     // runs that applied the drift correction
  std::optional<LogEntry> first;           // the first run of the log and the last
  std::optional<LogEntry> last;
  // The errors the settings found, in hundredths: the mean of their sizes
  // and the setting that found the largest.
  double mean_error = 0;
  std::optional<LogEntry> largest_error;
  // The longest time between two settings that follow each other, and the
  // two settings.
  int64_t longest_gap_seconds = 0;
  std::optional<std::pair<LogEntry, LogEntry>> longest_gap;

  // Counts in the next run of the log.
  void add(const LogEntry& entry);

 private:
  int64_t error_sum_ = 0;
  std::optional<LogEntry> previous_setting_;
};

LogSummary summarize_log(const std::vector<LogEntry>& entries);

}  // namespace tkz
