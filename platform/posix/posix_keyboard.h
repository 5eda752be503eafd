// Keys from standard input.  The keyboard BIOS calls see keys only when
// standard input is a terminal: on first use the terminal stops echoing and
// stops waiting for Enter (nothing typed before is flushed), and it gets its
// mode back whenever the program ends.  The escape sequence of an arrow or
// function key is one key, kKeyEscapeSequence; an ESC is the ESC key once
// nothing has followed it for a moment.  One key for the console is read the
// same way from a terminal, or is one byte of any other standard input.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/posix/key_decoder.h"

namespace tkz {

class PosixKeyboard {
 public:
  explicit PosixKeyboard(int fd = 0);
  ~PosixKeyboard() { restore(); }
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  // 0 when no key waits (always, when the input is no terminal).
  uint16_t key_waiting();
  uint16_t key_read();
  // One key, waiting for it; nullopt at the end of the input or when a stop
  // signal arrived.
  std::optional<int> read_key();

  // The terminal's mode as it was found.
  void restore();

 private:
  // Puts the terminal into key mode; false when it is none, or when this
  // process is a background job on it.
  bool enter_key_mode();
  // What has been typed, without waiting, except for the moment that tells
  // a lone ESC from the start of a sequence.
  void collect();

  int fd_;
  bool is_terminal_;
  bool key_mode_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  std::deque<uint16_t> keys_;
};

}  // namespace tkz
