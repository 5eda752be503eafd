// What lies between the line and the program on a real port: what the
// port's set-up lowers and puts back, and what is taken out of the mark's
// reading, against drivers faked with what the kernel shows of them.
#include "platform/posix/receive_delay.h"

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

#include "platform/posix/port_kernel.h"
#include "support/temp_dir.h"

namespace tkz {
namespace {

constexpr Micros kCharacter2400 = 4'166;  // ten bits at 2400 bit/s

// A driver as the kernel shows it: its serial information and the
// attributes of the port's sysfs directory, in the kernel's own text.
class FakeKernel final : public PortKernel {
 public:
  std::optional<SerialInfo> info;
  std::map<std::string, std::string> attributes;  // readable ones
  std::map<std::string, int> refused_reads;       // name: errno
  std::set<std::string> writable;
  int refused_flags = 0;                   // errno of TIOCSSERIAL, 0 when it takes them
  bool flag_sets_adapter_timer = false;    // as a USB adapter's driver does

  std::optional<SerialInfo> serial_info() override { return info; }
  Status set_serial_flags(int flags) override {
    if (refused_flags != 0) return Status::failed(refused_flags);
    info->flags = flags;
    return {};
  }
  Result<std::string> read_attribute(const std::string& name) override {
    if (refused_reads.count(name) != 0) return Status::failed(refused_reads[name]);
    if (name == "device/latency_timer" && flag_sets_adapter_timer && (info->flags & ASYNC_LOW_LATENCY) != 0) {
      return std::string("1\n");
    }
    const auto it = attributes.find(name);
    if (it == attributes.end()) return Status::failed(ENOENT);
    return it->second;
  }
  Status write_attribute(const std::string& name, const std::string& value) override {
    if (attributes.count(name) == 0) return Status::failed(ENOENT);
    // A read-only sysfs (a service's protected view of the kernel) or a
    // user without the right.
    if (writable.count(name) == 0) return Status::failed(EROFS);
    attributes[name] = value + "\n";
    return {};
  }
};

// A 16550A under the 8250 driver at 2400 bit/s, as on the machine's
// second port: type PORT_16550A, a FIFO of 16, the driver's default
// trigger of 8 bytes.
FakeKernel uart_16550a() {
  FakeKernel kernel;
  kernel.info = SerialInfo{PORT_16550A, 16, ASYNC_SKIP_TEST | ASYNC_BOOT_AUTOCONF};
  kernel.attributes["rx_trig_bytes"] = "8\n";
  return kernel;
}

TEST(ReceiveDelay, APseudoTerminalHasNothingBetweenTheLineAndTheProgram) {
  FakeKernel kernel;  // no serial information, no sysfs directory
  ReceiveDelay delay;
  delay.take_out(kernel, "/dev/pts/3");
  EXPECT_EQ(delay.late(kCharacter2400, 1, 3), 0);
  EXPECT_TRUE(delay.take_notes().empty());
}

TEST(ReceiveDelay, TheTriggerIsLoweredToOneByteAndPutBack) {
  FakeKernel kernel = uart_16550a();
  kernel.writable.insert("rx_trig_bytes");
  const int flags = kernel.info->flags;
  ReceiveDelay delay;
  delay.found(kernel);
  delay.take_out(kernel, "/dev/ttyS1");
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "1\n");
  EXPECT_EQ(kernel.info->flags, flags | ASYNC_LOW_LATENCY);
  // Each character is handed over as it comes: only its own time on the
  // wire lies between its start and its receipt.
  EXPECT_EQ(delay.late(kCharacter2400, 1, 3), kCharacter2400);
  EXPECT_TRUE(delay.take_notes().empty());
  // A second set-up of the same call (another speed) changes nothing more,
  // and what the first found is put back.
  delay.take_out(kernel, "/dev/ttyS1");
  delay.put_back(kernel);
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "8\n");
  EXPECT_EQ(kernel.info->flags, flags);
  // Nothing is put back twice.
  kernel.attributes["rx_trig_bytes"] = "4\n";
  delay.put_back(kernel);
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "4\n");
}

