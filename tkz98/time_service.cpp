#include "tkz98/time_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "platform/civil_time.h"
#include "tkz98/clock_arithmetic.h"
#include "tkz98/daemon_feed.h"
#include "tkz98/failure.h"
#include "tkz98/history.h"
#include "tkz98/modem_dialogue.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"

namespace tkz {
namespace {

constexpr uint8_t kCr = '\r';
// The service sends a time line once a second; all attempts at reading
// one share this many changes of the DOS seconds.
constexpr int kTimeLineBudget = 5;
// A setting that moves the clock by more than this many seconds of the
// day went across midnight.
constexpr int32_t kMidnightJump = 80000;

[[noreturn]] void exchange_failed(RunState& run) {
  fail_run(run, Failure::service);
}

// Collects the first whole line after the request: everything from the
// first CR up to (not including) the second.  Returns when the line is
// complete or the shared budget of seconds has run out; a line still
// without its end is left empty, so that it is rejected: the CR that would
// have ended it must not be taken for the mark of the line after it.
void collect_time_line(RunState& run, int& budget) {
  char* const buffer = run.line_buffer.data();
  const std::size_t capacity = run.line_buffer.size() - 1;
  std::size_t stored = 0;
  int line_ends = 0;
  buffer[0] = '\0';
  send_string(run, "TIME", kEchoReturn, 0);
  run.clock_reading = read_clock(run);
  uint8_t noted = run.clock_reading.second;
  const SecondsPolling polling(run.platform);
  const WholeLines lines(run.platform);
  while (budget > 0) {
    if (run.platform.port_waiting() > 0) {
      uint8_t ch = 0;
      receive_char(run, ch);
      if (ch == kCr && ++line_ends == 2) break;
      // Characters beyond the buffer are dropped; the line is still read
      // to its end.
      if (line_ends >= 1 && stored < capacity) buffer[stored++] = static_cast<char>(ch);
      continue;
    }
    run.clock_reading = read_clock(run);
    if (run.clock_reading.second != noted) {
      noted = run.clock_reading.second;
      --budget;
    }
    // Nothing more comes from a device that went away: the budget is spent.
    if (run.platform.port_gone()) budget = 0;
  }
  buffer[line_ends == 2 ? stored : 0] = '\0';
}

int32_t seconds_of_day(const TimeFields& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }

int64_t days_of(const DateFields& d) { return days_from_civil(d.year, d.month, d.day); }

DateFields date_of_days(int64_t days) {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  return DateFields{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year),
                    day_of_week(days)};
}

// The day on which clock_reading was taken.  Date and time are separate
// readings, so the pair is taken again when midnight fell between them.
int64_t day_of_reading(RunState& run) {
  for (;;) {
    const TimeFields before = run.clock_reading;
    const DateFields date = run.platform.get_date();
    run.clock_reading = read_clock(run);
    if (seconds_of_day(run.clock_reading) >= seconds_of_day(before)) return days_of(date);
  }
}

// Setting the time keeps the date.  When the DOS clock and the service
// stood on different sides of midnight, the date is moved with the time,
// or the clock would be right but a day wrong.  The date is checked
// rather than assumed: the host may have passed midnight itself while the
// time was being set, before or after taking the date the time lands on.
// The date set becomes the date of the run.
DateFields date_of_setting(const RunState& run, int64_t reading_day) {
  const int32_t moved = seconds_of_day(run.target_time) - seconds_of_day(run.clock_reading);
  int64_t day = reading_day;
  if (moved < -kMidnightJump) ++day;
  if (moved > kMidnightJump) --day;
  return date_of_days(day);
}

void keep_date_across_midnight(RunState& run, int64_t reading_day) {
  const DateFields wanted = date_of_setting(run, reading_day);
  run.today = wanted;
  const DateFields dos = run.platform.get_date();
  if (dos.day == wanted.day && dos.month == wanted.month && dos.year == wanted.year) return;
  const Status status = run.platform.set_date(wanted);
  if (!status.ok()) {
    run.platform.console_write(kEraseLine);
    show_clock_refusal(run, status);
    exchange_failed(run);
  }
}

// The host is told which wait times a character's arrival: the wait for
// the mark, up to the setting, however it ends.  A failed wait ends it
// before the hang-up.
class TimedArrivals {
 public:
  explicit TimedArrivals(Platform& platform) : platform_(platform) { platform_.port_time_arrivals(true); }
  ~TimedArrivals() { end(); }
  TimedArrivals(const TimedArrivals&) = delete;
  TimedArrivals& operator=(const TimedArrivals&) = delete;
  void end() {
    if (timed_) platform_.port_time_arrivals(false);
    timed_ = false;
  }

