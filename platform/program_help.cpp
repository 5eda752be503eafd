#include "platform/program_help.h"

#include <algorithm>

namespace tkz {
namespace {

// Terms longer than this push their text along instead of widening the
// column for every line.
constexpr std::size_t kMaxTermColumn = 24;

struct SettingLine {
  std::string_view term;
  std::string_view japanese;
  std::string_view english;
};

constexpr SettingLine kHostSettings[] = {
    {"TKZ_PORT", "モデムのシリアルデバイス (既定 /dev/ttyS0)", "the modem's serial device (default /dev/ttyS0)"},
    {"TKZ_CLOCK", "system: ホストの時計 (既定)、file:PATH: PATH に保つ仮想の時計",
     "system: the host's clock (default); file:PATH: a virtual clock kept in PATH"},
    {"TKZ_TIMEOUT_UNIT_MS", "ポートの送受信タイムアウト 1 単位のミリ秒数 (既定 1000)",
     "milliseconds in one unit of the port's time-outs (default 1000)"},
    {"TKZ_ENCODING", "コンソールの文字コード: UTF-8 または CP932 (既定はロケールのもの)",
     "console encoding: UTF-8 or CP932 (default: the locale's)"},
    {"TKZ_LOGIN_NAME", "サービスの \"Name\" に答える名前 (既定 MANYMN)",
     "the answer at the service's \"Name\" prompt (default MANYMN)"},
    {"TKZ_LOGIN_PASSWORD", "\"Password\" に答えるパスワード (既定 QVX)、表示も記録もしない",
     "the answer at the \"Password\" prompt (default QVX); never shown or logged"},
    {"TKZ_DRIVE_A ... TKZ_DRIVE_Z", "DOS のドライブのルートに当たるホストのディレクトリー",
     "the host directory that stands for the root of a DOS drive"},
    {"TKZ_STATE_DIR",
     "来歴ファイルとログファイルを置くディレクトリー (既定はインストールしたプログラムでは /var/lib/tkz98, "
     "ビルドしたままのものではプログラムと同じ場所)",
     "the directory of the history and the log (default: /var/lib/tkz98 for an installed program, the "
     "program's own for one run from its build)"},
};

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

HelpSection host_settings_help(bool english, const std::vector<std::string_view>& keys) {
  HelpSection section{HelpTopic::host_settings,
                      english ? "Host settings (environment variables; an empty one counts as unset):"
                              : "ホストの設定 (環境変数。空の変数は設定なしと同じ):",
                      {}};
  for (const SettingLine& line : kHostSettings) {
    if (!keys.empty() && std::find(keys.begin(), keys.end(), help_key(line.term)) == keys.end()) continue;
    section.items.push_back({line.term, english ? line.english : line.japanese});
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
