// The serial port over a real pseudo-terminal, as the line simulator offers
// it: the test plays the far end on the master side.
#include "platform/posix/posix_port.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/posix_time.h"
#include "platform/pseudo_terminal.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace tkz {
namespace {

using testing::cpu_seconds;
using testing::PseudoTerminal;
using testing::test_lock_directory;
using testing::wall_seconds;

constexpr int64_t kUnitMs = 20;

SerialParams params(int16_t speed_code = 4, int16_t receive_timeout = 5) {
  SerialParams p;
  p.speed_code = speed_code;
  p.receive_timeout = receive_timeout;
  return p;
}

// Waits until the master's bytes have reached the slave side.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST(PosixPort, SetsRaw8N1AtTheSpeedOfTheSpeedCode) {
  const struct {
    int16_t code;
    speed_t speed;
  } cases[] = {{2, B300}, {4, B1200}, {5, B2400}};
  for (const auto& c : cases) {
    PseudoTerminal pty;
    PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
    ASSERT_EQ(port.init(params(c.code)), 0) << c.code;
    const termios mode = pty.mode();
    EXPECT_EQ(cfgetospeed(&mode), c.speed) << c.code;
    EXPECT_EQ(cfgetispeed(&mode), c.speed) << c.code;
    EXPECT_EQ(mode.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(mode.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(mode.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  }
}

TEST(PosixPort, RefusesWhatItCannotOpenOrSetUp) {
  PosixPort missing("/nonexistent/ttyS9", kUnitMs);
  EXPECT_NE(missing.init(params()), 0);
  EXPECT_FALSE(missing.is_open());
  EXPECT_NE(missing.command(params()), 0);  // never opened
  uint8_t ch;
  EXPECT_NE(missing.send('A'), 0);
  EXPECT_NE(missing.receive(ch), 0);

  PosixPort not_a_terminal("/dev/null", kUnitMs);
  EXPECT_NE(not_a_terminal.init(params()), 0);

  PseudoTerminal pty;
  PosixPort bad_speed(pty.slave_path(), kUnitMs);
  EXPECT_NE(bad_speed.init(params(7)), 0);
}

TEST(PosixPort, ADeviceThatAnotherPortHoldsIsInUseUntilItIsClosed) {
  PseudoTerminal pty;
  PosixPort first(pty.slave_path(), kUnitMs);
  ASSERT_EQ(first.init(params()), 0);
  ASSERT_EQ(first.init(params()), 0);  // initialising again keeps what it holds
  PosixPort second(pty.slave_path(), kUnitMs);
  EXPECT_EQ(second.init(params()), PosixPort::kInUse);
  EXPECT_FALSE(second.is_open());
  EXPECT_FALSE(second.holder().empty());
  first.close();
  EXPECT_EQ(second.init(params()), 0) << second.holder();
}

TEST(PosixPort, ModemLineChangesSucceedOnADeviceWithoutModemLines) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  SerialParams p = params();
  p.command = kCommandDtrOn;
  ASSERT_EQ(port.init(p), 0);
  p.command = kCommandDtrOff;
  EXPECT_EQ(port.command(p), 0);
  p.command = kCommandDtrOn;
  EXPECT_EQ(port.command(p), 0);
}

TEST(PosixPort, CarriesCharactersBothWaysUnchanged) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  ASSERT_EQ(port.init(params()), 0);

  const std::string command = "ATDT\x11\x13\r\n\xff\x00"s;
  for (char c : command) ASSERT_EQ(port.send(static_cast<uint8_t>(c)), 0);
  EXPECT_EQ(pty.read(command.size()), command);

  const std::string answer = "CONNECT 2400\r\n\x03\x1b\x80"s;
  pty.write(answer);
  settle();
  EXPECT_EQ(port.waiting(), static_cast<int>(answer.size()));
  EXPECT_EQ(port.waiting(), static_cast<int>(answer.size()));  // takes nothing out
  std::string got;
  uint8_t ch;
  while (port.waiting() > 0 && port.receive(ch) == 0) got.push_back(static_cast<char>(ch));
  EXPECT_EQ(got, answer);
}

TEST(PosixPort, AFailedReceiveLastsItsTimeOutWithoutSpinning) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  ASSERT_EQ(port.init(params(4, 5)), 0);
  uint8_t ch;
  const double wall = wall_seconds(), cpu = cpu_seconds();
  EXPECT_NE(port.receive(ch), 0);
  const double waited = wall_seconds() - wall;
  EXPECT_GE(waited, 5 * kUnitMs / 1000.0 - 0.001);
  EXPECT_LT(waited, 1.0);
  EXPECT_LT(cpu_seconds() - cpu, waited / 2);
}

