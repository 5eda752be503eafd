#include "tkz98/tkz98.h"

#include "tkz98/clock_arithmetic.h"
#include "tkz98/daemon_feed.h"
#include "tkz98/dial_up.h"
#include "tkz98/due_check.h"
#include "tkz98/exit_status.h"
#include "tkz98/exit_path.h"
#include "tkz98/failure.h"
#include "tkz98/file_names.h"
#include "tkz98/history.h"
#include "tkz98/message_table.h"
#include "tkz98/run_state.h"
#include "tkz98/settings.h"

namespace tkz {
namespace {

// The message alone does not say which of a long command line is wrong.
void show_faulty_arguments(RunState& run, const std::vector<std::string>& faulty) {
  std::string line = pick(run, "誤っている指定: ", "Not valid: ");
  for (std::size_t i = 0; i < faulty.size(); ++i) line += (i == 0 ? "" : ", ") + faulty[i];
  run.platform.console_write(line + "\n");
}

// Returns only when the service is to be called.
void start_up(RunState& run, const std::vector<std::string>& args) {
  derive_file_names(run);
  std::vector<std::string> faulty;
  if (parse_command_line(run, args, &faulty) != 0) {
    show_highlighted(run, pick(run, "オプションの指定に誤りがあります.", "Bad parameter"));
    show_faulty_arguments(run, faulty);
    // The stored record survives the bad option, counted.
    read_history(run);
    fail_run(run, Failure::bad_option);
  }
  show_banner(run);
  const bool history_read = read_history(run) == 1;
  if (feeds_daemon(run)) {
    // The daemon keeps the clock and is expected to: the call only
    // measures for it, and nothing is set or corrected.
    check_reference_clock(run);
    if (!prepare_record(run)) fail_run(run, Failure::record_unwritable);
    return;
  }
  // The clock is another source's to keep: neither a call nor a
  // correction would be more than a fight with it.
  if (clock_kept_by_another_source(run)) finish_run(run, kNothingToDo);
  if (history_read) {
    run.target_time = run.platform.get_time();
    const Settings& s = run.settings;
    if ((s.interval_days != 0 || s.no_connect != 0) && run.history.last_set_date != 0) due_check(run);
  }
  run.correction_due = correction_now(run);
  // No call is paid for a setting the host will not allow.
  if (!clock_can_be_set(run)) fail_run(run, Failure::clock_unsettable);
  // Nor one whose setting could not be recorded.
  if (!prepare_record(run)) fail_run(run, Failure::record_unwritable);
}

}  // namespace

int run_tkz98(Platform& platform, const std::vector<std::string>& args) {
  RunState run(platform);
  const HostSettings& host = platform.host_settings();
  if (host.login_name) run.settings.login_name = *host.login_name;
  if (host.login_password) run.settings.login_password = *host.login_password;
  return run_program(platform, [&] {
    // The keyboard is watched from here on, although it is first looked at
    // once the modem is talked to: a key typed during the banner, the
    // calibration or the start pause keeps the moment it was typed, so that
    // an ESC and a key typed after it stay two keys.
    (void)platform.key_waiting();
    start_up(run, args);
    dial_up_sequence(run);
    return 0;
  });
}

}  // namespace tkz
