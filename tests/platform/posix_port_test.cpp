// The serial port over a real pseudo-terminal, as the line simulator offers
// it: the test plays the far end on the master side.
#include "platform/posix/posix_port.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_signals.h"
#include "platform/posix/realtime_priority.h"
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

// The far end, from a thread of its own: `text` after `delay`, at once or
// a character every `gap` as a line at its speed brings it; `written`,
// where given, gets the real time at which each character was written.
std::thread far_end_sends(const PseudoTerminal& pty, std::string text, std::chrono::milliseconds delay,
                          std::chrono::milliseconds gap = std::chrono::milliseconds(0),
                          std::vector<Micros>* written = nullptr) {
  return std::thread([&pty, text = std::move(text), delay, gap, written] {
    std::this_thread::sleep_for(delay);
    if (gap.count() == 0) return pty.write(text);
    for (char c : text) {
      if (written != nullptr) written->push_back(realtime_micros());
      pty.write(std::string(1, c));
      std::this_thread::sleep_for(gap);
    }
  });
}

// A platform over `pty` with its port open.
std::unique_ptr<PosixPlatform> open_platform(const PseudoTerminal& pty) {
  HostSettings settings;
  settings.port = pty.slave_path();
  settings.timeout_unit_ms = kUnitMs;
  auto platform = std::make_unique<PosixPlatform>(settings);
  EXPECT_TRUE(platform->port_init(1, params()).ok());
  return platform;
}

// The times this thread went to sleep.
long sleeps() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

int policy() { return ::sched_getscheduler(0) & ~SCHED_RESET_ON_FORK; }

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

TEST(PosixPort, APortThisUserMayNotOpenIsToldWithTheGroupItBelongsTo) {
  // A pseudo-terminal's slave, as the kernel makes it: its owner's and its
  // group's (tty), closed to others, as a serial port is to a user outside
  // dialout.
  PseudoTerminal pty;
  struct stat info;
  ASSERT_EQ(::stat(pty.slave_path().c_str(), &info), 0);
  const group* owner = ::getgrgid(info.st_gid);
  ASSERT_NE(owner, nullptr);
  const std::string expected = owner->gr_name;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setuid(65534) != 0) ::_exit(77);
    PosixPort port(pty.slave_path(), kUnitMs, {});
    if (port.init(params()) == 0) ::_exit(77);  // open to every user here
    const PortFailure& failure = port.failure();
    ::_exit(failure.step == PortFailure::Step::open && failure.error == EACCES && failure.group == expected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no other user to be here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "group " << expected;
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
  // Nothing lies between the far end and the program: no wire, no FIFO.
  EXPECT_EQ(port.received_late(), 0);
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
  std::thread far_end = far_end_sends(pty, "0", std::chrono::milliseconds(50));
  uint8_t ch = 0;
  const double wall = wall_seconds();
  EXPECT_EQ(port.receive(ch), 0);
  far_end.join();
  EXPECT_EQ(ch, '0');
  EXPECT_LT(wall_seconds() - wall, 2.0);  // far below the 5 s time-out
}

