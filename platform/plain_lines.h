// Console text as a terminal keeps it, for a console that is no terminal
// (a file, a pipe, the journal): the lines that stay on the screen, each a
// plain line ended by "\n", with no escape sequence, carriage return or
// other control character in it.
//
// The text is played on one screen line as a terminal would: characters
// overwrite from the cursor, CR returns to the line's start, the erase
// sequences blank what they erase, and a line feed keeps the line.  So the
// progress of a run, the echo that is written over again and again and
// erased before the next, leaves nothing, and every message that ends in a
// line feed comes out as its own text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tkz {

class PlainLines {
 public:
  // The lines that `text` (UTF-8, possibly cut anywhere) completes.
  std::string take(std::string_view text);
  // The line begun and not ended (a prompt waiting for its answer, the last
  // words of a program), as a line of its own; empty when the line holds
  // nothing.  The next text starts a new line.
  std::string finish();
  // The line begun so far, for a program that waits for a key it does not
  // echo: what it has written stands, and the line stays open, so that
  // what follows continues it.
  std::string so_far();

 private:
  void put(std::string cell);
  void control(char c);
  void sequence_end(char final_byte);
  std::string cells_text() const;
  std::string line_out();

  std::vector<std::string> cells_;  // one character each; empty: blank
  std::size_t cursor_ = 0;
  bool open_ = false;     // the line's start is out already, by so_far()
  std::string sequence_;  // an escape sequence begun: ESC and what followed
  std::string partial_;   // the first bytes of a character cut by the write
};

}  // namespace tkz
