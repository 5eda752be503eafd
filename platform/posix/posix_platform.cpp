#include "platform/posix/posix_platform.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/civil_time.h"
#include "platform/posix/error_line.h"
#include "platform/posix/posix_time.h"

namespace tkz {
namespace {

// Just past a second's start, so that a wake-up a few microseconds early
// still reads the new second.
constexpr Micros kPastSecond = 20;

Micros next_second(Micros t) { return (t / kMicrosPerSecond - (t % kMicrosPerSecond < 0) + 1) * kMicrosPerSecond; }

PosixClock clock_of(const HostSettings& settings) {
  HardwareClock hardware(settings.hardware_clock);
  if (settings.clock_file) return PosixClock(*settings.clock_file, settings.clock_offset_us, std::move(hardware));
  return PosixClock(std::move(hardware));
}

}  // namespace

PosixPlatform::PosixPlatform(const HostSettings& settings)
    : settings_(settings),
      clock_(clock_of(settings)),
      console_(settings.encoding),
      errors_(settings.encoding, 0, 2),
      port_(settings.port, settings.timeout_unit_ms,
            settings.lock_dir ? std::vector<std::string>{*settings.lock_dir} : PortLock::default_directories()),
      port_device_(settings.port),
      refclock_(settings.refclock) {
  // A reading is to end on the DOS clock's hundredth, not some tens of
  // microseconds after it.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

PosixPlatform::~PosixPlatform() { release(); }

void PosixPlatform::release() {
  keyboard_.restore();
  port_.close();
}

TimeFields PosixPlatform::get_time() {
  const Micros now = clock_.now();
  // Readings with looks at the port between them poll for a character;
  // the others (pauses, the calibration of pauses) step by hundredths.
  const bool polling = port_.take_polled();
  const int steps = polling ? port_.steps_per_hundredth() : 1;
  if (counted_ > 0) return counted_reading(now);
  if (polling && port_.timing_arrivals()) return timed_reading(now, steps);
  if (seconds_polled_) {
    // Nothing the program looks at changes before the next second or a
    // character.
    port_.idle_for(next_second(now) + kPastSecond - now);
    return clock_.time();
  }
  port_.idle_for(pacer_.deadline(now, steps) - now);
  return clock_.time();
}

ClockInstant PosixPlatform::clock_instant() {
  const Micros utc = clock_.now();
  LocalFields local = local_fields(utc);
  local.time.hundredths = 0;
  return {utc, micros_of(local.date, local.time) + local.micros_in_second};
}

void PosixPlatform::clock_count_readings(int64_t readings) {
  seconds_polled_ = false;
  counted_ = readings > 0 ? readings : 0;
  counted_done_ = 0;
}

// Reading k of a counted run ends k hundredths after the run began, as
// readings one by one would.  The program looks at nothing of a reading
// but the seconds, so the run keeps time from its own start rather than on
// the hundredths of the clock: a reading before it that woke late
// lengthens that wait, not this one as well.  A reading that would end in
// the second now running returns at once; the run idles only to where
// the seconds change, and to the end of its last reading.  Characters that
// arrive meanwhile wait in the device for the program's next look at the
// port, and a stop request ends the idle at once.
TimeFields PosixPlatform::counted_reading(Micros now) {
  if (counted_done_ == 0) counted_from_ = now;
  --counted_;
  ++counted_done_;
  const Micros end = counted_from_ + counted_done_ * kHundredth;
  if (counted_ > 0 && end < next_second(now)) return clock_.time();
  // The program looks at nothing of the port meanwhile: what arrives waits
  // in the device.
  for (Micros left = end - now; left > 0 && !stop_signal_received(); left = end - clock_.now()) {
    port_.sleep_for(left);
  }
  // The readings after the run go by the hundredths again, from the next.
  if (counted_ == 0) pacer_.restart();
  return clock_.time();
}

// The wait for the mark counts its readings, which poll the port a step
// of the grid each, and looks at nothing of them but the seconds: between
// two arrivals, or an arrival and the change of the seconds, nothing that
// it can observe changes.  So a reading idles until the first of those,
// and the readings of the steps it slept through return at once, each
// with the time of its step, while what arrived meanwhile is held back
// until they have caught up with the clock.  The program counts as many
// readings, sees the new second at the same one and each character after
// the same one as if the host woke once a step; the host wakes only where
// something happens.
TimeFields PosixPlatform::timed_reading(Micros now, int steps) {
  const Micros step = pacer_.next_step(now, steps);
  // Characters that came together wait for the program (a UART's FIFO
  // hands several over at once): the reading takes its step without an
  // idle, which only a new arrival would end, as if each had come in a
  // step of its own.  The grid runs ahead by as many steps, which the
  // readings after them give back.
  if (step > now && !port_.shows_characters()) {
    port_.hold_arrivals();
    port_.idle_for(next_second(now) + kPastSecond - now);
    now = clock_.now();
  }
  pacer_.take(step, steps);
  // A reading cut short by an arrival ends then, its step taken.
  const Micros ended = std::min(step, now);
  if (pacer_.next_step(now, steps) > now) port_.release_arrivals();
  return clock_.time_at(ended);
}

void PosixPlatform::port_time_arrivals(bool timed) {
  seconds_polled_ = false;
  port_.time_arrivals(timed);
  port_.release_arrivals();
  pacer_.restart();
  // The wait for the mark goes before every ordinary process where the
  // host allows it, and only that wait.
  if (timed) {
    priority_.raise();
  } else {
    priority_.drop();
  }
}

void PosixPlatform::end_waits() {
  seconds_polled_ = false;
  port_.time_arrivals(false);
  port_.release_arrivals();
  priority_.drop();
}

std::optional<ConsoleLine> PosixPlatform::console_read_line(std::size_t max_bytes) {
  // Typed answers are echoed and edited as the terminal normally does.
  keyboard_.restore();
  return console_.read_line(max_bytes);
}

// Channel 1 is the only one; whatever the number, it is the TKZ_PORT device.
Status PosixPlatform::port_init(int, const SerialParams& params) {
  asked_other();
  end_waits();
  const bool was_open = port_.is_open();
  const uint16_t status = port_.init(params);
  // The program reports the failed initialisation; which program holds the
  // port, and what the lock found in the lock directory, is the host's to say.
  std::vector<std::string> lines;
  if (!was_open) lines = port_.lock_notes();
  if (status == PosixPort::kInUse) {
    lines.push_back(port_device_ + (port_.lock_being_made() ? " is being locked by " : " is in use by ") +
                    port_.holder());
  }
  for (std::string& line : port_.delay_notes()) lines.push_back(std::move(line));
  if (!lines.empty()) {
    const std::string own = own_path();
    const std::string program = own.substr(own.find_last_of('/') + 1);
    for (const std::string& line : lines) write_error_line(program + ": " + line);
  }
  return port_word_status(status, status == PosixPort::kInUse ? EBUSY : EIO);
}

Status PosixPlatform::port_command(int, const SerialParams& params) {
  asked_other();
  end_waits();
  return port_word_status(port_.command(params));
}

Result<uint8_t> PosixPlatform::port_receive() {
  asked_other();
  uint8_t ch = 0;
  const uint16_t word = port_.receive(ch);
  if (word != 0) return port_word_status(word, ETIMEDOUT);
  return ch;
}

std::string PosixPlatform::error_text(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::optional<std::string> PosixPlatform::get_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string PosixPlatform::own_path() {
  char buffer[PATH_MAX];
  if (::realpath("/proc/self/exe", buffer) != nullptr) return buffer;
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  return "/proc/self/exe";
}

Status PosixPlatform::flush_renames() {
  Status files = files_.flush_renames();
  const int clock = clock_.flush();
  return files.ok() ? errno_status(clock) : files;
}

void PosixPlatform::end_program(int exit_code) {
  (void)flush_renames();
  console_.finish_line();
  errors_.finish_line();
  keyboard_.restore();
  exit_code_ = exit_code;
}

}  // namespace tkz
