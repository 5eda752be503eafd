// The host settings: what DOS and the BIOS configured outside the programs
// (which device is the serial port, which clock the programs read and set,
// the console's encoding, the drives, ...), taken on the host from TKZ_*
// environment variables.  host_main() reads them once, before a program
// starts, into one HostSettings, which the program then sees through
// Platform::host_settings(); nothing else reads a TKZ_* variable.
//
// Each program reads and checks only the settings it uses: it names them in
// a HostSettingSet (kTkz98Settings in tkz98/tkz98.h, and one beside each
// other program's run), and a setting outside its set is left at its
// default, however the variable is set.
//
// To add a setting:
//   1. give it a field in HostSettings below (its initial value is the
//      setting's default) and a name in HostSetting, before `count`;
//   2. add its row to kHostSettingRows in host_settings.cpp: the variable,
//      its --help line in both languages, and the function that reads the
//      variable's text into the field (or returns the one line that says
//      why the text cannot be used);
//   3. put it in the HostSettingSet of each program that uses it, and use
//      the field there.
// The help, the check and the order of both come from the row; the manual
// pages describe it in their ENVIRONMENT section, and a test checks that
// they do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtc_text.h"

namespace tkz {

enum class ConsoleEncoding { utf8, cp932 };

// The hardware clock that every setting of the clock sets too, and the time
// scale it keeps.
struct HardwareClockSetting {
  enum class Kind {
    none,    // no hardware clock (none, or a device that does not exist)
    device,  // the kernel's device, set only along with the host's own clock
    file,    // a virtual hardware clock kept in a file, set with either clock
  };
  Kind kind = Kind::none;
  std::string path;
  RtcZone zone = RtcZone::utc;
};

// The time daemon's reference clock to which a call hands its measurement
// instead of setting the clock.
struct RefclockSetting {
  enum class Kind {
    none,  // off: the call sets the clock
    sock,  // a datagram socket that takes one sample a datagram
    shm,   // a shared-memory segment of the NTP SHM protocol
  };
  Kind kind = Kind::none;
  std::string path;  // sock: the socket
  int unit = 0;      // shm: the unit, whose key is kShmKeyBase + unit
  // As the variable gave it, for messages ("sock:/run/tkz98.sock").
  std::string text;
};

// The shared-memory segments' keys: the unit number is added to it.
inline constexpr int32_t kShmKeyBase = 0x4e545030;
// The highest SHM unit: the daemons read units of one byte.
inline constexpr int kShmUnitMax = 255;
// How many of the service's marks one call measures for the daemon.
inline constexpr int kRefclockMarksDefault = 16;
inline constexpr int kRefclockMarksMax = 60;

struct HostSettings {
  // TKZ_PORT: the serial device that stands for channel 1.
  std::string port = "/dev/ttyS0";
  // TKZ_CLOCK: the virtual clock's file; nullopt for the host's own clock.
  std::optional<std::string> clock_file;
  // The virtual clock's offset from real time as the file held it.
  int64_t clock_offset_us = 0;
  // TKZ_TIMEOUT_UNIT_MS.
  int64_t timeout_unit_ms = 1000;
  // TKZ_ENCODING, else the locale's.
  ConsoleEncoding encoding = ConsoleEncoding::utf8;
  // TKZ_LOGIN_NAME and TKZ_LOGIN_PASSWORD; nullopt: the program's own.
  std::optional<std::string> login_name;
  std::optional<std::string> login_password;
  // TKZ_DRIVE_A ... TKZ_DRIVE_Z: the host directory that stands for each
  // drive's root; nullopt: the drive does not exist.
  std::array<std::optional<std::string>, 26> drive_roots;
  // TKZ_STATE_DIR: where tkz98 keeps its history and log, else the build's
  // default (host_main); nullopt: beside the program.
  std::optional<std::string> state_dir;
  // TKZ_LOCK_DIR: the directory of the port's UUCP lock file, for tests and
  // trials that must leave the host's alone; nullopt: /run/lock, else
  // /var/lock.
  std::optional<std::string> lock_dir;
  // TKZ_RTC, with TKZ_ADJTIME's time scale.
  HardwareClockSetting hardware_clock;
  // TKZ_REFCLOCK and TKZ_REFCLOCK_MARKS.
  RefclockSetting refclock;
  int refclock_marks = kRefclockMarksDefault;

