#include "platform/posix/receive_delay.h"

#include <linux/serial.h>
#include <string.h>

#include <utility>

namespace tkz {
namespace {

constexpr const char* kTrigger = "rx_trig_bytes";
constexpr const char* kLatency = "device/latency_timer";

std::string reason(int error) {
  char buffer[128];
  return ::strerror_r(error, buffer, sizeof buffer);
}

// The attribute's number; the failure of the read where it cannot be read.
Result<int> number(PortKernel& kernel, const char* name) {
  const Result<std::string> text = kernel.read_attribute(name);
  if (!text.ok()) return text.status();
  const std::optional<int> value = attribute_number(*text);
  if (!value) return Status::failed(EINVAL);
  return *value;
}

// The attribute's number after lowering it to 1 where it stood higher.
Result<int> lowered(PortKernel& kernel, const char* name) {
  const Result<int> value = number(kernel, name);
  if (!value.ok() || *value <= 1) return value;
  if (!kernel.write_attribute(name, "1").ok()) return value;
  // The driver may round to a level of its own: what it reads now counts.
  const Result<int> after = number(kernel, name);
  return after.ok() ? after : value;
}

void put_back_attribute(PortKernel& kernel, const char* name, std::optional<int>& was) {
  const std::optional<int> value = std::exchange(was, std::nullopt);
  if (!value) return;
  const Result<int> now = number(kernel, name);
  if (!now.ok() || *now != *value) (void)kernel.write_attribute(name, std::to_string(*value));
}

}  // namespace

void ReceiveDelay::found(PortKernel& kernel) {
  forget();
  if (const Result<int> trigger = number(kernel, kTrigger); trigger.ok()) trigger_was_ = *trigger;
  if (const Result<int> timer = number(kernel, kLatency); timer.ok()) latency_was_ = *timer;
}

void ReceiveDelay::forget() {
  flags_were_.reset();
  trigger_was_.reset();
  latency_was_.reset();
}

void ReceiveDelay::take_out(PortKernel& kernel, const std::string& device) {
  const std::optional<SerialInfo> info = kernel.serial_info();
  const Result<std::string> latency = kernel.read_attribute(kLatency);
  const bool adapter = latency.ok() || latency.error() != ENOENT;
  // A pseudo-terminal, or a USB modem that is its own port, has no line
  // between it and the program.
  wire_ = (info && info->type != 0) || adapter;
  fifo_ = false;
  trigger_.reset();
  if (!wire_) return;
  // The low-latency flag hands what the driver received to the program
  // without waiting for the next run of the kernel's workers, and makes a
  // USB adapter's driver set the adapter's timer to its least; any user
  // of the port may set it.
  if (info && (info->flags & ASYNC_LOW_LATENCY) == 0 &&
      kernel.set_serial_flags(info->flags | ASYNC_LOW_LATENCY).ok() && !flags_were_) {
    flags_were_ = info->flags;
  }
  if (adapter) {
    learn_adapter(kernel, device);
  } else if (info && info->fifo_size > 1) {
    learn_fifo(kernel, device);
  }
}

void ReceiveDelay::learn_fifo(PortKernel& kernel, const std::string& device) {
  fifo_ = true;
  const Result<int> trigger = lowered(kernel, kTrigger);
  if (trigger.ok()) {
    trigger_ = *trigger;
    return;
  }
  // EINVAL: the driver keeps no FIFO for the port after all.
  if (trigger.error() == EINVAL) {
    fifo_ = false;
    return;
  }
  note(device + ": the receive FIFO's trigger level cannot be read (" + kTrigger + ": " +
       reason(trigger.error()) + "), so the mark is taken as it came off the port, up to " +
       std::to_string(kTimeoutCharacters + 1) + " characters' time late");
}

void ReceiveDelay::learn_adapter(PortKernel& kernel, const std::string& device) {
  const Result<int> timer = lowered(kernel, kLatency);
  if (timer.ok() && *timer <= 1) return;
  const std::string why = timer.ok() ? "stays at " + std::to_string(*timer) + " ms"
                                     : "cannot be read (" + reason(timer.error()) + ")";
  note(device + ": the USB adapter's latency timer (" + kLatency + ") " + why +
       ", so the mark may come that much late, and that is not taken out");
}

void ReceiveDelay::put_back(PortKernel& kernel) {
  // The flag first: it may have set the adapter's timer, which then reads
  // as it was.
  if (const std::optional<int> flags = std::exchange(flags_were_, std::nullopt)) {
    (void)kernel.set_serial_flags(*flags);
  }
  put_back_attribute(kernel, kLatency, latency_was_);
  put_back_attribute(kernel, kTrigger, trigger_was_);
}

Micros ReceiveDelay::late(Micros character, std::size_t after, std::size_t batch) const {
  if (!wire_) return 0;
  Micros delay = character;
  if (fifo_ && trigger_ && *trigger_ > 1) {
    // A character that ended a read of a whole number of trigger levels
    // was handed over by the trigger itself; any other waited for the
    // time-out after the last that came with it.
    const bool by_trigger = after == 0 && batch % static_cast<std::size_t>(*trigger_) == 0;
    if (!by_trigger) delay += static_cast<Micros>(after + kTimeoutCharacters) * character;
  }
  return delay;
}

void ReceiveDelay::note(std::string line) {
  if (!noted_) notes_.push_back(std::move(line));
}

std::vector<std::string> ReceiveDelay::take_notes() {
  noted_ = true;
  return std::exchange(notes_, {});
}

}  // namespace tkz