TEST(PosixPort, AReceiveReturnsAsSoonAsACharacterArrives) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), 1000, {test_lock_directory()});
  ASSERT_EQ(port.init(params(4, 5)), 0);
  std::thread far_end([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pty.write("0");
  });
  uint8_t ch = 0;
  const double wall = wall_seconds();
  EXPECT_EQ(port.receive(ch), 0);
  far_end.join();
  EXPECT_EQ(ch, '0');
  EXPECT_LT(wall_seconds() - wall, 2.0);  // far below the 5 s time-out
}

TEST(PosixPort, ReinitialisationKeepsWhatWasReceived) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  ASSERT_EQ(port.init(params(4, 5)), 0);
  pty.write("12");
  settle();
  ASSERT_EQ(port.waiting(), 2);  // in the receive area
  pty.write("3");
  settle();  // still in the device
  ASSERT_EQ(port.init(params(5, 1)), 0);
  EXPECT_EQ(port.waiting(), 3);
  std::string got;
  uint8_t ch;
  while (port.receive(ch) == 0) got.push_back(static_cast<char>(ch));
  EXPECT_EQ(got, "123");
}

TEST(PosixPort, IdlingWakesOnNewCharactersOnly) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  ASSERT_EQ(port.init(params()), 0);
  pty.write("X");
  settle();
  ASSERT_EQ(port.waiting(), 1);

  // A character that waits already does not cut an idle short.
  double wall = wall_seconds();
  port.idle_for(50'000);
  EXPECT_GE(wall_seconds() - wall, 0.049);

  // One that arrives meanwhile does.
  std::thread far_end([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.write("Y");
  });
  wall = wall_seconds();
  port.idle_for(5'000'000);
  far_end.join();
  EXPECT_LT(wall_seconds() - wall, 2.0);

  // Until the program looks at the port again, arrivals wake nothing: a
  // pause of readings keeps its length.
  std::thread more([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pty.write("Z");
  });
  wall = wall_seconds();
  port.idle_for(50'000);
  more.join();
  EXPECT_GE(wall_seconds() - wall, 0.049);
  EXPECT_EQ(port.waiting(), 3);
}

TEST(PosixPort, ADeviceThatWentAwayFailsEverySendAndReceiveAtOnce) {
  // Seen at each of the port's waits: a receive, a clock reading's idle,
  // and a send.
  for (int seen_by = 0; seen_by < 3; ++seen_by) {
    SCOPED_TRACE(seen_by);
    PseudoTerminal pty;
    PosixPort port(pty.slave_path(), 1000, {test_lock_directory()});  // time-outs of seconds
    ASSERT_EQ(port.init(params(4, 5)), 0);
    pty.write("AB");
    settle();
    ASSERT_EQ(port.waiting(), 2);
    uint8_t ch;
    ASSERT_EQ(port.receive(ch), 0);
    pty.close_master();

    const double wall = wall_seconds();
    if (seen_by == 1) port.idle_for(3'000'000);
    if (seen_by == 2) {
      EXPECT_NE(port.send('x'), 0);
    }
    // What arrived before is still there; after it nothing waits.
    ASSERT_EQ(port.receive(ch), 0);
    EXPECT_EQ(ch, 'B');
    EXPECT_NE(port.receive(ch), 0);
    EXPECT_TRUE(port.line_gone());
    for (int i = 0; i < 100; ++i) EXPECT_NE(port.receive(ch), 0);
    EXPECT_NE(port.send('A'), 0);
    EXPECT_LT(wall_seconds() - wall, 1.0);  // far below one 5 s time-out
    // Readings still idle, rather than spin, on a device that is gone.
    const double cpu = cpu_seconds();
    const double idle_wall = wall_seconds();
    for (int i = 0; i < 20; ++i) port.idle_for(2'000);
    EXPECT_GE(wall_seconds() - idle_wall, 0.038);
    EXPECT_LT(cpu_seconds() - cpu, 0.02);
    // DTR is down with the device; it cannot be raised.
    SerialParams off = params();
    off.command = kCommandDtrOff;
    EXPECT_EQ(port.command(off), 0);
    EXPECT_NE(port.command(params()), 0);
  }
}

TEST(PosixPort, AStopSignalEndsEveryWaitAtOnce) {
  PseudoTerminal pty;
  SignalGuard guard;
  PosixPort port(pty.slave_path(), 1000, {test_lock_directory()});
  SerialParams p = params(4, 30);
  p.send_timeout = 30;
  ASSERT_EQ(port.init(p), 0);
  // Sent from another thread, so that the signal may fall anywhere, also
  // on that thread and not into the wait.
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(::getpid(), SIGTERM);
  });
  double wall = wall_seconds();
  uint8_t ch;
  EXPECT_NE(port.receive(ch), 0);  // a 30 s time-out
  sender.join();
  EXPECT_LT(wall_seconds() - wall, 3.0);
  EXPECT_TRUE(stop_signal_received());
  // Every later wait returns at once, until the program ends.
  wall = wall_seconds();
  EXPECT_NE(port.receive(ch), 0);
  port.idle_for(10'000'000);
  // The far end takes nothing: the line's buffers fill up, then a send
  // that would wait gives up at once.
  int sent = 0;
  while (port.send('x') == 0 && sent < 1'000'000) ++sent;
  EXPECT_LT(sent, 1'000'000);
  EXPECT_LT(wall_seconds() - wall, 3.0);
}