 private:
  Platform& platform_;
  bool timed_ = true;
};

}  // namespace

int login_step(RunState& run, std::string_view prompt, std::string_view reply, int retries) {
  for (;;) {
    const int16_t length = read_line(run, run.line_buffer.data(), 20);
    const std::string_view line(run.line_buffer.data());
    if (length >= 2 && line.find(prompt) != std::string_view::npos) {
      delay(run, run.settings.reply_delay);
      // The password never appears on the screen, whoever asks for it.
      const bool secret = !reply.empty() && reply == run.settings.login_password;
      send_reply(run, reply, kEchoReturn, secret ? static_cast<int>(reply.size()) : 0);
      return retries;
    }
    // Waiting for the greeting is waiting out a paid call: a service that
    // has refused the login will never send it.
    if (prompt == kWelcome && login_refused(line)) exchange_failed(run);
    if (retries <= 0) exchange_failed(run);
    --retries;
  }
}

bool login_refused(std::string_view line) {
  // Asked for the name or the password again: the answers were not taken.
  // Only the prompt itself counts; a line that merely mentions one ("Service
  // Name: ...", "Password accepted.") is part of the greeting's preamble.
  const auto first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  line = line.substr(first, line.find_last_not_of(' ') + 1 - first);
  if (!line.empty() && (line.back() == ':' || line.back() == '?')) line.remove_suffix(1);
  while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
  return line == kNamePrompt || line == kPasswordPrompt;
}

