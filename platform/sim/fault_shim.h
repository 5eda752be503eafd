// Every fault a test injects, in one place over any platform: a clock the
// host will not let be set, a hardware clock that cannot be set with it, a
// port that cannot be initialised or commanded, sends that fail after a
// countdown, files that cannot be opened (after a countdown), renamed
// onto, written or flushed, and writes cut short.
// Everything not faulted goes through to the platform underneath.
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
#include <vector>

#include "platform/platform_wrapper.h"

namespace tkz {

class FaultShim final : public PlatformWrapper {
 public:
  explicit FaultShim(Platform& target) : PlatformWrapper(target) {}

  // ---- Faults -------------------------------------------------------------
  // Every later clock setting, and the check, is refused with this reason
  // (a date or time DOS refuses still fails with EINVAL).
  void refuse_clock(std::string reason, std::string reason_japanese = {}) {
    clock_refusal_ = Status::failed(EPERM, std::move(reason), std::move(reason_japanese));
  }
  // Every later setting of the hardware clock is refused with this reason.
  void refuse_hardware_clock(std::string reason, std::string reason_japanese = {}) {
    hardware_refusal_ = Status::failed(EACCES, std::move(reason), std::move(reason_japanese));
  }
  // The status of every later port_init / port_command; `why` is what
  // port_failure() then tells.
  void fail_port_init(uint16_t status, PortFailure why = {}) {
    port_init_status_ = status;
    port_failure_ = std::move(why);
  }
  void fail_port_command(uint16_t status) { port_command_status_ = status; }
  // The (countdown+1)-th later port_send and every one after it fail.
  void fail_send_after(int countdown) { send_fail_countdown_ = countdown; }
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

  // ---- Platform -------------------------------------------------------------
  Status set_time(const TimeFields& time) override;
  Status set_date(const DateFields& date) override;
  Status check_clock_settable() override;
  Status set_hardware_clock() override;
  Status port_init(int channel, const SerialParams& params) override;
  PortFailure port_failure() override {
    return port_init_status_ != 0 ? port_failure_ : PlatformWrapper::port_failure();
  }
  Status port_command(int channel, const SerialParams& params) override;
  Status port_send(uint8_t ch) override;
  Result<int> file_open(const std::string& path, OpenMode mode) override;
  Result<std::size_t> file_write(int handle, const void* buffer, std::size_t size) override;
  Status file_sync(int handle) override;
  Status file_close(int handle) override;
  Status file_rename(const std::string& from, const std::string& to) override;
  Status file_rename_now(const std::string& from, const std::string& to) override;
  Status file_reserve(int handle, uint64_t bytes) override;
  Result<Replacement> file_create_replacement(const std::string& path, std::optional<uint32_t> mode) override;
  Status set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) override;
  Status file_remove(const std::string& path) override;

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

  std::optional<Status> clock_refusal_;
  std::optional<Status> hardware_refusal_;
  uint16_t port_init_status_ = 0;
  PortFailure port_failure_;
  uint16_t port_command_status_ = 0;
  int send_fail_countdown_ = -1;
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
