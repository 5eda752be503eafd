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

namespace tkz {

struct LogSummary {
  int runs = 0;
  int calls = 0;  // runs that set the clock or ended on a failure
  int settings = 0;
  int failures = 0;
  std::array<int, 12> failures_by_slot{};  // indexed by message slot
  int corrections = 0;                     // runs that applied the drift correction
  // The errors the settings found, in hundredths: the mean of their sizes
  // and the largest, with the entry that found it.
  double mean_error = 0;
  std::optional<std::size_t> largest_error;
  // The longest time between two settings that follow each other, and the
  // entries of the two.
  int64_t longest_gap_seconds = 0;
  std::optional<std::pair<std::size_t, std::size_t>> longest_gap;
};

LogSummary summarize_log(const std::vector<LogEntry>& entries);

}  // namespace tkz
