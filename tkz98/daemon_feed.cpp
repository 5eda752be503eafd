#include "tkz98/daemon_feed.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/civil_time.h"
#include "platform/platform.h"
#include "platform/program.h"
#include "tkz98/failure.h"
#include "tkz98/history.h"
#include "tkz98/message_table.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"
#include "tkz98/time_service.h"

namespace tkz {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';
constexpr int32_t kSecondsPerDay = 86'400;
// The next mark is due a second after the last: a second change of the
// seconds without one means none is coming.
constexpr int kSecondChangesPerMark = 2;

int32_t seconds_of_day(const TimeFields& t) { return (t.hour * 60 + t.minute) * 60 + t.second; }

// Collects the next line up to the CR that ends it, and reads the clock
// the moment that CR arrives.  False when no CR came within the budget or
// the device went away.
bool next_mark(RunState& run, std::string& line, ClockInstant& at) {
  line.clear();
  run.clock_reading = read_clock(run);
  uint8_t noted = run.clock_reading.second;
  int changes = 0;
  for (;;) {
    if (run.platform.port_waiting() > 0) {
      uint8_t ch = 0;
      receive_char(run, ch);
      if (ch == kCr) {
        at = run.platform.clock_instant();
        // A real port hands the CR over some time after it came off the
        // line: the sample is of its arrival.
        const Micros late = run.platform.port_received_late();
        at.utc_us -= late;
        at.local_us -= late;
        return true;
      }
      // The line feed after the last line's CR is no part of this one.
      if (ch != kLf && line.size() < kLineBufferSize - 1) line.push_back(static_cast<char>(ch));
      continue;
    }
    if (run.platform.port_gone()) return false;
    run.clock_reading = read_clock(run);
    if (run.clock_reading.second != noted) {
      // The daemon may step the clock on the first samples: a jump of the
      // seconds by anything but one is the step, not time passing.
      const bool ticked = run.clock_reading.second == (noted + 1) % 60;
      noted = run.clock_reading.second;
      if (ticked && ++changes == kSecondChangesPerMark) return false;
    }
  }
}

// True local time at the mark minus the clock's local reading: the mark
// is the start of the second `named`, on the day of the reading or the
// one before or after it, whichever lies nearest.
int64_t offset_at(const ClockInstant& at, int32_t named) {
  int64_t day = at.local_us / kMicrosPerDay;
  if (at.local_us % kMicrosPerDay < 0) --day;
  int64_t mark = day * kMicrosPerDay + int64_t{named} * kMicrosPerSecond;
  if (mark - at.local_us > kMicrosPerDay / 2) mark -= kMicrosPerDay;
  if (mark - at.local_us < -kMicrosPerDay / 2) mark += kMicrosPerDay;
  return mark - at.local_us;
}

void show_refusal(RunState& run, const Status& status) {
  const std::string& setting = run.platform.host_settings().refclock.text;
  const std::string why = status.reason(run.settings.language != 0).empty()
                              ? run.platform.error_text(status.error())
                              : status.reason(run.settings.language != 0);
  print(run.platform, "TKZ_REFCLOCK %s: %s.\n", setting.c_str(), why.c_str());
}

}  // namespace

bool feeds_daemon(const RunState& run) {
  return run.platform.host_settings().refclock.kind != RefclockSetting::Kind::none;
}

void check_reference_clock(RunState& run) {
  const Status status = run.platform.refclock_open();
  if (status.ok()) return;
  show_refusal(run, status);
  fail_run(run, Failure::refclock_unusable);
}

void measure_marks(RunState& run) {
  const std::size_t wanted = static_cast<std::size_t>(run.platform.host_settings().refclock_marks);
  std::vector<int64_t>& offsets = run.refclock_offsets;
  offsets.clear();
  offsets.reserve(wanted);
  // The line read names the second before the next mark.
  int32_t expected = seconds_of_day(run.target_time) % kSecondsPerDay;
  std::string line;
  line.reserve(kLineBufferSize);
  {
    const SecondsPolling polling(run.platform);
    const WholeLines lines(run.platform);
    while (offsets.size() < wanted) {
      ClockInstant at;
      if (!next_mark(run, line, at)) break;
      // As strictly as for a setting; a line at 23:59:59 names the second
      // after it as 24:00:00.
      const int parsed = parse_time_line(run, line.c_str());
      if (parsed != 0 && parsed != -1) break;
      const int32_t named = (seconds_of_day(run.target_time) - 1) % kSecondsPerDay;
      if (named != expected) break;
      const int64_t offset = offset_at(at, named);
      const Status sent = run.platform.refclock_send(RefclockSample{at.utc_us, offset});
      if (!sent.ok()) {
        run.platform.console_write(kEraseLine);
        show_refusal(run, sent);
        run.refclock_refused = true;
        break;
      }
      if (offsets.empty()) {
        const int64_t mark = at.local_us + offset;
        run.first_mark_date = date_of(mark);
        run.first_mark_time = time_of(mark);
      }
      offsets.push_back(offset);
      expected = (named + 1) % kSecondsPerDay;
    }
  }
  if (!offsets.empty()) return;
  if (run.refclock_refused) fail_run(run, Failure::refclock_lost);
  fail_run(run, Failure::service);
}

int64_t median_offset(std::span<const int64_t> offsets) {
  if (offsets.empty()) return 0;
  std::vector<int64_t> sorted(offsets.begin(), offsets.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t half = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return sorted[half];
  return (sorted[half - 1] + sorted[half]) / 2;
}

void record_measurement(RunState& run) {
  run.today = run.first_mark_date;
  run.target_time = run.first_mark_time;
  run.target_time.hundredths = 0;
  if (run.settings.quiet == 0) prepare_measured_line(run, median_offset(run.refclock_offsets));
  record_now(run);
}

void report_measurement(RunState& run) {
  const std::size_t wanted = static_cast<std::size_t>(run.platform.host_settings().refclock_marks);
  const double median = static_cast<double>(median_offset(run.refclock_offsets)) / 1e6;
  const auto taken = static_cast<unsigned>(run.refclock_offsets.size());
  const std::string& setting = run.platform.host_settings().refclock.text;
  print(run.platform,
        pick(run, "\x1b[1K\r時刻デーモンのために日本標準時間を測定しました (%s): %u 回, 中央値 %+.6lf 秒\n",
             "\x1b[1K\rMeasured TKZ for the time daemon (%s): %u marks, median offset %+.6lf s\n"),
        setting.c_str(), taken, median);
  if (run.refclock_offsets.size() < wanted && !run.refclock_refused) {
    print(run.platform, pick(run, "サービスの秒の印は %u 回で終わりました (%u 回の予定).\n",
                             "The service's marks ended after %u of %u.\n"),
          taken, static_cast<unsigned>(wanted));
  }
}

}  // namespace tkz
