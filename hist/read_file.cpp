#include "hist/read_file.h"

#include <cerrno>

namespace tkz {

FileBytes read_whole_file(Platform& platform, const std::string& path, std::size_t limit) {
  int error = 0;
  const int handle = platform.file_open(path, OpenMode::read, &error);
  if (handle < 0) return {std::nullopt, error != 0 ? error : ENOENT};
  FileBytes result{std::string(), 0};
  char buffer[16384];
  for (;;) {
    const int64_t got = platform.file_read(handle, buffer, sizeof buffer);
    if (got < 0) {
      result = {std::nullopt, EIO};
      break;
    }
    if (got == 0) break;
    if (result.bytes->size() + static_cast<std::size_t>(got) > limit) {
      result = {std::nullopt, EFBIG};
      break;
    }
    result.bytes->append(buffer, static_cast<std::size_t>(got));
  }
  const int closed = platform.file_close(handle);
  if (result.bytes && closed != 0) result = {std::nullopt, closed};
  return result;
}

}  // namespace tkz
