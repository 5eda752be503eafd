/*
 * Turns the command line into options in one pass from left to right, stopping with a message at
 * the first argument it can't accept. A file reaches its slot by option or by extension, and both
 * ways share the slot, so a second history or log is refused however it is named.
 */
#include "hist/hist_options.h"

#include <algorithm>
#include <cctype>

namespace tkz {
namespace {

// `extension` must be given in capitals, since only the path's own is raised. A dot before the
// last slash belongs to a directory: "old.log/data" has no extension.
bool has_extension(const std::string& path, const char* extension) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == extension;
}

}  // namespace

HistOptionsResult parse_hist_options(const std::vector<std::string>& args) {
  HistOptions options;
  auto refuse = [](std::string why) { return HistOptionsResult{std::nullopt, std::move(why)}; };
  auto take_file = [](std::optional<std::string>& slot, const std::string& path) {
    if (slot) return false;
    slot = path;
    return true;
  };
  bool files_only = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is no option; it falls through to the extension tests and is refused there.
    const bool option = !files_only && arg.size() > 1 && arg[0] == '-';
    if (option && arg == "--") {
      files_only = true;
    } else if (option && (arg == "-U" || arg == "--english")) {
      options.language = Language::english;
    } else if (option && (arg == "-J" || arg == "--japanese")) {
      options.language = Language::japanese;
    } else if (option && (arg == "--svg" || arg == "--history" || arg == "--log")) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return refuse(arg + " needs a file name");
      // The value is taken as it stands, even with a leading dash, so "--svg -" works. A repeated
      // --svg replaces the earlier one.
      const std::string& value = args[++i];
      if (arg == "--svg") {
        options.svg = value;
      } else if (!take_file(arg == "--history" ? options.history : options.log, value)) {
        return refuse("more than one " + arg.substr(2) + " file");
      }
    } else if (option) {
      return refuse("unknown option '" + arg + "'");
    } else if (has_extension(arg, ".HIS")) {
      if (!take_file(options.history, arg)) return refuse("more than one history file");
    } else if (has_extension(arg, ".LOG")) {
      if (!take_file(options.log, arg)) return refuse("more than one log file");
    } else {
      return refuse("'" + arg + "' is neither a .HIS nor a .LOG file; name it with --history or --log");
    }
  }
  return HistOptionsResult{options, ""};
}

}  // namespace tkz
