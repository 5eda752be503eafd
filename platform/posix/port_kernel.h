// What the serial driver tells of an open port and lets a program change:
// the settings of its serial information (TIOCGSERIAL/TIOCSSERIAL) and
// the attributes of the port's directory in sysfs
// (/sys/class/tty/<name>/, such as rx_trig_bytes, and
// device/latency_timer of a USB serial adapter).  Behind an interface of
// its own, so that the use of it is tested with what a real kernel shows.
#pragma once

#include <optional>
#include <string>

#include "platform/status.h"

namespace tkz {

// The part of the driver's serial information that says how the port
// receives: its UART type (0 where there is none, as for a
// pseudo-terminal's PORT_UNKNOWN), its FIFO's size and its flags.
struct SerialInfo {
  int type = 0;
  int fifo_size = 0;
  int flags = 0;
};

class PortKernel {
 public:
  virtual ~PortKernel() = default;
  // nullopt where the device has no serial information (a
  // pseudo-terminal refuses the request).
  virtual std::optional<SerialInfo> serial_info() = 0;
  // Sets the flags, keeping the rest of the serial information.
  virtual Status set_serial_flags(int flags) = 0;
  // The text of an attribute, `name` relative to the port's directory, as
  // the kernel writes it ("8\n"); the errno value of a failure (ENOENT for
  // a driver without it, EACCES, and EINVAL where the driver has nothing
  // to say, as the 8250 of a port without a FIFO).
  virtual Result<std::string> read_attribute(const std::string& name) = 0;
  virtual Status write_attribute(const std::string& name, const std::string& value) = 0;
};

// The kernel's own, for the open descriptor `fd` of `device`, whose sysfs
// directory is found under `sysfs` (the path the device resolves to
// names it).
class HostPortKernel final : public PortKernel {
 public:
  HostPortKernel(int fd, const std::string& device, const std::string& sysfs = "/sys");
  std::optional<SerialInfo> serial_info() override;
  Status set_serial_flags(int flags) override;
  Result<std::string> read_attribute(const std::string& name) override;
  Status write_attribute(const std::string& name, const std::string& value) override;
  const std::string& directory() const { return directory_; }

 private:
  int fd_;
  std::string directory_;
};

// A sysfs attribute's number ("8\n"), or nullopt for anything else.
std::optional<int> attribute_number(const std::string& text);

}  // namespace tkz
