// Keeps every other program off the serial device while this one holds it,
// in each of the ways that terminal programs, modem tools and a second copy
// of tkz98 look for:
//
// - a UUCP lock file, LCK..<name> in /run/lock (else /var/lock), holding
//   the PID as ten characters and a line feed.  <name> is the last
//   component of the device's real path (symbolic links followed), as
//   terminal programs name it: /dev/ttyUSB0 gives LCK..ttyUSB0, /dev/pts/3
//   gives LCK..3.  A lock file of the name the device was given by is
//   honoured as well.  A name that is no regular file, or whose file holds
//   no live process number, is stale and removed, with a note; a blank one
//   only once it is a few seconds old, as a program may be about to write
//   its PID.  A stale name that cannot be removed (another user's, in a
//   directory with the sticky bit) leaves the device without a lock file,
//   and the note says so.  The directory is every user's to write, so
//   nothing in it is opened in a way that blocks or follows a link, and
//   nothing is written but the file this lock makes (lock_entry.h).
//   Where no lock directory may be written, there is no lock file, and
//   none for a name that is no character device;
// - an exclusive flock on the device;
// - TIOCEXCL on a real terminal device, so that no one else can open it.
//   A pseudo-terminal keeps that mode after its last close for as long as
//   its master lives, which would lock out the next run after a crash, so
//   a pseudo-terminal does without it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/posix/lock_entry.h"

namespace tkz {

class PortLock {
 public:
  static std::vector<std::string> default_directories() { return {"/run/lock", "/var/lock"}; }

  explicit PortLock(std::string device, std::vector<std::string> directories = default_directories());
  ~PortLock();  // gives up the lock file; the device's locks go with its descriptor
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Before the device is opened: the lock file.  False when a live process
  // holds one (holder() says which).
  bool claim_name();
  // The device just opened: flock and exclusive mode.  False when another
  // process holds it.
  bool claim_device(int fd);
  // Whether an open that failed with `error` failed because another
  // process holds the device exclusively; holder() then says who if known.
  bool refused_as_held(int error);
  // Before the device is closed: leaves exclusive mode if this lock set it.
  void release_device(int fd);
  // After the device is closed: removes the lock file if it is still ours.
  void release_name();

  // After a refusal, who holds the device, for one line: "process 1234
  // (minicom), lock file /run/lock/LCK..ttyS0", "process 1234", "another
  // process", "another process that is making its lock file
  // /run/lock/LCK..ttyS0".
  const std::string& holder() const { return holder_; }
  // After a refusal: the lock file found is still being made (it holds no
  // PID yet), so that the device is not yet in use but about to be.
  bool lock_being_made() const { return being_made_; }
  // What the last claim_name() has to tell, one line each: the stale lock
  // files it removed, and those it could not remove ("... terminal programs
  // are not locked out of /dev/ttyS0").
  const std::vector<std::string>& notes() const { return notes_; }
  // The lock file this lock made; empty when it made none.
  const std::string& lock_file() const { return lock_file_; }

 private:
  // The lock files to honour, and the name of the one to make.
  std::vector<std::string> names() const;
  // What `name` in `directory` is: a lock file of a live process (holder_
  // then names it), free, or a stale one that could not be removed.  A
  // stale one is removed, with a note either way.
  enum class NameState { free, held, blocked };
  NameState look_at(int dir_fd, const std::string& directory, const std::string& name, int looks = 0);
  void hold_by_process(long pid, const std::string& lock_file);

  std::string device_;
  std::vector<std::string> directories_;
  std::string lock_file_;
  std::string lock_directory_;
  dev_t lock_dev_ = 0;  // the file this lock made
  ino_t lock_ino_ = 0;
  std::string holder_;
  bool being_made_ = false;
  std::vector<std::string> notes_;
  bool exclusive_set_ = false;
};

}  // namespace tkz
