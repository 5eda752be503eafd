// The command line of the line simulator.
#pragma once

#include <string>
#include <vector>

#include "line/scenario.h"
#include "platform/micros.h"
#include "platform/program_help.h"

namespace tkz {

struct LineOptions {
  Scenario scenario;
  std::string link;     // a symbolic link to place to the device, or empty
  bool once = false;    // exit when the first program closes the device
  Micros offset = 0;    // the service's clock ahead of the host's
  bool verbose = false;
  bool realtime = false;  // serve at real-time priority where the host allows
  bool help = false;
  bool version = false;
};

// Reads args (without the program name).  False with `error` set for a bad
// command line.
bool parse_line_options(const std::vector<std::string>& args, LineOptions& options, std::string& error);

// What --help shows: in Japanese in a Japanese locale unless U is on the
// command line, else in English.
ProgramHelp line_help(const std::vector<std::string>& args, bool japanese_locale);
ProgramHelp line_help_in(bool english);
std::string line_usage(bool english);

}  // namespace tkz
