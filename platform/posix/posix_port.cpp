#include "platform/posix/posix_port.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <initializer_list>

#include "platform/posix/arrival_watch.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_time.h"

namespace tkz {
namespace {

// Far more than the 400 bytes the programs announce; beyond it the device's
// own buffer (and its flow control) holds the rest.
constexpr std::size_t kAreaCapacity = 64 * 1024;
// The line discipline holds at most 4095 characters of a line without its
// end and drops the rest; a wait in the line mode ends while a device at
// the line's speed cannot yet have sent half as many.
constexpr int64_t kLineModeCharacters = 2048;
// A sleep that does not look at the device drains it once this many
// characters could have come: the device holds more than twice as many.
constexpr int64_t kSleepCharacters = 1024;
// How long the device counts as still empty after it was seen so.  A polling
// loop looks at the port right after each clock reading; reading the device
// then as well would cost as much again as the reading's own wait.
constexpr Micros kStillEmpty = 200;

// The name of the group the device belongs to; empty when it cannot be
// told (no such device, a group without a name).
std::string group_of(const std::string& device) {
  struct stat info;
  if (::stat(device.c_str(), &info) != 0) return {};
  const group* owner = ::getgrgid(info.st_gid);
  return owner != nullptr && owner->gr_name != nullptr ? owner->gr_name : "";
}

bool speed_of(int16_t speed_code, speed_t& speed) {
  switch (speed_code & 0xFF) {
    case 2: speed = B300; return true;
    case 4: speed = B1200; return true;
    case 5: speed = B2400; return true;
    default: return false;
  }
}

// A device without modem-control lines (a pseudo-terminal) refuses the
// ioctls with one of these; for the programs that is a line that changed.
bool no_modem_lines(int error) { return error == ENOTTY || error == EINVAL; }

timespec relative(Micros duration) {
  if (duration < 0) duration = 0;
  timespec ts;
  ts.tv_sec = static_cast<time_t>(duration / 1'000'000);
  ts.tv_nsec = static_cast<long>(duration % 1'000'000) * 1000;
  return ts;
}

// `raw` with the line discipline collecting lines that end at CR, LF or
// '?', and nothing else special: no echo, no signals, no editing, so that
// every byte arrives as it came, only in lines.
termios line_mode_of(const termios& raw) {
  termios mode = raw;
  mode.c_lflag = ICANON | IEXTEN;  // IEXTEN for the second line end
  for (const int special : {VINTR, VQUIT, VERASE, VKILL, VEOF, VSUSP, VREPRINT, VDISCARD, VWERASE, VLNEXT}) {
    mode.c_cc[special] = _POSIX_VDISABLE;
  }
  mode.c_cc[VEOL] = '\r';
  mode.c_cc[VEOL2] = '?';
  return mode;
}

}  // namespace

PosixPort::PosixPort(std::string device, int64_t timeout_unit_ms, std::vector<std::string> lock_directories)
    : device_(device),
      lock_(std::move(device), std::move(lock_directories)),
      unit_(timeout_unit_ms * 1000),
      stop_fd_(stop_signal_fd()) {}

PosixPort::~PosixPort() { close(); }

void PosixPort::close() {
  if (fd_ >= 0) {
    HostPortKernel kernel(fd_, device_);
    delay_.put_back(kernel);
    lock_.release_device(fd_);
    ::close(fd_);
  }
  fd_ = -1;
  lock_.release_name();
}

Micros PosixPort::timeout(int16_t units) const { return static_cast<Micros>(units & 0xFF) * unit_; }

uint16_t PosixPort::init(const SerialParams& params) {
  failure_ = {};
  bool opened_now = false;
  if (fd_ < 0) {
    // The lock file comes first: a device that another program holds is
    // not even opened.
    if (!lock_.claim_name()) return kInUse;
    // What the port holds is read before it is opened: the driver's open
    // applies the speed the port was last left at, and below 2400 bit/s it
    // lowers the trigger itself, so that what it held would be lost.
    {
      HostPortKernel kernel(-1, device_);
      delay_.found(kernel);
    }
    // O_NONBLOCK: the open must not wait for a carrier that only a call brings.
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      const int error = errno;
      const uint16_t status = lock_.refused_as_held(error) ? kInUse : kNoDevice;
      if (status == kNoDevice) failure_ = {PortFailure::Step::open, device_, error, group_of(device_)};
      delay_.forget();
      lock_.release_name();
      return status;
    }
    if (!lock_.claim_device(fd_)) {
      delay_.forget();  // another program's port, as it keeps it
      close();
      return kInUse;
    }
    opened_now = true;
    gone_ = false;
  }
  if (!opened_now) drain();  // what has arrived stays received

