/*
 * Builds a HostSettings from environment variables by walking a table in which each row joins a
 * setting, its help texts and the function that reads it. read_host_settings() fetches each
 * variable the program uses, and the row's reader checks the value and stores it, or returns a
 * message that ends the reading. The readers share the HostSettings being filled, and some look at
 * what earlier ones stored, so the order of the rows matters. The files and directories that
 * settings name are looked at through HostLookup.
 */
#include "platform/host_settings.h"

#include <limits>

#include "platform/program_help.h"

namespace tkz {
namespace {

using Error = std::optional<std::string>;
using Value = std::optional<std::string>;

constexpr std::string_view kFilePrefix = "file:";
// A clock file and a virtual hardware clock are one short line each, an
// adjtime file three: anything much longer is none of them.
constexpr std::size_t kMaxClockFileBytes = 64;
constexpr std::size_t kMaxAdjtimeBytes = 1024;

// Folds ASCII letters only, so the outcome does not depend on the locale.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A value quoted in a message, kept on the message's one line.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  // The cast matters where char is signed: a byte of a UTF-8 path, such as 0xE3, would otherwise
  // be negative, count as a control character and turn into a question mark.
  for (char c : value) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
  return out + "\"";
}

// Takes digits alone, without sign or spaces, and refuses zero; nullopt stands for both malformed
// and out of range, so the callers' messages name the whole rule.
std::optional<int64_t> parse_positive(std::string_view text, int64_t max) {
  // Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop cannot overflow and
  // the range is checked once, after it.
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value <= 0 || value > max) return std::nullopt;
  return value;
}

// ---- The readers, one for each row ----------------------------------------

Error read_port(std::string_view, const Value& value, const HostLookup&, HostSettings& into) {
  if (value) into.port = *value;
  return std::nullopt;
}

// Without a value the settings keep their defaults. A file's path and offset are stored together,
// and only after every check has passed.
Error read_clock(std::string_view variable, const Value& value, const HostLookup& host, HostSettings& into) {
  if (!value) return std::nullopt;
  const std::string name(variable);
  // The size test sends a bare "file:" on to the message at the end, as it names no file.
  if (value->compare(0, kFilePrefix.size(), kFilePrefix) == 0 && value->size() > kFilePrefix.size()) {
    const std::string path = value->substr(kFilePrefix.size());
    std::string content;
    if (auto error = host.read_small_file(path, content, kMaxClockFileBytes)) {
      return name + ": cannot read the clock file " + quoted(path) + ": " + *error;
    }
    // An empty file parses as offset 0, so a virtual clock can start from one.
    const std::optional<int64_t> offset = parse_clock_offset(content);
    if (!offset) {
      return name + ": the clock file " + quoted(path) +
             " must hold one line with a signed whole number of microseconds";
    }
    // Both bounds are compared directly, since negating the most negative offset would overflow.
    if (*offset > kClockOffsetLimitUs || *offset < -kClockOffsetLimitUs) {
      return name + ": the clock file " + quoted(path) + " puts the clock more than 100 years from real time";
    }
    into.clock_file = path;
    into.clock_offset_us = *offset;
  } else if (*value != "system") {
    return name + " is " + quoted(*value) + ": use system or file:PATH";
  }
  return std::nullopt;
}

Error read_timeout_unit(std::string_view variable, const Value& value, const HostLookup&, HostSettings& into) {
  if (!value) return std::nullopt;
  // The upper bound is 2,147,483,647 ms, the largest 32-bit signed number.
  const std::optional<int64_t> ms = parse_positive(*value, std::numeric_limits<int32_t>::max());
  if (!ms) {
    return std::string(variable) + " is " + quoted(*value) + ": use a positive whole number of milliseconds";
  }
  into.timeout_unit_ms = *ms;
  return std::nullopt;
}

Error read_encoding(std::string_view variable, const Value& value, const HostLookup& host, HostSettings& into) {
  if (!value) {
    // A locale with a codeset not known here falls back to UTF-8 without complaint, whereas an
    // unknown name given in the variable is an error.
    into.encoding = encoding_named(host.locale_codeset).value_or(ConsoleEncoding::utf8);
    return std::nullopt;
  }
  const std::optional<ConsoleEncoding> named = encoding_named(*value);
  if (!named) return std::string(variable) + " is " + quoted(*value) + ": use UTF-8 or CP932";
  into.encoding = *named;
  return std::nullopt;
}

Error read_login_name(std::string_view, const Value& value, const HostLookup&, HostSettings& into) {
  // An unset name is stored as nullopt; the default is not filled in here.
  into.login_name = value;
  return std::nullopt;
}

