#include "tkz98/due_check.h"

#include "platform/platform.h"
#include "tkz98/clock_arithmetic.h"
#include "tkz98/exit_path.h"
#include "tkz98/failure.h"
#include "tkz98/history.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"

namespace tkz {
namespace {

void show_no_call_line(RunState& run) {
  const Settings& s = run.settings;
  if (s.no_connect != 0) {
    run.platform.console_write(pick(run, "標準時間設定は禁止されています.\n", "Don't connect to the host.\n"));
    return;
  }
  const uint32_t date = static_cast<uint32_t>(run.history.last_set_date);
  const long year = static_cast<long>(date / 10000);
  const long month = static_cast<long>(date % 10000 / 100);
  const long day = static_cast<long>(date % 100);
  if (s.language != 0) {
    print(run.platform, "日本標準時間は %d 日毎に設定します. 前回は %ld/%02ld/%02ld でした.\n", s.interval_days, year, month,
          day);
  } else {
    print(run.platform, "This system set TKZ every %d day. The last day was %02ld/%02ld/%ld.\n", s.interval_days, month, day,
          year);
  }
}

}  // namespace

void due_check(RunState& run) {
  run.today = run.platform.get_date();
  const int32_t days = day_number(today_as_yyyymmdd(run)) - day_number(run.history.last_set_date);
  if (days >= run.settings.interval_days && run.settings.no_connect == 0) return;

  if (run.settings.quiet == 0) show_no_call_line(run);
  const int32_t correction = correction_now(run);
  // A correction the host will not let us make ends the run as a failure,
  // before the pause and the wait for a second boundary.
  const bool would_apply = correction != 0 && correction > -kHundredthsPerDay && correction < kHundredthsPerDay;
  if (would_apply) {
    if (!clock_can_be_set(run)) fail_run(run, Failure::clock_unsettable);
    if (!prepare_record(run)) fail_run(run, Failure::record_unwritable);
    // The calibration serves only the correction's pause: a run with
    // nothing to correct does not spend its one to two seconds on it.
    calibrate_delay(run);
  }
  const int applied = apply_correction(run, correction);
  finish_run(run, applied == 1 ? 0 : -1);
}

}  // namespace tkz
