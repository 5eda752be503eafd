#include "line/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tkz {
namespace {

int bits_per_second(speed_t speed) {
  switch (speed) {
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B150: return 150;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

}  // namespace

PtyLine::~PtyLine() {
  if (master_ >= 0) ::close(master_);
}

bool PtyLine::open(std::string& error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ::ptsname(master_);
  if (name == nullptr) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  device_ = name;
  // A master whose slave was never opened does not report a hang-up, so
  // the device would seem to be in use from the start.  Opened and closed
  // once, it reports one until a program opens it.
  const int slave = ::open(name, O_RDWR | O_NOCTTY);
  if (slave >= 0) ::close(slave);
  // The termios of a pseudo-terminal pair are the slave's: raw here means
  // that a program which opens the device before setting it up still sees
  // no echo and no translation of CR.
  termios mode{};
  if (::tcgetattr(master_, &mode) == 0) {
    ::cfmakeraw(&mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ::cfsetispeed(&mode, B1200);
    ::cfsetospeed(&mode, B1200);
    ::tcsetattr(master_, TCSANOW, &mode);
  }
  const int flags = ::fcntl(master_, F_GETFL);
  ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool PtyLine::attached() const {
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, 0) < 0) return false;
  return (fd.revents & POLLHUP) == 0;
}

int PtyLine::speed() const {
  termios mode{};
  if (::tcgetattr(master_, &mode) != 0) return 0;
  return bits_per_second(::cfgetospeed(&mode));
}

void PtyLine::discard() { ::tcflush(master_, TCIOFLUSH); }

void PtyLine::vanish() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

}  // namespace tkz