namespace {

void log_in(RunState& run) {
  const Settings& settings = run.settings;
  login_step(run, kNamePrompt, settings.login_name, 3);
  login_step(run, kPasswordPrompt, settings.login_password, 3);
  login_step(run, kWelcome, "", settings.result_timeout / 100 + 20);
  wait_for_char(run, '>', 5);
  delay(run, settings.reply_delay);
}

// Two attempts at a time line that parses, sharing one budget of seconds.
void read_time_line(RunState& run) {
  int budget = kTimeLineBudget;
  for (int attempt = 1;; ++attempt) {
    collect_time_line(run, budget);
    run.clock_reading = read_clock(run);
    if (parse_time_line(run, run.line_buffer.data()) == 0) return;
    if (attempt == 2) exchange_failed(run);
    for (int i = 0; i < 3; ++i) read_line(run, run.line_buffer.data(), 5);
  }
}

// The record of the setting is known now, unless the mark is to teach the
// drift rate: its new file is written before the wait, so that once the
// clock is set only the rename is left.  Where it is not known, the new
// file says that a setting may be made, for the next run to find should
// this one end before the record.  The date is that of the reading
// now; a wait that passes midnight changes it, and the record written
// after the setting is then another one.
void prepare_setting(RunState& run, int64_t reading_day) {
  const DateFields predicted = date_of_setting(run, reading_day);
  if (const auto record = record_after_setting(run, predicted)) {
    stage_history(run, *record);
  } else {
    stage_history(run, record_of_unknown_setting(run));
  }
  // And its log line, but for the error the mark will show: made whole
  // once and put away again, so that making it after the setting runs
  // nothing for the first time.
  if (run.settings.quiet == 0) {
    const DateFields call_day = std::exchange(run.today, predicted);
    form_line(run, kSettingLine);
    prepare_setting_line(run);
    run.log_line.clear();
    run.log_head.clear();
    run.today = call_day;
  }
  (void)learnt_record(run, predicted);
}

// The clock has been set on the mark: the correction it measured, the
// record, the date moved across midnight and the hardware clock.
void after_setting(RunState& run, const MarkArrival& mark) {
  run.settings.clock_unset = 0;
  // The passes of the wait stand for one second, but for what went before
  // the first pass; those after the DOS clock's last tick are the fraction
  // it had run past clock_reading.
  const int32_t phase = std::min<int32_t>(
      100, (mark.passes - mark.tick_mark) * (100 - mark.before_passes) / mark.passes + mark.ticked_before);
  const int32_t measured = setting_offset(run) - phase + static_cast<int32_t>((mark.late + 5'000) / 10'000);
  run.history.applied_correction = saturate(static_cast<int64_t>(run.history.applied_correction) + run.correction_due);
  run.correction_due = saturate(static_cast<int64_t>(measured) - run.correction_due);
  // The setting's record goes in before anything else is done, so that an
  // end of the run at any later instant keeps it.
  run.today = date_of_setting(run, mark.reading_day);
  record_setting_now(run, learnt_record(run, run.today));
  keep_date_across_midnight(run, mark.reading_day);
  // Once the setting is recorded, and the date moved with it: the hardware
  // clock's wait for its moment delays neither.
  set_hardware_clock(run, kEraseLine);
}

}  // namespace

void time_service_exchange(RunState& run) {
  run.target_time.hundredths = 0;
  log_in(run);
  read_time_line(run);
  // A time daemon sets the clock from the marks that follow.
  if (feeds_daemon(run)) {
    measure_marks(run);
    return;
  }
  const int64_t reading_day = day_of_reading(run);
  prepare_setting(run, reading_day);
  after_setting(run, set_clock_on_mark(run, reading_day));
}

namespace {

// Hundredths from `from` to `to` on the DOS clock, across midnight.
int32_t hundredths_between(const TimeFields& from, const TimeFields& to) {
  const auto of_day = [](const TimeFields& t) {
    return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
  };
  constexpr int32_t kDay = 24 * 3600 * 100;
  return ((of_day(to) - of_day(from)) % kDay + kDay) % kDay;
}

}  // namespace

MarkArrival set_clock_on_mark(RunState& run, int64_t reading_day) {
  // The mark is the CR that ends the next line, one second after the
  // line just read: the clock is set the moment it arrives, so nothing
  // but polling happens in this loop.
  MarkArrival mark{1, 0, reading_day};
  uint8_t noted = run.clock_reading.second;
  TimedArrivals timed(run.platform);
  // The second from the line's end (clock_reading) is the passes' only
  // while nothing else takes its time: a flush of the new history that a
  // slow disk drags on would leave fewer passes standing for the whole
  // second, and the tick found at the first pass.  What it took is read
  // off the DOS clock and left out of the passes' share.
  const TimeFields start = read_clock(run);
  mark.before_passes = std::clamp(hundredths_between(run.clock_reading, start), 0, 100);
  if (start.second != noted) {
    mark.tick_mark = mark.passes;
    mark.ticked_before = std::min<int32_t>(start.hundredths, mark.before_passes);
    noted = start.second;
  }
  for (;;) {
    ++mark.passes;
    if (run.platform.port_waiting() > 0) {
      uint8_t ch = 0;
      receive_char(run, ch);
      if (ch == kCr) break;
    }
    run.clock_reading = read_clock(run);
    if (run.clock_reading.second != noted) {
      // A second change of the seconds: no line end within a second.
      if (mark.tick_mark != 0) {
        timed.end();
        exchange_failed(run);
      }
      mark.tick_mark = mark.passes;
      const TimeFields& now = run.clock_reading;
      if (now.second < noted && now.minute == 0 && now.hour == 0) ++mark.reading_day;  // past midnight
      noted = run.clock_reading.second;
    }
    // Nor can one come from a device that went away.
    if (run.platform.port_gone()) {
      timed.end();
      exchange_failed(run);
    }
  }
  // A real port hands the mark over some milliseconds after it came off
  // the line; the clock is set as of its arrival, and the error measured
  // so too.
  mark.late = run.platform.port_received_late();
  const Status status = run.platform.set_time_late(run.target_time, mark.late);
  timed.end();
  if (!status.ok()) {
    // A clock that could not be set must not be reported as set.
    run.platform.console_write(kEraseLine);
    show_clock_refusal(run, status);
    exchange_failed(run);
  }
  return mark;
}

int parse_time_line(RunState& run, const char* text) {
  if (std::strlen(text) <= 5) return 2;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  if (std::sscanf(text, "%2u%2u%2u", &hour, &minute, &second) != 3) return 1;
  if (hour >= 24) return 3;
  run.target_time.hour = static_cast<uint8_t>(hour);
  if (minute >= 60) return 3;
  run.target_time.minute = static_cast<uint8_t>(minute);
  if (second >= 60) return 3;
  // The line names the second now running; the clock is set at the end
  // of the next line, one second later.
  ++second;
  if (second > 59) {
    second -= 60;
    ++minute;
  }
  if (minute > 59) {
    minute -= 60;
    ++hour;
  }
  run.target_time.second = static_cast<uint8_t>(second);
  run.target_time.minute = static_cast<uint8_t>(minute);
  run.target_time.hour = static_cast<uint8_t>(hour);
  return hour > 23 ? -1 : 0;
}

}  // namespace tkz
