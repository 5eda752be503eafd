/*
 * Puts the injected failures in front of the wrapped platform: each method looks at its own fault
 * first and calls PlatformWrapper when none applies. The clock setters and the settable check
 * share one refusal, while each port operation has a status or count of its own. A fault returns
 * before the call is passed on, so the platform underneath never sees it.
 */
#include "platform/sim/fault_shim.h"

#include <cerrno>

#include "platform/civil_time.h"

namespace tkz {

Status FaultShim::set_time(const TimeFields& time) {
  if (clock_refusal_ && valid_dos_time(time)) return *clock_refusal_;
  return PlatformWrapper::set_time(time);
}

Status FaultShim::move_time(int32_t hundredths) {
  // A move carries no date or time to find invalid, so the refusal comes whatever the amount.
  if (clock_refusal_) return *clock_refusal_;
  return PlatformWrapper::move_time(hundredths);
}

Status FaultShim::set_time_late(const TimeFields& time, Micros late) {
  if (clock_refusal_ && valid_dos_time(time)) return *clock_refusal_;
  return PlatformWrapper::set_time_late(time, late);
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
  // After fail_send_after(2) two sends pass, taking the count to 0, and the third fails. It then
  // stays 0, so later sends fail too; the initial -1 is never counted down.
  if (send_fail_countdown_ == 0) return Status::port_failed(0x10, ETIMEDOUT);
  if (send_fail_countdown_ > 0) --send_fail_countdown_;
  return PlatformWrapper::port_send(ch);
}

}  // namespace tkz
