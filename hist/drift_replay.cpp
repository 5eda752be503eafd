/*
 * Carries one RunState through the log's entries, so that each step builds on the history the
 * earlier ones left; entries must therefore come in log order. replay_drift feeds a whole vector
 * to add and keeps the steps it gets back.
 */
#include "hist/drift_replay.h"

#include "tkz98/clock_arithmetic.h"

namespace tkz {

std::optional<ReplayStep> DriftReplay::add(const LogEntry& e) {
  // Counted before plain entries drop out, so that the index stays the entry's place in the whole
  // log.
  const std::size_t index = entries_++;
  if (e.kind == LogKind::plain) return std::nullopt;
  RunState& run = run_;
  HistoryRecord& h = run.history;
  run.today = DateFields{static_cast<uint8_t>(e.date % 100), static_cast<uint8_t>(e.date / 100 % 100),
                         static_cast<uint16_t>(e.date / 10000), 0};
  run.target_time = e.time;
  ReplayStep step{index, 0, 0, after_setting_, h.drift_rate};
  if (e.kind == LogKind::correction) {
    h.applied_correction = saturate(int64_t{h.applied_correction} + e.hundredths);
    step.since_setting = h.applied_correction;
  } else {
    // The call was measured against the correction its run predicted at
    // the start, and the log holds what that prediction missed.
    int32_t predicted = 0;
    const int32_t elapsed = elapsed_since_setting(run);
    // With a rate of 1000, 50000 units elapsed and 20 hundredths applied, the prediction is 50 -
    // 20 = 30; the applied sum becomes 50, and a logged error of 5 makes 55 since the setting.
    if (h.drift_rate != 0 && elapsed > 0) predicted = saturate(int64_t{elapsed / h.drift_rate} - h.applied_correction);
    h.applied_correction = saturate(int64_t{h.applied_correction} + predicted);
    step.since_setting = saturate(int64_t{e.hundredths} + h.applied_correction);
    run.correction_due = e.hundredths;
    learn_drift_rate(run);
    after_setting_ = true;
  }
  step.rate = h.drift_rate;
  return step;
}

std::vector<ReplayStep> replay_drift(Platform& platform, const std::vector<LogEntry>& entries) {
  DriftReplay replay(platform);
  std::vector<ReplayStep> steps;
  for (const LogEntry& e : entries) {
    if (const auto step = replay.add(e)) steps.push_back(*step);
  }
  return steps;
}

}  // namespace tkz
