/*
 * Shows a clock that is real time plus an offset, and sets it either through the system clock or,
 * when a clock file is given, by storing a new offset there. Setters read the real clock once,
 * work out the instant to be shown at that read, and hand both to show(). In file mode
 * check_settable() can prepare the replacement file ahead, show() fills it and renames it into
 * place, and flush() later syncs the directory. Conversions to local time share a cache of the
 * second converted last, which instant() also uses to pick the zone's offset.
 */
#include "platform/posix/posix_clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

#include "platform/civil_time.h"
#include "platform/posix/clock_error_text.h"
#include "platform/posix/host_files.h"
#include "platform/posix/host_settings.h"
#include "platform/posix/kernel_sync.h"
#include "platform/posix/posix_time.h"
#include "platform/posix/write_fd.h"

namespace tkz {
namespace {

constexpr int kCapSysTime = 25;

// Rounds down where C++ division rounds towards zero, so the remainder is never negative for a
// positive b: -1 over 1,000,000 gives -1, which leaves 999,999 microseconds.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

Status cannot_write(const std::string& path, int error) {
  return clock_refused("cannot write the clock file " + path, "時計ファイル " + path + " に書き込めません", error);
}

}  // namespace

LocalFields local_fields(Micros utc_micros) {
  const int64_t seconds = floor_div(utc_micros, kMicrosPerSecond);
  LocalFields fields;
  fields.micros_in_second = static_cast<int>(utc_micros - seconds * kMicrosPerSecond);
  const time_t t = static_cast<time_t>(seconds);
  tm local{};
  ::localtime_r(&t, &local);
  fields.date = DateFields{static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_mon + 1),
                           static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_wday)};
  fields.time = TimeFields{static_cast<uint8_t>(local.tm_hour), static_cast<uint8_t>(local.tm_min),
                           static_cast<uint8_t>(local.tm_sec), static_cast<uint8_t>(fields.micros_in_second / 10'000)};
  return fields;
}

// mktime() applies the zone's rules for that date. It also normalises a time the date does not
// have, so a caller that cares converts the result back and compares, as set_date() does.
Micros instant_of(const DateFields& date, uint8_t hour, uint8_t minute, uint8_t second, int micros) {
  tm local{};
  local.tm_year = date.year - 1900;
  local.tm_mon = date.month - 1;
  local.tm_mday = date.day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // whichever is in force on that day
  const time_t t = ::mktime(&local);
  return static_cast<Micros>(t) * kMicrosPerSecond + micros;
}

bool may_set_system_clock() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 7, "CapEff:") != 0) continue;
    // The mask is hexadecimal. The effective set decides, not the user: root without this
    // capability gets false, another user with it true.
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (caps >> kCapSysTime) & 1;
  }
  return ::geteuid() == 0;  // no capability sets to look at
}

// The source is left with -1, which its drop() takes as nothing held, so the file has one owner.
HeldReplacement::HeldReplacement(HeldReplacement&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)), target_(std::move(other.target_)) {}

HeldReplacement& HeldReplacement::operator=(HeldReplacement&& other) noexcept {
  // On self-assignment drop() would delete the very file to be kept.
  if (this != &other) {
    drop();
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
  }
  return *this;
}

// Returns 0 or the errno. A file held before is dropped first, and one that cannot be filled is
// removed again, so a failure leaves nothing held.
int HeldReplacement::make(const std::string& path, Durability& durability) {
  drop();
  fd_ = open_replacement_of(path, target_, name_, durability);
  if (fd_ < 0) return errno;
  // Its blocks are taken now: the line written over them later needs none.
  const int error = write_fd(fd_, std::string(kLongestClockLine, '0'));
  if (error != 0) drop();
  return error;
}

// Hands over the descriptor and the duty to close it and to rename or unlink the file: drop() no
// longer touches it.
int HeldReplacement::take(std::string& name, std::string& target) {
  name = std::move(name_);
  target = std::move(target_);
  return std::exchange(fd_, -1);
}

void HeldReplacement::drop() {
  if (fd_ < 0) return;
  ::close(std::exchange(fd_, -1));
  ::unlink(name_.c_str());
}

Status write_clock_file(const std::string& path, int64_t offset_us, Durability& durability, bool flush_directory,
                        HeldReplacement* held) {
  std::string temporary;
  std::string target;
  // The target comes from the held file, not from `path`, so it must have been made for the same
  // path. It is used up here even when the write fails.
  int fd = held != nullptr && held->held() ? held->take(temporary, target) : -1;
  if (fd < 0) fd = open_replacement_of(path, target, temporary, durability);
  if (fd < 0) return cannot_write(path, errno);

  char line[32];
  const int length = std::snprintf(line, sizeof line, "%" PRId64 "\n", offset_us);
  // A held file is positioned after its filler zeros, so writing starts over at 0 and the
  // truncation below cuts what the line does not cover: an offset of 3600000000 leaves 11 bytes
  // with the line feed.
  int error = ::lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno;
  if (error == 0) error = write_fd(fd, std::string_view(line, static_cast<std::size_t>(length)));
  if (error == 0 && ::ftruncate(fd, length) != 0) error = errno;
  // Synced before the rename, so that the target name never leads to a file whose contents have
  // not reached the disk. Until that rename the old clock file is untouched.
  if (error == 0) error = durability.sync_file(fd);
  // Closed in any case; its error counts only if no earlier step failed.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return cannot_write(path, error);
  }
  error = flush_directory ? rename_durably(temporary, target, durability)
                          : rename_unflushed(temporary, target, durability);
  if (error != 0) {
    ::unlink(temporary.c_str());
    return clock_refused("cannot replace the clock file " + path, "時計ファイル " + path + " を置き換えられません", error);
  }
  return {};
}

