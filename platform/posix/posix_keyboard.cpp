#include "platform/posix/posix_keyboard.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_signals.h"

namespace tkz {
namespace {

constexpr int kSequenceGapMs = 50;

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
  if (!key_mode_) return;
  set_mode(fd_, saved_);
  forget_terminal_mode();
  key_mode_ = false;
}

void PosixKeyboard::collect() {
  for (;;) {
    // A terminal sends a key's whole sequence at once; an ESC that nothing
    // follows within this gap was the ESC key.  A signal ends the gap (and
    // the run) early.
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, decoder_.pending() ? kSequenceGapMs : 0);
    uint8_t buffer[64];
    const ssize_t n = ready > 0 && (p.revents & POLLIN) ? ::read(fd_, buffer, sizeof buffer) : 0;
    if (n <= 0) {
      decoder_.flush(keys_);
      return;
    }
    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buffer[i], keys_);
  }
}

uint16_t PosixKeyboard::key_waiting() {
  if (keys_.empty() && enter_key_mode()) collect();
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
