// Keys from standard input.  The keyboard BIOS calls see keys only when
// standard input is a terminal: on first use the terminal stops echoing and
// stops waiting for Enter (nothing typed before is flushed), and it gets its
// mode back whenever the program ends.  The escape sequence of an arrow or
// function key is one key, kKeyEscapeSequence; an ESC is the ESC key once
// nothing has followed it for a moment.  One key for the console is read the
// same way from a terminal, or is one byte of any other standard input.
//
// Keys are told apart by when they arrived, not by when the program looks:
// the program may look once in seconds, and an ESC typed a while before
// another key is still the ESC key then, as the keyboard's queue of the
// original machine kept it.  While the terminal is in key mode a thread of
// the keyboard's own waits on it and notes each byte's arrival; it takes no
// signals, so that they still end the program's own waits.
#pragma once

#include <termios.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/micros.h"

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

  // How many bytes have arrived from the terminal while in key mode, for
  // tests that type: a byte just written to a pseudo-terminal reaches the
  // keyboard a moment later.
  std::size_t bytes_arrived();

 private:
  // Puts the terminal into key mode; false when it is none, or when this
  // process is a background job on it.
  bool enter_key_mode();
  // The thread that notes the arrivals, while the terminal is in key mode.
  void start_reader();
  void stop_reader();
  void read_arrivals();
  // What has been typed, without waiting, except for the moment that tells
  // a lone ESC from the start of a sequence.
  void collect();

  int fd_;
  bool is_terminal_;
  bool key_mode_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  std::deque<uint16_t> keys_;

  std::thread reader_;
  int wake_[2] = {-1, -1};  // a byte on it ends the reader
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::pair<uint8_t, Micros>> arrivals_;  // guarded by mutex_
  bool reader_ended_ = false;                        // guarded by mutex_
  std::size_t bytes_arrived_ = 0;                    // guarded by mutex_
};

}  // namespace tkz
