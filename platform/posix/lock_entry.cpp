#include "platform/posix/lock_entry.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace tkz {
namespace {

// Far more than ten digits and a line feed: anything longer is no PID.
constexpr std::size_t kMaxLockFileBytes = 64;
// A name that changes under the look is looked at again, a few times.
constexpr int kLookTries = 3;

std::string kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "it is a symbolic link";
  if (S_ISDIR(mode)) return "it is a directory";
  if (S_ISFIFO(mode)) return "it is a FIFO";
  if (S_ISSOCK(mode)) return "it is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device";
  return "it is no regular file";
}

LockEntry stale(std::string why, const struct stat& info) {
  LockEntry entry;
  entry.state = LockEntry::State::stale;
  entry.why = std::move(why);
  entry.dev = info.st_dev;
  entry.ino = info.st_ino;
  return entry;
}

LockEntry unknown(int error) {
  LockEntry entry;
  entry.state = LockEntry::State::unknown;
  entry.error = error;
  return entry;
}

ssize_t read_some(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// A name for a file that no one else can have made or foreseen.
bool unforeseeable_name(const std::string& base, std::string& name) {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) return false;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(bits));
  name = base + suffix;
  return true;
}

bool write_whole(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The file `fd` has just made and that no other process can reach yet:
// readable by every program (whatever the umask), with the text in it.
int fill(int fd, std::string_view text) {
  if (::fchmod(fd, 0644) != 0 || !write_whole(fd, text)) return errno != 0 ? errno : EIO;
  return 0;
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

LockText lock_text_kind(std::string_view text) {
  if (lock_file_pid(text) > 0) return LockText::pid;
  if (text.find_first_not_of(' ') == std::string_view::npos) return LockText::blank;
  return LockText::none;
}

LockEntry inspect_lock_entry(int dir_fd, const std::string& name, int64_t now_s) {
  for (int tries = 0;; ++tries) {
    struct stat found;
    if (::fstatat(dir_fd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? LockEntry{} : unknown(errno);
    }
    // Whatever is no regular file is no lock, and is never opened.
    if (!S_ISREG(found.st_mode)) return stale(kind_of(found.st_mode), found);
    // The name may have become something else since: no link is followed,
    // a FIFO does not block, a terminal does not become the controlling one.
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      if ((errno == ENOENT || errno == ELOOP) && tries < kLookTries) continue;
      if (errno == ENOENT) return LockEntry{};
      // A lock file every program may read, as they all make them: one that
      // cannot be read holds no PID that anyone can honour.
      return stale(errno == ELOOP ? "it is a symbolic link" : "it cannot be read", found);
    }
    struct stat opened;
    const bool same = ::fstat(fd, &opened) == 0 && opened.st_dev == found.st_dev && opened.st_ino == found.st_ino;
    char buffer[kMaxLockFileBytes + 1];
    const ssize_t n = same && S_ISREG(opened.st_mode) ? read_some(fd, buffer, sizeof buffer) : -1;
    ::close(fd);
    if (!same) {
      if (tries < kLookTries) continue;
      return stale("it keeps changing", found);
    }
    if (n < 0) return stale("it cannot be read", found);
    const std::string_view text(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) > kMaxLockFileBytes) return stale("it holds no process number", found);
    switch (lock_text_kind(text)) {
      case LockText::blank: {
        const int64_t age = now_s - static_cast<int64_t>(opened.st_mtim.tv_sec);
        // A file's time and the clock read here may differ by a tick, or
        // by a clock set back meanwhile: a time far off either way is old.
        if (age > -kBlankLockGraceSeconds && age < kBlankLockGraceSeconds) {
          LockEntry entry;
          entry.state = LockEntry::State::held;
          entry.dev = found.st_dev;
          entry.ino = found.st_ino;
          return entry;
        }
        return stale(n == 0 ? "it is empty" : "it holds no process number", found);
      }
      case LockText::none:
        return stale("it holds no process number", found);
      case LockText::pid:
        break;
    }
    const long pid = lock_file_pid(text);
    // A file of this very PID counts as held too: another port of this
    // process made it, or an earlier process that had the PID left it, which
    // the next run, with a PID of its own, then finds stale.
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) {
      LockEntry entry;
      entry.state = LockEntry::State::held;
      entry.pid = pid;
      entry.dev = found.st_dev;
      entry.ino = found.st_ino;
      return entry;
    }
    return stale("process " + std::to_string(pid) + " no longer exists", found);
  }
}

