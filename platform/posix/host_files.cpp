/*
 * Carries out file operations through POSIX calls and replaces files by writing a new version
 * beside the old one and renaming it over. Paths given to the class pass through at(), which
 * applies the directory set for it, and new descriptors pass through hand_out() into open_, where
 * close() and the destructor find them. A replacement is created first, written through its
 * handle, then renamed. rename() flushes the directory at once, while rename_now() only queues the
 * target, so flush_renames() has to follow before those renames can be counted as durable.
 */
#include "platform/posix/host_files.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace tkz {
namespace {

void fill(const struct stat& st, FileInfo& info) {
  info.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
  info.mode = st.st_mode & 07777;
  info.size = static_cast<uint64_t>(st.st_size);
  info.device = st.st_dev;
  info.inode = st.st_ino;
  info.is_directory = S_ISDIR(st.st_mode);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = st.st_nlink;
}

constexpr std::string_view kReplacementSuffix = ".new";

// Calls `dead` with the name of every `<base>.<pid>.new` file in `dir`
// whose process is gone.
template <typename Dead>
void for_dead_replacements(DIR* listing, const std::string& base, Dead dead) {
  // The dot belongs to the prefix, so base `log` does not match `logs.12.new`.
  const std::string prefix = base + ".";
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    // The name must be longer than both ends together, which leaves at least one character for the
    // pid. For base `a` the limit is 2 + 4 = 6: `a.new` has 5 and is skipped, `a.7.new` has 7 and
    // leaves `7`.
    if (name.size() <= prefix.size() + kReplacementSuffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - kReplacementSuffix.size()) != kReplacementSuffix) {
      continue;
    }
    const std::string_view digits =
        name.substr(prefix.size(), name.size() - prefix.size() - kReplacementSuffix.size());
    // Nine digits give at most 999999999, which fits a 32-bit pid_t, so std::stol cannot throw
    // here.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
    // To kill(), 0 would mean this process's whole group rather than one process.
    if (pid <= 0 || pid == ::getpid()) continue;  // our own is handled by the caller
    // Signal 0 delivers nothing and only tests for the process. ESRCH alone proves it gone; EPERM
    // means it lives under another user, so its file stays.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    dead(entry->d_name);
  }
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void remove_dead_replacements(const std::string& dir, const std::string& base) {
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return;
  // Names are removed relative to the open listing, so the removal acts on the directory being
  // read even if its path is moved meanwhile. A file that cannot be removed is left without an
  // error.
  for_dead_replacements(listing, base, [listing](const char* name) { ::unlinkat(::dirfd(listing), name, 0); });
  ::closedir(listing);
}

}  // namespace

Status errno_status(int error) { return error == 0 ? Status() : Status::failed(error); }

// `a` gives `.`, `/a` gives `/` and `/x/a` gives `/x`, so the result can always be opened as a
// directory path or joined with a slash.
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int open_replacement(const std::string& path, std::optional<uint32_t> mode, std::string& name,
                     Durability& durability) {
  remove_dead_replacements(directory_of(path), base_of(path));
  name = path + "." + std::to_string(::getpid()) + std::string(kReplacementSuffix);
  // O_EXCL makes an existing name fail with EEXIST, even when it is a symbolic link, instead of
  // opening what is there.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
  int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier process that had our id and was killed.
    ::unlink(name.c_str());
    fd = ::open(name.c_str(), flags, 0666);
  }
  if (fd < 0) return -1;
  durability.created(name, fd);
  // The umask cuts the mode given to open() but not the one given to fchmod(), so the exact bits
  // are set here.
  if (mode) ::fchmod(fd, static_cast<mode_t>(*mode & 07777));
  return fd;
}

int open_replacement_of(const std::string& path, std::string& target, std::string& name, Durability& durability) {
  target = resolve_links(path);
  struct stat old;
  // When nothing can be found at the target there are no bits or owner to copy, and the new file
  // gets the default mode under the umask.
  const bool exists = ::stat(target.c_str(), &old) == 0;
  const int fd = open_replacement(target, exists ? std::optional<uint32_t>(old.st_mode & 07777) : std::nullopt, name,
                                  durability);
  if (fd < 0 || !exists) return fd;
  struct stat made;
  // A process that may not give files away leaves the new one its own.
  if (::fstat(fd, &made) == 0 && (made.st_uid != old.st_uid || made.st_gid != old.st_gid)) {
    (void)::fchown(fd, old.st_uid, old.st_gid);
  }
  return fd;
}