// Accepts every value and so never builds a message, which keeps the password out of the error
// texts.
Error read_login_password(std::string_view, const Value& value, const HostLookup&, HostSettings& into) {
  into.login_password = value;
  return std::nullopt;
}

// The row's variable is drive A's; the other 25 follow it.
Error read_drives(std::string_view variable, const Value&, const HostLookup& host, HostSettings& into) {
  std::string name(variable);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // Only the last character changes, from TKZ_DRIVE_A to TKZ_DRIVE_B and so on, so the row's
    // variable has to end in the drive letter.
    name.back() = letter;
    Value root = host.env(name);
    // These variables are fetched here and not by read_host_settings(), so its rule that an empty
    // value counts as unset has to be applied again.
    if (root && root->empty()) root.reset();
    into.drive_root(letter) = std::move(root);
  }
  return std::nullopt;
}

Error read_state_dir(std::string_view variable, const Value& value, const HostLookup& host, HostSettings& into) {
  if (!value) return std::nullopt;
  // The check returns a text when the directory will not do; the setting is stored only when there
  // is none.
  if (auto problem = host.writable_directory_problem(*value)) {
    return std::string(variable) + " is " + quoted(*value) + ": " + *problem;
  }
  into.state_dir = *value;
  return std::nullopt;
}

// The service's state directory is every user's to read, not to write.
Error read_state_dir_to_read(std::string_view, const Value& value, const HostLookup&, HostSettings& into) {
  if (value) into.state_dir = *value;
  return std::nullopt;
}

Error read_lock_dir(std::string_view variable, const Value& value, const HostLookup& host, HostSettings& into) {
  if (!value) return std::nullopt;
  if (auto problem = host.writable_directory_problem(*value)) {
    return std::string(variable) + " is " + quoted(*value) + ": " + *problem;
  }
  into.lock_dir = *value;
  return std::nullopt;
}

// A device is set only along with the host's own clock, so the clock's row
// is read first; one that does not exist is no hardware clock.  A virtual
// hardware clock's file that holds anything but its line is not taken for
// one: it would be replaced, and it is more likely some other file named by
// mistake.
Error read_rtc(std::string_view variable, const Value& value, const HostLookup& host, HostSettings& into) {
  HardwareClockSetting& rtc = into.hardware_clock;
  const std::string name(variable);
  const std::string text = value.value_or("/dev/rtc0");
  // Leaves the hardware clock setting untouched; read_adjtime() then has nothing to do.
  if (text == "none") return std::nullopt;
  if (text.compare(0, kFilePrefix.size(), kFilePrefix) == 0) {
    const std::string path = text.substr(kFilePrefix.size());
    // A bare "file:" needs its own message here, because any other text is taken for the path of a
    // device.
    if (path.empty()) return name + " is " + quoted(text) + ": use a device, none or file:PATH";
    std::string content;
    if (auto error = host.read_small_file(path, content, kMaxClockFileBytes)) {
      return name + ": cannot read the hardware clock file " + quoted(path) + ": " + *error;
    }
    // An empty file is accepted as a virtual hardware clock that has not been set yet.
    if (!content.empty() && !parse_virtual_rtc(content)) {
      return name + ": the hardware clock file " + quoted(path) +
             " must hold one line: YYYY-MM-DD HH:MM:SS and the seconds since 1970 with six decimals";
    }
    rtc.kind = HardwareClockSetting::Kind::file;
    rtc.path = path;
    return std::nullopt;
  }
  // With a virtual clock the device is passed over even when the variable names it, and a missing
  // device is no error. The test relies on read_clock() having run.
  if (into.clock_file || !host.path_exists(text)) return std::nullopt;
  rtc.kind = HardwareClockSetting::Kind::device;
  rtc.path = text;
  return std::nullopt;
}

// Read only for a hardware clock that is to be set.  A third line that is
// neither UTC nor LOCAL is not guessed at: a hardware clock set in the
// wrong time scale would start the next boot hours off.
Error read_adjtime(std::string_view variable, const Value& value, const HostLookup& host, HostSettings& into) {
  HardwareClockSetting& rtc = into.hardware_clock;
  // Relies on read_rtc() having run; without a hardware clock a missing or odd adjtime file stops
  // nobody.
  if (rtc.kind == HardwareClockSetting::Kind::none) return std::nullopt;
  const std::string name(variable);
  const std::string path = value.value_or("/etc/adjtime");
  std::string content;
  if (auto error = host.read_small_file(path, content, kMaxAdjtimeBytes)) {
    return name + ": cannot read " + quoted(path) + ": " + *error;
  }
  // Content over the bound is not parsed at all and gets the same message as a bad third line.
  const std::optional<RtcZone> zone = content.size() > kMaxAdjtimeBytes ? std::nullopt : parse_adjtime(content);
  if (!zone) return name + ": the third line of " + quoted(path) + " must be UTC or LOCAL";
  rtc.zone = *zone;
  return std::nullopt;
}

