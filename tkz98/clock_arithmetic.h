// The drift correction and its application at a second boundary, the
// setting's offset, and the run's side of drift learning (drift.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "tkz98/drift.h"
#include "tkz98/history_record.h"

namespace tkz {

struct RunState;

// apply_correction refuses a correction of a whole day or more.
inline constexpr int32_t kHundredthsPerDay = 8'640'000;

int32_t today_as_yyyymmdd(const RunState& run);
int32_t correction_now(RunState& run);
// 1 when the clock was set, 0 when nothing was done.
int apply_correction(RunState& run, int32_t correction);
int32_t setting_offset(const RunState& run);
// Whether the host lets the program set the clock; when it does not, the
// reason is shown in one line.
bool clock_can_be_set(RunState& run);
// The one line for a setting the host refused, with its reason.
void show_clock_refusal(RunState& run, const Status& status);
// After a setting of the clock (and its record): sets the hardware clock;
// when it cannot be set, the one line that says why (once a run) and the
// run's note of it.
// `before_line` goes before the line (to clear a progress line).
void set_hardware_clock(RunState& run, std::string_view before_line = {});
// Whether another time source keeps the clock synchronised; when one does,
// the one line that says what the host reported.
bool clock_kept_by_another_source(RunState& run);
// The setting just made at target_time today, which found correction_due,
// learnt from (learn_from_setting): correction_due becomes the whole drift
// where the setting taught the rate, and the failure counts are cleared.
void learn_drift_rate(RunState& run);
// The record learn_drift_rate will leave after the setting just made on
// `date` (correction_due holds what the mark measured); nothing changes.
HistoryRecord learnt_record(const RunState& run, const DateFields& date);
// The record as learn_drift_rate will leave it after a setting at
// target_time on `date`, known before the clock is set; none when the
// setting teaches the drift rate, which only the setting measures.
std::optional<HistoryRecord> record_after_setting(const RunState& run, const DateFields& date);
// What stands in the history's new file while a setting that teaches the
// drift rate is waited for: the record as it is, but for the time of the
// last setting, unknown, should the run end before the setting's record.
HistoryRecord record_of_unknown_setting(const RunState& run);

}  // namespace tkz
