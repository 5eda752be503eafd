#include "hist/drift_replay.h"

#include "tkz98/clock_arithmetic.h"
#include "tkz98/run_state.h"

namespace tkz {

std::vector<ReplayStep> replay_drift(Platform& platform, const std::vector<LogEntry>& entries) {
  RunState run(platform);
  HistoryRecord& h = run.history;
  std::vector<ReplayStep> steps;
  bool after_setting = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LogEntry& e = entries[i];
    if (e.kind == LogKind::plain) continue;
    run.today = DateFields{static_cast<uint8_t>(e.date % 100), static_cast<uint8_t>(e.date / 100 % 100),
                           static_cast<uint16_t>(e.date / 10000), 0};
    run.target_time = e.time;
    ReplayStep step{i, 0, 0, after_setting};
    if (e.kind == LogKind::correction) {
      h.applied_correction = saturate(int64_t{h.applied_correction} + e.hundredths);
      step.since_setting = h.applied_correction;
    } else {
      // The call was measured against the correction its run predicted at
      // the start, and the log holds what that prediction missed.
      int32_t predicted = 0;
      const int32_t elapsed = elapsed_since_setting(run);
      if (h.drift_rate != 0 && elapsed > 0) predicted = saturate(int64_t{elapsed / h.drift_rate} - h.applied_correction);
      h.applied_correction = saturate(int64_t{h.applied_correction} + predicted);
      step.since_setting = saturate(int64_t{e.hundredths} + h.applied_correction);
      run.correction_due = e.hundredths;
      learn_drift_rate(run);
      after_setting = true;
    }
    step.rate = h.drift_rate;
    steps.push_back(step);
  }
  return steps;
}

}  // namespace tkz