// The socket's path is the daemon's; nothing is looked at here, so that the
// check before dialling says what is wrong with it in its own line.
Error read_refclock(std::string_view variable, const Value& value, const HostLookup&, HostSettings& into) {
  if (!value) return std::nullopt;
  constexpr std::string_view kSock = "sock:";
  constexpr std::string_view kShm = "shm:";
  RefclockSetting& refclock = into.refclock;
  const std::string_view text = *value;
  if (text.starts_with(kSock) && text.size() > kSock.size()) {
    refclock.kind = RefclockSetting::Kind::sock;
    refclock.path = std::string(text.substr(kSock.size()));
  } else if (text.starts_with(kShm)) {
    const std::string_view digits = text.substr(kShm.size());
    // parse_positive() refuses zero, yet unit 0 is valid, so "0" is handled by itself.
    const std::optional<int64_t> unit = digits == "0" ? std::optional<int64_t>(0) : parse_positive(digits, kShmUnitMax);
    // Leading zeros are refused, so that each unit has one spelling: "7" passes, while "07" parses
    // as 7 and is still turned down.
    if (!unit || (digits.size() > 1 && digits.front() == '0')) {
      return std::string(variable) + " is " + quoted(text) + ": the SHM unit is a number from 0 to 255";
    }
    refclock.kind = RefclockSetting::Kind::shm;
    refclock.unit = static_cast<int>(*unit);
  } else {
    return std::string(variable) + " is " + quoted(text) + ": use sock:PATH or shm:N";
  }
  // Reached only by a value that passed; the text is kept as the user wrote it.
  refclock.text = std::string(text);
  return std::nullopt;
}

Error read_refclock_marks(std::string_view variable, const Value& value, const HostLookup&, HostSettings& into) {
  if (!value) return std::nullopt;
  const std::optional<int64_t> marks = parse_positive(*value, kRefclockMarksMax);
  if (!marks) return std::string(variable) + " is " + quoted(*value) + ": use a whole number from 1 to 60";
  into.refclock_marks = static_cast<int>(*marks);
  return std::nullopt;
}

// ---- The table ------------------------------------------------------------

constexpr HostSettingRow kHostSettingRows[] = {
    {HostSetting::port, "TKZ_PORT", "モデムのシリアルデバイス (既定 /dev/ttyS0)",
     "the modem's serial device (default /dev/ttyS0)", &read_port},
    {HostSetting::clock, "TKZ_CLOCK", "system: ホストの時計 (既定)、file:PATH: PATH に保つ仮想の時計",
     "system: the host's clock (default); file:PATH: a virtual clock kept in PATH", &read_clock},
    {HostSetting::timeout_unit, "TKZ_TIMEOUT_UNIT_MS", "ポートの送受信タイムアウト 1 単位のミリ秒数 (既定 1000)",
     "milliseconds in one unit of the port's time-outs (default 1000)", &read_timeout_unit},
    {HostSetting::encoding, "TKZ_ENCODING", "コンソールの文字コード: UTF-8 または CP932 (既定はロケールのもの)",
     "console encoding: UTF-8 or CP932 (default: the locale's)", &read_encoding},
    {HostSetting::login_name, "TKZ_LOGIN_NAME", "サービスの \"Name\" に答える名前 (既定 MANYMN)",
     "the answer at the service's \"Name\" prompt (default MANYMN)", &read_login_name},
    {HostSetting::login_password, "TKZ_LOGIN_PASSWORD", "\"Password\" に答えるパスワード (既定 QVX)、表示も記録もしない",
     "the answer at the \"Password\" prompt (default QVX); never shown or logged", &read_login_password},
    {HostSetting::drives, "TKZ_DRIVE_A ... TKZ_DRIVE_Z", "DOS のドライブのルートに当たるホストのディレクトリー",
     "the host directory that stands for the root of a DOS drive", &read_drives},
    {HostSetting::state_dir, "TKZ_STATE_DIR",
     "来歴ファイルとログファイルを置くディレクトリー (既定はインストールしたプログラムでは /var/lib/tkz98, "
     "ビルドしたままのものではプログラムと同じ場所)",
     "the directory of the history and the log (default: /var/lib/tkz98 for an installed program, the "
     "program's own for one run from its build)",
     &read_state_dir},
    {HostSetting::lock_dir, "TKZ_LOCK_DIR", "ポートのロックファイルのディレクトリー (既定 /run/lock)",
     "the directory of the port's lock file (default /run/lock)", &read_lock_dir},
    {HostSetting::state_dir_to_read, "TKZ_STATE_DIR",
     "表示する来歴ファイルとログファイルのディレクトリー (既定はインストールしたプログラムでは /var/lib/tkz98, "
     "ビルドしたままのものではプログラムと同じ場所)",
     "the directory of the history and the log to show (default: /var/lib/tkz98 for an installed program, the "
     "program's own for one run from its build)",
     &read_state_dir_to_read},
    {HostSetting::rtc, "TKZ_RTC",
     "時計と共に設定するハードウェア時計: デバイス (既定 /dev/rtc0)、none、file:PATH (仮想)",
     "the hardware clock set with the clock: a device (default /dev/rtc0), none, file:PATH", &read_rtc},
    {HostSetting::adjtime, "TKZ_ADJTIME",
     "3 行目でハードウェア時計が UTC か LOCAL かを示すファイル (既定 /etc/adjtime)",
     "the file whose third line says UTC or LOCAL for the hardware clock (default /etc/adjtime)", &read_adjtime},
    {HostSetting::refclock, "TKZ_REFCLOCK",
     "sock:PATH または shm:N: 時計を設定せず, 測定を時刻デーモンの参照時計 (ソケット, 共有メモリ) に渡す",
     "sock:PATH or shm:N: hand the measurement to a time daemon's reference clock (a socket, shared memory) "
     "instead of setting the clock",
     &read_refclock},
    {HostSetting::refclock_marks, "TKZ_REFCLOCK_MARKS", "時刻デーモンのために 1 回の電話で測る秒の印の数 (1-60, 既定 16)",
     "how many of the service's marks one call measures for the time daemon (1 to 60, default 16)",
     &read_refclock_marks},
};

