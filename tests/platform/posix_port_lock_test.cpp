#include "platform/posix/posix_port_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "platform/pseudo_terminal.h"

namespace tkz {
namespace {

using testing::PseudoTerminal;
using testing::TempDir;

std::string lock_text(long pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

std::string last_component(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// A process that lives until the test ends it: the holder of a live lock.
class OtherProcess {
 public:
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
  TempDir locks;
  TempDir home;
  PseudoTerminal pty;
  std::string link = home.file("modem");
  // What terminal programs call the device: its real name's last component.
  std::string lock_path = locks.file("LCK.." + last_component(pty.slave_path()));

  void SetUp() override { std::filesystem::create_symlink(pty.slave_path(), link); }
  PortLock lock() const { return PortLock(link, {home.file("no-such-dir"), locks.path()}); }
};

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
  EXPECT_TRUE(std::filesystem::is_empty(locks.path()));
}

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
      // A lock file that names no process may be about to get its PID.
      {last_component(lock_path), "", "another process"},
      {last_component(lock_path), "garbage\n", "another process"},
  };
  for (const auto& c : cases) {
    locks.write(c.name, c.content);
    PortLock port = lock();
    EXPECT_FALSE(port.claim_name()) << c.name << " " << c.content;
    EXPECT_EQ(port.holder().rfind(c.holder, 0), 0u) << port.holder();
    EXPECT_NE(port.holder().find(", lock file " + locks.file(c.name)), std::string::npos) << port.holder();
    EXPECT_EQ(locks.read(c.name), c.content);
    std::filesystem::remove(locks.file(c.name));
  }
}

TEST_F(PosixPortLock, AStaleLockFileIsRemovedAndReplaced) {
  OtherProcess gone;
  const pid_t pid = gone.pid();
  gone.end();
  for (const std::string& name : {last_component(lock_path), std::string("LCK..modem")}) {
    locks.write(name, lock_text(pid));
    PortLock port = lock();
    ASSERT_TRUE(port.claim_name()) << port.holder();
    EXPECT_FALSE(locks.exists("LCK..modem"));
    EXPECT_EQ(locks.read(last_component(lock_path)), lock_text(::getpid()));
  }
}

TEST_F(PosixPortLock, ALockFileThatIsNoLongerOursIsLeftAlone) {
  PortLock port = lock();
  ASSERT_TRUE(port.claim_name());
  OtherProcess other;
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
  EXPECT_TRUE(port.refused_as_held(EBUSY));
  EXPECT_EQ(port.holder().rfind("process " + std::to_string(holder), 0), 0u) << port.holder();
  EXPECT_FALSE(port.refused_as_held(ENOENT));

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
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
