// The calls that make what was written survive a power cut: flushing a
// file's data, and flushing a directory so that the names it holds (a
// rename, a new file) stay.  The files of the host go through the host's
// own calls; a test of the clock file, which the host's clock writes
// itself, puts a recorder here instead (PowerCut::durability()), which
// works out what a power cut at any instant would have left on the disk.
// The programs' files are recorded through their file system instead.
#pragma once

#include <string>

namespace tkz {

class Durability {
 public:
  virtual ~Durability() = default;
  // Flushes the data of the open file `fd` to the disk; blocks until the
  // disk has it.  0 or an errno value.
  virtual int sync_file(int fd);
  // Flushes the directory that holds `path`, so that the names it holds now
  // survive.  0 or an errno value (a directory that cannot be opened).
  virtual int sync_directory_of(const std::string& path);

  // Told after a name changed on the disk, so that a recorder can follow
  // the names: a file created (`fd` open on it), renamed, removed.
  virtual void created(const std::string& path, int fd) { (void)path, (void)fd; }
  virtual void renamed(const std::string& from, const std::string& to) { (void)from, (void)to; }
  virtual void removed(const std::string& path) { (void)path; }
};

// The host's calls.  It holds no state, so one serves every file.
Durability& host_durability();

}  // namespace tkz
