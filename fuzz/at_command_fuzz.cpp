// What a caller types to the line simulator's modem: any text after "AT",
// read as one command line.  The commands read are well formed whatever the
// text, and blanks never change what a line means.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "line/at_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view body = tkz::fuzz::as_text(data, size);
  const tkz::AtLine line = tkz::parse_at_line(body);
  tkz::fuzz::require(line.commands.size() <= body.size());
  for (const tkz::AtCommand& command : line.commands) {
    tkz::fuzz::require(command.prefix == 0 || command.prefix == '&' || command.prefix == '\\' || command.prefix == '%');
    tkz::fuzz::require(command.letter == 0 || !(command.letter >= 'a' && command.letter <= 'z'));
  }
  std::string spaced;
  for (const char c : body) {
    spaced += c;
    if (c != '\0') spaced += ' ';
  }
  // D takes the rest of the line as it stands, blanks included.
  bool dials = false;
  for (const tkz::AtCommand& command : line.commands) dials = dials || command.letter == 'D';
  if (!dials) {
    const tkz::AtLine again = tkz::parse_at_line(spaced);
    tkz::fuzz::require(again.error == line.error && again.commands == line.commands);
  }
  return 0;
}