  termios mode;
  speed_t speed;
  bool set_up = ::tcgetattr(fd_, &mode) == 0;
  int error = set_up ? 0 : errno;
  if (set_up && !speed_of(params.speed_code, speed)) {
    set_up = false;
    error = 0;
  }
  if (set_up) {
    ::cfmakeraw(&mode);
    mode.c_iflag &= ~(IXOFF | IXANY | INPCK);
    mode.c_cflag &= ~(PARENB | CSTOPB | CRTSCTS | CSIZE);
    mode.c_cflag |= CS8 | CREAD | CLOCAL | HUPCL;
    // One character at least per read, so that a read of nothing is EAGAIN
    // and a read of 0 bytes means the line was hung up.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    set_up = ::cfsetispeed(&mode, speed) == 0 && ::cfsetospeed(&mode, speed) == 0 &&
             ::tcsetattr(fd_, TCSANOW, &mode) == 0;
    if (!set_up) error = errno;
  }
  // What waits in a device just opened was meant for an earlier run (the
  // answer its modem gave as it was killed): taken for this run's, every
  // answer would be read one behind.
  if (set_up && opened_now && ::tcflush(fd_, TCIFLUSH) != 0) {
    set_up = false;
    error = errno;
  }
  if (set_up) {
    raw_mode_ = mode;
    line_mode_ = line_mode_of(mode);
    // After the speed: the driver chooses its FIFO's trigger with it.
    HostPortKernel kernel(fd_, device_);
    delay_.take_out(kernel, device_);
  }
  if (!set_up) {
    failure_ = {PortFailure::Step::set_up, device_, error, {}};
    if (opened_now) close();
    return kNotSetUp;
  }
  params_ = params;
  looked_ = true;
  // Ten bits a character: 300 bit/s one step a hundredth, 1200 two,
  // 2400 three.
  const int bits_per_second = speed == B300 ? 300 : speed == B1200 ? 1200 : 2400;
  character_ = 10 * 1'000'000 / bits_per_second;
  steps_ = 1;
  while (10'000 / steps_ >= character_) ++steps_;
  const uint16_t lines = set_lines(params.command);
  if (lines != 0) failure_ = {PortFailure::Step::lines, device_, errno, {}};
  return lines;
}

uint16_t PosixPort::command(const SerialParams& params) {
  if (fd_ < 0) return kNotOpen;
  params_.command = params.command;
  // A device that went away has no lines left to drop; raising them fails.
  if (gone_) return (params.command & 0x02) != 0 ? kNoModemLines : 0;
  return set_lines(params.command);
}

uint16_t PosixPort::set_lines(int16_t command) {
  const int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  const int raise = ((command & 0x02) ? dtr : 0) | ((command & 0x20) ? rts : 0);
  const int drop = (dtr | rts) & ~raise;
  if (raise != 0 && ::ioctl(fd_, TIOCMBIS, &raise) != 0 && !no_modem_lines(errno)) return kNoModemLines;
  if (drop != 0 && ::ioctl(fd_, TIOCMBIC, &drop) != 0 && !no_modem_lines(errno)) return kNoModemLines;
  return 0;
}

bool PosixPort::drain() {
  if (fd_ < 0 || gone_) return false;
  bool any = false;
  uint8_t buffer[512];
  while (area_.size() < kAreaCapacity) {
    const std::size_t room = std::min(sizeof buffer, kAreaCapacity - area_.size());
    const ssize_t n = ::read(fd_, buffer, room);
    if (n > 0) {
      area_.insert(area_.end(), buffer, buffer + n);
      batches_.push_back({static_cast<std::size_t>(n), static_cast<std::size_t>(n)});
      any = true;
      last_arrival_ = monotonic_micros();
      if (static_cast<std::size_t>(n) < room) {
        seen_empty_at_ = monotonic_micros();  // the device is empty
        break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      seen_empty_at_ = monotonic_micros();
      break;
    }
    gone_ = true;  // a read of 0 (hung up) or EIO (the far side closed)
    break;
  }
  return any;
}

void PosixPort::refresh() {
  if (monotonic_micros() - seen_empty_at_ > kStillEmpty) drain();
}

short PosixPort::wait_for(short events, Micros deadline, bool watch) {
  for (;;) {
    if (stop_signal_received()) return 0;
    const Micros now = monotonic_micros();
    if (now >= deadline) return 0;
    // A descriptor of -1 is left out by poll().
    pollfd p[2] = {{fd_ >= 0 && !gone_ ? fd_ : -1, events, 0}, {stop_fd_, POLLIN, 0}};
    const timespec wait = relative(watch ? ArrivalWatch::sleep_for(now, deadline, last_arrival_, character_)
                                         : deadline - now);
    const int r = ::ppoll(p, 2, &wait, nullptr);
    if (r < 0 && errno != EINTR) return 0;
    if (r <= 0 || p[0].revents == 0) continue;  // a time-out, a signal or its descriptor: looked at above
    if (p[0].revents & POLLNVAL) {
      gone_ = true;
      return 0;
    }
    return p[0].revents;
  }
}

int PosixPort::waiting() {
  looked_ = true;
  polled_ = true;
  refresh();
  return static_cast<int>(held_ ? std::min(shown_, area_.size()) : area_.size());
}

void PosixPort::idle_for(Micros duration) {
  if (lines_ && area_.size() < kAreaCapacity) return idle_for_line(duration);
  const Micros deadline = monotonic_micros() + duration;
  // A full area takes nothing in; poll() would not wait.
  const short events = area_.size() < kAreaCapacity ? POLLIN : 0;
  for (;;) {
    // A program that times the arrival of the characters it polls for wants
    // each one seen the moment it arrives.
    const short revents = wait_for(events, deadline, timed_ && looked_);
    if (revents == 0) {
      if (monotonic_micros() >= deadline && !gone_ && fd_ >= 0) seen_empty_at_ = monotonic_micros();
      return;
    }
    const bool arrived = drain();
    if (arrived && looked_) {
      looked_ = false;
      return;
    }
    if (!arrived && (revents & (POLLHUP | POLLERR))) gone_ = true;
    if (gone_) return;  // nothing more can come; the stop descriptor is still watched by the next wait
  }
}

void PosixPort::sleep_for(Micros duration) {
  const Micros deadline = monotonic_micros() + duration;
  for (;;) {
    const Micros now = monotonic_micros();
    if (now >= deadline || stop_signal_received()) return;
    const Micros until = std::min(deadline, now + kSleepCharacters * character_);
    pollfd p{stop_fd_, POLLIN, 0};
    const timespec wait = relative(until - now);
    (void)::ppoll(&p, 1, &wait, nullptr);  // a time-out, a signal or its descriptor: looked at above
    if (until < deadline && fd_ >= 0 && !gone_) drain();
  }
}

void PosixPort::idle_for_line(Micros duration) {
  const short revents = wait_for_line(monotonic_micros() + duration);
  if (!drain() && (revents & (POLLHUP | POLLERR))) gone_ = true;
  looked_ = false;
}

short PosixPort::wait_for_line(Micros deadline) {
  // An open device has been set up, and its modes noted, at least once.
  if (fd_ < 0 || gone_ || ::tcsetattr(fd_, TCSANOW, &line_mode_) != 0) {
    return wait_for(POLLIN, deadline, false);
  }
  // Characters that came since the last look make a line at once.
  const short revents =
      wait_for(POLLIN, std::min(deadline, monotonic_micros() + kLineModeCharacters * character_), false);
  // Raw again, which hands over the part of a line that has no end yet;
  // a device that refuses has gone away, which its next read tells.
  ::tcsetattr(fd_, TCSANOW, &raw_mode_);
  return revents;
}

uint16_t PosixPort::receive(uint8_t& ch) {
  looked_ = true;
  polled_ = true;
  if (held_ && shown_ == 0) held_ = false;
  if (held_) --shown_;
  if (area_.empty()) refresh();
  const Micros deadline = monotonic_micros() + timeout(params_.receive_timeout);
  for (;;) {
    if (!area_.empty()) {
      ch = area_.front();
      area_.pop_front();
      take_batch();
      return 0;
    }
    // Nothing can come from a device that went away, and a stop signal
    // wants the program to look at it now.
    if (gone_ || stop_signal_received()) return kNothingReceived;
    const short revents = lines_ ? wait_for_line(deadline) : wait_for(POLLIN, deadline, false);
    if (revents == 0) {
      // What a line without its end brought by then is received.
      if (lines_ && drain()) continue;
      if (stop_signal_received() || monotonic_micros() >= deadline) return kNothingReceived;
      continue;
    }
    if (!drain() && (revents & (POLLHUP | POLLERR))) gone_ = true;
  }
}

void PosixPort::take_batch() {
  if (batches_.empty()) return;
  Batch& batch = batches_.front();
  received_batch_ = batch.size;
  received_after_ = --batch.left;
  if (batch.left == 0) batches_.pop_front();
}

uint16_t PosixPort::send(uint8_t ch) {
  if (fd_ < 0 || gone_) return kNotSent;
  const Micros deadline = monotonic_micros() + timeout(params_.send_timeout);
  for (;;) {
    const ssize_t n = ::write(fd_, &ch, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EIO) gone_ = true;
      return kNotSent;
    }
    if (stop_signal_received()) return kNotSent;
    const short revents = wait_for(POLLOUT, deadline, false);
    if (revents & (POLLHUP | POLLERR)) {
      gone_ = true;
      return kNotSent;
    }
    if (revents == 0 && (stop_signal_received() || monotonic_micros() >= deadline)) return kNotSent;
  }
}

}  // namespace tkz
