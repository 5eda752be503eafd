#include "tkz98/dial_up.h"

#include <algorithm>
#include <string_view>

#include "tkz98/clock_arithmetic.h"
#include "tkz98/daemon_feed.h"
#include "tkz98/exit_path.h"
#include "tkz98/failure.h"
#include "tkz98/history.h"
#include "tkz98/modem_dialogue.h"
#include "tkz98/port_failure_line.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"
#include "tkz98/time_service.h"

namespace tkz {
namespace {

// The port takes a receive time-out of one byte.
constexpr int kLongestReceiveTimeout = 255;
// After "BYE" the service sends a few closing lines and hangs up; a far
// end that goes on sending must not keep the call open for ever.
constexpr int kClosingLinesMax = 20;

void open_port(RunState& run) {
  SerialParams& serial = run.serial;
  serial.mode = 76;
  serial.command = kCommandDtrOn;
  serial.send_timeout = 8;
  serial.receive_timeout = 5;
  serial.buffer_size = 400;
  run.settings.port_channel = 1;
  run.port_status = run.platform.port_init(run.settings.port_channel, serial).port_status();
  if (run.port_status != 0) {
    print(run.platform, pick(run, "ポートの初期化ができません %04X.\n", "Cannot initialize comm port. %04X.\n"),
          static_cast<unsigned>(run.port_status));
    // The status word says little to a user; the host knows which device
    // it was and why.
    const std::string why = port_failure_line(run, run.platform.port_failure());
    if (!why.empty()) run.platform.console_write(why + "\n");
    fail_run(run, Failure::port_init);
  }
  run.break_armed = true;
}

void reinit_port(RunState& run, int receive_timeout) {
  run.serial.receive_timeout = static_cast<int16_t>(std::min(receive_timeout, kLongestReceiveTimeout));
  run.port_status = run.platform.port_init(run.settings.port_channel, run.serial).port_status();
}

// The first ATV0E0 may meet a modem that still answers in words and
// echoes commands: that answer is forgiven, and whatever else it sends
// is drained before the command is repeated.
void reset_modem(RunState& run) {
  for (int tries = 2;;) {
    const int16_t result = modem_command(run, "ATV0E0");
    if (result == 0) return;
    if (--tries <= 0) check_command_result(run, result);
    for (;;) {
      const int16_t drained = read_result(run, run.line_buffer.data(), 2);
      if (drained == 0) return;
      if (drained == -2) break;
    }
  }
}

void send_setup_commands(RunState& run) {
  std::string& command = run.settings.at_command;
  command = "AT";
  for (const char c : run.settings.setup_commands) {
    if (c != ';') {
      command.push_back(c);
      continue;
    }
    check_command_result(run, modem_command(run, command));
    command = "AT";
  }
}

int16_t dial(RunState& run) {
  Settings& settings = run.settings;
  const auto pauses = std::count(settings.dial_number.begin(), settings.dial_number.end(), ',');
  reinit_port(run, 60 + 20 * static_cast<int>(pauses));
  delay(run, settings.settle_delay);

  // The option letter in front of the number makes room for the dial mode.
  if (settings.dial_number.empty()) {
    settings.dial_number.assign(1, settings.dial_mode);
  } else {
    settings.dial_number[0] = settings.dial_mode;
  }
  settings.at_command = "ATD" + settings.dial_number;
  int16_t result = modem_dial(run, settings.at_command);
  if (result == 0) result = read_result(run, run.line_buffer.data(), settings.result_timeout);
  return result;
}

bool is_connect(int16_t result) { return result == 1 || result == 5 || result >= 10; }

[[noreturn]] void dial_failed(RunState& run, int16_t result) {
  switch (result) {
    case -2: fail_run(run, Failure::no_dial_result);
    case 3: fail_run(run, Failure::no_carrier);
    case 7: fail_run(run, Failure::busy);
    default:
      run.platform.console_write(kEraseLine);
      print(run.platform, "%s(RESULT=%d)", run.messages.text(failure_entry(Failure::dial_failed).message.slot).c_str(),
            result);
      run.platform.console_write("\x1b[0m\n");
      fail_run(run, Failure::dial_failed);
  }
}

void report_setting(RunState& run, int32_t residual_hundredths) {
  const double residual = residual_hundredths / 100.0;
  const DateFields& d = run.today;
  const TimeFields& t = run.target_time;
  if (run.settings.language != 0) {
    print(run.platform, "\x1b[1K\rシステム時計に日本標準時間を設定しました. %4u/%02u/%02u %02u:%02u:%02u  %+.2lfsec\n",
          unsigned{d.year}, unsigned{d.month}, unsigned{d.day}, unsigned{t.hour}, unsigned{t.minute},
          unsigned{t.second}, residual);
  } else {
    print(run.platform, "\x1b[1K\rThis system clock was set TKZ at %02u:%02u:%02u %02u/%02u/%4u. [%+.2lfsec]\n",
          unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second}, unsigned{d.month}, unsigned{d.day},
          unsigned{d.year}, residual);
  }
}

// Records the setting at once, so that a run killed at any later instant
// keeps it: the log line, the new interval of drift learning and the
// record.  The exit writes the record again.  Returns the residual error
// the report shows, which drift learning replaces.
int32_t record_setting(RunState& run) {
  const int32_t residual = run.correction_due;
  if (run.settings.quiet == 0) prepare_setting_line(run);
  learn_drift_rate(run);
  record_now(run);
  return residual;
}

void read_closing_lines(RunState& run) {
  const Settings& settings = run.settings;
  for (int lines = 0; lines < kClosingLinesMax; ++lines) {
    char* const line = run.line_buffer.data();
    if (read_line(run, line, static_cast<int16_t>(settings.monitor_level + 2)) < 1) return;
    if (settings.monitor_level != 0 && settings.language != 0) print(run.platform, "%s\n", line);
    // The service's prompt is back: it did not take the first goodbye.
    if (std::string_view(line).find('>') != std::string_view::npos) {
      delay(run, settings.reply_delay);
      send_string(run, "BYE", kEchoReturn, 0);
    }
  }
}

}  // namespace

void dial_up_sequence(RunState& run) {
  Settings& settings = run.settings;
  open_port(run);
  calibrate_delay(run);
  delay(run, settings.start_delay);

  reset_modem(run);
  send_setup_commands(run);

  const int16_t result = dial(run);
  if (!is_connect(result)) dial_failed(run, result);

  reinit_port(run, 1);
  if (settings.quiet == 0) print(run.platform, "\x1b[2K\rCONNECT %d", result);
  ++run.history.connect_count;
  delay(run, static_cast<int16_t>(settings.settle_delay + 15));
  delay(run, settings.connect_wait);
  settings.char_delay = 1;

  // The date of the call until the exchange sets the clock, which makes
  // the date set the date of the call (after midnight, the next day).
  run.today = run.platform.get_date();
  time_service_exchange(run);
  const bool measured = feeds_daemon(run);
  int32_t residual = 0;
  if (measured) {
    record_measurement(run);
  } else {
    residual = record_setting(run);
  }
  send_string(run, "BYE", kEchoReturn, 0);
  if (settings.quiet == 0) {
    if (measured) {
      report_measurement(run);
    } else {
      report_setting(run, residual);
    }
  }
  if (settings.skip_goodbye_wait == 0) read_closing_lines(run);
  hang_up(run, 0);
}

}  // namespace tkz
