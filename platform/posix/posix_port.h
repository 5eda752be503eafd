// RS-232C channel 1 over a host serial device (termios): a real port, a USB
// modem or a pseudo-terminal, locked against other programs from its first
// initialisation until it is closed.
//
// Like the BIOS's receive interrupt, the port moves what the device has
// received into a receive area of its own whenever it is asked anything, so
// that "characters waiting" is what the area holds and waiting for the
// device wakes only on characters that are new.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/platform.h"
#include "platform/micros.h"
#include "platform/posix/posix_port_lock.h"

namespace tkz {

class PosixPort {
 public:
  // Statuses of init and command besides 0.
  static constexpr uint16_t kNoDevice = 0x01;      // the device cannot be opened
  static constexpr uint16_t kNotSetUp = 0x02;      // not a terminal, or it refused the mode
  static constexpr uint16_t kNoModemLines = 0x04;  // DTR or RTS could not be changed
  static constexpr uint16_t kNotOpen = 0x08;       // command before the first init
  static constexpr uint16_t kNotSent = 0x10;
  static constexpr uint16_t kInUse = 0x20;  // another process holds the device (holder() says which)
  static constexpr uint16_t kNothingReceived = 0x01;

  PosixPort(std::string device, int64_t timeout_unit_ms);
  ~PosixPort();  // closing the device drops DTR and gives up its lock
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;

  uint16_t init(const SerialParams& params);
  uint16_t command(const SerialParams& params);
  int waiting();
  uint16_t send(uint8_t ch);
  uint16_t receive(uint8_t& ch);

  // Idles until the monotonic clock reaches `deadline`, or a signal.  It
  // returns early when a new character arrives, but only for the first one
  // after the program last looked at the port (init, waiting, receive):
  // a loop that polls for a character sees it at once, while a pause that
  // reads the clock without looking keeps its length however many arrive.
  void idle_until(Micros deadline);

  // Closes the device now (the destructor would).
  void close();

  bool is_open() const { return fd_ >= 0; }
  // After kInUse: who holds the device, for one line.
  const std::string& holder() const { return lock_.holder(); }
  // The far end went away (a hang-up, or a pseudo-terminal whose master was
  // closed): receives then last their time-out and fail, sends fail.
  bool line_gone() const { return gone_; }

 private:
  // Moves what the device holds into the area; true when anything came.
  bool drain();
  uint16_t set_lines(int16_t command);
  Micros timeout(int16_t units) const;

  std::string device_;
  PortLock lock_;
  Micros unit_;
  int fd_ = -1;
  bool gone_ = false;
  bool looked_ = false;  // the program looked at the port since the last early wake
  // When the device was last seen to hold nothing.  A look right after that
  // spares the system call: a character that came in between wakes the
  // next clock reading at once, which takes it in.
  Micros seen_empty_at_ = 0;
  SerialParams params_;
  std::deque<uint8_t> area_;
};

}  // namespace tkz
