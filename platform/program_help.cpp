/*
 * Lays out a program's help as wrapped UTF-8 text and reads the command line and the locale
 * variables to tell what is asked and in which language. help_or_version_text() ties this
 * together: help_asked() scans the arguments, and only a request for help calls the program's own
 * function for its tables. format_help() measures the terms for a common column, then hands each
 * piece to append_wrapped(), which counts columns by way of character_at(). No state is kept
 * between calls.
 */
#include "platform/program_help.h"

#include <algorithm>
#include <cstdint>

#include "platform/host_settings.h"

namespace tkz {
namespace {

// Terms longer than this push their text along instead of widening the
// column for every line.
constexpr std::size_t kMaxTermColumn = 24;

// One character of UTF-8 text: its length in bytes, its code, and whether a
// terminal gives it two columns.
struct Character {
  std::size_t length;
  uint32_t code;
  bool wide;
};

bool wide_code(uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The lead byte alone gives the length, and each further byte adds six bits: E3 81 82 gives 3,
// then 0xC1, then 0x3042, a wide character. `i` must be below text.size(); the length is then at
// least 1, so loops that step by it come to an end.
Character character_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<uint8_t>(text[i]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A character cut off at the end of the text is clipped to the bytes left, which keeps the loop
  // below inside the text.
  if (i + length > text.size()) length = text.size() - i;
  uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3Fu);
  return {length, code, wide_code(code)};
}

// Characters a line may not begin with (closing marks) or end with
// (opening ones), so that a break falls beside them instead.
bool closing_mark(uint32_t c) {
  for (const uint32_t m : {uint32_t{','}, uint32_t{'.'}, uint32_t{')'}, uint32_t{';'}, uint32_t{':'},
                           uint32_t{0x3001}, uint32_t{0x3002}, uint32_t{0xFF09}, uint32_t{0x300D}, uint32_t{0xFF0C},
                           uint32_t{0xFF0E}, uint32_t{0x30FC}}) {
    if (c == m) return true;
  }
  return false;
}
bool opening_mark(uint32_t c) { return c == '(' || c == 0xFF08 || c == 0x300C; }

// Appends `text` (lines ended by "\n", or one line without its end) to
// `out`, each line broken to kHelpWidth columns: the first line after
// `head`, each further one after `indent` blanks.  A line breaks at a blank,
// or between two characters of which one is wide, never before a closing
// mark or after an opening one.
void append_wrapped(std::string& out, std::string_view text, std::string_view head, std::size_t indent) {
  if (text.empty() && head.empty()) return;  // no summary, say
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::size_t start = 0;
  std::string prefix(head);
  std::size_t prefix_width = display_width(head);
  for (;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view rest = text.substr(start, end - start);
    for (;;) {
      // A prefix wider than the line would make the unsigned subtraction wrap, so the room never
      // falls below one column.
      const std::size_t room = kHelpWidth > prefix_width ? kHelpWidth - prefix_width : 1;
      std::size_t width = 0;
      std::size_t cut = std::string_view::npos;   // where the line ends
      std::size_t next = std::string_view::npos;  // where the next one begins
      std::size_t i = 0;
      uint32_t before = 0;
      bool before_wide = false;
      bool fits = true;
      while (i < rest.size()) {
        const Character c = character_at(rest, i);
        // The cut is noted before the width is tested, so a blank that itself overflows still
        // serves as the break, and a word that exactly fills the room stays on this line.
        if (c.code == ' ') {
          cut = i;
          next = i + 1;
        } else if (i > 0 && before != ' ' && (c.wide || before_wide) && !closing_mark(c.code) &&
                   !opening_mark(before)) {
          cut = i;
          next = i;
        }
        width += c.wide ? 2 : 1;
        if (width > room) {
          fits = false;
          // A cut at 0 comes from a leading blank and would leave an empty line, so it counts as
          // no cut at all.
          if (cut == std::string_view::npos || cut == 0) cut = next = i;  // no better place: break here
          break;
        }
        before = c.code;
        before_wide = c.wide;
        i += c.length;
      }
      // After an overflow, next is 0 only when the first character alone is wider than the room.
      // The rest then goes out whole, because removing nothing from it would repeat this loop
      // forever.
      if (fits || next == 0) {
        out += prefix;
        out.append(rest);
        out += '\n';
        break;
      }
      std::string_view line = rest.substr(0, cut);
      while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
      out += prefix;
      out.append(line);
      out += '\n';
      rest.remove_prefix(next);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      prefix.assign(indent, ' ');
      prefix_width = indent;
    }
    if (end >= text.size()) break;
    start = end + 1;
    // A line feed in the text ends the hanging indent too: the line after it starts at column 0
    // with the full width.
    prefix.clear();
    prefix_width = 0;
  }
}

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
  std::string text;
  append_wrapped(text, help.usage, "", 0);
  append_wrapped(text, help.summary, "", 0);
  for (const HelpSection& section : help.sections) {
    text += '\n';
    append_wrapped(text, section.title, "", 0);
    for (const HelpItem& item : section.items) {
      std::string head = "  ";
      head.append(item.term);
      if (item.term.size() < column) head.append(column - item.term.size(), ' ');
      head += "  ";
      // With column 10 the term "D<n>" is padded by six blanks, and 2 + 4 + 6 + 2 = 14 is also the
      // indent of the further lines. A term over kMaxTermColumn gets no padding: its text starts
      // further right but still continues in the shared column.
      append_wrapped(text, item.text, head, 2 + column + 2);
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

bool locale_is_japanese(const std::function<std::optional<std::string>(const char* name)>& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // The first variable that is not empty settles it, whatever the later ones say: LC_ALL=C with
    // LANG=ja_JP.UTF-8 gives false.
    if (const std::optional<std::string> value = env(name); value && !value->empty()) return value->starts_with("ja");
  }
  return false;
}

bool option_u_given(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!args[i].empty() && (args[i][0] == 'U' || args[i][0] == 'u')) return true;
  }
  return false;
}

HelpAsked help_asked(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Whole arguments are compared and the first hit ends the scan, so "--version --help" asks for
    // the version.
    if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") return HelpAsked::help;
    if (arg == "--version" || arg == "-V") return HelpAsked::version;
  }
  return HelpAsked::neither;
}

std::optional<std::string> help_or_version_text(const std::vector<std::string>& args, std::string_view program,
                                                HelpFor help, bool japanese_locale) {
  switch (help_asked(args)) {
    case HelpAsked::help: return format_help(help(args, japanese_locale));
    case HelpAsked::version: return version_text(program);
    case HelpAsked::neither: break;
  }
  return std::nullopt;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Character c = character_at(text, i);
    width += c.wide ? 2 : 1;
    i += c.length;
  }
  return width;
}

}  // namespace tkz
