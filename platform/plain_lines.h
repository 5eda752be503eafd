// Console text as a terminal keeps it, for a console that is no terminal
// (a file, a pipe, the journal): the lines that stay on the screen, each a
// plain line ended by "\n", with no escape sequence, carriage return or
// other control character in it.
//
// The text is played on one screen line as a terminal would: characters
// overwrite from the cursor (a wide character takes two columns, and one
// half of it overwritten leaves the other half blank), CR returns to the
// line's start, the erase sequences blank what they erase, and a line feed
// keeps the line.  So the progress of a run, the echo that is written over
// again and again and erased before the next, leaves nothing, and every
// message that ends in a line feed comes out as its own text.  Escape
// sequences are read as a terminal reads them: a control inside one acts
// at once, and a string sequence (a window title) runs to its terminator.
//
// The line is kept as its bytes, a blank cell as a NUL, so that text that
// only follows on costs an append, and only a cell written over again is
// looked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  enum class Sequence {
    none,
    escape,        // ESC read
    intermediate,  // ESC and bytes from 0x20 to 0x2F, up to the final byte
    csi,           // ESC [ and its parameters, up to the final byte
    string,        // ESC ] (and P, X, ^, _): a string up to its terminator
  };

  // One byte below 0x80 inside a sequence.
  void sequence_byte(uint8_t b, std::string& out);
  void control(uint8_t c, std::string& out);
  void csi_end(char final_byte);
  // Writes a character of `width` columns at the cursor.
  void put(std::string_view character, int width);
  void put_plain(std::string_view run);
  void back();
  void erase(char how);
  // Where the cell that begins at `at` ends, the marks joined to it
  // included, and how wide it is.
  std::size_t cell_end(std::size_t at) const;
  int cell_width(std::size_t at) const;
  void append_text(std::string& out) const;
  void line_out(std::string& out);
  void clear_line();

  std::string line_;         // the cells: UTF-8, NUL for a blank cell
  std::size_t column_ = 0;   // the cursor
  std::size_t at_ = 0;       // where the cursor's cell begins in line_
  bool right_half_ = false;  // the cursor is on the second column of the wide character at at_
  bool open_ = false;        // the line's start is out already, by so_far()
  Sequence sequence_ = Sequence::none;
  bool osc_ = false;         // the string is an OSC one, which BEL ends too
  std::string parameters_;   // of a CSI, as far as they can matter
  std::string partial_;      // the first bytes of a character cut by the write
};

}  // namespace tkz
