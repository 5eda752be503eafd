#include "hist/read_file.h"

#include <cerrno>

namespace tkz {

int read_in_blocks(Platform& platform, const std::string& path, std::size_t limit,
                   const std::function<void(std::string_view)>& each, std::size_t* read) {
  *read = 0;
  int error = 0;
  const int handle = platform.file_open(path, OpenMode::read, &error);
  if (handle < 0) return error != 0 ? error : ENOENT;
  std::string buffer(1 << 16, '\0');
  while (*read < limit) {
    const int64_t got = platform.file_read(handle, buffer.data(), std::min(buffer.size(), limit - *read));
    if (got < 0) {
      error = EIO;
      break;
    }
    if (got == 0) break;
    *read += static_cast<std::size_t>(got);
    each(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  const int closed = platform.file_close(handle);
  return error != 0 ? error : closed;
}

FileBytes read_whole_file(Platform& platform, const std::string& path, std::size_t limit) {
  FileBytes result{std::string(), 0};
  std::size_t read = 0;
  // One byte beyond the limit tells a file that is over it.
  result.error = read_in_blocks(
      platform, path, limit + 1, [&](std::string_view block) { result.bytes->append(block); }, &read);
  if (result.error == 0 && read > limit) result.error = EFBIG;
  if (result.error != 0) result.bytes.reset();
  return result;
}

}  // namespace tkz
