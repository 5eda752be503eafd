#include "date/tkzdate.h"

#include <array>
#include <cerrno>

#include "date/date_text.h"
#include "platform/host_exit.h"
#include "platform/program.h"
#include "platform/text_format.h"

namespace tkz {

namespace {

constexpr std::array<const char*, 7> kDayNames = {"日", "月", "火", "水", "木", "金", "土"};

void show_date(Platform& platform, const char* fmt, const DateFields& date) {
  platform.console_write(format(fmt, unsigned{date.year}, unsigned{date.month}, unsigned{date.day},
                                kDayNames[date.day_of_week % kDayNames.size()]));
}

// The date is set right after the seconds field turns over, so that the
// setting disturbs the time of day as little as the clock allows.
void wait_for_new_second(Platform& platform) {
  const uint8_t noted = platform.get_time().second;
  while (platform.get_time().second == noted) {
  }
}

int set_date_as_asked(Platform& platform, const std::vector<std::string>& args) {
  // A text longer than a date text holds is never cut to fit: what is left
  // of it could still read as some other date.
  std::string text;
  bool too_long = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    text = args[i];
    too_long = text.size() > kDateTextMax;
  }

  // Zeros until read: a field of an argument that fails its test stays 0,
  // and the set-date refuses the date.
  DateFields record;
  if (text.empty()) {
    record = platform.get_date();
    show_date(platform, "現在の日付は %u-%02u-%02u (%s) です.\n", record);
    platform.console_write("日付を入力してください: ");
    const std::optional<ConsoleLine> line = platform.console_read_line(kDateTextMax);
    if (line) {
      text = line->text;
      too_long = line->longer;
    }
  }
  if (text.empty() || too_long) return 0;

  const std::optional<ScannedDate> scanned = scan_date_text(text);
  if (!scanned) return 0;
  take_scanned_date(*scanned, record);

  wait_for_new_second(platform);
  const Status status = platform.set_date(record);
  int code = 0;
  // A date the system refuses is no error; a setting the host refuses, or
  // one that would move the time of day, is.
  if (!status.ok() && status.error() != EINVAL) {
    platform.console_write(format("日付を設定できません: %s\n", status.reason(true).c_str()));
    code = 1;
  }
  if (status.ok()) {
    const Status hardware = platform.set_hardware_clock();
    if (!hardware.ok()) {
      platform.console_write(format("ハードウェア時計を設定できません (再起動すると設定は失われます): %s\n",
                                    hardware.reason(true).c_str()));
      code = kHardwareClockUnset;
    }
  }
  show_date(platform, "新しい日付は %u-%02u-%02u (%s) です.\n", platform.get_date());
  return code;
}

}  // namespace

int run_tkzdate(Platform& platform, const std::vector<std::string>& args) {
  return run_program(platform, [&] { return set_date_as_asked(platform, args); });
}

}  // namespace tkz
