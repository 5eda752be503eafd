/*
 * Flushes through fsync and reports an errno value, with one shared object for callers that bring
 * no Durability of their own.
 */
#include "platform/posix/durability.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/host_files.h"

namespace tkz {

int Durability::sync_file(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int Durability::sync_directory_of(const std::string& path) {
  const int dir = ::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  // The error is taken before close, which may overwrite errno.
  const int error = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return error;
}

Durability& host_durability() {
  static Durability host;
  return host;
}

}  // namespace tkz
