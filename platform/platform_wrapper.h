// A platform that forwards every operation to another one.  A wrapper that
// changes a few operations derives from it and overrides only those, so
// that an operation added to the seam is forwarded everywhere at once.
#pragma once

#include "platform/platform.h"

namespace tkz {

// Holds a reference to one target and passes each call straight to it, handing back its result,
// status or reference unchanged. The class keeps no state beyond that reference, so wrappers can
// be stacked. Calls travel only downwards: when the target calls one of its own operations, it
// runs its own version, not an override in a class derived from this one.
class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  Platform& target() { return target_; }

  TimeFields get_time() override { return target_.get_time(); }
  // The base class gives this hint an empty body, so leaving out the forward would still compile
  // and the hint would silently stop here.
  void clock_count_readings(int64_t readings) override { target_.clock_count_readings(readings); }
  void clock_polls_seconds(bool only) override { target_.clock_polls_seconds(only); }
  DateFields get_date() override { return target_.get_date(); }
  Status set_time(const TimeFields& time) override { return target_.set_time(time); }
  // Goes to the target's move_time, not through set_time above, so a derived class that must see
  // every clock setting has to override this and set_time_late as well.
  Status move_time(int32_t hundredths) override { return target_.move_time(hundredths); }
  Status set_time_late(const TimeFields& time, Micros late) override { return target_.set_time_late(time, late); }
  Status set_date(const DateFields& date) override { return target_.set_date(date); }
  Status check_clock_settable() override { return target_.check_clock_settable(); }
  ClockSync clock_sync() override { return target_.clock_sync(); }
  Status set_hardware_clock() override { return target_.set_hardware_clock(); }
  ClockInstant clock_instant() override { return target_.clock_instant(); }
  Status refclock_open() override { return target_.refclock_open(); }
  Status refclock_send(const RefclockSample& sample) override { return target_.refclock_send(sample); }

  void console_write(std::string_view text) override { target_.console_write(text); }
  // Without this override the base version would send diagnostics to console_write, mixing them
  // into the program's output.
  void error_write(std::string_view text) override { target_.error_write(text); }
  std::optional<ConsoleLine> console_read_line(std::size_t max_bytes) override {
    return target_.console_read_line(max_bytes);
  }
  std::optional<int> console_read_key() override { return target_.console_read_key(); }

  uint16_t key_waiting() override { return target_.key_waiting(); }
  uint16_t key_read() override { return target_.key_read(); }
  bool break_requested() override { return target_.break_requested(); }

  Status port_init(int channel, const SerialParams& params) override { return target_.port_init(channel, params); }
  Status port_command(int channel, const SerialParams& params) override {
    return target_.port_command(channel, params);
  }
  int port_waiting() override { return target_.port_waiting(); }
  Status port_send(uint8_t ch) override { return target_.port_send(ch); }
  Result<uint8_t> port_receive() override { return target_.port_receive(); }
  bool port_gone() override { return target_.port_gone(); }
  void port_time_arrivals(bool timed) override { target_.port_time_arrivals(timed); }
  // Describes the character port_receive returned last, so a derived class that replaces
  // port_receive must keep the two in agreement.
  Micros port_received_late() override { return target_.port_received_late(); }
  void port_receive_lines(bool lines) override { target_.port_receive_lines(lines); }
  PortFailure port_failure() override { return target_.port_failure(); }

  // Hands out the target's own object, so file operations made through it bypass this wrapper.
  FileSystem& files() override { return target_.files(); }
  Status flush_renames() override { return target_.flush_renames(); }
  std::string error_text(int error) override { return target_.error_text(error); }

  const HostSettings& host_settings() override { return target_.host_settings(); }
  std::optional<std::string> get_env(const std::string& name) override { return target_.get_env(name); }
  std::string own_path() override { return target_.own_path(); }
  void end_program(int exit_code) override { target_.end_program(exit_code); }

 private:
  // Not owned: the target must outlive the wrapper.
  Platform& target_;
};

}  // namespace tkz
