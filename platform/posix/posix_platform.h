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
  DateFields get_date() override { return clock_.date(); }
  ClockStatus set_time(const TimeFields& time) override { return clock_.set_time(time); }
  ClockStatus set_date(const DateFields& date) override { return clock_.set_date(date); }
  ClockStatus check_clock_settable() override { return clock_.check_settable(); }

  void console_write(std::string_view text) override { console_.write(text); }
  void error_write(std::string_view text) override { errors_.write(text); }
  std::optional<ConsoleLine> console_read_line(std::size_t max_bytes) override;
  std::optional<int> console_read_key() override {
    console_.show_line_so_far();  // the question stands before the key is awaited
    return keyboard_.read_key();
  }

  uint16_t key_waiting() override { return keyboard_.key_waiting(); }
  uint16_t key_read() override { return keyboard_.key_read(); }
  bool break_requested() override { return stop_signal_received(); }

  uint16_t port_init(int channel, const SerialParams& params) override;
  uint16_t port_command(int channel, const SerialParams& params) override;
  int port_waiting() override { return port_.waiting(); }
  uint16_t port_send(uint8_t ch) override { return port_.send(ch); }
  uint16_t port_receive(uint8_t& ch) override { return port_.receive(ch); }
  bool port_gone() override { return port_.line_gone(); }
  void port_time_arrivals(bool timed) override { port_.time_arrivals(timed); }
  PortFailure port_failure() override { return port_.failure(); }

  int file_open(const std::string& path, OpenMode mode, int* error) override {
    return files_.open(path, mode, error);
  }
  int64_t file_read(int handle, void* buffer, std::size_t size) override {
    return files_.read(handle, buffer, size);
  }
  int64_t file_write(int handle, const void* buffer, std::size_t size) override {
    return files_.write(handle, buffer, size);
  }
  int64_t file_seek(int handle, int64_t offset, int whence) override { return files_.seek(handle, offset, whence); }
  int file_truncate(int handle, uint64_t size) override { return files_.truncate(handle, size); }
  int file_sync(int handle) override { return files_.sync(handle); }
  int file_close(int handle) override { return files_.close(handle); }
  int file_info(int handle, FileInfo& info) override { return files_.info(handle, info); }
  int path_info(const std::string& path, FileInfo& info) override { return files_.path_info(path, info); }
  int set_path_info(const std::string& path, int64_t mtime_ns, uint32_t mode) override {
    return files_.set_path_info(path, mtime_ns, mode);
  }
  bool path_writable(const std::string& path) override { return files_.path_writable(path); }
  int file_remove(const std::string& path) override { return files_.remove(path); }
  int file_rename(const std::string& from, const std::string& to) override { return files_.rename(from, to); }
  int file_rename_now(const std::string& from, const std::string& to) override { return files_.rename_now(from, to); }
  int flush_renames() override;
  int file_set_owner(int handle, uint32_t owner, uint32_t group) override {
    return files_.set_owner(handle, owner, group);
  }
  int file_reserve(int handle, uint64_t bytes) override { return files_.reserve(handle, bytes); }
  int file_create_replacement(const std::string& path, std::optional<uint32_t> mode, std::string& name,
                              int* error) override {
    return files_.create_replacement(path, mode, name, error);
  }
  std::string resolve_links(const std::string& path) override { return files_.resolve_links(path); }
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    return files_.list_directory(path);
  }
  std::string current_directory() override { return files_.current_directory(); }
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
  HostFiles files_;
  std::optional<int> exit_code_;
};

}  // namespace tkz
