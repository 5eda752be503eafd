#include "platform/posix/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tkz {
namespace {

void fill(const struct stat& st, FileInfo& info) {
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  info.mode = st.st_mode & 07777;
  info.size = static_cast<uint64_t>(st.st_size);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.is_directory = S_ISDIR(st.st_mode);
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

HostFiles::~HostFiles() {
  for (int fd : open_) ::close(fd);
}

int HostFiles::open(const std::string& path, OpenMode mode, int* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::create_exclusive: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case OpenMode::read_write: flags |= O_RDWR; break;
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    if (error) *error = errno;
    return -1;
  }
  open_.push_back(fd);
  if (error) *error = 0;
  return fd;
}

int64_t HostFiles::read(int handle, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t HostFiles::write(int handle, const void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(handle, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t HostFiles::seek(int handle, int64_t offset, int whence) { return ::lseek(handle, offset, whence); }

int HostFiles::truncate(int handle, uint64_t size) {
  return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int HostFiles::sync(int handle) { return ::fsync(handle) == 0 ? 0 : errno; }

int HostFiles::close(int handle) {
  auto it = std::find(open_.begin(), open_.end(), handle);
  if (it == open_.end()) return EBADF;
  open_.erase(it);
  return ::close(handle) == 0 ? 0 : errno;
}

int HostFiles::info(int handle, FileInfo& info) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return errno;
  fill(st, info);
  return 0;
}

int HostFiles::path_info(const std::string& path, FileInfo& info) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return errno;
  fill(st, info);
  return 0;
}

int HostFiles::set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime_ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(mtime_ns % 1'000'000'000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return errno;
  if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return errno;
  return 0;
}

bool HostFiles::path_writable(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) {
    // Replacing a file means creating its new version beside it.
    return ::access(path.c_str(), W_OK) == 0 && ::access(directory_of(path).c_str(), W_OK | X_OK) == 0;
  }
  return ::access(directory_of(path).c_str(), W_OK | X_OK) == 0;
}

int HostFiles::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int HostFiles::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::optional<std::vector<std::string>> HostFiles::list_directory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string HostFiles::current_directory() {
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

}  // namespace tkz
