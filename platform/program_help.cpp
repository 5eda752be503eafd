#include "platform/program_help.h"

#include <algorithm>

#include "platform/host_settings.h"

namespace tkz {
namespace {

// Terms longer than this push their text along instead of widening the
// column for every line.
constexpr std::size_t kMaxTermColumn = 24;

}  // namespace

std::string_view tkz_version() { return TKZ_VERSION; }

std::string_view help_key(std::string_view term) {
  const std::size_t end = term.find_first_of("<[ ");
  return term.substr(0, end);
}

std::string format_help(const ProgramHelp& help) {
  std::size_t column = 0;
  for (const HelpSection& section : help.sections) {
    for (const HelpItem& item : section.items) {
      if (item.term.size() <= kMaxTermColumn) column = std::max(column, item.term.size());
    }
  }
  std::string text = std::string(help.usage) + "\n" + std::string(help.summary);
  for (const HelpSection& section : help.sections) {
    text += "\n" + std::string(section.title) + "\n";
    for (const HelpItem& item : section.items) {
      std::string term(item.term);
      if (term.size() < column) term.resize(column, ' ');
      text += "  " + term + "  " + std::string(item.text) + "\n";
    }
  }
  return text;
}

std::string version_text(std::string_view program) {
  return std::string(program) + " (TKZ) " + std::string(tkz_version()) + "\n";
}

HelpSection host_settings_help(bool english, HostSettingSet settings) {
  HelpSection section{HelpTopic::host_settings,
                      english ? "Host settings (environment variables; an empty one counts as unset):"
                              : "ホストの設定 (環境変数。空の変数は設定なしと同じ):",
                      {}};
  for (const HostSettingRow& row : host_setting_rows()) {
    if (settings.contains(row.setting)) section.items.push_back({row.term, english ? row.english : row.japanese});
  }
  return section;
}

std::optional<std::string> help_or_version_text(const std::vector<std::string>& args, std::string_view program,
                                                HelpFor help) {
  if (args.size() < 2) return std::nullopt;
  if (args[1] == "--help") return format_help(help(args));
  if (args[1] == "--version") return version_text(program);
  return std::nullopt;
}

}  // namespace tkz
