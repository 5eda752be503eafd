// The DOS clock on the host: local time (TZ) of either the host's real-time
// clock, or of real time plus an offset kept in a file (a virtual clock that
// needs no privilege to set), and the hardware clock set after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/micros.h"
#include "platform/posix/durability.h"
#include "platform/posix/hardware_clock.h"

namespace tkz {

// The clock file's next version, made ahead of the setting with room for
// the longest line, so that a disk that fills meanwhile cannot refuse the
// setting.  Removed unless it is used.
class HeldReplacement {
 public:
  HeldReplacement() = default;
  HeldReplacement(HeldReplacement&& other) noexcept;
  HeldReplacement& operator=(HeldReplacement&& other) noexcept;
  ~HeldReplacement() { drop(); }
  // Makes the version of `path` (links followed); 0 or an errno value.
  int make(const std::string& path, Durability& durability = host_durability());
  bool held() const { return fd_ >= 0; }
  // Hands the version over to be written: its descriptor, name and the
  // file it replaces.  Nothing is held then.
  int take(std::string& name, std::string& target);

 private:
  void drop();
  int fd_ = -1;
  std::string name_;
  std::string target_;
};

class PosixClock {
 public:
  // The host's clock, and the hardware clock set with it.
  explicit PosixClock(HardwareClock hardware = {}) : hardware_(std::move(hardware)) {}
  // The virtual clock in `file`, whose offset (µs) was read from it.
  PosixClock(std::string file, int64_t offset_us, HardwareClock hardware = {})
      : file_(std::move(file)), offset_(offset_us), hardware_(std::move(hardware)) {}

  // Microseconds since 1970 UTC that the DOS clock shows now.
  Micros now() const;
  // What the DOS clock shows when real time is `real`.
  Micros shown_at(Micros real) const;
  DateFields date() const;
  TimeFields time() const;
  // The time of day the DOS clock shows at `dos_micros`.
  TimeFields time_at(Micros dos_micros) const;

  // The clock shows `time` plus `late` when it is set.
  Status set_time(const TimeFields& time, Micros late = 0);
  Status move_time(int32_t hundredths);
  Status set_date(const DateFields& date);
  // For a clock in a file, also makes the file's next version, held until
  // the setting (HeldReplacement).
  Status check_settable();
  // Flushes the directory of a clock file replaced since the last flush.
  // 0 or an errno value.
  int flush();
  ClockSync sync() const;
  // Sets the hardware clock to this clock as it stands now.
  Status set_hardware() const { return hardware_.set(file_ ? offset_ : 0); }

  int64_t offset() const { return offset_; }

 private:
  // Makes the DOS clock show `target` (µs since 1970 UTC) at the moment
  // the real-time clock read `read_at`.
  Status show(Micros target, Micros read_at);
  // The local date and time that `dos_micros` shows.
  void fields(Micros dos_micros, DateFields& date, TimeFields& time) const;
  // The instant of a local date and time near the last second converted.
  Micros instant(const DateFields& date, const TimeFields& time, int micros) const;

  std::optional<std::string> file_;
  int64_t offset_ = 0;
  bool unflushed_ = false;  // the file was replaced, its directory not flushed
  // The version replaced last, held open until the flush: the host frees
  // its blocks when it is closed, not within the setting.
  int replaced_ = -1;
  HeldReplacement next_;
  HardwareClock hardware_;
  // The local fields of the last second converted: readings within one
  // second need no conversion (a zone's offset changes on whole seconds),
  // and a setting near it needs no search of the zone's rules.
  mutable int64_t cached_second_ = INT64_MIN;
  mutable DateFields cached_date_;
  mutable TimeFields cached_time_;
};

// The local date and time of `utc_micros` (hundredths truncated), and the
// instant of a local date and time, with `micros` within its second.
struct LocalFields {
  DateFields date;
  TimeFields time;
  int micros_in_second = 0;
};
LocalFields local_fields(Micros utc_micros);
Micros instant_of(const DateFields& date, uint8_t hour, uint8_t minute, uint8_t second, int micros);

// Whether the process may set the host's clock (CAP_SYS_TIME).
bool may_set_system_clock();

// Writes `offset_us` as the clock file's one line, replacing `path` at once
// (the file it names, links followed, keeping its mode, owner and group):
// a new file beside it (the one `held` holds, when it holds one) is flushed
// and renamed over it, through `durability`.  The directory is flushed too
// unless `flush_directory` is false.
Status write_clock_file(const std::string& path, int64_t offset_us, Durability& durability = host_durability(),
                        bool flush_directory = true, HeldReplacement* held = nullptr);

// The longest line a clock file holds: a sign, 19 digits and the line end.
inline constexpr std::size_t kLongestClockLine = 21;

}  // namespace tkz
