// What answers a call: the far side of the telephone line, behind the modem.
//
// The modem tells its far end of the call's start and end and of every byte
// the caller sends while online; the far end answers through a link whose
// times are those at which each byte reaches the caller (before any delay the
// modem itself adds).
#pragma once

#include <cstdint>

#include "platform/micros.h"

namespace tkz {

class FarEndLink {
 public:
  virtual ~FarEndLink() = default;
  // `byte` is to reach the caller at `at`; the line keeps the order.
  virtual void send(uint8_t byte, Micros at) = 0;
  // The far end hangs up at `at`: the carrier goes then.
  virtual void hang_up(Micros at) = 0;
};

class FarEnd {
 public:
  virtual ~FarEnd() = default;
  // The carrier is up; a new call begins at `now`, data passes at
  // `bits_per_second` (ten bits a character).
  virtual void on_connect(Micros now, int bits_per_second, FarEndLink& link) = 0;
  // A byte from the caller.
  virtual void on_data(uint8_t byte, Micros now, FarEndLink& link) = 0;
  // The caller's modem hung up (or the line went); the call is over.
  virtual void on_hang_up(Micros now) = 0;
  // Called at (or after) next_wakeup() during a call.
  virtual void on_tick(Micros now, FarEndLink& link) { (void)now, (void)link; }
  virtual Micros next_wakeup() const { return kNever; }
};

// Microseconds one character takes on a line of `bits_per_second`.
inline Micros char_time(int bits_per_second) {
  const Micros bps = bits_per_second > 0 ? bits_per_second : 1200;
  return (10'000'000 + bps - 1) / bps;
}

}  // namespace tkz
