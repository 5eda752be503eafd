// The file faults a test injects, over any file system: files that cannot
// be opened (after a countdown), renamed onto, written or flushed, a full
// disk, writes cut short, and changes confined to one directory.
// Everything not faulted goes through to the file system underneath.
//
// A path matches a fault when it ends in the fault's suffix; a relative
// path is taken from the current directory first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system_wrapper.h"

namespace tkz {

class FaultFiles final : public FileSystemWrapper {
 public:
  explicit FaultFiles(FileSystem& target) : FileSystemWrapper(target) {}

  // ---- Faults -------------------------------------------------------------
  // The (countdown+1)-th later open of a matching path fails with `error`,
  // and every one after it.  The replacement file of a path P counts as a
  // file named P.new.
  void fail_open(std::string suffix, int error, int countdown = 0);
  // Every later open of a matching path for reading only fails with `error`.
  void fail_read_open(std::string suffix, int error) { read_faults_[std::move(suffix)] = error; }
  // Every later rename onto a matching path fails with `error`.
  void fail_rename(std::string suffix, int error) { rename_faults_[std::move(suffix)] = error; }
  // Writes to, or flushes of, files opened later under a matching path fail.
  void fail_writes(std::string suffix) { write_suffix_ = std::move(suffix); }
  // The disk under files opened later under a matching path is full: their
  // writes fail and no room can be reserved in them (ENOSPC).
  void fill_disk(std::string suffix) { full_suffix_ = std::move(suffix); }
  void fail_syncs(std::string suffix) { sync_suffix_ = std::move(suffix); }
  // Every later change to a file outside `dir` (an open for writing, a new
  // file, a rename, a removal, a change of its attributes) fails with
  // EACCES, so that a run fed arbitrary answers cannot touch the host's own
  // files.  Reading is left alone.
  void confine_changes(std::string dir) { change_root_ = std::move(dir); }
  // Every write stores at most `bytes` bytes.
  void short_writes(std::size_t bytes) { max_write_ = bytes; }
  int writes() const { return writes_; }

  // ---- FileSystem -----------------------------------------------------------
  Result<int> open(const std::string& path, OpenMode mode) override;
  Result<std::size_t> write(int handle, const void* buffer, std::size_t size) override;
  Status sync(int handle) override;
  Status close(int handle) override;
  Status rename(const std::string& from, const std::string& to) override;
  Status rename_now(const std::string& from, const std::string& to) override;
  Status reserve(int handle, uint64_t bytes) override;
  Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode) override;
  Status set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) override;
  Status remove(const std::string& path) override;

 private:
  struct OpenFault {
    std::string suffix;
    int error;
    int countdown;
  };

  std::string resolve(const std::string& path);
  bool matches(const std::string& path, const std::string& suffix);
  // The error with which an open of `path` fails by a fault, if it does.
  std::optional<int> open_fault(const std::string& path);
  // Whether confine_changes() keeps a change of `path` from happening.
  bool outside(const std::string& path);
  // Why a rename from `from` onto `to` fails by a fault, if it does.
  std::optional<Status> rename_fault(const std::string& from, const std::string& to);

  std::vector<OpenFault> open_faults_;
  std::map<std::string, int> rename_faults_;
  std::map<std::string, int> read_faults_;
  std::optional<std::string> change_root_;
  std::string write_suffix_;
  std::string full_suffix_;
  std::set<int> full_;
  std::string sync_suffix_;
  std::set<int> failing_writes_;
  std::set<int> failing_syncs_;
  std::size_t max_write_ = std::numeric_limits<std::size_t>::max();
  int writes_ = 0;
};

}  // namespace tkz
