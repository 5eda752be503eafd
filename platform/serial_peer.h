// The far side of the serial cable, as seen by a simulated port.
//
// A peer is driven by time: it is told of every byte the program sends and
// of every change of DTR, and it answers by emitting bytes that reach the
// program's receive area at the times it gives.  The same peer serves the
// simulated platform (virtual time) and the line simulator behind a
// pseudo-terminal (real time), so its behaviour is tested once.
#pragma once

#include <cstdint>

#include "platform/micros.h"

namespace tkz {

// The peer's clock is virtual time in the simulated platform and the
// monotonic clock in the line simulator.

class PeerOutput {
 public:
  virtual ~PeerOutput() = default;
  // `byte` reaches the program at `at` (never earlier than the last byte
  // emitted: the line keeps the order).
  virtual void emit(uint8_t byte, Micros at) = 0;
};

class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // The program sent `byte`; it arrives at `now`.
  virtual void on_byte(uint8_t byte, Micros now, PeerOutput& out) = 0;
  // DTR raised or dropped by the program (closing the device drops it).
  virtual void on_dtr(bool raised, Micros now, PeerOutput& out) {
    (void)raised, (void)now, (void)out;
  }
  // The program set the line speed, in bit/s.
  virtual void on_speed(int bits_per_second, Micros now) { (void)bits_per_second, (void)now; }
  // Called at (or after) next_wakeup() when nothing else happened before it.
  virtual void on_tick(Micros now, PeerOutput& out) { (void)now, (void)out; }
  // When the peer next wants on_tick; kNever when it only answers.
  virtual Micros next_wakeup() const { return kNever; }
};

}  // namespace tkz
