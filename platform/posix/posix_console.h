// Console text on the host: standard output written at once, and standard
// input read one line at a time, both in the console's encoding.  A
// terminal gets the text as it is, escape sequences and all; any other
// output (a file, a pipe, the journal) gets the plain lines a terminal
// would keep (platform/plain_lines.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/plain_lines.h"
#include "platform/platform.h"
#include "platform/posix/host_settings.h"

namespace tkz {

class PosixConsole {
 public:
  // Whether `out_fd` is a terminal is decided here, once.
  PosixConsole(ConsoleEncoding encoding, int in_fd = 0, int out_fd = 1);

  // UTF-8 text, converted and written with nothing held back (but, where
  // no terminal is, the line not yet ended).  A console that cannot take
  // it (a closed pipe) loses it silently.
  void write(std::string_view text);
  // Writes out the line begun and not ended, where no terminal is: before
  // input is read (the prompt) and as the program ends.
  void finish_line();
  // Writes out the line so far and keeps it open, where no terminal is:
  // before a key is awaited that is not echoed.
  void show_line_so_far();
  // One line up to its line feed (not kept, nor a carriage return before
  // it), at most `max_bytes` of the console's bytes kept, never half a
  // character, and whether there was more.  nullopt at the end of the
  // input with nothing read, or once a stop signal arrived.
  std::optional<ConsoleLine> read_line(std::size_t max_bytes);

 private:
  void write_converted(std::string_view text);

  ConsoleEncoding encoding_;
  int in_;
  int out_;
  std::optional<PlainLines> plain_;  // set where no terminal is
};

// The longest start of `text` (in `encoding`) of at most `max_bytes` bytes
// that ends on a character boundary.
std::size_t character_cut(std::string_view text, std::size_t max_bytes, ConsoleEncoding encoding);

}  // namespace tkz
