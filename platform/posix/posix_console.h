// Console text on the host: standard output written at once, and standard
// input read one line at a time, both in the console's encoding.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/host_settings.h"

namespace tkz {

class PosixConsole {
 public:
  explicit PosixConsole(ConsoleEncoding encoding, int in_fd = 0, int out_fd = 1)
      : encoding_(encoding), in_(in_fd), out_(out_fd) {}

  // UTF-8 text, converted and written with nothing held back.  A console
  // that cannot take it (a closed pipe) loses it silently.
  void write(std::string_view text);
  // One line up to its line feed (not kept, nor a carriage return before
  // it), at most `max_bytes` of the console's bytes kept, never half a
  // character, and whether there was more.  nullopt at the end of the
  // input with nothing read, or once a stop signal arrived.
  std::optional<ConsoleLine> read_line(std::size_t max_bytes);

 private:
  ConsoleEncoding encoding_;
  int in_;
  int out_;
};

// The longest start of `text` (in `encoding`) of at most `max_bytes` bytes
// that ends on a character boundary.
std::size_t character_cut(std::string_view text, std::size_t max_bytes, ConsoleEncoding encoding);

}  // namespace tkz
