#include "platform/posix/posix_port_lock.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "platform/posix/lock_entry.h"
#include "platform/pseudo_terminal.h"

// A peer that acts between one look at a lock name and the next.  The
// program's own calls of fstatat come here first: under a directory that
// holds a file "peer-armed", the first look at a name that begins with
// "LCK..raced" lets the peer do what a second run of the program would do
// with the same stale file, before the look itself is made: remove it and
// make its own lock under the name.  Everything else is the C library's.
namespace {

constexpr char kRacedName[] = "LCK..raced";
constexpr char kPeerLock[] = "   4194304\n";

using FstatatFn = int (*)(int, const char*, struct stat*, int);

void peer_removes_and_locks(int dir_fd) {
  ::unlinkat(dir_fd, kRacedName, 0);
  const int fd = ::openat(dir_fd, kRacedName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, kPeerLock, sizeof kPeerLock - 1);
  ::close(fd);
}

}  // namespace

extern "C" int fstatat(int dir_fd, const char* path, struct stat* buf, int flags) noexcept {
  const auto real = reinterpret_cast<FstatatFn>(::dlsym(RTLD_NEXT, "fstatat"));
  if (std::string_view(path).starts_with(kRacedName) && ::unlinkat(dir_fd, "peer-armed", 0) == 0) {
    peer_removes_and_locks(dir_fd);
  }
  return real(dir_fd, path, buf, flags);
}

