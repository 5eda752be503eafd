// One name in a UUCP lock directory, looked at and changed without ever
// being turned against the machine.  The lock directory may be written by
// every user (/run/lock is world-writable with the sticky bit), so any name
// in it may be a FIFO that would block an open, a link to a file elsewhere,
// or a file of another user's: nothing here opens a name in a way that can
// block or follow a link, and nothing truncates or re-modes a file that
// this process did not create.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tkz {

// The PID in a lock file's text as terminal programs write it: decimal, up
// to ten digits, spaces before it and a line end after it; 0 when the text
// holds no PID (or a number no pid_t holds).
long lock_file_pid(std::string_view text);

// A lock file that holds nothing but spaces may belong to a program that has
// made it and is about to write its PID; it is taken for a lock this long.
inline constexpr int64_t kBlankLockGraceSeconds = 5;

// What a lock file's text says, before anyone asks whether its process lives.
enum class LockText {
  pid,    // a process number (lock_file_pid() > 0)
  blank,  // empty, or spaces only: a PID may be on its way
  none,   // anything else: no lock file of any program
};
LockText lock_text_kind(std::string_view text);

struct LockEntry {
  enum class State {
    missing,  // no such name
    held,     // a lock of a live process, or a blank one still young
    stale,    // no lock of anyone: `why` says why
    unknown,  // the directory could not be looked into (`error`)
  };
  State state = State::missing;
  long pid = 0;     // held: the process; 0 for a blank lock
  std::string why;  // stale: "it names no process", "process 123 no longer exists", ...
  int error = 0;
  dev_t dev = 0;  // the file as found, so that only that file is removed
  ino_t ino = 0;
};

// Looks at `name` in the directory `dir_fd`.  `now_s` is the time of day
// in seconds since the epoch, against which a blank file's age is told.
LockEntry inspect_lock_entry(int dir_fd, const std::string& name, int64_t now_s);

// Removes the stale entry `entry` found at `name`, unless the name has
// meanwhile become another file.  0, or the errno that kept it.
int remove_lock_entry(int dir_fd, const std::string& name, const LockEntry& entry);

// Makes `name` in `dir_fd` a lock file of this process: `text` written to
// a file no other process can have opened, linked in under `name` only if
// the name is free, so that it never exists empty or half-written.  0, or
// the errno (EEXIST: the name is taken).  `dev` and `ino` name the file made.
int create_lock_file(int dir_fd, const std::string& name, std::string_view text, dev_t& dev, ino_t& ino);

}  // namespace tkz
