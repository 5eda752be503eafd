// A serial port's sysfs attribute: any bytes as the text the kernel gave
// for the receive FIFO's trigger level or a USB adapter's latency timer.
// A number is read only from digits and the line end the kernel adds, and
// whatever the text, the delay taken out of the mark stays within what the
// port can hold a character back, and anything unknown is one line.
#include <linux/serial.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/posix/port_kernel.h"
#include "platform/posix/receive_delay.h"

namespace {

// Every attribute reads as the input; none can be written.
class TextKernel final : public tkz::PortKernel {
 public:
  TextKernel(std::string text, tkz::SerialInfo info) : text_(std::move(text)), info_(info) {}
  std::optional<tkz::SerialInfo> serial_info() override { return info_; }
  tkz::Status set_serial_flags(int) override { return tkz::Status::failed(EPERM); }
  tkz::Result<std::string> read_attribute(const std::string&) override { return text_; }
  tkz::Status write_attribute(const std::string&, const std::string&) override {
    return tkz::Status::failed(EACCES);
  }

 private:
  std::string text_;
  tkz::SerialInfo info_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int> number = tkz::attribute_number(text);
  if (number) {
    tkz::fuzz::require(*number >= 0 && text.find_first_not_of("0123456789\n ") == std::string::npos);
    tkz::fuzz::require(tkz::attribute_number(std::to_string(*number) + "\n") == number);
  }

  constexpr tkz::Micros kCharacter = 4'166;
  for (const tkz::SerialInfo info : {tkz::SerialInfo{PORT_16550A, 16, 0}, tkz::SerialInfo{0, 256, 0}}) {
    TextKernel kernel(text, info);
    tkz::ReceiveDelay delay;
    delay.take_out(kernel, "/dev/ttyS1");
    for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{15}}) {
      const tkz::Micros late = delay.late(kCharacter, after, after + 3);
      tkz::fuzz::require(late >= kCharacter &&
                         late <= static_cast<tkz::Micros>(after + 1 + tkz::ReceiveDelay::kTimeoutCharacters) *
                                     kCharacter);
    }
    for (const std::string& line : delay.take_notes()) tkz::fuzz::require(line.find('\n') == std::string::npos);
  }
  return 0;
}