  // The root of drive `letter` (either case); nullopt for a drive that does
  // not exist or a character that is no drive letter.
  const std::optional<std::string>& drive_root(char letter) const;
  std::optional<std::string>& drive_root(char letter);
};

// One name for each row of kHostSettingRows, in its order.
// `state_dir_to_read` is TKZ_STATE_DIR for a program that only reads the
// history and log there, which need not be able to write in it.
enum class HostSetting {
  port,
  clock,
  timeout_unit,
  encoding,
  login_name,
  login_password,
  drives,
  state_dir,
  lock_dir,
  state_dir_to_read,
  rtc,
  adjtime,
  refclock,
  refclock_marks,
  count
};

inline constexpr std::size_t kHostSettingCount = static_cast<std::size_t>(HostSetting::count);

// The settings a program uses.
class HostSettingSet {
 public:
  constexpr HostSettingSet(std::initializer_list<HostSetting> settings) {
    for (HostSetting s : settings) bits_ |= bit(s);
  }
  static constexpr HostSettingSet all() {
    HostSettingSet set{};
    set.bits_ = (uint32_t{1} << kHostSettingCount) - 1;
    return set;
  }
  constexpr bool contains(HostSetting s) const { return (bits_ & bit(s)) != 0; }
  constexpr HostSettingSet without(HostSetting s) const {
    HostSettingSet set = *this;
    set.bits_ &= ~bit(s);
    return set;
  }

 private:
  static constexpr uint32_t bit(HostSetting s) { return uint32_t{1} << static_cast<unsigned>(s); }
  uint32_t bits_ = 0;
};

// An environment lookup; the reader treats an empty value as unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// What reading the settings asks of the host: the environment, the locale's
// codeset, and the looks at files by which a clock file, a state directory
// or a hardware clock that cannot be used stops a program before it starts.
struct HostLookup {
  EnvLookup env;
  // The encoding used when TKZ_ENCODING is unset.
  std::string locale_codeset;
  // Reads a small file whole into `content`, at most `limit` bytes and one
  // more of a longer file; a missing file reads as empty.  Returns why the
  // file cannot be read, or nullopt.
  std::function<std::optional<std::string>(const std::string& path, std::string& content, std::size_t limit)>
      read_small_file;
  // Why `path` is not a directory this process may create files in, or
  // nullopt when it is one.
  std::function<std::optional<std::string>(const std::string& path)> writable_directory_problem;
  // Whether something (a device, a file) exists at `path`.
  std::function<bool(const std::string& path)> path_exists;
};

// Reads a setting's variable (`value`: nullopt when unset or empty) into
// `into`; returns the one line that names the variable and says why its
// value cannot be used, or nullopt.  A reader is called for an unset
// variable too, for the settings whose default comes from elsewhere.
using ReadHostSetting = std::optional<std::string> (*)(std::string_view variable,
                                                       const std::optional<std::string>& value,
                                                       const HostLookup& host, HostSettings& into);

struct HostSettingRow {
  HostSetting setting;
  // As --help shows it; its help_key() is the variable read
  // ("TKZ_DRIVE_A ... TKZ_DRIVE_Z": the reader reads all 26).
  std::string_view term;
  std::string_view japanese;
  std::string_view english;
  ReadHostSetting read;
};

// Every setting, in the order of HostSetting.
std::span<const HostSettingRow> host_setting_rows();

// Either usable settings or the one line that says which variable is wrong.
struct HostSettingsResult {
  std::optional<HostSettings> settings;
  std::string error;
};

// Reads the settings in `uses`, in the rows' order; stops at the first one
// that cannot be used.
HostSettingsResult read_host_settings(const HostLookup& host, HostSettingSet uses);

// UTF-8 or one of the spellings of code page 932, in any letter case.
std::optional<ConsoleEncoding> encoding_named(std::string_view name);

// The farthest the virtual clock may stand from real time: 100 years of
// 365.2425 days, in microseconds.  Beyond it a date no longer fits the
// clock's arithmetic, and no clock that is meant to be right is that far off.
inline constexpr int64_t kClockOffsetLimitUs = 100LL * 31'556'952 * 1'000'000;

// The virtual clock file's content: one signed decimal integer on one line
// (the line feed may be missing); empty, or a line end alone, means 0.
// nullopt for anything else.
std::optional<int64_t> parse_clock_offset(std::string_view text);

}  // namespace tkz
