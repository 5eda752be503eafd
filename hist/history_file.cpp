#include "hist/history_file.h"

#include <span>

#include "tkz98/drift.h"

namespace tkz {

std::optional<HistoryRecord> parse_history_file(std::string_view bytes) {
  if (bytes.size() != kHistoryRecordSize) return std::nullopt;
  HistoryRecord record;
  decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), record);
  return record;
}

std::optional<int32_t> correction_due_at(const HistoryRecord& record, const DateFields& date, const TimeFields& time) {
  if (record.drift_rate == 0 || record.last_set_date == 0 || day_number(record.last_set_date) < 0) return std::nullopt;
  if (elapsed_until(record, date, time) <= 0) return std::nullopt;
  return predicted_correction(record, date, time);
}

// One day is 240000 ten-thousandths of an hour, so a rate r (units per
// hundredth) drifts 240000 / r hundredths, 2400 / r seconds, a day.
double drift_seconds_per_day(int32_t drift_rate) { return drift_rate == 0 ? 0.0 : 2400.0 / drift_rate; }

// A rate of 2400 gives one second a day, about 11.57 ppm.
double drift_ppm(int32_t drift_rate) { return drift_seconds_per_day(drift_rate) / 86400.0 * 1e6; }

}  // namespace tkz
