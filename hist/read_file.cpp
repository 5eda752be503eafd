/*
 * Reads a file through the platform in blocks of at most 64 KiB, handing each to a callback; the
 * whole-file reader is the same loop with a callback that appends.
 */
#include "hist/read_file.h"

#include <cerrno>

namespace tkz {

int read_in_blocks(Platform& platform, const std::string& path, std::size_t limit,
                   const std::function<void(std::string_view)>& each, std::size_t* read) {
  *read = 0;
  const Result<int> opened = platform.files().open(path, OpenMode::read);
  if (!opened.ok()) return opened.error();
  const int handle = *opened;
  int error = 0;
  std::string buffer(1 << 16, '\0');
  while (*read < limit) {
    // Cut to what the limit leaves: at limit 70000, a full first block leaves 4464 bytes to ask
    // for.
    const Result<std::size_t> got = platform.files().read(handle, buffer.data(), std::min(buffer.size(), limit - *read));
    if (!got.ok()) {
      error = got.error();
      break;
    }
    if (*got == 0) break;
    *read += *got;
    each(std::string_view(buffer.data(), *got));
  }
  // The handle is closed after a failed read too, and the read's error wins over the close's.
  const int closed = platform.files().close(handle).error();
  return error != 0 ? error : closed;
}

FileBytes read_whole_file(Platform& platform, const std::string& path, std::size_t limit) {
  FileBytes result{std::string(), 0};
  std::size_t read = 0;
  // One byte beyond the limit tells a file that is over it.
  result.error = read_in_blocks(
      platform, path, limit + 1, [&](std::string_view block) { result.bytes->append(block); }, &read);
  if (result.error == 0 && read > limit) result.error = EFBIG;
  // A partial or oversized text is dropped, so bytes and an error never come together.
  if (result.error != 0) result.bytes.reset();
  return result;
}

}  // namespace tkz
