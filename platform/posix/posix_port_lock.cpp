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
#include <fstream>
#include <optional>

#include "platform/posix/posix_signals.h"

namespace tkz {
namespace {

// Far more than ten digits and a line feed: anything longer is no PID.
constexpr std::size_t kMaxLockFileBytes = 64;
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

// The file's first bytes; nullopt when it does not exist, `error` set when
// it exists but cannot be read.
std::optional<std::string> read_lock_file(const std::string& path, int& error) {
  error = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    error = errno;
    return std::string();
  }
  char buffer[kMaxLockFileBytes];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n < 0) error = errno;
  ::close(fd);
  return std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
}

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

long lock_file_pid(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  long pid = 0;
  std::size_t digits = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
    if (digits >= 10) return 0;
    pid = pid * 10 + (text[at] - '0');
  }
  // Beyond what a pid_t holds, a number would name process groups or all.
  if (digits == 0 || pid > INT32_MAX) return 0;
  for (; at < text.size(); ++at) {
    if (text[at] != ' ' && text[at] != '\n' && text[at] != '\r') return 0;
  }
  return pid;
}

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

bool PortLock::held_by_file(const std::string& path) {
  int error = 0;
  const std::optional<std::string> text = read_lock_file(path, error);
  if (!text) return false;
  const long pid = error == 0 ? lock_file_pid(*text) : 0;
  if (pid <= 0) {
    holder_ = "another process, lock file " + path;
    return true;
  }
  // A file of this very PID counts as held too: another port of this
  // process made it, or an earlier process that had the PID left it, which
  // the next run, with a PID of its own, then finds stale.
  if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
    hold_by_process(pid, path);
    return true;
  }
  ::unlink(path.c_str());
  return false;
}

bool PortLock::claim_name() {
  holder_.clear();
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
    for (const std::string& name : lock_names) {
      if (held_by_file(directory + "/" + name)) return false;
    }
  }
  char content[16];
  const int length = std::snprintf(content, sizeof content, "%10ld\n", static_cast<long>(::getpid()));
  for (const std::string& directory : directories) {
    const std::string path = directory + "/" + lock_names.front();
    // The PID is written to a file of this process's own and linked in
    // under the lock's name, so that the lock file never exists empty: a
    // run killed between making it and writing it would otherwise leave a
    // lock that names no process and holds the port for ever.
    const std::string own = path + "." + std::to_string(::getpid()) + ".new";
    const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) continue;  // a directory that may not be written: the next one
    // Whatever the umask, every program must be able to read whose it is.
    const bool written = ::fchmod(fd, 0644) == 0 && ::write(fd, content, static_cast<std::size_t>(length)) == length;
    if (::close(fd) != 0 || !written) {
      ::unlink(own.c_str());
      continue;
    }
    bool linked = false;
    for (int tries = 0; tries < kCreateTries && !linked; ++tries) {
      linked = ::link(own.c_str(), path.c_str()) == 0;
      if (linked) break;
      // Made by another program since it was looked at.
      if (errno == EEXIST && held_by_file(path)) {
        ::unlink(own.c_str());
        return false;
      }
      if (errno != EEXIST) break;
    }
    ::unlink(own.c_str());
    if (linked) {
      lock_file_ = path;
      remember_lock_file(path);
      return true;
    }
  }
  return true;  // no lock directory may be written: the device's own locks must do
}

bool PortLock::claim_device(int fd) {
  holder_.clear();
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
  // Only a file that still holds this PID is this lock's to remove.
  int error = 0;
  const std::optional<std::string> text = read_lock_file(lock_file_, error);
  if (text && error == 0 && lock_file_pid(*text) == ::getpid()) ::unlink(lock_file_.c_str());
  forget_lock_file(lock_file_);
  lock_file_.clear();
}

}  // namespace tkz
