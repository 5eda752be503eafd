// The history file and the run log beside the program.
#pragma once

#include <cstdint>

namespace tkz {

struct Run;

// 1 when the history file was read, 0 when it could not be (a new record).
int read_history(Run& run);
void write_history_and_log(Run& run);

// The prepared log lines (only when not quiet; callers check).
void prepare_setting_line(Run& run);  // today, target_time, correction_due
void prepare_correction_line(Run& run, int32_t correction);  // today, target_time

}  // namespace tkz