namespace tkz {
namespace {

using testing::PseudoTerminal;
using testing::TempDir;

// The PID is right-aligned in ten columns and followed by a line feed: 1234 becomes six spaces,
// "1234" and "\n". That is 11 characters and a NUL, which fit in the 16 bytes.
std::string lock_text(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

// "/dev/pts/3" gives "3". Without a slash find_last_of returns npos, npos + 1 wraps to 0, and the
// whole path comes back.
std::string last_component(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A process that lives until the test ends it: the holder of a live lock.
class OtherProcess {
 public:
  // The child sleeps in pause() and never returns into the test code; it ends when end() kills it.
  OtherProcess() {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  ~OtherProcess() { end(); }
  pid_t pid() const { return pid_; }
  // Afterwards its PID names no process.
  void end() {
    // A failed fork leaves -1 here, and kill() with -1 would signal every process it may reach, so
    // this must return first. The waitpid matters as much as the kill: an unreaped child keeps its
    // PID and would still look alive.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The lock directory and a device reached through a symbolic link, as the
// line simulator offers it.
struct PosixPortLock : ::testing::Test {
  // Members are initialized in the order of declaration: link needs home, and lock_path needs
  // locks and pty, so those three stay in front.
  TempDir locks;
  TempDir home;
  PseudoTerminal pty;
  std::string link = home.file("modem");
  // What terminal programs call the device: its real name's last component.
  std::string lock_path = locks.file("LCK.." + last_component(pty.slave_path()));

  void SetUp() override { std::filesystem::create_symlink(pty.slave_path(), link); }
  // The first directory does not exist, so each claim made through this helper also shows that an
  // unusable directory is passed over for the next one.
  PortLock lock() const { return PortLock(link, {home.file("no-such-dir"), locks.path()}); }
};

// 0 stands for "no usable PID". 2147483647 is still accepted, while 4294967295 and an eleven-digit
// number are refused rather than wrapped. The binary case gives its length, since a plain literal
// would end at its first NUL and test the empty text again.
TEST_F(PosixPortLock, LockFilePidIsReadTheWaysTerminalProgramsWriteIt) {
  const struct {
    std::string_view text;
    long pid;
  } cases[] = {
      {"      1234\n", 1234}, {"1234\n", 1234},   {"1234", 1234},      {" 1234 \r\n", 1234},
      {"2147483647\n", 2147483647L}, {"4294967295\n", 0},              {"12345678901\n", 0}, {"", 0},
      {"\n", 0},            {"-1234\n", 0},        {"12 34\n", 0},     {"1234\n5678\n", 0},
      {"pid 1234\n", 0},    {std::string_view("\0\0\x04\xd2", 4), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(lock_file_pid(c.text), c.pid) << "\"" << c.text << "\"";
}

TEST_F(PosixPortLock, TheLockFileHoldsThePidInTenCharactersAndGoesWithTheLock) {
  {
    // The block ends the lock's life before the second one begins, so the destructor also runs on
    // a lock that was already released by hand.
    PortLock port = lock();
    ASSERT_TRUE(port.claim_name()) << port.holder();
    EXPECT_EQ(port.lock_file(), lock_path);
    EXPECT_EQ(locks.read(last_component(lock_path)), lock_text(::getpid()));
    EXPECT_EQ(std::filesystem::status(lock_path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    port.release_name();
    EXPECT_FALSE(std::filesystem::exists(lock_path));
  }
  {
    PortLock port = lock();
    ASSERT_TRUE(port.claim_name());
  }  // the destructor gives it up too
  EXPECT_FALSE(std::filesystem::exists(lock_path));
  // An empty directory also rules out temporary files left over from creating the lock file.
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
}

// With no directory to write to, the claim still succeeds, and an empty lock_file() tells the
// caller that no lock file stands behind it.
TEST_F(PosixPortLock, WithoutAWritableLockDirectoryTheDeviceLocksMustDo) {
  PortLock port(link, {home.file("no-such-dir")});
  EXPECT_TRUE(port.claim_name());
  EXPECT_TRUE(port.lock_file().empty());
}

TEST_F(PosixPortLock, ALiveProcessesLockFileHoldsThePortAndIsKept) {
  OtherProcess other;
  const struct {
    std::string name;  // in the lock directory
    std::string content;
    std::string holder;
  } cases[] = {
      {last_component(lock_path), lock_text(other.pid()), "process " + std::to_string(other.pid())},
      // The older spellings: no padding, no line feed.
      {last_component(lock_path), std::to_string(other.pid()), "process " + std::to_string(other.pid())},
      // The name the device was given by counts too.
      {"LCK..modem", lock_text(other.pid()), "process " + std::to_string(other.pid())},
      // A blank lock file made a moment ago may be about to get its PID:
      // the port is not yet in use, its lock is being made.
      {last_component(lock_path), "", "another process that is making its lock file " + lock_path},
      {last_component(lock_path), "     ", "another process that is making its lock file " + lock_path},
  };
  for (const auto& c : cases) {
    locks.write(c.name, c.content);
    PortLock port = lock();
    EXPECT_FALSE(port.claim_name()) << c.name << " " << c.content;
    EXPECT_EQ(port.holder().rfind(c.holder, 0), 0u) << port.holder();
    EXPECT_NE(port.holder().find("lock file " + locks.file(c.name)), std::string::npos) << port.holder();
    EXPECT_EQ(port.lock_being_made(), c.content.find_first_not_of(' ') == std::string::npos) << c.content;
    EXPECT_TRUE(port.notes().empty()) << port.notes().front();
    EXPECT_EQ(locks.read(c.name), c.content);
    std::filesystem::remove(locks.file(c.name));
  }
}

// Files planted in the lock directory, which every user may write: none
// of them blocks the run, is followed, written or re-moded, or keeps the
// port from being locked; each is removed as stale with one note.
TEST_F(PosixPortLock, AnythingElsePlantedUnderTheLockNameIsStaleAndRemovedWithANote) {
  OtherProcess gone;
  const pid_t dead = gone.pid();
  gone.end();
  const std::string name = last_component(lock_path);
  // A file outside the lock directory that no run may touch.
  const std::string precious = home.file("precious");
  const auto plant_link = [&](const std::string& at, const std::string& to) {
    std::filesystem::create_symlink(to, locks.file(at));
  };
  const auto plant_text = [&](const std::string& at, const std::string& text, int age_s) {
    locks.write(at, text);
    const auto when = std::filesystem::last_write_time(locks.file(at)) - std::chrono::seconds(age_s);
    std::filesystem::last_write_time(locks.file(at), when);
  };
  const struct {
    std::string what;
    std::function<void()> plant;
    std::string why;  // in the note
  } cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(locks.file(name).c_str(), 0666), 0); }, "it is a FIFO"},
      {"a symbolic link to a file elsewhere", [&] { plant_link(name, precious); }, "it is a symbolic link"},
      {"a symbolic link to nothing", [&] { plant_link(name, home.file("nothing")); }, "it is a symbolic link"},
      {"an empty directory", [&] { std::filesystem::create_directory(locks.file(name)); }, "it is a directory"},
      {"an empty file a minute old", [&] { plant_text(name, "", 60); }, "it is empty"},
      // Left by a crash, and the clock set back since: no lock being made.
      {"an empty file dated an hour ahead", [&] { plant_text(name, "", -3600); }, "it is empty"},
      {"spaces only, a minute old", [&] { plant_text(name, "          ", 60); }, "it holds no process number"},
      {"garbage", [&] { plant_text(name, "garbage\n", 0); }, "it holds no process number"},
      {"a PID of 0", [&] { plant_text(name, lock_text(0), 0); }, "it holds no process number"},
      {"binary", [&] { plant_text(name, std::string("\0\0\x04\xd2", 4), 0); }, "it holds no process number"},
      {"far too long", [&] { plant_text(name, std::string(200, ' ') + "1\n", 0); }, "it holds no process number"},
      {"a process that has gone", [&] { plant_text(name, lock_text(dead), 0); },
       "process " + std::to_string(dead) + " no longer exists"},
      {"the device's given name, linked elsewhere", [&] { plant_link("LCK..modem", precious); },
       "it is a symbolic link"},
      {"a hard link to a file elsewhere", [&] { std::filesystem::create_hard_link(precious, locks.file(name)); },
       "it holds no process number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    home.write("precious", "precious\n");
    std::filesystem::permissions(precious, std::filesystem::perms(0600));
    // The name of the old run's own file, which a planted link once turned.
    std::filesystem::create_hard_link(precious, locks.file(name + "." + std::to_string(::getpid()) + ".new"));
    c.plant();
    const std::string planted = c.what.find("given name") != std::string::npos ? "LCK..modem" : name;
    {
      PortLock port = lock();
      ASSERT_TRUE(port.claim_name()) << port.holder();
      ASSERT_EQ(port.notes().size(), 1u);
      EXPECT_EQ(port.notes().front(), "removed the stale lock file " + locks.file(planted) + " (" + c.why + ")");
      EXPECT_EQ(port.lock_file(), lock_path);
      EXPECT_EQ(locks.read(name), lock_text(::getpid()));
      EXPECT_FALSE(std::filesystem::is_symlink(lock_path));
      EXPECT_EQ(std::filesystem::status(lock_path).permissions() & std::filesystem::perms::all,
                std::filesystem::perms(0644));
      if (planted != name) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(locks.file(planted))));
      }
    }
    EXPECT_EQ(home.read("precious"), "precious\n");
    EXPECT_EQ(std::filesystem::status(precious).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
    EXPECT_EQ(std::filesystem::hard_link_count(precious), 2u);
    std::filesystem::remove(locks.file(name + "." + std::to_string(::getpid()) + ".new"));
    // Nothing is left of the run but what was planted beside the lock.
    EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
  }
}

TEST_F(PosixPortLock, AStaleNameThatCannotBeRemovedLeavesNoLockFileAndSaysSo) {
  // A directory with something in it: no run may empty another's directory.
  std::filesystem::create_directories(lock_path + "/inside");
  PortLock port = lock();
  ASSERT_TRUE(port.claim_name());
  EXPECT_TRUE(port.lock_file().empty());
  ASSERT_EQ(port.notes().size(), 1u);
  const std::string& note = port.notes().front();
  // Only the start and the end of the note are compared, because the system's error text stands
  // between them.
  EXPECT_EQ(note.rfind("cannot remove the stale lock file " + lock_path + " (it is a directory; ", 0), 0u) << note;
  EXPECT_TRUE(note.ends_with("): terminal programs are not locked out of " + link)) << note;
  EXPECT_TRUE(std::filesystem::is_directory(lock_path + "/inside"));
}

TEST_F(PosixPortLock, AnotherUsersStaleLockInAStickyDirectoryIsLeftAndTheRunGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs two users: run as root";
  // The lock directory as hosts have it: every user's, with the sticky bit.
  std::filesystem::permissions(locks.path(), std::filesystem::perms(01777));
  // The child gives up root, so it needs search permission on home to follow the link and, below,
  // access to the terminal. Otherwise it could fail for reasons that have nothing to do with the
  // sticky bit.
  std::filesystem::permissions(home.path(), std::filesystem::perms(0755));
  ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0666), 0);
  locks.write(last_component(lock_path), "garbage\n");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // The group goes first: once the user ID is dropped, the process may no longer change its
    // group. Exit status 3 marks a failed switch.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    PortLock port = lock();
    const bool claimed = port.claim_name();
    std::string report = std::string(claimed ? "claimed" : "refused") + "|" + port.lock_file() + "|";
    // Expectations that fail in the child would not reach the parent's test result, so the outcome
    // travels through the pipe as fields closed by "|". The empty second field in the expected
    // text is lock_file().
    for (const std::string& note : port.notes()) report += note + "|";
    (void)!::write(out[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string report;
  char buffer[512];
  // The read ends at end of file, which comes only because the parent closed its own copy of the
  // write end before this loop.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(report, "claimed||cannot remove the stale lock file " + lock_path +
                        " (it holds no process number; Operation not permitted): terminal programs are not locked "
                        "out of " + link + "|");
  EXPECT_EQ(locks.read(last_component(lock_path)), "garbage\n");
}

TEST_F(PosixPortLock, AStaleLockFileIsRemovedAndReplaced) {
  OtherProcess gone;
  const pid_t pid = gone.pid();
  gone.end();
  for (const std::string& name : {last_component(lock_path), std::string("LCK..modem")}) {
    locks.write(name, lock_text(pid));
    PortLock port = lock();
    ASSERT_TRUE(port.claim_name()) << port.holder();
    // Under either name the stale file goes, but the new lock stands only under the device's real
    // name.
    EXPECT_FALSE(locks.exists("LCK..modem"));
    EXPECT_EQ(locks.read(last_component(lock_path)), lock_text(::getpid()));
  }
}

TEST_F(PosixPortLock, AStaleFileIsRemovedAloneWhenAPeerLocksTheNameMeanwhile) {
  locks.write(kRacedName, "no process\n");
  const int dir_fd = ::open(locks.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  const LockEntry entry = inspect_lock_entry(dir_fd, kRacedName, ::time(nullptr));
  ASSERT_EQ(entry.state, LockEntry::State::stale);
  locks.write("peer-armed", "");
  EXPECT_EQ(remove_lock_entry(dir_fd, kRacedName, entry), 0);
  ::close(dir_fd);
  EXPECT_FALSE(locks.exists("peer-armed")) << "the peer never came";
  EXPECT_EQ(locks.read(kRacedName), kPeerLock);
  // Nothing else is left in the directory.
  std::size_t names = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(locks.path())) ++names;
  EXPECT_EQ(names, 1u);
}

TEST_F(PosixPortLock, ALockFileThatIsNoLongerOursIsLeftAlone) {
  PortLock port = lock();
  ASSERT_TRUE(port.claim_name());
  OtherProcess other;
  // Another process's PID now stands in the file while this lock still believes it holds the name;
  // release_name() must not delete it on the strength of the path alone.
  locks.write(last_component(lock_path), lock_text(other.pid()));
  port.release_name();
  EXPECT_EQ(locks.read(last_component(lock_path)), lock_text(other.pid()));
}

TEST_F(PosixPortLock, AnotherProcessesFlockHoldsTheDeviceAndIsNamed) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    // The child opens the device itself, so its flock belongs to a separate open file description
    // and conflicts with the parent's. The byte sent afterwards keeps the parent from trying
    // before the lock is held.
    const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(ok, 'y');

  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  PortLock port = lock();
  EXPECT_FALSE(port.claim_device(fd));
  EXPECT_EQ(port.holder().rfind("process " + std::to_string(holder), 0), 0u) << port.holder();
  // This takes the errno of a refused open: EBUSY means someone holds the device, and the holder
  // is still named, while ENOENT is no sign of a holder.
  EXPECT_TRUE(port.refused_as_held(EBUSY));
  EXPECT_EQ(port.holder().rfind("process " + std::to_string(holder), 0), 0u) << port.holder();
  EXPECT_FALSE(port.refused_as_held(ENOENT));

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // The kernel drops the flock when the dead child's descriptor closes, so the same descriptor can
  // now claim the device.
  EXPECT_TRUE(port.claim_device(fd));
  port.release_device(fd);
  ::close(fd);
}

TEST_F(PosixPortLock, APseudoTerminalIsNotLeftExclusive) {
  // Exclusive mode would outlive the descriptor on a pseudo-terminal; a
  // later open must still succeed for anyone.
  const int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    PortLock port = lock();
    ASSERT_TRUE(port.claim_device(fd));
    // Opens up the mode so that the unprivileged child cannot fail on permissions, which would
    // hide whether exclusive mode is set.
    ASSERT_EQ(::chmod(pty.slave_path().c_str(), 0666), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      // Only a process without privilege meets exclusive mode.
      if (::geteuid() == 0 && ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
      ::_exit(::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY) >= 0 ? 0 : errno == EBUSY ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: exclusive, 2: not opened for another reason, 3: no other identity";
    port.release_device(fd);
  }
  ::close(fd);
}

}  // namespace
}  // namespace tkz
