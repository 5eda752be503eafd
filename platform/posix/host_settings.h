// The host settings as the host reads them: from the process's environment
// and locale, with the clock file and the state directory looked at on the
// host's own file system.  The settings themselves, their rows and their
// readers are in platform/host_settings.h.
#pragma once

#include <string_view>

#include "platform/host_settings.h"

namespace tkz {

// The lookups of the host over `env` and `locale_codeset`, with this
// process's view of the files.
HostLookup posix_host_lookup(EnvLookup env, std::string_view locale_codeset);

// Reads the settings in `uses` (every setting unless told) over `env`.
HostSettingsResult read_host_settings(const EnvLookup& env, std::string_view locale_codeset,
                                      HostSettingSet uses = HostSettingSet::all());

// The same over the process's environment and locale.
HostSettingsResult read_host_settings_from_environment(HostSettingSet uses);

}  // namespace tkz
