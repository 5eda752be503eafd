// A whole file read through the platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tkz {

struct FileBytes {
  std::optional<std::string> bytes;  // nullopt when the file could not be read
  int error = 0;                     // then the errno value (EFBIG when over the limit)
};

FileBytes read_whole_file(Platform& platform, const std::string& path, std::size_t limit);

}  // namespace tkz