Micros PosixClock::now() const { return shown_at(realtime_micros()); }

Micros PosixClock::shown_at(Micros real) const {
  Micros shown = 0;
  // The offset is bounded when it is read and set; the check keeps a real
  // clock gone wild from overflowing the sum.
  if (__builtin_add_overflow(real, offset_, &shown)) {
    // A sum overflows only when both parts have the same sign, so the offset's sign tells which
    // end was passed.
    return offset_ > 0 ? std::numeric_limits<Micros>::max() : std::numeric_limits<Micros>::min();
  }
  return shown;
}

void PosixClock::fields(Micros dos_micros, DateFields& date, TimeFields& time) const {
  const int64_t second = floor_div(dos_micros, kMicrosPerSecond);
  // Repeated calls within one second skip the zone conversion; only the hundredths are worked out
  // anew. 1,250,000 is second 1 with 25 hundredths.
  if (second != cached_second_) {
    const LocalFields local = local_fields(second * kMicrosPerSecond);
    cached_second_ = second;
    cached_date_ = local.date;
    cached_time_ = local.time;
  }
  date = cached_date_;
  time = cached_time_;
  time.hundredths = static_cast<uint8_t>((dos_micros - second * kMicrosPerSecond) / 10'000);
}

Micros PosixClock::instant(const DateFields& date, const TimeFields& time, int micros) const {
  // INT64_MIN marks an empty cache: there is no earlier second to reckon from.
  if (cached_second_ != INT64_MIN) {
    // The same offset from UTC as the second converted last, when the
    // local fields of the result confirm it; otherwise (a change of the
    // zone's offset lies between) the zone's rules decide.
    const int64_t days = days_from_civil(date.year, date.month, date.day) -
                         days_from_civil(cached_date_.year, cached_date_.month, cached_date_.day);
    // Differences may be negative and still add up: from 23:59:59 to 00:00:01 of the next day is
    // 86,400 - 82,800 - 3,540 - 58 = 2 seconds.
    const int64_t seconds = days * 86'400 + (time.hour - cached_time_.hour) * 3600 +
                            (time.minute - cached_time_.minute) * 60 + (time.second - cached_time_.second);
    const Micros guess = (cached_second_ + seconds) * kMicrosPerSecond + micros;
    // When clocks go back, a local time occurs twice; this check accepts the one with the cached
    // second's offset, whereas mktime() would make its own choice.
    const LocalFields check = local_fields(guess);
    if (check.date.day == date.day && check.date.month == date.month && check.date.year == date.year &&
        check.time.hour == time.hour && check.time.minute == time.minute && check.time.second == time.second) {
      return guess;
    }
  }
  return instant_of(date, time.hour, time.minute, time.second, micros);
}

DateFields PosixClock::date() const {
  DateFields date;
  TimeFields time;
  fields(now(), date, time);
  return date;
}

TimeFields PosixClock::time() const {
  DateFields date;
  TimeFields time;
  fields(now(), date, time);
  return time;
}

TimeFields PosixClock::time_at(Micros dos_micros) const {
  DateFields date;
  TimeFields time;
  fields(dos_micros, date, time);
  return time;
}

Status PosixClock::set_time(const TimeFields& time, Micros late) {
  if (!valid_dos_time(time)) return Status::failed(EINVAL, "invalid time", "無効な時刻です");
  // The one clock read of the setting comes first: what follows only
  // computes, so the time set is the time at this read however long that takes.
  const Micros read_at = realtime_micros();
  DateFields today;
  TimeFields current;
  // Also fills the cache with the present second, so that instant() below reckons with the zone
  // offset in force now.
  fields(shown_at(read_at), today, current);
  return show(instant(today, time, time.hundredths * 10'000) + late, read_at);
}

Status PosixClock::move_time(int32_t hundredths) {
  const Micros read_at = realtime_micros();
  // Moves the instant itself, so no local time is involved. Widening before the multiplication
  // keeps large steps from overflowing 32 bits.
  return show(shown_at(read_at) + static_cast<Micros>(hundredths) * 10'000, read_at);
}

Status PosixClock::set_date(const DateFields& date) {
  if (!valid_dos_date(date)) return Status::failed(EINVAL, "invalid date", "無効な日付です");
  const Micros read_at = realtime_micros();
  const LocalFields current = local_fields(shown_at(read_at));
  const TimeFields& t = current.time;
  // Uses the zone's rules for the new date, not today's offset, and keeps the time of day down to
  // the microsecond.
  const Micros target = instant_of(date, t.hour, t.minute, t.second, current.micros_in_second);
  // Where the clocks go forward that day, the time of day does not exist
  // there, and the local time would normalise to another hour.
  const LocalFields reached = local_fields(target);
  if (reached.date.day != date.day || reached.date.month != date.month || reached.date.year != date.year ||
      reached.time.hour != t.hour || reached.time.minute != t.minute || reached.time.second != t.second) {
    char reason[128];
    std::snprintf(reason, sizeof reason, "%02u:%02u:%02u does not exist on %04u-%02u-%02u in the local time zone",
                  unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second}, unsigned{date.year}, unsigned{date.month},
                  unsigned{date.day});
    char japanese[128];
    std::snprintf(japanese, sizeof japanese, "%04u-%02u-%02u には %02u:%02u:%02u という時刻がありません",
                  unsigned{date.year}, unsigned{date.month}, unsigned{date.day}, unsigned{t.hour}, unsigned{t.minute},
                  unsigned{t.second});
    return Status::failed(EDOM, reason, japanese);
  }
  return show(target, read_at);
}

ClockSync PosixClock::sync() const {
  // With a clock file the kernel's synchronisation says nothing of the time shown, so the default
  // is returned.
  if (file_) return {};
  return kernel_clock_sync();
}

// `target` is what the clock is to show at the moment `read_at` was taken, not at the moment of
// this call.
Status PosixClock::show(Micros target, Micros read_at) {
  if (!file_) {
    // What the computation took since the read is added, so that the
    // clock shows `target` at the read.
    const Micros at_now = target + (realtime_micros() - read_at);
    timespec ts;
    // Rounding down keeps tv_nsec from going negative, which clock_settime() would refuse: -1
    // microsecond becomes second -1 and 999,999,000 nanoseconds.
    ts.tv_sec = static_cast<time_t>(floor_div(at_now, kMicrosPerSecond));
    ts.tv_nsec = static_cast<long>(at_now - static_cast<Micros>(ts.tv_sec) * kMicrosPerSecond) * 1000;
    if (::clock_settime(CLOCK_REALTIME, &ts) != 0) {
      return clock_refused("cannot set the system clock", "システム時計を設定できません", errno);
    }
    cached_second_ = INT64_MIN;
    return {};
  }
  int64_t offset = 0;
  // Checked before the file is touched, so a refused setting changes nothing. A target one hour
  // ahead of the read gives 3,600,000,000.
  if (__builtin_sub_overflow(target, read_at, &offset) || offset > kClockOffsetLimitUs ||
      offset < -kClockOffsetLimitUs) {
    return Status::failed(EOVERFLOW, "cannot set the clock of " + *file_ + " more than 100 years from real time",
                          "時計ファイル " + *file_ + " の時計は実時間から 100 年以上離れた時刻に合わせられません");
  }
  // The directory is flushed later (flush()), so that what the program
  // records of the setting can follow it at once.
  const int old = ::open(file_->c_str(), O_RDONLY | O_CLOEXEC);
  const Status written = write_clock_file(*file_, offset, host_durability(), false, &next_);
  if (replaced_ >= 0) ::close(replaced_);
  // The open descriptor keeps the replaced file's inode alive, so its space is released at flush()
  // or the next setting, not during this one. It is -1 if there was no file to open.
  replaced_ = old;
  if (!written.ok()) return written;
  // Taken over only once the file is in place, so after a failed write the clock goes on with its
  // former offset.
  offset_ = offset;
  unflushed_ = true;
  return {};
}

int PosixClock::flush() {
  if (replaced_ >= 0) ::close(std::exchange(replaced_, -1));
  // Several settings since the last flush need just one sync of the directory; without a file
  // there is none to do.
  if (!file_ || !unflushed_) return 0;
  unflushed_ = false;
  return host_durability().sync_directory_of(*file_);
}

Status PosixClock::check_settable() {
  if (!file_) {
    if (may_set_system_clock()) return {};
    return Status::failed(EPERM, "no privilege to set the system clock (it needs CAP_SYS_TIME)",
                          "システム時計を設定する権限がありません (CAP_SYS_TIME が必要です)");
  }
  const std::string& path = *file_;
  struct stat st;
  // A missing file is no obstacle, since the setting makes a new one; a directory is, since a file
  // cannot be renamed over it.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return cannot_write(path, EISDIR);
  }
  // The file is replaced by a new one made beside it: its directory must
  // take a new name.
  const std::string dir = directory_of(path);
  if (::stat(dir.c_str(), &st) != 0) return cannot_write(path, errno);
  if (!S_ISDIR(st.st_mode)) return cannot_write(path, ENOTDIR);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return cannot_write(path, errno);
  // And the disk must have room for it: the version the setting will
  // write, as long as any, made now and held.
  if (next_.held()) return {};
  if (const int error = next_.make(path); error != 0) return cannot_write(path, error);
  return {};
}

}  // namespace tkz
