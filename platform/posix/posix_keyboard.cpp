#include "platform/posix/posix_keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_time.h"

namespace tkz {
namespace {

// The longest a look waits for the reader to take in what the terminal
// already holds (the reader wakes within microseconds on an idle machine).
constexpr Micros kCatchUp = 500'000;

// Changes the mode even from a background job (SIGTTOU would stop it).
bool set_mode(int fd, const termios& mode) {
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &block, &previous);
  const bool ok = ::tcsetattr(fd, TCSANOW, &mode) == 0;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

}  // namespace

PosixKeyboard::PosixKeyboard(int fd) : fd_(fd), is_terminal_(::isatty(fd) == 1) {}

bool PosixKeyboard::enter_key_mode() {
  if (key_mode_) return true;
  if (!is_terminal_) return false;
  // A background job that changed its controlling terminal's mode would be
  // stopped, off-hook perhaps.  Another terminal has no such owner.
  const pid_t foreground = ::tcgetpgrp(fd_);
  if (foreground != -1 && foreground != ::getpgrp()) return false;
  if (::tcgetattr(fd_, &saved_) != 0) return false;
  termios keys = saved_;
  // Signals stay on: Ctrl-C still asks the program to stop.
  keys.c_lflag &= ~(ICANON | ECHO | ECHONL);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  remember_terminal_mode(fd_, saved_);
  // TCSANOW, never a flush: a key typed before this moment stays typed.
  if (!set_mode(fd_, keys)) {
    forget_terminal_mode();
    return false;
  }
  key_mode_ = true;
  return true;
}

void PosixKeyboard::restore() {
  stop_reader();
  if (!key_mode_) return;
  set_mode(fd_, saved_);
  forget_terminal_mode();
  key_mode_ = false;
}

void PosixKeyboard::start_reader() {
  if (reader_.joinable()) return;
  if (::pipe2(wake_, O_CLOEXEC) != 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reader_ended_ = false;
  }
  // The thread is made with every signal blocked, and keeps them so: a
  // stop signal goes to the program's own thread and ends its wait.
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  reader_ = std::thread(&PosixKeyboard::read_arrivals, this);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void PosixKeyboard::stop_reader() {
  if (!reader_.joinable()) return;
  const char stop = 0;
  while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void PosixKeyboard::read_arrivals() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents != 0) return;            // stopped: what it read stays to be decoded
    if ((p[0].revents & POLLIN) == 0) break;  // the terminal hung up
    uint8_t buffer[64];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    const Micros at = monotonic_micros();
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (ssize_t i = 0; i < n; ++i) arrivals_.emplace_back(buffer[i], at);
      bytes_arrived_ += static_cast<std::size_t>(n);
    }
    arrived_.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reader_ended_ = true;
  }
  arrived_.notify_all();
}

void PosixKeyboard::collect() {
  std::unique_lock<std::mutex> lock(mutex_);
  const Micros give_up = monotonic_micros() + kCatchUp;
  for (;;) {
    for (const auto& [byte, at] : arrivals_) decoder_.feed(byte, at, keys_);
    arrivals_.clear();
    // What the terminal holds has been typed already: the reader is let
    // take it in first.
    int queued = 0;
    if (!reader_ended_ && reader_.joinable() && ::ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0 &&
        monotonic_micros() < give_up) {
      arrived_.wait_for(lock, std::chrono::milliseconds(5));
      continue;
    }
    if (!decoder_.pending()) return;
    // A terminal sends a key's whole sequence at once; an ESC that nothing
    // follows within the gap was the ESC key.  A stop ends the gap early.
    const Micros left = decoder_.pending_until() - monotonic_micros();
    if (left < 0 || reader_ended_ || !reader_.joinable() || stop_signal_received()) {
      decoder_.flush(keys_);
      return;
    }
    arrived_.wait_for(lock, std::chrono::microseconds(left + 1));
  }
}

std::size_t PosixKeyboard::bytes_arrived() {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_arrived_;
}

uint16_t PosixKeyboard::key_waiting() {
  if (keys_.empty() && enter_key_mode()) {
    start_reader();
    collect();
  }
  return keys_.empty() ? 0 : keys_.front();
}

uint16_t PosixKeyboard::key_read() {
  const uint16_t key = key_waiting();
  if (key != 0) keys_.pop_front();
  return key;
}

std::optional<int> PosixKeyboard::read_key() {
  if (!keys_.empty()) {
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  // One byte, as it comes: what the reader has taken in comes first.
  stop_reader();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!arrivals_.empty()) {
      const int key = arrivals_.front().first;
      arrivals_.pop_front();
      return key;
    }
  }
  const bool was_key_mode = key_mode_;
  enter_key_mode();
  std::optional<int> key;
  for (;;) {
    if (stop_signal_received()) break;
    uint8_t byte;
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) {
      key = byte;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    break;  // the end of the input, or an input that cannot be read
  }
  if (!was_key_mode) restore();
  return key;
}

}  // namespace tkz
