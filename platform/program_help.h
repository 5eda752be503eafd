// --help and --version, which every program answers wherever they stand on
// its command line (none of them is an option of the programs), before it reads a host setting or touches the machine.  A
// program describes itself in a ProgramHelp: tables of what a user types
// and what it does, from which the help text is laid out and against which
// the manual pages are checked.
#pragma once

#include <cstddef>
#include <functional>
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
// items, the texts in one column; every line wrapped to kHelpWidth
// columns, an item's text continuing in its column.
std::string format_help(const ProgramHelp& help);

// "<program> (TKZ) <version>\n".
std::string version_text(std::string_view program);

// The host settings in `settings`, one line each, in Japanese or English,
// from their rows in the host settings' table.
HelpSection host_settings_help(bool english, HostSettingSet settings);

// Whether the locale in force speaks Japanese: the first of LC_ALL,
// LC_MESSAGES and LANG that is set (and not empty) begins with "ja".
bool locale_is_japanese(const std::function<std::optional<std::string>(const char* name)>& env);

// Whether tkz98's option U (an argument that begins with U or u) is on the
// command line.
bool option_u_given(const std::vector<std::string>& args);

// The program's help for its whole command line (args[0] is the program):
// Japanese when the locale is, unless the command line asks for English.
using HelpFor = ProgramHelp (*)(const std::vector<std::string>& args, bool japanese_locale);

// What the command line asks, by the first argument that asks anything:
// --help, -h, -? or /? the help; --version or -V the version.  A command
// line without any of them asks neither.
enum class HelpAsked { neither, help, version };
HelpAsked help_asked(const std::vector<std::string>& args);

// The text for a command line that asks for the help or the version
// (UTF-8); nullopt for any other command line, which keeps its own meaning.
std::optional<std::string> help_or_version_text(const std::vector<std::string>& args, std::string_view program,
                                                HelpFor help, bool japanese_locale);

// The columns a text takes on a terminal: two for a wide (East Asian)
// character, one for any other.
std::size_t display_width(std::string_view text);

// The widest line the help is laid out to: one column short of the
// screen's 80, where a full line would push the cursor onto the next.
inline constexpr std::size_t kHelpWidth = 79;

}  // namespace tkz
