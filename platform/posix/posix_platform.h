// The machine the programs run on, over POSIX: the serial device named by
// TKZ_PORT, the host's or a virtual clock, the terminal, signals and files.
#pragma once

#include <optional>

#include "platform/posix/host_files.h"
#include "platform/posix/host_settings.h"
#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_console.h"
#include "platform/posix/posix_keyboard.h"
#include "platform/posix/posix_port.h"
#include "platform/posix/posix_reading_pacer.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/realtime_priority.h"
#include "platform/posix/refclock_sink.h"

namespace tkz {

class PosixPlatform final : public Platform {
 public:
  // Installs the signal handlers for its lifetime.  Only one platform
  // should drive the terminal at a time.
  explicit PosixPlatform(const HostSettings& settings);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  // Puts the terminal back and closes the port (DTR drops), for a program
  // that ends without returning.
  void release();

  std::optional<int> exit_code() const { return exit_code_; }

  TimeFields get_time() override;
  void clock_count_readings(int64_t readings) override;
  void clock_polls_seconds(bool only) override { seconds_polled_ = only; }
  DateFields get_date() override {
    asked_other();
    return clock_.date();
  }
  Status set_time(const TimeFields& time) override {
    asked_other();
    return clock_.set_time(time);
  }
  Status move_time(int32_t hundredths) override {
    asked_other();
    return clock_.move_time(hundredths);
  }
  Status set_time_late(const TimeFields& time, Micros late) override {
    asked_other();
    return clock_.set_time(time, late);
  }
  Status set_date(const DateFields& date) override {
    asked_other();
    return clock_.set_date(date);
  }
  Status check_clock_settable() override { return clock_.check_settable(); }
  ClockSync clock_sync() override { return clock_.sync(); }
  Status set_hardware_clock() override { return clock_.set_hardware(); }
  ClockInstant clock_instant() override;
  Status refclock_open() override { return refclock_.open(); }
  Status refclock_send(const RefclockSample& sample) override { return refclock_.send(sample); }

  void console_write(std::string_view text) override {
    asked_other();
    end_waits();
    console_.write(text);
  }
  void error_write(std::string_view text) override { errors_.write(text); }
  std::optional<ConsoleLine> console_read_line(std::size_t max_bytes) override;
  std::optional<int> console_read_key() override {
    console_.show_line_so_far();  // the question stands before the key is awaited
    return keyboard_.read_key();
  }

  uint16_t key_waiting() override {
    asked_other();
    return keyboard_.key_waiting();
  }
  uint16_t key_read() override { return keyboard_.key_read(); }
  bool break_requested() override { return stop_signal_received(); }

  Status port_init(int channel, const SerialParams& params) override;
  Status port_command(int channel, const SerialParams& params) override;
  int port_waiting() override {
    asked_other();
    return port_.waiting();
  }
  Status port_send(uint8_t ch) override {
    asked_other();
    end_waits();
    return port_word_status(port_.send(ch), ETIMEDOUT);
  }
  Result<uint8_t> port_receive() override;
  bool port_gone() override { return port_.line_gone(); }
  Micros port_received_late() override { return port_.received_late(); }
  void port_time_arrivals(bool timed) override;
  void port_receive_lines(bool lines) override { port_.receive_lines(lines); }
  PortFailure port_failure() override { return port_.failure(); }

  FileSystem& files() override { return files_; }
  Status flush_renames() override;
  std::string error_text(int error) override;

  const HostSettings& host_settings() override { return settings_; }
  std::optional<std::string> get_env(const std::string& name) override;
  std::string own_path() override;
  void end_program(int exit_code) override;

 private:
  SignalGuard signals_;  // first in, last out: it outlives the terminal mode
  HostSettings settings_;
  PosixClock clock_;
  PosixConsole console_;
  PosixConsole errors_;
  PosixKeyboard keyboard_;
  PosixPort port_;
  std::string port_device_;
  ReadingPacer pacer_;
  // The counted readings still to come (clock_count_readings), those made
  // so far, and when the first of them began.
  int64_t counted_ = 0;
  int64_t counted_done_ = 0;
  Micros counted_from_ = 0;
  bool seconds_polled_ = false;
  RealtimePriority priority_;
  HostFiles files_;
  RefclockSink refclock_;
  std::optional<int> exit_code_;

  TimeFields counted_reading(Micros now);
  TimeFields timed_reading(Micros now, int steps);
  // Anything but a clock reading or a look at the stop request ends a run
  // of counted readings.
  void asked_other() { counted_ = 0; }
  // The hints of a wait (timed arrivals, polling for the seconds) last only
  // while the program polls; a send, a line on the console or a change of
  // the port means the wait is over.
  void end_waits();
};

}  // namespace tkz