TEST(ReceiveDelay, WhatTheDriverChangedForTheSpeedIsPutBackToo) {
  // Below 2400 bit/s the driver sets the trigger to one byte itself, with
  // the speed, and keeps it so after the port is closed.
  FakeKernel kernel = uart_16550a();
  kernel.writable.insert("rx_trig_bytes");
  ReceiveDelay delay;
  delay.found(kernel);
  kernel.attributes["rx_trig_bytes"] = "1\n";  // the set-up at 1200 bit/s
  delay.take_out(kernel, "/dev/ttyS1");
  EXPECT_EQ(delay.late(kCharacter2400 * 2, 1, 3), kCharacter2400 * 2);
  delay.put_back(kernel);
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "8\n");
}

TEST(ReceiveDelay, WhatThePortHeldBeforeItsOpenIsPutBack) {
  // The port was last left at 300 bit/s and its trigger set to 8 since:
  // the driver's open applies the old speed and forces one byte, and the
  // call's 2400 bit/s leaves it so.  What was read before the open counts.
  FakeKernel kernel = uart_16550a();
  kernel.writable.insert("rx_trig_bytes");
  ReceiveDelay delay;
  delay.found(kernel);
  kernel.attributes["rx_trig_bytes"] = "1\n";  // the open
  delay.take_out(kernel, "/dev/ttyS1");
  delay.put_back(kernel);
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "8\n");
  // The next run finds what the port holds then, not what an earlier one
  // found; and a port that was not opened after all (another program's)
  // is left as that program keeps it.
  kernel.attributes["rx_trig_bytes"] = "4\n";
  delay.found(kernel);
  delay.take_out(kernel, "/dev/ttyS1");
  delay.put_back(kernel);
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "4\n");
  delay.found(kernel);
  kernel.attributes["rx_trig_bytes"] = "1\n";  // its holder's
  delay.forget();
  delay.put_back(kernel);
  EXPECT_EQ(kernel.attributes["rx_trig_bytes"], "1\n");
}

TEST(ReceiveDelay, AKnownTriggerThatStaysAboveOneByteIsAccountedFor) {
  struct Case {
    const char* trigger;
    std::size_t after;  // characters that came after the mark in its read
    std::size_t batch;
    int characters;     // the delay, in characters' time
  };
  const Case cases[] = {
      // The time line's last character, its CR and the LF after it came
      // at the time-out after the LF: the CR's own time, the LF's, four.
      {"8\n", 1, 3, 6},
      // A CR that ends the line alone waits the time-out after itself.
      {"8\n", 0, 2, 5},
      // The eighth character in: the trigger itself handed it over.
      {"8\n", 0, 8, 1},
      {"8\n", 0, 16, 1},
      {"14\n", 0, 14, 1},
      {"4\n", 2, 7, 7},
      // The driver forced one byte (below 2400 bit/s): nothing waits.
      {"1\n", 1, 3, 1},
  };
  for (const Case& c : cases) {
    FakeKernel kernel = uart_16550a();
    kernel.attributes["rx_trig_bytes"] = c.trigger;
    ReceiveDelay delay;
    delay.take_out(kernel, "/dev/ttyS1");
    EXPECT_EQ(kernel.attributes["rx_trig_bytes"], c.trigger);
    EXPECT_EQ(delay.late(kCharacter2400, c.after, c.batch), c.characters * kCharacter2400)
        << c.trigger << " " << c.after << "/" << c.batch;
    EXPECT_TRUE(delay.take_notes().empty());
  }
}

TEST(ReceiveDelay, AnUnknownTriggerIsNotGuessedAndSaidOnce) {
  FakeKernel kernel = uart_16550a();
  kernel.refused_reads["rx_trig_bytes"] = EACCES;  // root's alone: -rw-r-----
  ReceiveDelay delay;
  delay.take_out(kernel, "/dev/ttyS1");
  EXPECT_EQ(delay.late(kCharacter2400, 1, 3), kCharacter2400);
  const std::vector<std::string> notes = delay.take_notes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("/dev/ttyS1"), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("rx_trig_bytes: Permission denied"), std::string::npos) << notes[0];
  delay.take_out(kernel, "/dev/ttyS1");
  EXPECT_TRUE(delay.take_notes().empty());
}

