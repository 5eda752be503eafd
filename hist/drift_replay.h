// The drift learning of the time-setting program, replayed over its log:
// what each setting found in all since the one before, and the drift rate
// it learnt from that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hist/log_file.h"
#include "tkz98/history_record.h"

namespace tkz {

struct ReplayStep {
  std::size_t entry = 0;  // the entry's place among the entries, from 0
  // A correction: all corrections applied since the last setting, this one
  // included.  A setting: the whole drift since the last setting (the error
  // it found plus the correction predicted and the corrections applied
  // before it).  Hundredths of a second.
  int32_t since_setting = 0;
  int32_t rate = 0;  // the drift rate in force after the entry
  bool after_setting = false;  // a setting lies before this entry in the log
  int32_t rate_before = 0;     // the drift rate in force before the entry
};

// The replay, fed the entries one at a time in the order of the log.  It
// starts as a new history does (no setting, no rate), so that it follows
// the program exactly for a log that holds every run since the history was
// made, and assumes that the drift correction was on.
class DriftReplay {
 public:
  // The step of a setting or a correction; nullopt for a run that did neither.
  std::optional<ReplayStep> add(const LogEntry& entry);
  int32_t rate() const { return history_.drift_rate; }

 private:
  HistoryRecord history_;
  std::size_t entries_ = 0;
  bool after_setting_ = false;
};

// One step for each setting and each correction, in the order of the log.
std::vector<ReplayStep> replay_drift(const std::vector<LogEntry>& entries);

}  // namespace tkz
