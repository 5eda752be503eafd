// A simulated machine for tests: virtual time that moves only when the
// program reads the clock or waits on the port, a virtual DOS clock, a
// serial port with a scriptable far end, captured console output, queued
// keys and input lines.  Faults are injected by a FaultShim over it.
//
// Runs over it are deterministic and take milliseconds, however long the
// pauses and time-outs of the run are in virtual time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/plain_lines.h"
#include "platform/posix/host_files.h"
#include "platform/platform.h"
#include "platform/serial_peer.h"

namespace tkz {

class SimPlatform final : public Platform {
 public:
  struct SentByte {
    Micros at;
    uint8_t byte;
  };

  // Starts at 1995-03-12 10:00:00.000000 with the DOS clock right.
  explicit SimPlatform(uint32_t seed = 1);

  // ---- Time -------------------------------------------------------------
  // True time: microseconds on the local time scale since 1970.
  Micros now() const { return now_; }
  void set_now(const DateFields& date, const TimeFields& time);
  // Lets virtual time pass (the far end acts meanwhile).
  void advance(Micros duration) { advance_to(now_ + duration); }
  // The DOS clock in microseconds, and its error against true time
  // (positive: the DOS clock is ahead).
  Micros dos_micros() const { return now_ + dos_offset_; }
  Micros dos_error() const { return dos_offset_; }
  void set_dos_error(Micros error) { dos_offset_ = error; }
  // Cost of one clock reading (default 100 µs: 10000 readings a second).
  void set_reading_cost(Micros cost) { reading_cost_ = cost; }
  // The programs' files go through `files` from now on (a double that
  // wraps files(), such as a recorder of what a power cut would keep),
  // before any wrapper of this platform is made.
  void use_files(FileSystem& files) { files_in_use_ = &files; }
  // Cost of a reading once a break was requested (default: as any other).
  // The host stops letting readings idle after a stop, so that every wait
  // ends soon: a pause counted in readings then shrinks.
  void set_reading_cost_after_break(Micros cost) { reading_cost_after_break_ = cost; }
  // Length of one unit of the port's time-outs (default 1 s).
  void set_timeout_unit(Micros unit) { timeout_unit_ = unit; }
  // How long a set_time takes: the date it keeps is read as it starts, the
  // time lands as it ends (default 0).
  void set_setting_cost(Micros cost) { setting_cost_ = cost; }
  int clock_sets() const { return clock_sets_; }
  // What clock_sync() reports (default: no other time source).
  void set_clock_sync(ClockSync sync) { clock_sync_ = std::move(sync); }
  // The time daemon's reference clock: why refclock_open() refuses it
  // (default: it takes samples), the samples handed to it, and how many it
  // takes before it refuses the rest.
  void set_refclock_refusal(Status refusal) { refclock_refusal_ = std::move(refusal); }
  void set_refclock_capacity(std::size_t samples) { refclock_capacity_ = samples; }
  const std::vector<RefclockSample>& refclock_samples() const { return refclock_samples_; }
  // The settings of the hardware clock, each with the number of settings
  // of the clock made before it.
  const std::vector<int>& hardware_clock_sets() const { return hardware_clock_sets_; }

  // ---- Serial port --------------------------------------------------------
  void attach_peer(SerialPeer* peer) { peer_ = peer; }
  // Bytes that reach the receive area at `at`, `spacing` apart.
  void deliver(std::string_view bytes, Micros at, Micros spacing = 0);
  const std::vector<SentByte>& sent() const { return sent_; }
  std::string sent_text() const;
  bool port_open() const { return port_open_; }
  bool dtr() const { return dtr_; }
  const SerialParams& port_params() const { return params_; }
  int port_inits() const { return port_inits_; }
  // The device goes away at `at`: from then on what has not arrived never
  // does, and every send and receive fails at once.
  void vanish_port(Micros at) { vanish_at_ = at; }
  // A port that hands each character over `late` after it came whole off
  // the line, as a UART's FIFO does, and says so (port_received_late).
  void set_receive_delay(Micros late) { receive_delay_ = late; }

  // ---- Console and keyboard ---------------------------------------------
  // The console is a terminal (the default), and console() holds what was
  // written as it is; or it is none (a file, a pipe, the journal), and
  // console() holds the plain lines the host writes there.
  void set_console_terminal(bool terminal) { plain_ = terminal ? std::nullopt : std::optional<PlainLines>(PlainLines{}); }
  const std::string& console() const { return console_; }
  void clear_console() { console_.clear(); }
  // What went to the diagnostic channel.
  const std::string& errors() const { return errors_; }
  void push_input_line(std::string line) { input_lines_.push_back(std::move(line)); }
  void push_console_key(int key) { console_keys_.push_back(key); }
  // A keyboard BIOS key that becomes waiting at `at`.
  void press_key(uint16_t key, Micros at);
  // break_requested() turns true at `at`.
  void request_break(Micros at) { break_at_ = at; }

