// Every fault a test injects, in one place over any platform: a clock the
// host will not let be set, a hardware clock that cannot be set with it, a
// port that cannot be initialised or commanded, sends that fail after a
// countdown, and the faults of files (files(), a FaultFiles).
// Everything not faulted goes through to the platform underneath.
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
#include "platform/sim/fault_files.h"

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
  // ---- Platform -------------------------------------------------------------
  Status set_time(const TimeFields& time) override;
  Status move_time(int32_t hundredths) override;
  Status set_time_late(const TimeFields& time, Micros late) override;
  Status set_date(const DateFields& date) override;
  Status check_clock_settable() override;
  Status set_hardware_clock() override;
  Status port_init(int channel, const SerialParams& params) override;
  PortFailure port_failure() override {
    return port_init_status_ != 0 ? port_failure_ : PlatformWrapper::port_failure();
  }
  Status port_command(int channel, const SerialParams& params) override;
  Status port_send(uint8_t ch) override;
  FaultFiles& files() override { return files_; }

 private:
  std::optional<Status> clock_refusal_;
  std::optional<Status> hardware_refusal_;
  uint16_t port_init_status_ = 0;
  PortFailure port_failure_;
  uint16_t port_command_status_ = 0;
  int send_fail_countdown_ = -1;
  FaultFiles files_{PlatformWrapper::files()};
};

}  // namespace tkz
