// Turns the bytes a terminal sends for the keys typed into key values.  An
// arrow or function key arrives as an escape sequence, ESC followed at once
// by more bytes; the whole sequence is one key, kKeyEscapeSequence, so that
// it is never taken for the ESC key.  Whether an ESC stands alone can only
// be told by time: bytes that arrived further apart than kSequenceGap are
// separate keys (a terminal sends a key's whole sequence at once), and the
// caller flushes the decoder when nothing followed within that gap.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/micros.h"

namespace tkz {

class KeyDecoder {
 public:
  // Adds the keys that `byte` completes to `keys`.  A NUL has no key value
  // and is dropped.
  void feed(uint8_t byte, std::deque<uint16_t>& keys);
  // The same for a byte that arrived at `at` (a monotonic time): after a
  // pause longer than kSequenceGap it starts a key of its own, so an ESC
  // followed later by any other key is still the ESC key.
  void feed(uint8_t byte, Micros at, std::deque<uint16_t>& keys);
  // The longest pause within one key's bytes.
  static constexpr Micros kSequenceGap = 50'000;
  // While pending(): when what waits is complete unless more arrives.
  Micros pending_until() const { return last_at_ + kSequenceGap; }
  // True while an ESC or an unfinished sequence waits for what follows.
  bool pending() const { return state_ != State::ground; }
  // Nothing more came: a lone ESC is the ESC key, a cut-off sequence is one
  // key all the same.
  void flush(std::deque<uint16_t>& keys);

 private:
  enum class State {
    ground,
    escape,       // ESC read
    csi,          // ESC [ and parameters or intermediates
    csi_console,  // ESC [ [: one more byte (the Linux console's F1 to F5)
    ss3,          // ESC O and parameters
  };
  void end_sequence(std::deque<uint16_t>& keys);
  void continue_sequence(uint8_t byte, std::deque<uint16_t>& keys);

  State state_ = State::ground;
  int length_ = 0;  // bytes of the sequence so far
  Micros last_at_ = 0;  // when the last byte fed with its time arrived
};

}  // namespace tkz