TEST(PosixPort, ASendGivesUpWhenTheFarEndTakesNothing) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  SerialParams p = params();
  p.send_timeout = 2;
  ASSERT_EQ(port.init(p), 0);
  // Nobody reads the master: the line's buffers fill up, then sends fail.
  const double wall = wall_seconds();
  int sent = 0;
  while (port.send('x') == 0 && sent < 1'000'000) ++sent;
  EXPECT_LT(sent, 1'000'000);
  EXPECT_LT(wall_seconds() - wall, 5.0);
}

TEST(PosixPort, PlatformReadingsIdleUntilTheNextHundredthAndWakeOnArrivals) {
  PseudoTerminal pty;
  HostSettings settings;
  settings.port = pty.slave_path();
  settings.timeout_unit_ms = kUnitMs;
  settings.lock_dir = test_lock_directory();
  PosixPlatform platform(settings);

  // Without the port open, and with it: readings end on the hundredths,
  // so 30 readings after the one that meets a hundredth last 30 hundredths.
  // The time is taken before that one: a process kept from the processor
  // between a reading and the next look at the time would see the 30 end
  // sooner.
  for (int round = 0; round < 2; ++round) {
    const double wall = wall_seconds(), cpu = cpu_seconds();
    platform.get_time();
    for (int i = 0; i < 30; ++i) platform.get_time();
    const double waited = wall_seconds() - wall;
    EXPECT_GE(waited, 0.29) << round;
    EXPECT_LT(waited, 3.0) << round;
    EXPECT_LT(cpu_seconds() - cpu, waited / 2) << round;
    ASSERT_TRUE(platform.port_init(1, params()).ok());
  }

  // A character polled for (port_waiting between readings) is seen soon
  // after it arrives, not at the next hundredth.
  std::thread far_end([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(105));
    pty.write("\n");
  });
  int readings = 0;
  while (platform.port_waiting() == 0 && readings < 500) {
    platform.get_time();
    ++readings;
  }
  far_end.join();
  EXPECT_GT(readings, 5);
  EXPECT_LT(readings, 100);
  const Result<uint8_t> received = platform.port_receive();
  ASSERT_TRUE(received.ok());
  EXPECT_EQ(*received, '\n');
}

}  // namespace
}  // namespace tkz
