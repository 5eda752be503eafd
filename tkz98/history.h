// The history file and the run log beside the program.
#pragma once

#include <cstdint>

#include "tkz98/history_record.h"

namespace tkz {

struct RunState;

// 1 when the history file was read, 0 when it could not be (a new record).
int read_history(RunState& run);
void write_history_and_log(RunState& run);
// Writes `record` to the history's new file and flushes it, without
// putting it in place: the next write of the history renames it if the
// record is still `record` then, and removes it otherwise.
void prepare_history(RunState& run, const HistoryRecord& record);

// The prepared log lines (only when not quiet; callers check).
void prepare_setting_line(RunState& run);  // today, target_time, correction_due
void prepare_correction_line(RunState& run, int32_t correction);  // today, target_time

}  // namespace tkz