int rename_unflushed(const std::string& from, const std::string& to, Durability& durability) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errno;
  durability.renamed(from, to);
  return 0;
}

int rename_durably(const std::string& from, const std::string& to, Durability& durability) {
  if (const int error = rename_unflushed(from, to, durability); error != 0) return error;
  // The rename is done whatever the flush says; a directory that cannot
  // be flushed leaves it as durable as the host makes it.
  (void)durability.sync_directory_of(to);
  return 0;
}

// In a directory with mode 1777 owned by root, a link made by another ordinary user is untrusted,
// while our own or root's is not. When either lookup fails the answer is false, and the caller's
// own call on the path meets the error.
bool untrusted_link(const std::string& path) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  struct stat dir;
  if (::stat(directory_of(path).c_str(), &dir) != 0) return false;
  const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

std::string resolve_links(const std::string& path) {
  std::string current = path;
  // As many links as the kernel itself follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    // Such a link is returned unfollowed, so a later rename over the result replaces the link
    // itself and not the file it points at.
    if (untrusted_link(current)) return current;
    char target[PATH_MAX];
    // readlink() writes no terminator, so one byte is held back for it.
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
    // This is the normal way out: the call fails on a path that is no link, and also on a missing
    // one, which is how a dangling link yields the path it points at.
    if (n < 0) return current;
    target[n] = '\0';
    if (target[0] == '/') {
      current = target;
    } else {
      // A relative target counts from the link's own directory: `/a/b` pointing at `c` gives
      // `/a/c`.
      current = directory_of(current) + "/" + target;
    }
  }
  return current;
}

HostFiles::~HostFiles() {
  for (int fd : open_) ::close(fd);
}

std::string HostFiles::at(const std::string& path) const {
  // An empty path stays empty, so that it does not turn into the current directory itself.
  if (!current_ || path.empty() || path[0] == '/') return path;
  return *current_ + "/" + path;
}

Result<int> HostFiles::open(const std::string& relative, OpenMode mode) {
  const std::string path = at(relative);
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::read: flags |= O_RDONLY; break;
    case OpenMode::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case OpenMode::create_exclusive: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    case OpenMode::append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    // Without O_CREAT, a missing file is an error in this mode.
    case OpenMode::read_write: flags |= O_RDWR; break;
  }
  // Checked before the open, because O_CREAT or O_TRUNC would already act on the file behind the
  // link.
  if (untrusted_link(path)) return Status::failed(EACCES);
  return hand_out(::open(path.c_str(), flags, 0666));
}

// Needs errno as the failed open left it, so no other call may come between the two.
Result<int> HostFiles::hand_out(int fd) {
  if (fd < 0) return Status::failed(errno);
  open_.push_back(fd);
  return fd;
}

Result<std::size_t> HostFiles::read(int handle, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(handle, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::failed(errno);
    return static_cast<std::size_t>(n);
  }
}

// Only interruptions are retried. The count may be less than `size`, and the caller has to write
// the rest.
Result<std::size_t> HostFiles::write(int handle, const void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(handle, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::failed(errno);
    return static_cast<std::size_t>(n);
  }
}

Result<int64_t> HostFiles::seek(int handle, int64_t offset, int whence) {
  const off_t position = ::lseek(handle, offset, whence);
  if (position < 0) return Status::failed(errno);
  return static_cast<int64_t>(position);
}

Status HostFiles::truncate(int handle, uint64_t size) {
  return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? Status() : Status::failed(errno);
}

Status HostFiles::sync(int handle) { return errno_status(host_durability().sync_file(handle)); }

Status HostFiles::close(int handle) {
  auto it = std::find(open_.begin(), open_.end(), handle);
  if (it == open_.end()) return Status::failed(EBADF);
  // Forgotten before the close and whatever it returns, so the destructor cannot close the number
  // again after it has been reused for another file.
  open_.erase(it);
  return ::close(handle) == 0 ? Status() : Status::failed(errno);
}

