// The history file as the viewer reads it: exactly one 32-byte record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "tkz98/history_record.h"

namespace tkz {

// nullopt unless `bytes` is one whole record.  (The time-setting program
// itself reads a short file as far as it goes; a viewer that did so would
// show the missing fields as zeros that were never stored.)
std::optional<HistoryRecord> parse_history_file(std::string_view bytes);

// The drift correction the record predicts at `date` and `time`, the way
// the time-setting program works it out at start-up, less what it has
// applied already; nullopt when it predicts none (no drift learnt, no
// setting, or a moment before the setting).
std::optional<int32_t> correction_due_at(const HistoryRecord& record, const DateFields& date, const TimeFields& time);

// Seconds a day by which the clock drifts, positive when it loses time
// (the corrections move it forward), and the same in parts per million.
double drift_seconds_per_day(int32_t drift_rate);
double drift_ppm(int32_t drift_rate);

}  // namespace tkz