  // ---- Files and process --------------------------------------------------
  // Relative paths are taken from this directory (default: the process's).
  void set_current_directory(std::string dir) { files_.set_current_directory(std::move(dir)); }
  void set_own_path(std::string path) { own_path_ = std::move(path); }
  // The host settings the programs see, as host_main() would have read them.
  HostSettings& settings() { return settings_; }
  // A variable that is no host setting (PATH, LANG); a TKZ_* name is refused,
  // since no program reads one from the environment: set settings() instead.
  void set_env(const std::string& name, std::string value);
  void unset_env(const std::string& name) { env_.erase(name); }
  std::optional<int> exit_code() const { return exit_code_; }
  int open_files() const { return files_.open_count(); }

  std::mt19937& random() { return random_; }

  // ---- Platform -------------------------------------------------------------
  TimeFields get_time() override;
  DateFields get_date() override;
  Status set_time(const TimeFields& time) override;
  Status move_time(int32_t hundredths) override;
  Status set_time_late(const TimeFields& time, Micros late) override;
  Status set_date(const DateFields& date) override;
  Status check_clock_settable() override { return {}; }
  ClockSync clock_sync() override { return clock_sync_; }
  Status set_hardware_clock() override {
    hardware_clock_sets_.push_back(clock_sets_);
    return {};
  }
  ClockInstant clock_instant() override { return {dos_micros(), dos_micros()}; }
  Status refclock_open() override;
  Status refclock_send(const RefclockSample& sample) override;
  void console_write(std::string_view text) override { console_.append(plain_ ? plain_->take(text) : text); }
  void error_write(std::string_view text) override { errors_.append(text); }
  std::optional<ConsoleLine> console_read_line(std::size_t max_bytes) override;
  std::optional<int> console_read_key() override;
  uint16_t key_waiting() override;
  uint16_t key_read() override;
  bool break_requested() override { return now_ >= break_at_; }
  Status port_init(int channel, const SerialParams& params) override;
  Status port_command(int channel, const SerialParams& params) override;
  int port_waiting() override;
  Status port_send(uint8_t ch) override;
  Result<uint8_t> port_receive() override;
  bool port_gone() override { return now_ >= vanish_at_; }
  Micros port_received_late() override { return receive_delay_; }
  FileSystem& files() override { return *files_in_use_; }
  Status flush_renames() override { return files_in_use_->flush_renames(); }
  std::string error_text(int error) override;
  const HostSettings& host_settings() override { return settings_; }
  std::optional<std::string> get_env(const std::string& name) override;
  std::string own_path() override { return own_path_; }
  void end_program(int exit_code) override {
    (void)flush_renames();
    finish_console_line();
    exit_code_ = exit_code;
  }

 private:
  class Inbound final : public PeerOutput {
   public:
    explicit Inbound(SimPlatform& sim) : sim_(sim) {}
    void emit(uint8_t byte, Micros at) override;

   private:
    SimPlatform& sim_;
  };
  struct TimedByte {
    Micros at;
    uint8_t byte;
  };

  void finish_console_line() {
    if (plain_) console_.append(plain_->finish());
  }
  void advance_to(Micros when);
  void set_dtr(bool raised);

  Micros now_;
  Micros dos_offset_ = 0;
  Micros reading_cost_ = 100;
  std::optional<Micros> reading_cost_after_break_;
  Micros timeout_unit_ = 1'000'000;
  Micros setting_cost_ = 0;
  int clock_sets_ = 0;
  ClockSync clock_sync_;
  Status refclock_refusal_;
  std::size_t refclock_capacity_ = SIZE_MAX;
  std::vector<RefclockSample> refclock_samples_;
  std::vector<int> hardware_clock_sets_;

  SerialPeer* peer_ = nullptr;
  Inbound inbound_out_{*this};
  std::deque<TimedByte> inbound_;
  std::vector<SentByte> sent_;
  bool port_open_ = false;
  bool dtr_ = false;
  SerialParams params_;
  int port_inits_ = 0;
  Micros vanish_at_ = kNever;
  Micros receive_delay_ = 0;

  std::string console_;
  std::optional<PlainLines> plain_;
  std::string errors_;
  std::deque<std::string> input_lines_;
  std::deque<int> console_keys_;
  std::vector<std::pair<Micros, uint16_t>> keys_;
  Micros break_at_ = kNever;

  HostFiles files_;
  FileSystem* files_in_use_ = &files_;
  std::string own_path_ = "/tmp/TKZ98.EXE";
  HostSettings settings_;
  std::map<std::string, std::string> env_;
  std::optional<int> exit_code_;

  std::mt19937 random_;
};

}  // namespace tkz
