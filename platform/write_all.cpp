#include "platform/write_all.h"

namespace tkz {

bool write_all(Platform& platform, int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const int64_t written = platform.file_write(handle, bytes.data(), bytes.size());
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace tkz
