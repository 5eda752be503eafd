// Writing a block to a file so that a write storing only part of it is
// carried on, never taken for the whole.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace tkz {

// True when every byte of `bytes` was written; false on an error or a write
// that stores nothing.
bool write_all(Platform& platform, int handle, std::string_view bytes);

}  // namespace tkz
