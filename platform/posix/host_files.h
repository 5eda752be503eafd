// The file operations of the seam over POSIX calls.  The host platform
// forwards to it; the simulated platform uses it too, over a test's
// temporary directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tkz {

class HostFiles {
 public:
  HostFiles() = default;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;
  ~HostFiles();  // closes what is still open

  int open(const std::string& path, OpenMode mode, int* error);
  int64_t read(int handle, void* buffer, std::size_t size);
  int64_t write(int handle, const void* buffer, std::size_t size);
  int64_t seek(int handle, int64_t offset, int whence);
  int truncate(int handle, uint64_t size);
  int sync(int handle);
  int close(int handle);
  int info(int handle, FileInfo& info);
  int path_info(const std::string& path, FileInfo& info);
  int set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode);
  bool path_writable(const std::string& path);
  int remove(const std::string& path);
  int rename(const std::string& from, const std::string& to);
  std::optional<std::vector<std::string>> list_directory(const std::string& path);
  std::string current_directory();

 private:
  std::vector<int> open_;  // descriptors handed out, closed on destruction
};

}  // namespace tkz
