// The delay between a character's arrival on a serial line and its
// receipt by the program, taken out where the port allows and accounted
// for where it does not.
//
// A pseudo-terminal hands a character over the moment it is written.  A
// real port adds its own delay, which the time service's mark must not
// carry into the clock:
//   - the character's own time on the wire, start bit to stop bit, at the
//     line's speed;
//   - on a UART with a receive FIFO (a 16550 and its kind under the 8250
//     driver), a character that arrives with fewer than the FIFO's trigger
//     level waits for the FIFO's time-out: four characters' time after the
//     last character that came in.  The driver forces a trigger of one
//     byte below 2400 bit/s and keeps its default (8 of 16 on a 16550A) at
//     2400; a trigger of one byte (rx_trig_bytes) hands each one over at
//     once.  Setting it clears the FIFO, which happens right after the
//     port is set up, while nothing is under way.
//   - a USB serial adapter holds what it received until its latency timer
//     runs out (16 ms by default on the common chips); the driver's
//     low-latency flag, or its latency_timer attribute, lowers it to 1 ms.
// What the port held before it was opened is put back when it is closed,
// whether the program changed it or the driver did (below 2400 bit/s, for
// a speed the program set, or for the speed the port was last left at,
// which the driver's open applies).  What cannot be
// taken out is subtracted from the reading of the mark where the driver's
// own attributes say how long it is; what nothing tells is not guessed,
// and one line says so once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/micros.h"
#include "platform/posix/port_kernel.h"

namespace tkz {

class ReceiveDelay {
 public:
  // A UART's FIFO hands over what it holds this many characters' time
  // after the last one came in.
  static constexpr int kTimeoutCharacters = 4;

  // For the port about to be opened: notes what it holds.  (Its sysfs
  // attributes are read without it; the driver's open may change them.)
  void found(PortKernel& kernel);
  // Drops what found() noted: the port was not opened after all.
  void forget();
  // For the port `device` just set up: learns what lies between the line
  // and the program, and lowers what the port lets the program lower.
  void take_out(PortKernel& kernel, const std::string& device);
  // Puts back what found() noted, where it changed since.
  void put_back(PortKernel& kernel);

  // How long before its receipt a character had come whole off the line
  // (its start bit reached the port): `character` is a character's time at
  // the line's speed, `after` how many characters came with it in one read
  // after it, `batch` how many that read brought in all.
  Micros late(Micros character, std::size_t after, std::size_t batch) const;

  // The lines about what is not known, once a run: empty after the first
  // call, and where everything is known.
  std::vector<std::string> take_notes();

 private:
  void learn_fifo(PortKernel& kernel, const std::string& device);
  void learn_adapter(PortKernel& kernel, const std::string& device);
  void note(std::string line);

  bool wire_ = false;          // a real line: the character's own time counts
  bool fifo_ = false;          // a UART's FIFO may hold a character back
  std::optional<int> trigger_;  // its trigger level, where the driver tells
  // What the port held when it was opened, to be put back.
  std::optional<int> flags_were_;
  std::optional<int> trigger_was_;
  std::optional<int> latency_was_;
  std::vector<std::string> notes_;
  bool noted_ = false;  // notes were handed out already
};

}  // namespace tkz
