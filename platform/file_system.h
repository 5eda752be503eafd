// The files of the machine, as the platform hands them out.
//
// Every file operation the programs use is here, once: the host implements
// it over POSIX calls (HostFiles, which the simulated machine uses too, in
// a test's own directory), and a test double that changes a few operations
// (faults, a recorder of what a power cut keeps) derives from
// FileSystemWrapper and overrides only those.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"

namespace tkz {

// What the file operations need to carry a file's attributes over.
struct FileInfo {
  int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970 UTC
  uint32_t mode = 0;     // permission bits (st_mode & 07777)
  uint64_t size = 0;
  uint64_t device = 0;  // device and inode identify a file or directory
  uint64_t inode = 0;
  bool is_directory = false;
  uint32_t owner = 0;  // user and group ids
  uint32_t group = 0;
  uint64_t links = 1;  // names the file has
};

enum class OpenMode {
  read,              // existing file, read only
  write_truncate,    // create or empty, write only
  create_exclusive,  // create, fail with EEXIST when the name exists
  append,            // create if absent, every write at the end
  read_write,        // existing file, read and write, positioned at 0
};

// The new version of a file, created beside it to be renamed over it.
struct Replacement {
  int handle = -1;
  std::string name;  // its path
};

// Handles are small non-negative integers, valid until closed.  Every
// operation fails with the host's errno value (EBADF for a handle that is
// not open).  They block only as long as the disk takes.  A relative path
// is taken from current_directory().
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens `path` as `mode` says.
  virtual Result<int> open(const std::string& path, OpenMode mode) = 0;
  // Reads at most `size` bytes at the position: the bytes read, 0 at the end.
  virtual Result<std::size_t> read(int handle, void* buffer, std::size_t size) = 0;
  // Writes at most `size` bytes at the position (at the end when appending):
  // the bytes written, possibly fewer than asked (write_all() writes them all).
  virtual Result<std::size_t> write(int handle, const void* buffer, std::size_t size) = 0;
  // Moves the position, `whence` as lseek (0 set, 1 current, 2 end): the new
  // position in bytes from the start.
  virtual Result<int64_t> seek(int handle, int64_t offset, int whence) = 0;
  // Cuts the file (or extends it with zeros) to `size` bytes; the position
  // stays where it was.
  virtual Status truncate(int handle, uint64_t size) = 0;
  // Flushes what was written to the disk: once it returns ok, a power cut
  // keeps the file's data.
  virtual Status sync(int handle) = 0;
  // Closes the handle, which goes whatever the outcome; a close can be the
  // first to report that written data did not reach the disk.
  virtual Status close(int handle) = 0;
  // The open file's size, mode, time and identity.
  virtual Result<FileInfo> info(int handle) = 0;
  // The same of a path without opening it (links followed); ENOENT when it
  // does not exist.
  virtual Result<FileInfo> path_info(const std::string& path) = 0;
  // Sets the modification time and permission bits.
  virtual Status set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) = 0;
  // Removes the file `path` (not a directory); ENOENT when there is none.
  virtual Status remove(const std::string& path) = 0;
  // Replaces `to` atomically, and durably: once it returns ok a power cut
  // cannot bring the old `to` back.
  virtual Status rename(const std::string& from, const std::string& to) = 0;
  // Replaces `to` atomically, at once, without waiting for the disk: until
  // the next flush_renames() a power cut may bring the old `to` back.  For
  // changes that must follow another at once, their flushes after both.
  virtual Status rename_now(const std::string& from, const std::string& to) = 0;
  // Flushes the directories in which names changed without waiting for
  // the disk (rename_now) since the last call, so that a power cut can no
  // longer take them back.  Fails with the first errno value.
  virtual Status flush_renames() = 0;
  // Gives the open file this owner and group; EPERM for a program that may
  // not give files away.
  virtual Status set_owner(int handle, uint32_t owner, uint32_t group) = 0;
  // Makes room on the disk for `bytes` more bytes at the end of the open
  // file, without changing its size or contents, so that appending that
  // many cannot fail for want of room.  Fails with ENOSPC; ok where the
  // file system cannot set room aside.
  virtual Status reserve(int handle, uint64_t bytes) = 0;
  // Creates the file into which the next version of `path` is written and
  // which is then renamed over it: a name of its own beside `path`, created
  // exclusively, with the permission bits `mode` when given, open for
  // writing.  Such files left by killed runs do not pile up.
  virtual Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode) = 0;
  // The new versions of `path` that processes which have ended left beside
  // it (killed before they renamed them over it), by their paths; the next
  // create_replacement of `path` removes them.  None when there are none or
  // the directory cannot be read.
  virtual std::vector<std::string> left_replacements(const std::string& path) = 0;
  // The file that `path` names once symbolic links are followed (where a
  // dangling link points); `path` itself when it is no link or cannot be
  // read.  A link that another user planted in a directory everyone may
  // write (sticky), and that the directory's owner did not make, is not
  // followed, as the kernel's protected-symlinks rule has it: the link
  // itself is returned, and opening it or asking for its information fails
  // with EACCES.  Never fails itself.
  virtual std::string resolve_links(const std::string& path) = 0;
  // Names in a directory ("." and ".." left out), sorted by their bytes.
  virtual Result<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // The absolute path of the current directory.  Never fails.
  virtual std::string current_directory() = 0;
};

}  // namespace tkz
