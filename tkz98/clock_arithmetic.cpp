#include "tkz98/clock_arithmetic.h"

#include <string>

#include "tkz98/history.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"

namespace tkz {
namespace {

constexpr int32_t kSecondsPerDay = 86400;

int32_t seconds_of_day(const TimeFields& time) { return time.hour * 3600 + time.minute * 60 + time.second; }

MarkSetting setting_on(const RunState& run, const DateFields& date) {
  return MarkSetting{date, run.target_time, run.correction_due};
}

}  // namespace

// Shown even in quiet mode: the run cannot do what it is there for.
void show_clock_refusal(RunState& run, const Status& status) {
  print(run.platform, pick(run, "時計を設定できません: %s\n", "Cannot set the clock: %s\n"),
        status.reason(run.settings.language != 0).c_str());
}

// Shown even in quiet mode: the setting will not outlive a reboot.
void set_hardware_clock(RunState& run, std::string_view before_line) {
  const Status status = run.platform.set_hardware_clock();
  if (status.ok() || run.hardware_clock_unset) return;
  run.hardware_clock_unset = true;
  run.platform.console_write(before_line);
  print(run.platform,
        pick(run, "ハードウェア時計を設定できません (再起動すると設定は失われます): %s\n",
             "Cannot set the hardware clock (the setting will not outlive a reboot): %s\n"),
        status.reason(run.settings.language != 0).c_str());
}

bool clock_kept_by_another_source(RunState& run) {
  const ClockSync sync = run.platform.clock_sync();
  if (!sync.synchronised) return false;
  print(run.platform,
        pick(run, "システム時計は他の時刻源で同期されています (カーネルの状態 %s, 最大誤差 %.3f 秒). 電話しません.\n",
             "The system clock is kept synchronised by another time source (kernel state %s, maximum error "
             "%.3f s): no call is made.\n"),
        sync.state.c_str(), static_cast<double>(sync.max_error_us) / 1e6);
  return true;
}

bool clock_can_be_set(RunState& run) {
  const Status status = run.platform.check_clock_settable();
  if (status.ok()) return true;
  show_clock_refusal(run, status);
  return false;
}

int32_t today_as_yyyymmdd(const RunState& run) { return yyyymmdd(run.today); }

int32_t correction_now(RunState& run) {
  if (run.settings.drift_correction == 0 || run.history.drift_rate == 0) return 0;
  run.today = run.platform.get_date();
  return predicted_correction(run.history, run.today, run.target_time);
}

int apply_correction(RunState& run, int32_t correction) {
  if (correction == 0) return 0;
  if (correction <= -kHundredthsPerDay || correction >= kHundredthsPerDay) return 0;
  // Whole seconds, rounded toward the later time; the pause before the
  // setting makes up for the rounding, so that the clock shows the whole
  // second of target_time as it is set.
  const int32_t seconds = correction > 0 ? (correction + 99) / 100 : correction / 100;
  const int32_t pause = seconds * 100 - correction;

  run.target_time = read_clock(run);
  const uint8_t started = run.target_time.second;
  while (run.target_time.second == started) run.target_time = read_clock(run);
  const uint8_t boundary = run.target_time.second;

  const int32_t target = seconds_of_day(run.target_time) + 1 + seconds;
  if (target < 0 || target >= kSecondsPerDay) return 0;  // would cross midnight
  run.target_time = TimeFields{static_cast<uint8_t>(target / 3600), static_cast<uint8_t>(target / 60 % 60),
                               static_cast<uint8_t>(target % 60), 0};

  if (run.settings.quiet == 0) form_line(run, kCorrectionLine);

  run.clock_reading = read_clock(run);
  while (run.clock_reading.second == boundary) run.clock_reading = read_clock(run);
  delay(run, static_cast<int16_t>(pause));
  // Once the user has asked the run to stop, the host no longer lets a
  // reading idle, so a pause counted in readings may have been cut short;
  // the clock itself then finishes it, so that the clock shows the whole
  // second of target_time as it is set.
  if (run.settings.no_calibration == 0 && run.platform.break_requested()) {
    const uint8_t second = run.clock_reading.second;
    while (run.clock_reading.second == second && run.clock_reading.hundredths < pause) {
      run.clock_reading = read_clock(run);
    }
  }
  // The clock is moved from where it stands rather than set to the time
  // the pause was to end at: a pause that ends late (or, after a stop
  // request, early) would otherwise take its error from the correction,
  // always the same way.
  const Status status = run.platform.move_time(correction);
  if (!status.ok()) {
    show_clock_refusal(run, status);
    return 0;
  }

  if (run.settings.quiet == 0) prepare_correction_line(run, correction);
  run.history.applied_correction = saturate(static_cast<int64_t>(run.history.applied_correction) + correction);
  // The record of the correction follows the setting at once, the line on
  // the screen after it.
  record_now(run);
  if (run.settings.quiet == 0) {
    print(run.platform, pick(run, "補正 %+.2lfsec\n", "Correct %+.2lfsec \n"), correction / 100.0);
  }
  set_hardware_clock(run);
  return 1;
}

int32_t setting_offset(const RunState& run) {
  int32_t d = seconds_of_day(run.target_time) - seconds_of_day(run.clock_reading);
  // More than 80000 seconds apart: the setting crossed midnight.
  if (d < -80000) d += kSecondsPerDay;
  if (d > 80000) d -= kSecondsPerDay;
  return d * 100;
}

void learn_drift_rate(RunState& run) {
  const Learnt learnt = learn_from_setting(run.history, setting_on(run, run.today));
  if (learnt.drift) run.correction_due = *learnt.drift;
  run.history = learnt.record;
  run.failure_count.fill(0);
}

HistoryRecord learnt_record(const RunState& run, const DateFields& date) {
  return learn_from_setting(run.history, setting_on(run, date)).record;
}

HistoryRecord record_of_unknown_setting(const RunState& run) {
  HistoryRecord h = run.history;
  h.last_set_time = kSetTimeUnknown;
  return h;
}

std::optional<HistoryRecord> record_after_setting(const RunState& run, const DateFields& date) {
  if (teaches_drift(run.history, date, run.target_time)) return std::nullopt;
  return learn_from_setting(run.history, setting_on(run, date)).record;
}

}  // namespace tkz
