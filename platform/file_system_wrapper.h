// A file system that forwards every operation to another one.  A test
// double that changes a few operations derives from it and overrides only
// those, so that an operation added to the interface is forwarded
// everywhere at once.
#pragma once

#include "platform/file_system.h"

namespace tkz {

// Keeps no state but a reference to the target, and passes arguments, results and errors through
// unaltered, so a handle obtained here is the target's own number. Being a FileSystem itself, a
// wrapper can wrap another one. An override acts only on calls made through the wrapper: when the
// target uses its own operations internally, they do not come back here.
class FileSystemWrapper : public FileSystem {
 public:
  // The target is not owned and must outlive the wrapper.
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  // Calls made on this reference bypass whatever a derived class overrides.
  FileSystem& target() { return target_; }

  Result<int> open(const std::string& path, OpenMode mode) override { return target_.open(path, mode); }
  Result<std::size_t> read(int handle, void* buffer, std::size_t size) override {
    return target_.read(handle, buffer, size);
  }
  Result<std::size_t> write(int handle, const void* buffer, std::size_t size) override {
    return target_.write(handle, buffer, size);
  }
  Result<int64_t> seek(int handle, int64_t offset, int whence) override { return target_.seek(handle, offset, whence); }
  Status truncate(int handle, uint64_t size) override { return target_.truncate(handle, size); }
  Status sync(int handle) override { return target_.sync(handle); }
  Status close(int handle) override { return target_.close(handle); }
  Result<FileInfo> info(int handle) override { return target_.info(handle); }
  Result<FileInfo> path_info(const std::string& path) override { return target_.path_info(path); }
  Status set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) override {
    return target_.set_path_info(path, mtime_ns, mode);
  }
  Status remove(const std::string& path) override { return target_.remove(path); }
  Status rename(const std::string& from, const std::string& to) override { return target_.rename(from, to); }
  // Forwarded apart from rename(), so a double that is to affect every renaming has to override
  // both.
  Status rename_now(const std::string& from, const std::string& to) override { return target_.rename_now(from, to); }
  Status flush_renames() override { return target_.flush_renames(); }
  Status set_owner(int handle, uint32_t owner, uint32_t group) override {
    return target_.set_owner(handle, owner, group);
  }
  Status reserve(int handle, uint64_t bytes) override { return target_.reserve(handle, bytes); }
  // The handle in the result reaches the caller without passing through this class's open(); a
  // double that follows open handles must override this one too.
  Result<Replacement> create_replacement(const std::string& path, std::optional<uint32_t> mode) override {
    return target_.create_replacement(path, mode);
  }
  std::vector<std::string> left_replacements(const std::string& path) override {
    return target_.left_replacements(path);
  }
  std::string resolve_links(const std::string& path) override { return target_.resolve_links(path); }
  Result<std::vector<std::string>> list_directory(const std::string& path) override {
    return target_.list_directory(path);
  }
  std::string current_directory() override { return target_.current_directory(); }

 private:
  FileSystem& target_;
};

}  // namespace tkz
