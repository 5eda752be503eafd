// The readable trace of a line: what the program sent, with the pauses
// between its characters, and what it was answered, one line per burst
// (a long one in lines of a bounded length).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/micros.h"

namespace tkz {

class Trace {
 public:
  using Writer = std::function<void(const std::string& line)>;

  // Times are shown in seconds from `origin`.
  Trace(Writer writer, Micros origin);

  // A byte from the program; `masked` shows it as '*' (a password).
  void sent(uint8_t byte, Micros at, bool masked = false);
  // A byte to the program.
  void answered(uint8_t byte, Micros at);
  // The last byte answered ended a time line, `lateness` after its time:
  // how much of a caller's error is the simulator's own.
  void line_end_late(Micros lateness);
  // An event of the line ("the program opened the device").
  void note(const std::string& text, Micros at);

  // Ends a burst that has been quiet long enough by `now`.
  void idle(Micros now);
  // When idle() next has something to do; kNever when nothing waits.
  Micros next_deadline() const;
  void flush();

 private:
  enum class Direction { none, sent, answered };
  void begin(Direction direction, Micros at);

  Writer writer_;
  Micros origin_;
  Direction direction_ = Direction::none;
  Micros started_ = 0;
  Micros last_ = 0;
  Micros last_sent_ = kNever;
  std::string text_;
  std::vector<Micros> pauses_;  // before each character sent; kNever for the first ever
  std::size_t answered_ = 0;    // characters in an answered burst
  std::vector<Micros> late_;    // of the time line ends in an answered burst
};

}  // namespace tkz
