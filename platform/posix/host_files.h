// The file operations of the seam over POSIX calls.  The host platform
// forwards to it; the simulated platform uses it too, over a test's
// temporary directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/durability.h"

namespace tkz {

class HostFiles {
 public:
  explicit HostFiles(Durability& durability = host_durability()) : durability_(&durability) {}
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;
  ~HostFiles();  // closes what is still open

  Result<int> open(const std::string& path, OpenMode mode);
  Result<std::size_t> read(int handle, void* buffer, std::size_t size);
  Result<std::size_t> write(int handle, const void* buffer, std::size_t size);
  Result<int64_t> seek(int handle, int64_t offset, int whence);
  Status truncate(int handle, uint64_t size);
  Status sync(int handle);
  Status close(int handle);
  Result<FileInfo> info(int handle);
  Result<FileInfo> path_info(const std::string& path);
  Status set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode);
  Status remove(const std::string& path);
  Status rename(const std::string& from, const std::string& to);
  // A rename whose directory is flushed by flush_renames().
  Status rename_now(const std::string& from, const std::string& to);
  Status flush_renames();
  Status set_owner(int handle, uint32_t owner, uint32_t group);
  Status reserve(int handle, uint64_t bytes);
  Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode);
  std::string resolve_links(const std::string& path);
  Result<std::vector<std::string>> list_directory(const std::string& path);
  std::string current_directory();

  // What flushes the files from now on (a test's recorder).
  void use_durability(Durability& durability) { durability_ = &durability; }

 private:
  // The result of an open that gave `fd` (-1 on failure, with errno set):
  // the descriptor is kept for closing.
  Result<int> hand_out(int fd);

  Durability* durability_;
  std::vector<std::string> unflushed_;  // renamed onto, directory not yet flushed
  std::vector<int> open_;  // descriptors handed out, closed on destruction
};

// The new version of the file `path` is written to `<path>.<pid>.new`,
// created exclusively (two processes never share one) and given the
// permission bits `mode` when known; then it is renamed over `path`.
// Leftovers of writers that were killed on the way (their process is gone)
// are removed first, so that they cannot pile up.  A descriptor, or -1
// with errno set.
int open_replacement(const std::string& path, std::optional<uint32_t> mode, std::string& name,
                     Durability& durability = host_durability());

// Renames `from` over `to` and flushes the directory of `to`, so that a
// power cut cannot take back a rename that was reported done.  0 or an
// errno value.
int rename_durably(const std::string& from, const std::string& to, Durability& durability = host_durability());
// The same rename, its directory left for the caller to flush.
int rename_unflushed(const std::string& from, const std::string& to, Durability& durability = host_durability());

// Whether `path` is a symbolic link that the kernel's protected-symlinks
// rule would not follow: in a sticky directory everyone may write, made
// by neither this process's user nor the directory's owner.
bool untrusted_link(const std::string& path);

// The file a path names once symbolic links are followed (a dangling link
// gives the path it points at); the path itself when it is no link.
std::string resolve_links(const std::string& path);

std::string directory_of(const std::string& path);

// ok for 0, else the failure with errno value `error`.
Status errno_status(int error);

}  // namespace tkz