Result<FileInfo> HostFiles::info(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return Status::failed(errno);
  FileInfo info;
  fill(st, info);
  return info;
}

Result<FileInfo> HostFiles::path_info(const std::string& relative) {
  const std::string path = at(relative);
  if (untrusted_link(path)) return Status::failed(EACCES);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Status::failed(errno);
  FileInfo info;
  fill(st, info);
  return info;
}

Status HostFiles::set_path_info(const std::string& relative, int64_t mtime_ns, uint32_t mode) {
  const std::string path = at(relative);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set.
  times[0].tv_nsec = UTIME_OMIT;
  // 1500000000 ns splits into 1 s and 500000000 ns.
  times[1].tv_sec = static_cast<time_t>(mtime_ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(mtime_ns % 1'000'000'000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return Status::failed(errno);
  if (::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) != 0) return Status::failed(errno);
  return {};
}

Status HostFiles::remove(const std::string& relative) {
  const std::string path = at(relative);
  if (::unlink(path.c_str()) != 0) return Status::failed(errno);
  return {};
}

Status HostFiles::rename(const std::string& from, const std::string& to) {
  return errno_status(rename_durably(at(from), at(to)));
}

Status HostFiles::rename_now(const std::string& from, const std::string& to) {
  const int error = rename_unflushed(at(from), at(to));
  // Stored as resolved now, so a later set_current_directory() does not change which directory
  // gets flushed.
  if (error == 0) unflushed_.push_back(at(to));
  return errno_status(error);
}

Status HostFiles::flush_renames() {
  int first = 0;
  std::vector<std::string> done;
  for (const std::string& path : unflushed_) {
    const std::string dir = directory_of(path);
    // One flush covers every rename in a directory: `/d/a`, `/d/b` and `/e/c` take two.
    if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
    done.push_back(dir);
    const int error = host_durability().sync_directory_of(path);
    // The first error is reported, but the remaining directories are still flushed.
    if (first == 0) first = error;
  }
  // Emptied after a failure too, so a second call does not try these directories again.
  unflushed_.clear();
  return errno_status(first);
}

Status HostFiles::set_owner(int handle, uint32_t owner, uint32_t group) {
  return errno_status(::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0 ? 0 : errno);
}

Status HostFiles::reserve(int handle, uint64_t bytes) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return Status::failed(errno);
  for (;;) {
    // Room is set aside from the present end without changing the size: a file of 1000 bytes with
    // `bytes` 500 gets 1000 to 1499.
    if (::fallocate(handle, FALLOC_FL_KEEP_SIZE, st.st_size, static_cast<off_t>(bytes)) == 0) return {};
    if (errno == EINTR) continue;
    // A file system that cannot set room aside is not known to lack it.
    return errno == EOPNOTSUPP || errno == ENOSYS ? Status() : Status::failed(errno);
  }
}

Result<Replacement> HostFiles::create_replacement(const std::string& path, std::optional<uint32_t> mode) {
  Replacement replacement;
  const Result<int> fd = hand_out(open_replacement(at(path), mode, replacement.name));
  if (!fd.ok()) return fd.status();
  replacement.handle = *fd;
  return replacement;
}

// Only lists what open_replacement() would remove for this path. An unreadable directory gives an
// empty list, and sorting makes the order independent of readdir().
std::vector<std::string> HostFiles::left_replacements(const std::string& path) {
  const std::string dir = directory_of(at(path));
  std::vector<std::string> names;
  DIR* listing = ::opendir(dir.c_str());
  if (!listing) return names;
  for_dead_replacements(listing, base_of(at(path)), [&](const char* name) { names.push_back(dir + "/" + name); });
  ::closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

std::string HostFiles::resolve_links(const std::string& path) { return tkz::resolve_links(at(path)); }

Result<std::vector<std::string>> HostFiles::list_directory(const std::string& path) {
  DIR* dir = ::opendir(at(path).c_str());
  if (!dir) return Status::failed(errno);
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
  if (current_) return *current_;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return ".";
  return buffer;
}

}  // namespace tkz
