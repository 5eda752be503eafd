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

bool FaultShim::matches(const std::string& path, const std::string& suffix) {
  const std::string full = resolve(path);
  return !suffix.empty() && full.size() >= suffix.size() &&
         full.compare(full.size() - suffix.size(), suffix.size(), suffix) == 0;
}

ClockStatus FaultShim::set_time(const TimeFields& time) {
  if (clock_refusal_ && valid_dos_time(time)) return *clock_refusal_;
  return PlatformWrapper::set_time(time);
}

ClockStatus FaultShim::set_date(const DateFields& date) {
  if (clock_refusal_ && valid_dos_date(date)) return *clock_refusal_;
  return PlatformWrapper::set_date(date);
}

ClockStatus FaultShim::check_clock_settable() {
  if (clock_refusal_) return *clock_refusal_;
  return PlatformWrapper::check_clock_settable();
}

uint16_t FaultShim::port_init(int channel, const SerialParams& params) {
  if (port_init_status_ != 0) return port_init_status_;
  return PlatformWrapper::port_init(channel, params);
}

uint16_t FaultShim::port_command(int channel, const SerialParams& params) {
  if (port_command_status_ != 0) return port_command_status_;
  return PlatformWrapper::port_command(channel, params);
}

uint16_t FaultShim::port_send(uint8_t ch) {
  if (send_fail_countdown_ == 0) return 0x10;
  if (send_fail_countdown_ > 0) --send_fail_countdown_;
  return PlatformWrapper::port_send(ch);
}

void FaultShim::fail_open(std::string suffix, int error, int countdown) {
  open_faults_.push_back({std::move(suffix), error, countdown});
}

bool FaultShim::open_fails(const std::string& path, int* error) {
  for (OpenFault& fault : open_faults_) {
    if (!matches(path, fault.suffix)) continue;
    if (fault.countdown > 0) {
      --fault.countdown;
      continue;
    }
    if (error) *error = fault.error;
    return true;
  }
  return false;
}

bool FaultShim::outside(const std::string& path) {
  if (!change_root_) return false;
  std::error_code ignored;
  const std::string real = std::filesystem::weakly_canonical(resolve(path), ignored).string();
  const std::string root = std::filesystem::weakly_canonical(*change_root_, ignored).string() + "/";
  return real.compare(0, root.size(), root) != 0;
}

int FaultShim::file_open(const std::string& path, OpenMode mode, int* error) {
  if (open_fails(path, error)) return -1;
  for (const auto& [suffix, fault] : read_faults_) {
    if (mode != OpenMode::read || !matches(path, suffix)) continue;
    if (error) *error = fault;
    return -1;
  }
  if (mode != OpenMode::read && outside(path)) {
    if (error) *error = EACCES;
    return -1;
  }
  const int handle = PlatformWrapper::file_open(path, mode, error);
  if (handle >= 0 && matches(path, write_suffix_)) failing_writes_.insert(handle);
  if (handle >= 0 && matches(path, full_suffix_)) full_.insert(handle);
  if (handle >= 0 && matches(path, sync_suffix_)) failing_syncs_.insert(handle);
  return handle;
}

int64_t FaultShim::file_write(int handle, const void* buffer, std::size_t size) {
  ++writes_;
  if (failing_writes_.count(handle) || full_.count(handle)) return -1;
  return PlatformWrapper::file_write(handle, buffer, std::min(size, max_write_));
}

int FaultShim::file_sync(int handle) {
  if (failing_syncs_.count(handle)) return EIO;
  return PlatformWrapper::file_sync(handle);
}

int FaultShim::file_close(int handle) {
  failing_writes_.erase(handle);
  failing_syncs_.erase(handle);
  full_.erase(handle);
  return PlatformWrapper::file_close(handle);
}

bool FaultShim::path_writable(const std::string& path) {
  for (const OpenFault& fault : open_faults_) {
    if (fault.countdown == 0 && matches(path, fault.suffix)) return false;
  }
  return PlatformWrapper::path_writable(path);
}

int FaultShim::file_rename(const std::string& from, const std::string& to) {
  for (const auto& [suffix, error] : rename_faults_) {
    if (matches(to, suffix)) return error;
  }
  if (outside(from) || outside(to)) return EACCES;
  return PlatformWrapper::file_rename(from, to);
}

int FaultShim::file_rename_now(const std::string& from, const std::string& to) {
  for (const auto& [suffix, error] : rename_faults_) {
    if (matches(to, suffix)) return error;
  }
  if (outside(from) || outside(to)) return EACCES;
  return PlatformWrapper::file_rename_now(from, to);
}

int FaultShim::file_reserve(int handle, uint64_t bytes) {
  if (full_.count(handle)) return ENOSPC;
  return PlatformWrapper::file_reserve(handle, bytes);
}

int FaultShim::file_create_replacement(const std::string& path, std::optional<uint32_t> mode, std::string& name,
                                       int* error) {
  if (open_fails(path + ".new", error)) return -1;
  if (outside(path)) {
    if (error) *error = EACCES;
    return -1;
  }
  const int handle = PlatformWrapper::file_create_replacement(path, mode, name, error);
  if (handle >= 0 && matches(path + ".new", write_suffix_)) failing_writes_.insert(handle);
  if (handle >= 0 && (matches(path + ".new", full_suffix_) || matches(path, full_suffix_))) full_.insert(handle);
  if (handle >= 0 && matches(path + ".new", sync_suffix_)) failing_syncs_.insert(handle);
  return handle;
}

int FaultShim::set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) {
  if (outside(path)) return EACCES;
  return PlatformWrapper::set_path_info(path, mtime_ns, mode);
}

int FaultShim::file_remove(const std::string& path) {
  if (outside(path)) return EACCES;
  return PlatformWrapper::file_remove(path);
}

}  // namespace tkz