namespace {

// Moves `from` to `to` in `dir_fd` unless `to` exists.  0, or the errno.
int move_if_free(int dir_fd, const std::string& from, const std::string& to) {
  if (::renameat2(dir_fd, from.c_str(), dir_fd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system that cannot rename without replacing: a second name made
  // only where none is, then the first one taken away.
  if (::linkat(dir_fd, from.c_str(), dir_fd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir_fd, from.c_str(), 0);
  return 0;
}

}  // namespace

int remove_lock_entry(int dir_fd, const std::string& name, const LockEntry& entry) {
  // The file is moved to a name of this run's own before anything is
  // removed, and what is removed is the file at that name alone: a peer
  // that removed the same stale file meanwhile and made its lock under the
  // name never loses it.
  std::string away;
  if (!unforeseeable_name(name, away)) return EAGAIN;
  if (::renameat(dir_fd, name.c_str(), dir_fd, away.c_str()) != 0) return errno == ENOENT ? 0 : errno;
  struct stat moved {};
  const bool same = ::fstatat(dir_fd, away.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                    moved.st_dev == entry.dev && moved.st_ino == entry.ino;
  // unlinkat never follows a link; an empty directory goes too, a full one
  // is another program's business.
  const int flags = S_ISDIR(moved.st_mode) ? AT_REMOVEDIR : 0;
  if (same && ::unlinkat(dir_fd, away.c_str(), flags) == 0) return 0;
  const int error = same ? errno : EEXIST;
  // Another program's lock made since, or what could not be removed, goes
  // back under its name.  Where a third has taken the name meanwhile, the
  // name is looked at again.
  if (move_if_free(dir_fd, away, name) != 0) {
    ::unlinkat(dir_fd, away.c_str(), flags);
    return EEXIST;
  }
  return error;
}

namespace {

// `fd`, a file made just now, filled and linked in under `name`; `from`
// names it in the directory when it has a name.
int link_made_file(int fd, int dir_fd, const std::string& from, const std::string& name, std::string_view text,
                   struct stat& made) {
  if (const int error = fill(fd, text); error != 0) return error;
  if (::fstat(fd, &made) != 0) return errno;
  if (!from.empty()) return ::linkat(dir_fd, from.c_str(), dir_fd, name.c_str(), 0) == 0 ? 0 : errno;
  // The unnamed file is linked through its descriptor: /proc's link to it
  // works without privilege, the descriptor itself with it.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  return ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

int create_lock_file(int dir_fd, const std::string& name, std::string_view text, dev_t& dev, ino_t& ino) {
  struct stat made;
  // A file without a name until it is linked in whole: nothing is left
  // behind when the process is killed on the way.
  int error = EOPNOTSUPP;
  const int unnamed = ::openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (unnamed >= 0) {
    error = link_made_file(unnamed, dir_fd, {}, name, text, made);
    ::close(unnamed);
  } else if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT) {
    return errno;
  }
  if (error != 0 && error != EEXIST) {
    // A file system without unnamed files (or without /proc to link one):
    // a name no one can foresee, made exclusively, so that no file planted
    // under it is ever written.
    std::string temporary;
    if (!unforeseeable_name(name, temporary)) return error;
    const int fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    error = link_made_file(fd, dir_fd, temporary, name, text, made);
    ::close(fd);
    ::unlinkat(dir_fd, temporary.c_str(), 0);
  }
  if (error == 0) {
    dev = made.st_dev;
    ino = made.st_ino;
  }
  return error;
}

}  // namespace tkz
