#include "platform/posix/posix_port_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>

#include "platform/posix/lock_entry.h"
#include "platform/posix/posix_signals.h"

namespace tkz {
namespace {

// A stale lock file that another program renews at once is given up on.
constexpr int kCreateTries = 3;

std::string last_component(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

std::string error_words(int error) {
  char buffer[128];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// A directory, opened only to name files in it.
class Directory {
 public:
  explicit Directory(const std::string& path)
      : fd_(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  ~Directory() {
    if (fd_ >= 0) ::close(fd_);
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The running program's name, made fit for one line; empty when unknown.
std::string command_of(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!std::getline(in, name)) return {};
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

// The process (other than this one) that holds an flock on the file with
// device `dev` and inode `ino`, as /proc/locks lists it; 0 when none is
// found.  Lines of waiting processes ("->") are no holders.
long flock_holder(dev_t dev, ino_t ino) {
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    char kind[16] = {};
    long pid = 0;
    unsigned dev_major = 0, dev_minor = 0;
    unsigned long inode = 0;
    if (std::sscanf(line.c_str(), "%*s %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &dev_major, &dev_minor, &inode) !=
        5) {
      continue;
    }
    if (std::string_view(kind) != "FLOCK" || pid == ::getpid()) continue;
    if (dev_major == major(dev) && dev_minor == minor(dev) && inode == ino) return pid;
  }
  return 0;
}

// Unix 98 pseudo-terminal slaves, and the older BSD ones.
bool pseudo_terminal(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  const unsigned m = major(info.st_rdev);
  return (m >= 136 && m <= 143) || m == 3;
}

}  // namespace

PortLock::PortLock(std::string device, std::vector<std::string> directories)
    : device_(std::move(device)), directories_(std::move(directories)) {}

PortLock::~PortLock() { release_name(); }

std::vector<std::string> PortLock::names() const {
  std::vector<std::string> names = {"LCK.." + last_component(real_path(device_).value_or(device_))};
  const std::string given = "LCK.." + last_component(device_);
  if (given != names.front()) names.push_back(given);
  return names;
}

void PortLock::hold_by_process(long pid, const std::string& lock_file) {
  holder_ = "process " + std::to_string(pid);
  const std::string command = command_of(pid);
  if (!command.empty()) holder_ += " (" + command + ")";
  if (!lock_file.empty()) holder_ += ", lock file " + lock_file;
}

PortLock::NameState PortLock::look_at(int dir_fd, const std::string& directory, const std::string& name,
                                      int looks) {
  const std::string path = directory + "/" + name;
  const LockEntry entry = inspect_lock_entry(dir_fd, name, ::time(nullptr));
  switch (entry.state) {
    case LockEntry::State::missing:
    case LockEntry::State::unknown:
      return NameState::free;
    case LockEntry::State::held:
      if (entry.pid > 0) {
        hold_by_process(entry.pid, path);
      } else {
        holder_ = "another process that is making its lock file " + path;
        being_made_ = true;
      }
      return NameState::held;
    case LockEntry::State::stale:
      break;
  }
  const int error = remove_lock_entry(dir_fd, name, entry);
  if (error == 0) {
    notes_.push_back("removed the stale lock file " + path + " (" + entry.why + ")");
    return NameState::free;
  }
  // Replaced since it was looked at: the new one is looked at in turn.
  if (error == EEXIST && looks < kCreateTries) return look_at(dir_fd, directory, name, looks + 1);
  const std::string note = "cannot remove the stale lock file " + path + " (" + entry.why + "; " +
                           error_words(error) + "): terminal programs are not locked out of " + device_;
  bool told = false;
  for (const std::string& n : notes_) told = told || n == note;
  if (!told) notes_.push_back(note);
  return NameState::blocked;
}

bool PortLock::claim_name() {
  holder_.clear();
  being_made_ = false;
  notes_.clear();
  if (!lock_file_.empty()) return true;
  // Lock files are for devices; a name that is none fails to open anyway,
  // and must not lock out another missing device of the same last name.
  struct stat device;
  if (::stat(device_.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return true;
  // /var/lock is often /run/lock itself: each directory once.
  std::vector<std::string> directories;
  for (const std::string& d : directories_) {
    const std::optional<std::string> real = real_path(d);
    struct stat info;
    if (!real || ::stat(real->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    bool seen = false;
    for (const std::string& known : directories) seen = seen || known == *real;
    if (!seen) directories.push_back(*real);
  }
  const std::vector<std::string> lock_names = names();
  for (const std::string& directory : directories) {
    const Directory dir(directory);
    if (dir.fd() < 0) continue;
    for (const std::string& name : lock_names) {
      if (look_at(dir.fd(), directory, name) == NameState::held) return false;
    }
  }
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10ld\n", static_cast<long>(::getpid()));
  const std::string_view text(content, static_cast<std::size_t>(length));
  const std::string& name = lock_names.front();
  for (const std::string& directory : directories) {
    const Directory dir(directory);
    if (dir.fd() < 0) continue;
    for (int tries = 0; tries < kCreateTries; ++tries) {
      const int error = create_lock_file(dir.fd(), name, text, lock_dev_, lock_ino_);
      if (error == 0) {
        lock_directory_ = directory;
        lock_file_ = directory + "/" + name;
        remember_lock_file(lock_file_);
        return true;
      }
      if (error != EEXIST) break;  // a directory that may not be written: the next one
      // Made by another program since it was looked at, or a stale name
      // that could not be removed.
      const NameState state = look_at(dir.fd(), directory, name);
      if (state == NameState::held) return false;
      if (state == NameState::blocked) break;
    }
  }
  return true;  // no lock file could be made: the device's own locks must do
}

bool PortLock::claim_device(int fd) {
  holder_.clear();
  being_made_ = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    struct stat info;
    const long pid = ::fstat(fd, &info) == 0 ? flock_holder(info.st_dev, info.st_ino) : 0;
    if (pid > 0) {
      hold_by_process(pid, {});
    } else {
      holder_ = "another process";
    }
    return false;
  }
  // A device that does not take flock (ENOLCK, EINVAL) keeps its other locks.
  if (::isatty(fd) && !pseudo_terminal(fd) && ::ioctl(fd, TIOCEXCL) == 0) exclusive_set_ = true;
  return true;
}

bool PortLock::refused_as_held(int error) {
  if (error != EBUSY) return false;
  being_made_ = false;
  struct stat info;
  const long pid = ::stat(device_.c_str(), &info) == 0 ? flock_holder(info.st_dev, info.st_ino) : 0;
  if (pid > 0) {
    hold_by_process(pid, {});
  } else {
    holder_ = "another process";
  }
  return true;
}

void PortLock::release_device(int fd) {
  if (exclusive_set_) ::ioctl(fd, TIOCNXCL);
  exclusive_set_ = false;
}

void PortLock::release_name() {
  if (lock_file_.empty()) return;
  // Only the file this lock made, still holding this PID, is its to remove.
  const Directory dir(lock_directory_);
  const std::string name = last_component(lock_file_);
  const LockEntry entry = dir.fd() >= 0 ? inspect_lock_entry(dir.fd(), name, ::time(nullptr)) : LockEntry{};
  if (entry.state == LockEntry::State::held && entry.pid == ::getpid() && entry.dev == lock_dev_ &&
      entry.ino == lock_ino_) {
    ::unlinkat(dir.fd(), name.c_str(), 0);
  }
  forget_lock_file(lock_file_);
  lock_file_.clear();
  lock_directory_.clear();
}

}  // namespace tkz
