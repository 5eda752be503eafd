// A file read through the platform: whole, or a block at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace tkz {

struct FileBytes {
  std::optional<std::string> bytes;  // nullopt when the file could not be read
  int error = 0;                     // then the errno value (EFBIG when over the limit)
};

FileBytes read_whole_file(Platform& platform, const std::string& path, std::size_t limit);

// Hands the file's first `limit` bytes to `each`, a block at a time, so
// that a file of any size is read in the memory of one block.  Returns 0,
// or the errno value of the failure; `read` tells how many bytes went.
int read_in_blocks(Platform& platform, const std::string& path, std::size_t limit,
                   const std::function<void(std::string_view)>& each, std::size_t* read);

}  // namespace tkz
