/*
 * Turns names and user-given paths into host paths, based on the directory the run started in.
 */
#include "setup/setup_run.h"

#include "platform/dos_path.h"

namespace tkz {

std::string in_current_dir(const SetupRun& run, const std::string& name) {
  return join_host_path(run.current_dir, name);
}

std::optional<std::string> resolve_path(SetupRun& run, const std::string& path) {
  std::optional<std::string> host = host_path(run.platform, path);
  // An empty result or one without a leading slash is relative; nullopt passes through unchanged.
  if (host && (host->empty() || (*host)[0] != '/')) host = in_current_dir(run, *host);
  return host;
}

}  // namespace tkz
