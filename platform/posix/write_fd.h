// Writing a whole block to a descriptor: a write cut short by a signal, or
// one that stores only part of the block, is carried on.
#pragma once

#include <string_view>

namespace tkz {

// 0 when every byte of `bytes` was written, else the errno value of the
// failure (EIO for a write that stored nothing).
int write_fd(int fd, std::string_view bytes);

}  // namespace tkz
