/*
 * Repeats the write with whatever the last one left over.
 */
#include "platform/write_all.h"

namespace tkz {

Status write_all(FileSystem& files, int handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const Result<std::size_t> written = files.write(handle, bytes.data(), bytes.size());
    if (!written.ok()) return written.status();
    // Nothing would shrink `bytes`, so the loop would never end.
    if (*written == 0) return Status::failed(EIO);
    bytes.remove_prefix(*written);
  }
  return {};
}

}  // namespace tkz