TEST(ReceiveDelay, APortWithoutAFifoHoldsNothingBack) {
  // An 8250 or 16450: no FIFO, and the driver has no trigger to tell.
  for (const bool says_so : {false, true}) {
    FakeKernel kernel;
    kernel.info = SerialInfo{says_so ? PORT_16550A : PORT_16450, says_so ? 16 : 1, 0};
    if (says_so) kernel.refused_reads["rx_trig_bytes"] = EINVAL;  // a FIFO that the driver does not use
    ReceiveDelay delay;
    delay.take_out(kernel, "/dev/ttyS0");
    EXPECT_EQ(delay.late(kCharacter2400, 1, 3), kCharacter2400);
    EXPECT_TRUE(delay.take_notes().empty());
  }
}

TEST(ReceiveDelay, AUsbAdaptersTimerIsLoweredOrTheRunSaysItIsNot) {
  struct Case {
    bool flag_lowers;   // the driver takes the low-latency flag
    bool writable;      // the timer's attribute may be written
    const char* during;  // the timer during the call
    bool noted;
  };
  const Case cases[] = {
      {true, false, "16\n", false},  // read as 1 while the flag is set
      {false, true, "1\n", false},
      {false, false, "16\n", true},
  };
  for (const Case& c : cases) {
    FakeKernel kernel;
    kernel.info = SerialInfo{0, 256, 0};  // what an FTDI adapter's driver reports
    kernel.attributes["device/latency_timer"] = "16\n";
    kernel.flag_sets_adapter_timer = c.flag_lowers;
    if (!c.flag_lowers) kernel.refused_flags = EPERM;
    if (c.writable) kernel.writable.insert("device/latency_timer");
    ReceiveDelay delay;
    delay.found(kernel);
    delay.take_out(kernel, "/dev/ttyUSB0");
    SCOPED_TRACE(::testing::Message() << c.flag_lowers << c.writable);
    EXPECT_EQ(kernel.attributes["device/latency_timer"], c.during);
    // The adapter's UART took the character off a wire.
    EXPECT_EQ(delay.late(kCharacter2400, 1, 3), kCharacter2400);
    const std::vector<std::string> notes = delay.take_notes();
    EXPECT_EQ(notes.size(), c.noted ? 1u : 0u);
    if (c.noted) {
      EXPECT_NE(notes[0].find("stays at 16 ms"), std::string::npos) << notes[0];
    }
    delay.put_back(kernel);
    EXPECT_EQ(kernel.attributes["device/latency_timer"], "16\n");
    EXPECT_EQ(kernel.info->flags & ASYNC_LOW_LATENCY, 0);
  }
}

TEST(HostPortKernel, ReadsAndWritesThePortsAttributesWhereItsDeviceLeads) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.file("sys/class/tty/ttyS1/device"));
  std::filesystem::create_directories(dir.file("dev"));
  dir.write("sys/class/tty/ttyS1/rx_trig_bytes", "8\n");
  dir.write("dev/ttyS1", "");
  // The port by a name of its own, as /dev/serial/by-path gives it.
  ASSERT_EQ(::symlink("ttyS1", dir.file("dev/modem").c_str()), 0);
  HostPortKernel kernel(-1, dir.file("dev/modem"), dir.file("sys"));
  EXPECT_EQ(kernel.serial_info(), std::nullopt);
  const Result<std::string> trigger = kernel.read_attribute("rx_trig_bytes");
  ASSERT_TRUE(trigger.ok());
  EXPECT_EQ(*trigger, "8\n");
  EXPECT_TRUE(kernel.write_attribute("rx_trig_bytes", "1").ok());
  EXPECT_EQ(dir.read("sys/class/tty/ttyS1/rx_trig_bytes"), "1");
  // Nothing is created for an attribute that the driver does not have.
  EXPECT_EQ(kernel.read_attribute("device/latency_timer").error(), ENOENT);
  EXPECT_EQ(kernel.write_attribute("device/latency_timer", "1").error(), ENOENT);
  EXPECT_FALSE(dir.exists("sys/class/tty/ttyS1/device/latency_timer"));
}

TEST(HostPortKernel, AttributeNumbersAreReadAsTheKernelWritesThem) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"8\n", 8}, {"14\n", 14}, {"1", 1}, {"16 \n", 16}, {"", std::nullopt},
      {"\n", std::nullopt}, {"-1\n", std::nullopt}, {"0x10\n", std::nullopt}, {"9999999\n", std::nullopt},
  };
  for (const auto& [text, number] : cases) EXPECT_EQ(attribute_number(text), number) << text;
}

}  // namespace
}  // namespace tkz
