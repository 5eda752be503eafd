// The viewer's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hist/language.h"

namespace tkz {

struct HistOptions {
  std::optional<Language> language;     // nullopt: the locale's
  std::optional<std::string> history;   // a file named on the command line
  std::optional<std::string> log;
  std::optional<std::string> svg;       // "-" for standard output
};

struct HistOptionsResult {
  std::optional<HistOptions> options;
  std::string error;  // why the command line was refused
};

// `args` without the program's own name.  A file argument is the history or
// the log by its extension (.HIS or .LOG, in any letter case).
HistOptionsResult parse_hist_options(const std::vector<std::string>& args);

}  // namespace tkz