// Stops the build when a HostSetting is added without its row.
static_assert(std::size(kHostSettingRows) == kHostSettingCount, "one row for each HostSetting");

// The row at index i must carry the setting with the value i. The readers run in this order, and
// read_rtc() needs the result of read_clock(), as read_adjtime() needs that of read_rtc().
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(kHostSettingRows); ++i) {
    if (static_cast<std::size_t>(kHostSettingRows[i].setting) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "the rows follow the order of HostSetting");

}  // namespace

const std::optional<std::string>& HostSettings::drive_root(char letter) const {
  // Static because a reference to it is returned and must outlive the call.
  static const std::optional<std::string> kNone;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return kNone;
  return drive_roots[static_cast<std::size_t>(letter - 'A')];
}

// For filling in a root. Unlike the const version it has no empty answer for a character that is
// no letter: the index is then out of range and at() throws.
std::optional<std::string>& HostSettings::drive_root(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  return drive_roots.at(static_cast<std::size_t>(letter - 'A'));
}

std::span<const HostSettingRow> host_setting_rows() { return kHostSettingRows; }

HostSettingsResult read_host_settings(const HostLookup& host, HostSettingSet uses) {
  HostSettings settings;
  for (const HostSettingRow& row : kHostSettingRows) {
    // A variable the program does not use is not even looked up, so a bad value in it cannot stop
    // the program. The two rows for TKZ_STATE_DIR are told apart here as well: `uses` decides
    // whether the directory must be writable.
    if (!uses.contains(row.setting)) continue;
    // The name comes out of the help term, so editing a term can change which variable is read.
    const std::string variable(help_key(row.term));
    Value value = host.env(variable);
    // An empty variable counts as unset, so "TKZ_PORT=" leaves the default in force.
    if (value && value->empty()) value.reset();
    // The first error ends the reading, and the settings gathered so far are not returned.
    if (Error error = row.read(variable, value, host, settings)) return {std::nullopt, std::move(*error)};
  }
  return {settings, {}};
}

std::optional<ConsoleEncoding> encoding_named(std::string_view name) {
  if (equal_ignoring_case(name, "UTF-8")) return ConsoleEncoding::utf8;
  for (std::string_view cp932 : {"CP932", "SJIS", "SHIFT_JIS"}) {
    if (equal_ignoring_case(name, cp932)) return ConsoleEncoding::cp932;
  }
  return std::nullopt;
}

std::optional<int64_t> parse_clock_offset(std::string_view text) {
  // Takes off a single line feed; a second one, a CR or a space fails the digit test below.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // A line end alone is as empty as no content at all.
  if (text.empty()) return 0;
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A sign with no digits after it is malformed, unlike empty content.
  if (text.empty()) return std::nullopt;
  // Accumulated negatively, so that the most negative value fits too.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before the multiplication, which could overflow. The division rounds toward zero:
    // after 922337203685477580 a digit 8 still fits and gives the most negative value, while a
    // digit 9 moves the bound to -922337203685477579 and is refused.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // 9223372036854775808 is valid only with a minus; its positive counterpart does not fit in
    // int64_t.
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace tkz
