/*
 * Puts injected failures in front of another file system: a call is checked against the faults and
 * forwarded when none applies. Faults are chosen by path, but writes, flushes and reservations
 * know only a handle, so open() and create_replacement() record the handles of matching files in
 * sets that write(), sync() and reserve() consult and close() clears. A suffix set after a file
 * was opened therefore leaves that handle alone.
 */
#include "platform/sim/fault_files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace tkz {

std::string FaultFiles::resolve(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return current_directory() + "/" + path;
}

bool FaultFiles::matches(const std::string& path, const std::string& suffix) {
  const std::string full = resolve(path);
  // The ending is compared as plain text, not by path component, so "log" also matches
  // "/tmp/syslog". An empty suffix matches nothing, which keeps suffix members that were never set
  // from hitting every file.
  return !suffix.empty() && full.size() >= suffix.size() &&
         full.compare(full.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void FaultFiles::fail_open(std::string suffix, int error, int countdown) {
  open_faults_.push_back({std::move(suffix), error, countdown});
}

std::optional<int> FaultFiles::open_fault(const std::string& path) {
  for (OpenFault& fault : open_faults_) {
    if (!matches(path, fault.suffix)) continue;
    // A countdown of 2 lets two matching opens through and fails the third. A fault still counting
    // does not end the search, so one open can lower several countdowns; the first spent one
    // decides, and those behind it stay as they are.
    if (fault.countdown > 0) {
      --fault.countdown;
      continue;
    }
    return fault.error;
  }
  return std::nullopt;
}

bool FaultFiles::outside(const std::string& path) {
  if (!change_root_) return false;
  std::error_code ignored;
  const std::string real = std::filesystem::weakly_canonical(resolve(path), ignored).string();
  // The added slash keeps neighbours out: with the root /tmp/a, the path /tmp/ab/x does not begin
  // with /tmp/a/. weakly_canonical() resolves links and ".." first, and accepts names that do not
  // exist yet.
  const std::string root = std::filesystem::weakly_canonical(*change_root_, ignored).string() + "/";
  return real.compare(0, root.size(), root) != 0;
}

std::optional<Status> FaultFiles::rename_fault(const std::string& from, const std::string& to) {
  for (const auto& [suffix, error] : rename_faults_) {
    if (matches(to, suffix)) return Status::failed(error);
  }
  if (outside(from) || outside(to)) return Status::failed(EACCES);
  return std::nullopt;
}

Result<int> FaultFiles::open(const std::string& path, OpenMode mode) {
  if (const std::optional<int> error = open_fault(path)) return Status::failed(*error);
  for (const auto& [suffix, fault] : read_faults_) {
    if (mode == OpenMode::read && matches(path, suffix)) return Status::failed(fault);
  }
  if (mode != OpenMode::read && outside(path)) return Status::failed(EACCES);
  Result<int> handle = FileSystemWrapper::open(path, mode);
  if (handle.ok() && matches(path, write_suffix_)) failing_writes_.insert(*handle);
  if (handle.ok() && matches(path, full_suffix_)) full_.insert(*handle);
  if (handle.ok() && matches(path, sync_suffix_)) failing_syncs_.insert(*handle);
  return handle;
}

Result<std::size_t> FaultFiles::write(int handle, const void* buffer, std::size_t size) {
  ++writes_;
  if (failing_writes_.count(handle)) return Status::failed(EIO);
  if (full_.count(handle)) return Status::failed(ENOSPC);
  return FileSystemWrapper::write(handle, buffer, std::min(size, max_write_));
}

Status FaultFiles::sync(int handle) {
  if (failing_syncs_.count(handle)) return Status::failed(EIO);
  return FileSystemWrapper::sync(handle);
}

Status FaultFiles::close(int handle) {
  // The number may be given to a file opened later, which must not inherit these faults.
  failing_writes_.erase(handle);
  failing_syncs_.erase(handle);
  full_.erase(handle);
  return FileSystemWrapper::close(handle);
}

Status FaultFiles::rename(const std::string& from, const std::string& to) {
  if (const std::optional<Status> fault = rename_fault(from, to)) return *fault;
  return FileSystemWrapper::rename(from, to);
}

Status FaultFiles::rename_now(const std::string& from, const std::string& to) {
  if (const std::optional<Status> fault = rename_fault(from, to)) return *fault;
  return FileSystemWrapper::rename_now(from, to);
}

Status FaultFiles::reserve(int handle, uint64_t bytes) {
  if (full_.count(handle)) return Status::failed(ENOSPC);
  return FileSystemWrapper::reserve(handle, bytes);
}

Result<Replacement> FaultFiles::create_replacement(const std::string& path, std::optional<uint32_t> mode) {
  if (const std::optional<int> error = open_fault(path + ".new")) return Status::failed(*error);
  if (outside(path)) return Status::failed(EACCES);
  Result<Replacement> replacement = FileSystemWrapper::create_replacement(path, mode);
  if (!replacement.ok()) return replacement;
  const int handle = replacement->handle;
  if (matches(path + ".new", write_suffix_)) failing_writes_.insert(handle);
  // A full disk applies whether the suffix names the file or its replacement; the write and flush
  // faults are matched against the .new name alone.
  if (matches(path + ".new", full_suffix_) || matches(path, full_suffix_)) full_.insert(handle);
  if (matches(path + ".new", sync_suffix_)) failing_syncs_.insert(handle);
  return replacement;
}

Status FaultFiles::set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) {
  if (outside(path)) return Status::failed(EACCES);
  return FileSystemWrapper::set_path_info(path, mtime_ns, mode);
}

Status FaultFiles::remove(const std::string& path) {
  if (outside(path)) return Status::failed(EACCES);
  return FileSystemWrapper::remove(path);
}

}  // namespace tkz
