/*
 * Stands between a program and its platform and makes chosen calls fail, passing the others on
 * through PlatformWrapper. Faults on paths are decided when a file is opened. Writes, flushes and
 * reservations carry only a handle, so file_open() and file_create_replacement() note the handles
 * of matching files in sets that the later calls look up, and file_close() clears them. A fault
 * set after a file was opened therefore does not reach that handle.
 */
#include "platform/sim/fault_shim.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/civil_time.h"

namespace tkz {

std::string FaultShim::resolve(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return target().current_directory() + "/" + path;
}

// Compares plain text, not path components: the suffix "log" matches "/x/catalog" as well as
// "/x/log". An empty suffix matches nothing, which is what keeps the unset write, disk and flush
// faults idle.
bool FaultShim::matches(const std::string& path, const std::string& suffix) {
  const std::string full = resolve(path);
  return !suffix.empty() && full.size() >= suffix.size() &&
         full.compare(full.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Status FaultShim::set_time(const TimeFields& time) {
  // An invalid time is passed on even while the clock is refused, so that the platform below gives
  // its own error for it.
  if (clock_refusal_ && valid_dos_time(time)) return *clock_refusal_;
  return PlatformWrapper::set_time(time);
}

Status FaultShim::set_date(const DateFields& date) {
  if (clock_refusal_ && valid_dos_date(date)) return *clock_refusal_;
  return PlatformWrapper::set_date(date);
}

Status FaultShim::set_hardware_clock() {
  if (hardware_refusal_) return *hardware_refusal_;
  return PlatformWrapper::set_hardware_clock();
}

Status FaultShim::check_clock_settable() {
  if (clock_refusal_) return *clock_refusal_;
  return PlatformWrapper::check_clock_settable();
}

Status FaultShim::port_init(int channel, const SerialParams& params) {
  if (port_init_status_ != 0) return Status::port_failed(port_init_status_);
  return PlatformWrapper::port_init(channel, params);
}

Status FaultShim::port_command(int channel, const SerialParams& params) {
  if (port_command_status_ != 0) return Status::port_failed(port_command_status_);
  return PlatformWrapper::port_command(channel, params);
}

Status FaultShim::port_send(uint8_t ch) {
  // A negative countdown means no fault. Starting from 2, two sends pass and bring it to 0, where
  // it stays, so the third and later ones fail.
  if (send_fail_countdown_ == 0) return Status::port_failed(0x10, ETIMEDOUT);
  if (send_fail_countdown_ > 0) --send_fail_countdown_;
  return PlatformWrapper::port_send(ch);
}

void FaultShim::fail_open(std::string suffix, int error, int countdown) {
  open_faults_.push_back({std::move(suffix), error, countdown});
}

// Each call counts as one open and uses up countdowns, so it must be called once per attempt.
std::optional<int> FaultShim::open_fault(const std::string& path) {
  for (OpenFault& fault : open_faults_) {
    if (!matches(path, fault.suffix)) continue;
    // A fault still counting down lets the search go on, so a later fault on the same path can
    // still count or fail this open.
    if (fault.countdown > 0) {
      --fault.countdown;
      continue;
    }
    return fault.error;
  }
  return std::nullopt;
}

bool FaultShim::outside(const std::string& path) {
  if (!change_root_) return false;
  // Resolves links and ".." in the part of the path that exists, so neither leads out of the
  // directory unnoticed, and a file yet to be created can be judged too.
  std::error_code ignored;
  const std::string real = std::filesystem::weakly_canonical(resolve(path), ignored).string();
  // The final slash keeps "/tmp/run2" from passing as inside "/tmp/run". The directory itself
  // counts as outside.
  const std::string root = std::filesystem::weakly_canonical(*change_root_, ignored).string() + "/";
  return real.compare(0, root.size(), root) != 0;
}

Result<int> FaultShim::file_open(const std::string& path, OpenMode mode) {
  if (const std::optional<int> error = open_fault(path)) return Status::failed(*error);
  for (const auto& [suffix, fault] : read_faults_) {
    if (mode == OpenMode::read && matches(path, suffix)) return Status::failed(fault);
  }
  if (mode != OpenMode::read && outside(path)) return Status::failed(EACCES);
  Result<int> handle = PlatformWrapper::file_open(path, mode);
  // Noted only after a successful open, as there is no handle before.
  if (handle.ok() && matches(path, write_suffix_)) failing_writes_.insert(*handle);
  if (handle.ok() && matches(path, full_suffix_)) full_.insert(*handle);
  if (handle.ok() && matches(path, sync_suffix_)) failing_syncs_.insert(*handle);
  return handle;
}

Result<std::size_t> FaultShim::file_write(int handle, const void* buffer, std::size_t size) {
  // Counted before the faults are looked at, so writes() includes the failed ones.
  ++writes_;
  if (failing_writes_.count(handle)) return Status::failed(EIO);
  if (full_.count(handle)) return Status::failed(ENOSPC);
  // The caller sees a short count and has to write the remainder itself.
  return PlatformWrapper::file_write(handle, buffer, std::min(size, max_write_));
}

Status FaultShim::file_sync(int handle) {
  if (failing_syncs_.count(handle)) return Status::failed(EIO);
  return PlatformWrapper::file_sync(handle);
}

Status FaultShim::file_close(int handle) {
  // A platform may give the same number to the next file opened, which would otherwise inherit
  // these faults.
  failing_writes_.erase(handle);
  failing_syncs_.erase(handle);
  full_.erase(handle);
  return PlatformWrapper::file_close(handle);
}

Status FaultShim::file_rename(const std::string& from, const std::string& to) {
  for (const auto& [suffix, error] : rename_faults_) {
    // Only the destination is matched; a fault on the source's name has no effect here.
    if (matches(to, suffix)) return Status::failed(error);
  }
  if (outside(from) || outside(to)) return Status::failed(EACCES);
  return PlatformWrapper::file_rename(from, to);
}

Status FaultShim::file_rename_now(const std::string& from, const std::string& to) {
  for (const auto& [suffix, error] : rename_faults_) {
    if (matches(to, suffix)) return Status::failed(error);
  }
  if (outside(from) || outside(to)) return Status::failed(EACCES);
  return PlatformWrapper::file_rename_now(from, to);
}

Status FaultShim::file_reserve(int handle, uint64_t bytes) {
  if (full_.count(handle)) return Status::failed(ENOSPC);
  return PlatformWrapper::file_reserve(handle, bytes);
}

Result<Replacement> FaultShim::file_create_replacement(const std::string& path, std::optional<uint32_t> mode) {
  // Uses up a countdown under the name P.new even if the confinement below then refuses the
  // change.
  if (const std::optional<int> error = open_fault(path + ".new")) return Status::failed(*error);
  if (outside(path)) return Status::failed(EACCES);
  Result<Replacement> replacement = PlatformWrapper::file_create_replacement(path, mode);
  if (!replacement.ok()) return replacement;
  const int handle = replacement->handle;
  if (matches(path + ".new", write_suffix_)) failing_writes_.insert(handle);
  // A full disk is matched by either name, so fill_disk("a.txt") also reaches the replacement of
  // a.txt. The write and flush faults need "a.txt.new".
  if (matches(path + ".new", full_suffix_) || matches(path, full_suffix_)) full_.insert(handle);
  if (matches(path + ".new", sync_suffix_)) failing_syncs_.insert(handle);
  return replacement;
}

Status FaultShim::set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) {
  if (outside(path)) return Status::failed(EACCES);
  return PlatformWrapper::set_path_info(path, mtime_ns, mode);
}

Status FaultShim::file_remove(const std::string& path) {
  if (outside(path)) return Status::failed(EACCES);
  return PlatformWrapper::file_remove(path);
}

}  // namespace tkz
