// --help and --version, which every program answers when given as its first
// argument, before it reads a host setting or touches the machine.  A
// program describes itself in a ProgramHelp: tables of what a user types
// and what it does, from which the help text is laid out and against which
// the manual pages are checked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_settings.h"

namespace tkz {

// What a section of the help lists, so that a check can find the options,
// the host settings and the exit statuses whatever the language.
enum class HelpTopic { options, arguments, host_settings, exit_statuses };

struct HelpItem {
  std::string_view term;  // as typed: "D<n>", "NS", "--link PATH", "255", "TKZ_PORT"
  std::string_view text;  // one line
};

struct HelpSection {
  HelpTopic topic;
  std::string_view title;
  std::vector<HelpItem> items;
};

struct ProgramHelp {
  std::string_view usage;    // "Usage: tkzdate [DATE]"
  std::string_view summary;  // a few lines, each ended by "\n"
  std::vector<HelpSection> sections;
};

// The version of every program, the manual pages and the package.
std::string_view tkz_version();

// What a user types to name an item: the term up to its first value
// placeholder or blank ("D" of "D<n>", "M" of "M[<n>]", "--link" of
// "--link PATH", "TKZ_DRIVE_A" of "TKZ_DRIVE_A ... TKZ_DRIVE_Z").
std::string_view help_key(std::string_view term);

// The help as shown: usage, summary, then each section's title and its
// items one line each, the texts in one column.
std::string format_help(const ProgramHelp& help);

// "<program> (TKZ) <version>\n".
std::string version_text(std::string_view program);

// The host settings in `settings`, one line each, in Japanese or English,
// from their rows in the host settings' table.
HelpSection host_settings_help(bool english, HostSettingSet settings);

// The program's help for its whole command line (args[0] is the program).
using HelpFor = ProgramHelp (*)(const std::vector<std::string>& args);

// The text for a first argument --help or --version (UTF-8); nullopt for
// any other command line, which keeps its own meaning.
std::optional<std::string> help_or_version_text(const std::vector<std::string>& args, std::string_view program,
                                                HelpFor help);

}  // namespace tkz
