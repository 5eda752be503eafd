#include "platform/posix/host_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tkz {
namespace {

constexpr std::string_view kFilePrefix = "file:";
// A clock file is one short line; anything much longer is not a clock file.
constexpr std::size_t kMaxClockFileBytes = 64;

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
  for (char c : value) out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
  return out + "\"";
}

HostSettingsResult failure(std::string message) { return {std::nullopt, std::move(message)}; }

std::optional<int64_t> parse_positive(std::string_view text, int64_t max) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value <= 0 || value > max) return std::nullopt;
  return value;
}

// Reads the clock file into `content`; returns why it cannot be read.  A
// missing file reads as empty.
std::optional<std::string> read_small_file(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return std::string(std::strerror(errno));
  }
  char buffer[kMaxClockFileBytes + 1];
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer + used, sizeof buffer - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::string(std::strerror(error));
    }
    if (n == 0 || used + static_cast<std::size_t>(n) == sizeof buffer) {
      used += static_cast<std::size_t>(n);
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  content.assign(buffer, used);
  return std::nullopt;
}

// Why `path` cannot hold the history and log, or nullopt when it can: it
// must be a directory in which this process may create files.
std::optional<std::string> state_dir_problem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return std::string("not a directory");
  // The effective identity decides, as it does when the files are written.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return "cannot be written: " + std::string(std::strerror(errno));
  }
  return std::nullopt;
}

}  // namespace

std::optional<ConsoleEncoding> encoding_named(std::string_view name) {
  if (equal_ignoring_case(name, "UTF-8")) return ConsoleEncoding::utf8;
  for (std::string_view cp932 : {"CP932", "SJIS", "SHIFT_JIS"}) {
    if (equal_ignoring_case(name, cp932)) return ConsoleEncoding::cp932;
  }
  return std::nullopt;
}

std::optional<int64_t> parse_clock_offset(std::string_view text) {
  if (text.empty()) return 0;
  if (text.back() == '\n') text.remove_suffix(1);
  bool negative = false;
  if (text.front() == '-' || text.front() == '+') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated negatively, so that the most negative value fits too.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

HostSettingsResult read_host_settings(const EnvLookup& env, std::string_view locale_codeset) {
  HostSettings settings;
  auto get = [&env](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };

  if (auto port = get("TKZ_PORT")) settings.port = *port;

  if (auto clock = get("TKZ_CLOCK")) {
    if (clock->compare(0, kFilePrefix.size(), kFilePrefix) == 0 && clock->size() > kFilePrefix.size()) {
      const std::string path = clock->substr(kFilePrefix.size());
      std::string content;
      if (auto error = read_small_file(path, content)) {
        return failure("TKZ_CLOCK: cannot read the clock file " + quoted(path) + ": " + *error);
      }
      const std::optional<int64_t> offset = parse_clock_offset(content);
      if (!offset) {
        return failure("TKZ_CLOCK: the clock file " + quoted(path) +
                       " must hold one line with a signed whole number of microseconds");
      }
      if (*offset > kClockOffsetLimitUs || *offset < -kClockOffsetLimitUs) {
        return failure("TKZ_CLOCK: the clock file " + quoted(path) +
                       " puts the clock more than 100 years from real time");
      }
      settings.clock_file = path;
      settings.clock_offset_us = *offset;
    } else if (*clock != "system") {
      return failure("TKZ_CLOCK is " + quoted(*clock) + ": use system or file:PATH");
    }
  }

  if (auto unit = get("TKZ_TIMEOUT_UNIT_MS")) {
    const std::optional<int64_t> ms = parse_positive(*unit, std::numeric_limits<int32_t>::max());
    if (!ms) {
      return failure("TKZ_TIMEOUT_UNIT_MS is " + quoted(*unit) +
                     ": use a positive whole number of milliseconds");
    }
    settings.timeout_unit_ms = *ms;
  }

  if (auto encoding = get("TKZ_ENCODING")) {
    const std::optional<ConsoleEncoding> named = encoding_named(*encoding);
    if (!named) return failure("TKZ_ENCODING is " + quoted(*encoding) + ": use UTF-8 or CP932");
    settings.encoding = *named;
  } else {
    settings.encoding = encoding_named(locale_codeset).value_or(ConsoleEncoding::utf8);
  }

  if (auto state_dir = get("TKZ_STATE_DIR")) {
    if (auto problem = state_dir_problem(*state_dir)) {
      return failure("TKZ_STATE_DIR is " + quoted(*state_dir) + ": " + *problem);
    }
    settings.state_dir = *state_dir;
  }
  return {settings, {}};
}

HostSettingsResult read_host_settings_from_environment() {
  // The locale is consulted for its codeset only; the programs themselves
  // run in the "C" locale, so that character classes never depend on it.
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, "C");
  }
  return read_host_settings(
      [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      codeset);
}

}  // namespace tkz
