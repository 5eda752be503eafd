// The file system over POSIX calls, flushed with the host's own calls.
// The host platform hands it out; the simulated platform uses it too, over
// a test's temporary directory (a recorder of power cuts wraps it there).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/durability.h"

namespace tkz {

class HostFiles final : public FileSystem {
 public:
  HostFiles() = default;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;
  ~HostFiles() override;  // closes what is still open

  Result<int> open(const std::string& path, OpenMode mode) override;
  Result<std::size_t> read(int handle, void* buffer, std::size_t size) override;
  Result<std::size_t> write(int handle, const void* buffer, std::size_t size) override;
  Result<int64_t> seek(int handle, int64_t offset, int whence) override;
  Status truncate(int handle, uint64_t size) override;
  Status sync(int handle) override;
  Status close(int handle) override;
  Result<FileInfo> info(int handle) override;
  Result<FileInfo> path_info(const std::string& path) override;
  Status set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) override;
  Status remove(const std::string& path) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status rename_now(const std::string& from, const std::string& to) override;
  Status flush_renames() override;
  Status set_owner(int handle, uint32_t owner, uint32_t group) override;
  Status reserve(int handle, uint64_t bytes) override;
  Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode) override;
  std::vector<std::string> left_replacements(const std::string& path) override;
  std::string resolve_links(const std::string& path) override;
  Result<std::vector<std::string>> list_directory(const std::string& path) override;
  std::string current_directory() override;

  // Relative paths are taken from `dir` from now on rather than from the
  // process's current directory (a simulated machine's).
  void set_current_directory(std::string dir) { current_ = std::move(dir); }
  // Handles open now.
  int open_count() const { return static_cast<int>(open_.size()); }

 private:
  // The result of an open that gave `fd` (-1 on failure, with errno set):
  // the descriptor is kept for closing.
  Result<int> hand_out(int fd);
  // `path` as the host's calls take it.
  std::string at(const std::string& path) const;

  std::optional<std::string> current_;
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

// The same for the file that `path` names once links are followed, so
// that a link stays a link: `target` is that file, and the new version
// keeps its permission bits, and its owner and group where this process
// may give them away.  A descriptor, or -1 with errno set.
int open_replacement_of(const std::string& path, std::string& target, std::string& name,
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
