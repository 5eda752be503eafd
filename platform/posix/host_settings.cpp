#include "platform/posix/host_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace tkz {
namespace {

// Reads a file of at most `limit` bytes into `content` (a longer one is
// cut after limit + 1 bytes); returns why it cannot be read.  A missing
// file reads as empty.
std::optional<std::string> read_small_file(const std::string& path, std::string& content, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return std::string(std::strerror(errno));
  }
  std::string buffer(limit + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::string(std::strerror(error));
    }
    if (n == 0 || used + static_cast<std::size_t>(n) == buffer.size()) {
      used += static_cast<std::size_t>(n);
      break;
    }
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buffer.resize(used);
  content = std::move(buffer);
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

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

HostLookup posix_host_lookup(EnvLookup env, std::string_view locale_codeset) {
  return HostLookup{std::move(env), std::string(locale_codeset), &read_small_file, &state_dir_problem, &path_exists};
}

HostSettingsResult read_host_settings(const EnvLookup& env, std::string_view locale_codeset, HostSettingSet uses) {
  return read_host_settings(posix_host_lookup(env, locale_codeset), uses);
}

HostSettingsResult read_host_settings_from_environment(HostSettingSet uses) {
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
      codeset, uses);
}

}  // namespace tkz
