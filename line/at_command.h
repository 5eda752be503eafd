// The commands of one AT command line, as the modem reads them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tkz {

struct AtCommand {
  char prefix = 0;  // 0, '&', '\\' or '%'
  char letter = 0;  // upper case
  std::optional<int> number;
  // For S: '=' (set to `value`), '?' (query) or 0 (select the register).
  char op = 0;
  int value = 0;
  std::string dial;  // for D: the rest of the line
  friend bool operator==(const AtCommand&, const AtCommand&) = default;
};

struct AtLine {
  std::vector<AtCommand> commands;  // those read before any error
  bool error = false;               // the line goes on with something unreadable
};

// Reads the text that follows "AT" up to its CR.  Blanks are ignored
// wherever they stand; letters may be of either case; D takes the rest of
// the line.
AtLine parse_at_line(std::string_view body);

}  // namespace tkz
