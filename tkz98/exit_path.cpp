#include "tkz98/exit_path.h"

#include "platform/platform.h"
#include "tkz98/clock_arithmetic.h"
#include "tkz98/exit_status.h"
#include "tkz98/failure.h"
#include "tkz98/history.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

// A run that set the clock but could not keep the record of it is no
// success; nor, though it did all it was to do, is one whose setting will
// not outlive a reboot (the hardware clock was not set).
[[noreturn]] void end_with_record(RunState& run, int code) {
  const bool kept = write_history_and_log(run);
  if (code == 0 && !kept) code = kRecordNotKept;
  if (code == 0 && run.hardware_clock_unset) code = kHardwareClockUnset;
  if (code == 0 && run.refclock_refused) code = kRefclockUnusable;
  throw ProgramExit{code};
}

}  // namespace

void finish_run(RunState& run, int code) {
  // From here on a break must not start a second ending.
  run.ending = true;
  end_with_record(run, code);
}

void exit_path(RunState& run, int16_t code) {
  run.ending = true;
  // A run stopped from outside may be in the middle of an echo, which
  // would otherwise stand as the last line, or run on into the next.
  if (code == exit_status_of(Failure::stopped)) {
    run.platform.console_write(kEraseLine);
  }
  run.serial.command = kCommandDtrOff;
  run.port_status = run.platform.port_command(run.settings.port_channel, run.serial).port_status();
  if (run.port_status != 0) {
    run.platform.console_write("\x1b[1K\x1b[5;33m\r");
    print(run.platform, pick(run, "\x1b[1K\rポート%d エラー\n", "\x1b[1K\rComm port %d error.\n"), run.settings.port_channel);
    run.platform.console_write("\x1b[0m\n");
  }
  // A call that failed before the service set the clock still leaves
  // the clock as right as the learnt drift can make it.
  if (run.settings.clock_unset == 1) apply_correction(run, run.correction_due);
  end_with_record(run, code);
}

void poll_break(RunState& run) {
  if (run.break_armed && !run.ending && run.platform.break_requested()) fail_run(run, Failure::stopped);
}

}  // namespace tkz
