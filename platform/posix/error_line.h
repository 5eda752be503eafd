// What the host itself has to tell the user, beside the programs' own
// console output: one line on standard error.
#pragma once

#include <string>

namespace tkz {

// Writes `line` and a line feed to standard error, carrying on after a
// write that stores only part of it.
void write_error_line(const std::string& line);

}  // namespace tkz
