// RS-232C channel 1 over a host serial device (termios): a real port, a USB
// modem or a pseudo-terminal, locked against other programs from its first
// initialisation until it is closed.
//
// Like the BIOS's receive interrupt, the port moves what the device has
// received into a receive area of its own whenever it is asked anything, so
// that "characters waiting" is what the area holds and waiting for the
// device wakes only on characters that are new.
//
// Every wait also watches the stop signals' descriptor: a signal ends it at
// once, and so does a device that went away (unplugged, or the far end of a
// pseudo-terminal closed), after which every send and receive fails at once.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/micros.h"
#include "platform/posix/posix_port_lock.h"
#include "platform/posix/receive_delay.h"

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

  PosixPort(std::string device, int64_t timeout_unit_ms,
            std::vector<std::string> lock_directories = PortLock::default_directories());
  ~PosixPort();  // closing the device drops DTR and gives up its lock
  PosixPort(const PosixPort&) = delete;
  PosixPort& operator=(const PosixPort&) = delete;

  uint16_t init(const SerialParams& params);
  uint16_t command(const SerialParams& params);
  int waiting();
  uint16_t send(uint8_t ch);
  uint16_t receive(uint8_t& ch);

  // Idles for `duration`, or until a stop signal.  It returns early when a
  // new character arrives, but only for the first one after the program
  // last looked at the port (init, waiting, receive): a loop that polls for
  // a character sees it at once, while a pause that reads the clock without
  // looking keeps its length however many arrive.  While the program
  // receives lines (receive_lines()), it returns early when a line has
  // ended instead, and takes in whatever of a line has come by then.
  void idle_for(Micros duration);
  // Idles for `duration`, or until a stop signal, without a look at the
  // device: what arrives waits in it (drained now and then, long before
  // its buffer could fill), as a pause that reads the clock and never the
  // port wants.
  void sleep_for(Micros duration);

  // Whether the program polls the port: it looked at it (waiting,
  // receive) since it last asked, and before that as well, so that the
  // first reading of a pause that follows a look does not count.  Asked
  // once a clock reading.
  bool take_polled() {
    const bool polling = polled_ && polled_before_;
    polled_before_ = polled_;
    polled_ = false;
    return polling;
  }
  // The most steps into which a hundredth divides so that each step is
  // shorter than a character's time at the line's speed.
  int steps_per_hundredth() const { return steps_; }

  // While `timed`, the program times the arrival of the characters it
  // polls for: a wait sleeps in short pieces around the time the next
  // streaming character is due (see arrival_watch.h).
  void time_arrivals(bool timed) { timed_ = timed; }
  // While `lines`, the program receives a line at a time: a receive that
  // waits lets the terminal's line discipline collect the characters and
  // wakes at a line's end (CR, LF, '?') or its time-out, not at each one.
  void receive_lines(bool lines) { lines_ = lines; }
  bool timing_arrivals() const { return timed_; }

  // While held, what arrives is taken into the area but not shown:
  // waiting() counts only what the area held when the hold began, less
  // what was received since.  A receive beyond that ends the hold.
  void hold_arrivals() {
    if (!held_) shown_ = area_.size();
    held_ = true;
  }
  void release_arrivals() { held_ = false; }
  // Whether characters the program can see wait in the area, without
  // counting as a look at the port.
  bool shows_characters() const { return (held_ ? std::min(shown_, area_.size()) : area_.size()) > 0; }

  // Closes the device now (the destructor would), putting back what the
  // port's set-up changed in the driver.
  void close();

  // How long before its receipt the character that receive() returned last
  // had come whole off the line, as far as the driver tells (0 on a
  // pseudo-terminal).
  Micros received_late() const { return delay_.late(character_, received_after_, received_batch_); }
  // What the set-up found unknown of that delay, one line each, once.
  std::vector<std::string> delay_notes() { return delay_.take_notes(); }

  bool is_open() const { return fd_ >= 0; }
  // Why the last init failed; Step::none after one that succeeded, and
  // after kInUse (holder() says that).
  const PortFailure& failure() const { return failure_; }
  // After kInUse: who holds the device, for one line.
  const std::string& holder() const { return lock_.holder(); }
  // After kInUse: the holder's lock file is still being made.
  bool lock_being_made() const { return lock_.lock_being_made(); }
  // What the lock found in the lock directory at the last init, one line
  // each (stale lock files removed, or that could not be removed).
  const std::vector<std::string>& lock_notes() const { return lock_.notes(); }
  // The device went away (a hang-up, or a pseudo-terminal whose master was
  // closed): receives and sends then fail at once.
  bool line_gone() const { return gone_; }

 private:
  // Moves what the device holds into the area; true when anything came.
  bool drain();
  // drain(), unless the device was seen empty a moment ago.
  void refresh();
  // Waits for `events` on the device (none when it is closed or gone)
  // until the monotonic clock reaches `deadline` or a stop signal comes;
  // `watch`: in short pieces around a streaming character's due time.
  // The device's returned events; 0 for a time-out or a signal.
  short wait_for(short events, Micros deadline, bool watch);
  // wait_for(POLLIN, deadline) that wakes at the end of a line rather than
  // at each character, where the device takes the line mode; the device
  // is raw again when it returns.
  short wait_for_line(Micros deadline);
  // idle_for() while the program receives lines.
  void idle_for_line(Micros duration);
  uint16_t set_lines(int16_t command);
  // Notes where the character just taken from the area came from.
  void take_batch();
  Micros timeout(int16_t units) const;

  std::string device_;
  PortLock lock_;
  Micros unit_;
  int fd_ = -1;
  bool gone_ = false;
  bool looked_ = false;  // the program looked at the port since the last early wake
  bool polled_ = false;
  bool polled_before_ = false;
  int steps_ = 1;
  Micros character_ = 10 * 1'000'000 / 2400;  // a character's time at the line's speed
  bool timed_ = false;
  bool lines_ = false;
  bool held_ = false;
  std::size_t shown_ = 0;  // while held: how many of the area's characters are shown
  // The device's modes: raw, as the programs use it, and the same with the
  // line discipline collecting lines, for a receive that waits for one.
  termios raw_mode_{};
  termios line_mode_{};
  // When the device was last seen to hold nothing.  A look right after that
  // spares the system call: a character that came in between wakes the
  // next clock reading at once, which takes it in.
  Micros seen_empty_at_ = 0;
  Micros last_arrival_ = 0;  // when characters last came from the device
  int stop_fd_;
  SerialParams params_;
  std::deque<uint8_t> area_;
  // How the area's characters came from the device, oldest first: each
  // read's count and how many of it are still in the area.
  struct Batch {
    std::size_t size;
    std::size_t left;
  };
  std::deque<Batch> batches_;
  // Of the character received last: how many came after it in its read,
  // and how many that read brought.
  std::size_t received_after_ = 0;
  std::size_t received_batch_ = 1;
  ReceiveDelay delay_;
  PortFailure failure_;
};

}  // namespace tkz
