// Writing a block to a file so that a write storing only part of it is
// carried on, never taken for the whole.
#pragma once

#include <string_view>

#include "platform/file_system.h"

namespace tkz {

// Ok when every byte of `bytes` was written; else the write's failure, or
// EIO for a write that stores nothing.
Status write_all(FileSystem& files, int handle, std::string_view bytes);

}  // namespace tkz
