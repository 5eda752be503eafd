#include "setup/setup_run.h"

#include <cstdarg>
#include <cstdio>

#include "platform/dos_path.h"

namespace tkz {

void print(SetupRun& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (size > 0) {
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(size));
    run.platform.console_write(text);
  }
  va_end(args);
}

std::string in_current_dir(const SetupRun& run, const std::string& name) {
  return join_host_path(run.current_dir, name);
}

std::optional<std::string> resolve_path(SetupRun& run, const std::string& path) {
  std::optional<std::string> host = host_path(run.platform, path);
  if (host && (host->empty() || (*host)[0] != '/')) host = in_current_dir(run, *host);
  return host;
}

}  // namespace tkz
