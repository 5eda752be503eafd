#include "hist/drift_replay.h"

#include "tkz98/drift.h"

namespace tkz {

std::optional<ReplayStep> DriftReplay::add(const LogEntry& e) {
  const std::size_t index = entries_++;
  HistoryRecord& h = history_;
  const DateFields date{static_cast<uint8_t>(e.date % 100), static_cast<uint8_t>(e.date / 100 % 100),
                        static_cast<uint16_t>(e.date / 10000), 0};
  ReplayStep step{index, 0, 0, after_setting_, h.drift_rate};
  switch (e.kind) {
    // A call that only measured for a time daemon set nothing to learn from.
    case LogKind::plain:
    case LogKind::measured: return std::nullopt;
    // As the program does, no correction is predicted and no drift learnt
    // across an interval whose start is not known: the next setting
    // starts a new one.
    case LogKind::unknown_setting: h.last_set_time = kSetTimeUnknown; return std::nullopt;
    case LogKind::correction:
      h.applied_correction = saturate(int64_t{h.applied_correction} + e.hundredths);
      step.since_setting = h.applied_correction;
      break;
    case LogKind::setting: {
      // The call was measured against the correction its run predicted at
      // the start, and the log holds what that prediction missed.
      h.applied_correction = saturate(int64_t{h.applied_correction} + predicted_correction(h, date, e.time));
      step.since_setting = saturate(int64_t{e.hundredths} + h.applied_correction);
      h = learn_from_setting(h, MarkSetting{date, e.time, e.hundredths}).record;
      after_setting_ = true;
      break;
    }
  }
  step.rate = h.drift_rate;
  return step;
}

std::vector<ReplayStep> replay_drift(const std::vector<LogEntry>& entries) {
  DriftReplay replay;
  std::vector<ReplayStep> steps;
  for (const LogEntry& e : entries) {
    if (const auto step = replay.add(e)) steps.push_back(*step);
  }
  return steps;
}

}  // namespace tkz