TEST(PosixPort, TheFirstOpenDiscardsWhatWaitedForAnEarlierRun) {
  PseudoTerminal pty;
  {
    // A run that ended while its modem was still answering.
    PosixPort killed(pty.slave_path(), kUnitMs, {test_lock_directory()});
    ASSERT_EQ(killed.init(params()), 0);
    pty.write("0\r");
    settle();
    ASSERT_EQ(killed.waiting(), 2);
  }
  pty.write("4\r");  // and the answer that came after its end
  settle();
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  ASSERT_EQ(port.init(params()), 0);
  EXPECT_EQ(port.waiting(), 0);
  pty.write("0\r");
  settle();
  EXPECT_EQ(port.waiting(), 2);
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
  std::thread far_end = far_end_sends(pty, "Y", std::chrono::milliseconds(30));
  wall = wall_seconds();
  port.idle_for(5'000'000);
  far_end.join();
  EXPECT_LT(wall_seconds() - wall, 2.0);

  // Until the program looks at the port again, arrivals wake nothing: a
  // pause of readings keeps its length.
  std::thread more = far_end_sends(pty, "Z", std::chrono::milliseconds(10));
  wall = wall_seconds();
  port.idle_for(50'000);
  more.join();
  EXPECT_GE(wall_seconds() - wall, 0.049);
  EXPECT_EQ(port.waiting(), 3);
}

TEST(PosixPort, ReceivingLinesWakesAtTheirEndsAndKeepsEveryByte) {
  PseudoTerminal pty;
  PosixPort port(pty.slave_path(), kUnitMs, {test_lock_directory()});
  ASSERT_EQ(port.init(params(4, 25)), 0);  // a gap of 0.5 s ends a line
  port.receive_lines(true);
  // Every byte value, a character at a time as a line brings them: the
  // terminal's editing and signal characters among them, and the three
  // line ends.
  std::string sent;
  for (int b = 0; b < 256; ++b) sent.push_back(static_cast<char>(b));
  sent += "\r";
  std::thread far_end = far_end_sends(pty, sent, std::chrono::milliseconds(0), std::chrono::milliseconds(1));
  std::string got;
  const long before = sleeps();
  uint8_t ch = 0;
  for (int misses = 0; got.size() < sent.size() && misses < 10;) {
    if (port.receive(ch) == 0) {
      got.push_back(static_cast<char>(ch));
    } else {
      ++misses;
    }
  }
  const long slept = sleeps() - before;
  far_end.join();
  EXPECT_EQ(got, sent);
  // One wait for each of the four lines, and some for a far end that the
  // scheduler held back; a wait for every character would be 257.
  EXPECT_LT(slept, 60);

  // A line without its end that comes during a wait is received by the
  // time-out, not lost or taken for silence.
  std::thread prompt = far_end_sends(pty, "AB", std::chrono::milliseconds(50));
  const double wall = wall_seconds();
  ASSERT_EQ(port.receive(ch), 0);
  EXPECT_GE(wall_seconds() - wall, 0.4);
  prompt.join();
  EXPECT_EQ(ch, 'A');
  ASSERT_EQ(port.receive(ch), 0);
  EXPECT_EQ(ch, 'B');
  EXPECT_NE(port.receive(ch), 0);

  // The device is raw again for everything else: a character without a
  // line end waits in it.
  port.receive_lines(false);
  pty.write("C");
  settle();
  EXPECT_EQ(port.waiting(), 1);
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
  std::thread far_end = far_end_sends(pty, "\n", std::chrono::milliseconds(105));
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

// Hundredths of the day that a reading shows, and that the clock showed
// at `utc_micros`; and how far the second lies after the first, across
// midnight too.
int hundredths_of(const TimeFields& t) { return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths; }
int hundredths_at(Micros utc_micros) { return hundredths_of(local_fields(utc_micros).time); }
int after(int from, int to) {
  constexpr int kDay = 24 * 60 * 60 * 100;
  const int d = ((to - from) % kDay + kDay) % kDay;
  return d > kDay / 2 ? d - kDay : d;
}

TEST(PosixPort, TheWaitForTheMarkCountsEveryStepButWakesOnlyWhereSomethingHappens) {
  // The wait for the mark at 1200 bit/s: a reading a step (two a
  // hundredth), the port polled between them, until the CR of a line that
  // comes after a silence, a character every 8 ms.
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  const std::string line = "120000 26/12/20\r";
  std::vector<Micros> written;
  platform->port_time_arrivals(true);
  const double start = wall_seconds();
  const long before = sleeps();
  std::thread far_end =
      far_end_sends(pty, line, std::chrono::milliseconds(700), std::chrono::milliseconds(8), &written);
  int passes = 0;
  int last = hundredths_of(platform->get_time());
  std::vector<int> seen_after;  // the reading before each character was seen
  std::string got;
  bool backwards = false, early = false;
  while (passes < 2000) {
    ++passes;
    if (platform->port_waiting() > 0) {
      const Result<uint8_t> ch = platform->port_receive();
      ASSERT_TRUE(ch.ok());
      got.push_back(static_cast<char>(*ch));
      seen_after.push_back(last);
      if (*ch == '\r') break;
    }
    const int now = hundredths_of(platform->get_time());
    backwards = backwards || after(last, now) < 0;
    early = early || after(hundredths_at(realtime_micros()), now) > 0;
    last = now;
  }
  const double waited = wall_seconds() - start;
  const long slept = sleeps() - before;
  far_end.join();
  platform->port_time_arrivals(false);
  ASSERT_EQ(got, line);
  EXPECT_FALSE(backwards) << "the readings go back in time";
  EXPECT_FALSE(early) << "a reading shows a time still to come";
  // As many readings as steps went by, however few wake-ups: one for each
  // character and where the seconds change, not one a step.
  EXPECT_NEAR(passes, waited * 200, 12);
  EXPECT_LT(slept, 60);
  // No character shows before the readings of the steps before it came.
  for (std::size_t i = 0; i < line.size(); ++i) {
    EXPECT_GE(after(hundredths_at(written[i]), seen_after[i]), -1) << "character " << i;
  }
}

TEST(PosixPort, TheWaitForTheMarkTakesCharactersThatCameTogetherAtOnce) {
  // A real port hands a time line over in pieces: a UART's FIFO with a
  // trigger of 8 bytes 8 characters, 8 more, and the rest with the CR at
  // its time-out; a USB adapter all that its latency timer held.  Each
  // piece's characters are taken at once, and the CR the moment its piece
  // comes, not a wake-up later each.
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  const std::vector<std::vector<std::string>> cases = {{"120000 2", "026/12/2", "0\r\n"},
                                                       {"120000 2026/12/20\r\n"}};
  for (const std::vector<std::string>& pieces : cases) {
    platform->port_time_arrivals(true);
    Micros last_written = 0;
    std::thread far_end([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (const std::string& piece : pieces) {
        last_written = realtime_micros();
        pty.write(piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
      }
    });
    std::string got;
    Micros cr_seen = 0;
    for (int passes = 0; passes < 3000 && cr_seen == 0; ++passes) {
      if (platform->port_waiting() > 0) {
        const Result<uint8_t> ch = platform->port_receive();
        ASSERT_TRUE(ch.ok());
        got.push_back(static_cast<char>(*ch));
        if (*ch == '\r') cr_seen = realtime_micros();
      }
      (void)platform->get_time();
    }
    far_end.join();
    platform->port_time_arrivals(false);
    (void)platform->port_receive();  // the LF
    EXPECT_EQ(got, "120000 2026/12/20\r");
    // Not a wake-up for each of the characters that waited, a step or more
    // apart.
    EXPECT_LT(cr_seen - last_written, 30'000) << pieces.size() << " pieces";
  }
}

TEST(PosixPort, CountedReadingsEndWhereTheReadingsWouldAndIdleOnce) {
  for (const int n : {3, 40}) {
    // A fresh platform, whose first reading ends at the next hundredth:
    // n readings after it end n hundredths after that, however late a
    // busy machine wakes the program.
    PseudoTerminal pty;
    const auto platform = open_platform(pty);
    const double wall = wall_seconds();
    platform->get_time();
    // Characters that come meanwhile are taken in; the pause keeps its
    // length.
    std::thread far_end = far_end_sends(pty, "abc", std::chrono::milliseconds(15));
    const long before = sleeps();
    platform->clock_count_readings(n);
    for (int i = 0; i < n; ++i) platform->get_time();
    const double waited = wall_seconds() - wall;
    const long slept = sleeps() - before;
    far_end.join();
    SCOPED_TRACE(n);
    EXPECT_GE(waited, n * 0.01 - 0.001);
    EXPECT_LT(waited, n * 0.01 + 2.0);
    // One idle, which the characters do not cut short, and one more where
    // the seconds change; readings one by one would idle n times.
    EXPECT_LE(slept, 4);
    EXPECT_EQ(platform->port_waiting(), 3);
  }
}

TEST(PosixPort, CountedReadingsSeeEverySecondChangeAndCountAsManyReadings) {
  // The calibration: readings from one change of the seconds to the next,
  // a hundred as one by one, with an idle only where the seconds change.
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  const long before = sleeps();
  platform->clock_count_readings(INT64_MAX);
  const uint8_t first = platform->get_time().second;
  uint8_t noted;
  while ((noted = platform->get_time().second) == first) {
  }
  int readings = 1;
  while (platform->get_time().second == noted) ++readings;
  platform->clock_count_readings(0);
  EXPECT_GE(readings, 99);
  EXPECT_LE(readings, 101);
  EXPECT_LE(sleeps() - before, 4);
}

TEST(PosixPort, AnythingElseThanAReadingEndsARunOfCountedReadings) {
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  platform->clock_count_readings(1000);
  platform->get_time();
  platform->port_waiting();
  // Each reading idles to its hundredth again.
  const long before = sleeps();
  for (int i = 0; i < 10; ++i) platform->get_time();
  EXPECT_GE(sleeps() - before, 8);
}

TEST(PosixPort, ReadingsThatPollForTheSecondsIdleUntilACharacterOrTheNextSecond) {
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  platform->clock_polls_seconds(true);
  // Two changes of the seconds, with looks at the port between readings.
  const long before = sleeps();
  int readings = 0;
  uint8_t second = platform->get_time().second;
  for (int changes = 0; changes < 2 && readings < 1000; ++readings) {
    platform->port_waiting();
    const uint8_t now = platform->get_time().second;
    if (now != second) ++changes;
    second = now;
  }
  EXPECT_LE(readings, 4);
  EXPECT_LE(sleeps() - before, 5);
  // A character ends the reading as soon as it comes.
  const Micros now = realtime_micros();
  const Micros write_at = now - now % 1'000'000 + 1'100'000;  // most of a second before the next
  std::thread far_end([&pty, write_at] {
    std::this_thread::sleep_for(std::chrono::microseconds(write_at - realtime_micros()));
    pty.write("x");
  });
  while (platform->port_waiting() == 0) platform->get_time();
  const Micros seen = realtime_micros();
  far_end.join();
  EXPECT_LT(seen - write_at, 600'000);
  // A send ends the hint: readings idle to their hundredths again.
  EXPECT_TRUE(platform->port_send('y').ok());
  const long sent = sleeps();
  for (int i = 0; i < 10; ++i) platform->get_time();
  EXPECT_GE(sleeps() - sent, 8);
}

TEST(PosixPort, ReadingsThatPollForLinesWakeAtTheirEnds) {
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  platform->clock_polls_seconds(true);
  platform->port_receive_lines(true);
  // A time line as the service sends it, a character every 4 ms, taken
  // as the program collects one: a look at the port between readings.
  const std::string line = "\r\n205922 26/12/20\r";
  std::thread far_end = far_end_sends(pty, line, std::chrono::milliseconds(0), std::chrono::milliseconds(4));
  const long before = sleeps();
  std::string got;
  for (int readings = 0; got.size() < line.size() && readings < 1000; ++readings) {
    if (platform->port_waiting() > 0) {
      const Result<uint8_t> ch = platform->port_receive();
      ASSERT_TRUE(ch.ok());
      got.push_back(static_cast<char>(*ch));
      continue;
    }
    platform->get_time();
  }
  const long slept = sleeps() - before;
  far_end.join();
  EXPECT_EQ(got, line);
  // A wake for each of the three line ends, and perhaps the seconds; not
  // one for each of the 19 characters.
  EXPECT_LT(slept, 10);
  // What comes of a line without its end is seen where the seconds change.
  pty.write("> ");
  int readings = 0;
  while (platform->port_waiting() < 2 && readings < 10) {
    platform->get_time();
    ++readings;
  }
  EXPECT_EQ(platform->port_waiting(), 2);
}

TEST(PosixPort, AStopSignalEndsCountedReadingsAtOnce) {
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  // Just after a second begins, so that the readings would idle most of a
  // second to its end.
  const Micros now = realtime_micros();
  const Micros signal_at = now - now % 1'000'000 + 1'100'000;
  std::thread sender([signal_at] {
    std::this_thread::sleep_for(std::chrono::microseconds(signal_at - realtime_micros()));
    ::kill(::getpid(), SIGTERM);
  });
  platform->clock_count_readings(500);
  int readings = 0;
  while (readings < 500 && !platform->break_requested()) {
    platform->get_time();
    ++readings;
  }
  const Micros returned = realtime_micros();
  sender.join();
  EXPECT_TRUE(platform->break_requested());
  EXPECT_LT(readings, 500);
  EXPECT_LT(returned - signal_at, 600'000);
}

TEST(PosixPort, TheTimedWaitRunsAtARealTimePriorityOnlyWhereAllowedAndOnlyWhileItLasts) {
  // In a child process, as a user without privileges, with the real-time
  // priority allowed by its limit or not at all.
  for (const rlim_t limit : {rlim_t{0}, rlim_t{1}}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit rtprio{limit, limit};
      if (::setrlimit(RLIMIT_RTPRIO, &rtprio) != 0) ::_exit(77);
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
      PosixPlatform platform(HostSettings{});
      platform.port_time_arrivals(true);
      const int during = policy();
      platform.port_time_arrivals(false);
      const int after = policy();
      ::_exit(during == (limit > 0 ? SCHED_FIFO : SCHED_OTHER) && after == SCHED_OTHER ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) continue;  // the limit cannot be raised here
    EXPECT_EQ(WEXITSTATUS(status), 0) << "RLIMIT_RTPRIO " << limit;
  }

  // The kernel's rule for a thread without CAP_SYS_NICE, which the child
  // above meets only where the limit can be given: SCHED_RESET_ON_FORK, once
  // set, may not be cleared, and a change that would clear it is refused
  // whole.
  int kernel_policy = SCHED_OTHER;
  RealtimePriority unprivileged([&kernel_policy](int wanted, const sched_param&) {
    if ((kernel_policy & SCHED_RESET_ON_FORK) != 0 && (wanted & SCHED_RESET_ON_FORK) == 0) {
      errno = EPERM;
      return -1;
    }
    kernel_policy = wanted;
    return 0;
  });
  ASSERT_TRUE(unprivileged.raise());
  EXPECT_EQ(kernel_policy & ~SCHED_RESET_ON_FORK, SCHED_FIFO);
  unprivileged.drop();
  EXPECT_EQ(kernel_policy & ~SCHED_RESET_ON_FORK, SCHED_OTHER);
  EXPECT_FALSE(unprivileged.raised());

  // Where this process may take it: the wait ends at anything but polling
  // and setting the clock, as when it fails.
  RealtimePriority probe;
  if (!probe.raise()) GTEST_SKIP() << "no real-time priority for this process";
  probe.drop();
  PseudoTerminal pty;
  const auto platform = open_platform(pty);
  platform->port_time_arrivals(true);
  EXPECT_EQ(policy(), SCHED_FIFO);
  platform->port_waiting();
  platform->get_time();
  EXPECT_EQ(policy(), SCHED_FIFO);
  EXPECT_TRUE(platform->port_send('x').ok());
  EXPECT_EQ(policy(), SCHED_OTHER);
  platform->port_time_arrivals(true);
  EXPECT_TRUE(platform->port_command(1, params()).ok());
  EXPECT_EQ(policy(), SCHED_OTHER);
}

}  // namespace
}  // namespace tkz
