/*
 * Reads and changes a serial port's driver settings in two ways: ioctls on a descriptor the caller
 * opened, and small text files in the port's sysfs directory. The directory's path is worked out
 * once, at construction; the attribute calls then open and close a file of their own under it.
 * attribute_number() turns text such as read_attribute() returns into a number.
 */
#include "platform/posix/port_kernel.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace tkz {
namespace {

// Links are resolved first, so a link to /dev/ttyUSB0 gives ttyUSB0; a path that cannot be
// resolved is used as given.
std::string tty_name(const std::string& device) {
  char buffer[PATH_MAX];
  const std::string path = ::realpath(device.c_str(), buffer) != nullptr ? buffer : device;
  return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

HostPortKernel::HostPortKernel(int fd, const std::string& device, const std::string& sysfs)
    : fd_(fd), directory_(sysfs + "/class/tty/" + tty_name(device) + "/") {}

std::optional<SerialInfo> HostPortKernel::serial_info() {
  serial_struct info{};
  if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return std::nullopt;
  return SerialInfo{info.type, info.xmit_fifo_size, info.flags};
}

Status HostPortKernel::set_serial_flags(int flags) {
  serial_struct info{};
  // TIOCSSERIAL takes the whole structure, so the current one is read and just its flags are
  // replaced.
  if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return Status::failed(errno);
  info.flags = flags;
  if (::ioctl(fd_, TIOCSSERIAL, &info) != 0) return Status::failed(errno);
  return {};
}

Result<std::string> HostPortKernel::read_attribute(const std::string& name) {
  const int fd = ::open((directory_ + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Status::failed(errno);
  char buffer[64];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  // Saved before close(), which may set errno itself.
  const int error = errno;
  ::close(fd);
  if (n < 0) return Status::failed(error);
  return std::string(buffer, static_cast<std::size_t>(n));
}

Status HostPortKernel::write_attribute(const std::string& name, const std::string& value) {
  // An attribute exists already: nothing is created.  (As a shell's echo
  // into it, which truncates: sysfs takes the write whole.)
  const int fd = ::open((directory_ + name).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Status::failed(errno);
  const ssize_t n = ::write(fd, value.data(), value.size());
  const int error = errno;
  ::close(fd);
  if (n < 0) return Status::failed(error);
  // A short write sets no errno, so EIO stands for it.
  if (static_cast<std::size_t>(n) != value.size()) return Status::failed(EIO);
  return {};
}

std::optional<int> attribute_number(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == ' ')) --end;
  // At most six digits, so the value cannot overflow an int. "8\n" leaves end at 1 and gives 8.
  if (end == 0 || end > 6) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace tkz
