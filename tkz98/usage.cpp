/*
 * Builds the help text for the program in one language, as data for the platform's help code to
 * show. Two tables feed it: the option lines written out here, with both languages side by side,
 * and kExitStatuses, whose codes are turned into text at compile time. tkz98_help chooses the
 * language from the locale and the arguments, and tkz98_help_in then fills the usage, the summary
 * and three sections in a fixed order: options, host settings, exit statuses. Nothing is kept
 * between calls, so each call builds a fresh ProgramHelp.
 */
#include "tkz98/usage.h"

#include <array>

#include "tkz98/exit_status.h"

namespace tkz {
namespace {

// One row of the option table. The rows are filled by position, so the Japanese text must come
// before the English: both have the same type, and a swapped pair would compile and show the wrong
// language. The views point at string literals, which last for the whole run.
struct Line {
  std::string_view term;
  std::string_view japanese;
  std::string_view english;
};

// One line for each option that parse_command_line knows.
constexpr Line kOptions[] = {
    {"AT<command>", "モデムの初期設定に AT<command> を加える (何度でも. 例 ATS7=30)",
     "also send AT<command> while setting up the modem (repeatable; e.g. ATS7=30)"},
    {"B", "表示を抑える: バナーと経過の行を出さない (失敗は表示する)",
     "quiet: no banner and no result lines (failures are still shown)"},
    {"D<n>", "モデムに送る 1 文字ごとに n/100 秒待つ (1～20, 既定 6)",
     "pause n hundredths of a second after each character sent (1-20, default 6)"},
    {"E<n>", "前回の設定から n 日 (1～99) たったときだけ電話する. その間はドリフトで補正する",
     "call only when n days (1-99) have passed since the last setting; correct between calls"},
    {"F", "実行ごとにログファイル (tkz98.LOG) に 1 行書く", "append one line per run to the log (tkz98.LOG)"},
    {"I", "待ち時間を較正しない (すべての待ちがなくなる)", "do not calibrate the pauses (every pause vanishes)"},
    {"K", "ポートが文字を送れなくてもエラーにしない", "ignore a character the port refuses"},
    {"L<number>", "ダイヤルする番号 (例 L0471234567, 外線発信は L0,0471234567)",
     "the number to dial (e.g. L0471234567; L0,0471234567 dials 0, pauses, then the number)"},
    {"M[<n>]", "サービスの終わりの行を表示する (日本語のとき). n (1～9, 既定 1) で待ちを延ばす",
     "show the service's closing lines (with Japanese messages); n (1-9, default 1) waits longer"},
    {"N", "ドリフトの補正をしない (ドリフトは学習する)", "apply no drift correction (the drift is still learnt)"},
    {"NS", "設定の記録があれば電話せず, ドリフトで補正する",
     "never call once a setting is recorded; correct from the drift instead"},
    {"O<n>", "最初のモデムコマンドの前に n/10 秒待つ (0～99)",
     "pause n tenths of a second before the first modem command (0-99)"},
    {"P", "パルスダイヤル", "pulse dialling"},
    {"Q", "BYE の後, サービスの終わりの行を待たない", "do not wait for the service's closing lines after BYE"},
    {"R<n>", "ダイヤル後のリザルトを受信タイムアウト n 回分待つ (1～9, 既定 1)",
     "wait n receive time-outs for the answer to the dial command (1-9, default 1)"},
    {"S<speed>", "通信速度 300, 1200, 2400 bps (3, 12, 24 でもよい. 既定 1200)",
     "line speed 300, 1200 or 2400 bit/s (or 3, 12, 24; default 1200)"},
    {"T", "トーンダイヤル (既定)", "tone dialling (default)"},
    {"U", "英語のメッセージ", "English messages"},
    {"W<n>", "CONNECT の後さらに n/10 秒待つ (1～99)", "pause n tenths of a second more after CONNECT (1-99)"},
    {"X<n>", "送る CR ごとに n/100 秒待ち, CR の後に LF も送る",
     "pause n hundredths of a second after each CR sent, and send LF after it"},
    {"Y<n>", "サービスへの応答の前に n/100 秒待つ (既定 10)",
     "pause n hundredths of a second before each answer to the service (default 10)"},
};

// Takes the half-open range from begin up to but not including end, and keeps the table's order;
// an empty range gives an empty list.
std::vector<HelpItem> items(const Line* begin, const Line* end, bool english) {
  std::vector<HelpItem> out;
  for (const Line* line = begin; line != end; ++line) {
    out.push_back({line->term, english ? line->english : line->japanese});
  }
  return out;
}

// The statuses as a batch file sees them (modulo 256), as the terms of
// their help items.
using StatusTerm = std::array<char, 4>;
// Taken from the table itself, so a status added to kExitStatuses gets its term and its help line
// without a change here.
constexpr std::size_t kStatusCount = std::size(kExitStatuses);
// Writes each code in decimal without leading zeros. Four characters are enough for the largest
// value, 255, and its terminating NUL.
constexpr std::array<StatusTerm, kStatusCount> status_terms() {
  // The braces zero every character, and that supplies the NUL after the last digit; the loop
  // writes digits only.
  std::array<StatusTerm, kStatusCount> terms{};
  for (std::size_t i = 0; i < kStatusCount; ++i) {
    // The mask gives the value modulo 256 for negative codes too: -1 becomes 255.
    const int status = kExitStatuses[i].code & 0xFF;
    std::size_t n = 0;
    if (status >= 100) terms[i][n++] = static_cast<char>('0' + status / 100);
    // Tests the whole status, not the tens digit, so an inner zero is kept: 105 gives '1', '0',
    // '5', while 7 skips both tests and gives '7' alone.
    if (status >= 10) terms[i][n++] = static_cast<char>('0' + status / 10 % 10);
    terms[i][n] = static_cast<char>('0' + status % 10);
  }
  return terms;
}
// Has static storage, so the pointers that exit_status_items takes from it stay valid after that
// function returns. Entry i belongs to kExitStatuses[i].
constexpr std::array<StatusTerm, kStatusCount> kStatusTerms = status_terms();

// Every exit status, as the error level a batch file sees, in the table's
// order; a status that two failures share has a line for each.
std::vector<HelpItem> exit_status_items(bool english) {
  std::vector<HelpItem> out;
  for (std::size_t i = 0; i < kStatusCount; ++i) {
    const Bilingual& help = kExitStatuses[i].help;
    // data() is read as a C string here, which relies on the NUL left by status_terms.
    out.push_back({kStatusTerms[i].data(), english ? help.english : help.japanese});
  }
  return out;
}

}  // namespace

ProgramHelp tkz98_help_in(bool english) {
  ProgramHelp help;
  if (english) {
    // In both languages the usage text ends without a newline and the summary ends with one; keep
    // the two branches alike in this.
    help.usage =
        "Usage: tkz98 [OPTION]...\n"
        "       tkz98 --help [U]   (also -h, -? or /?)\n"
        "       tkz98 --version    (also -V)";
    help.summary =
        "Sets the clock from the telephone time service through a Hayes-compatible\n"
        "modem on the serial port TKZ_PORT, and learns how fast the clock drifts.\n"
        "Keeps its history (tkz98.HIS) and log (tkz98.LOG) in TKZ_STATE_DIR, else in\n"
        "/var/lib/tkz98 when installed, or beside the program when run from its build.\n"
        "The outcome is the exit status.\n";
  } else {
    help.usage =
        "使い方: tkz98 [オプション]...\n"
        "        tkz98 --help [U]   (-h, -?, /? も同じ)\n"
        "        tkz98 --version    (-V も同じ)";
    // Only the Japanese summary ends with a pointer to option U, since a reader of the English
    // text has no need of it.
    help.summary =
        "シリアルポート TKZ_PORT のモデムで標準時間サービスに電話して時計を設定し,\n"
        "時計のずれ (ドリフト) を学習する. 来歴 (tkz98.HIS) とログ (tkz98.LOG) は\n"
        "TKZ_STATE_DIR に, ないときはインストールしたものでは /var/lib/tkz98 に,\n"
        "ビルドしたままのものではプログラムと同じ場所に置く. 結果は終了ステータス.\n"
        "英語の説明は tkz98 --help U.\n";
  }
  // The topic is the same in either language; only the heading and the item texts change.
  help.sections.push_back({HelpTopic::options,
                           english ? "Options (letter and value in one argument, either letter case):"
                                   : "オプション (文字と値を続けて 1 つの引数に. 大文字小文字は問わない):",
                           items(std::begin(kOptions), std::end(kOptions), english)});
  // Every host setting, as the manual page lists them: tkz98's page is where
  // the environment is described (TKZ_STATE_DIR once, as tkz98 reads it).
  help.sections.push_back(
      host_settings_help(english, HostSettingSet::all().without(HostSetting::state_dir_to_read)));
  help.sections.push_back({HelpTopic::exit_statuses, english ? "Exit status:" : "終了ステータス:",
                           exit_status_items(english)});
  return help;
}

// Option U can only turn Japanese into English. Outside a Japanese locale the result is English
// already, and the arguments are not looked at.
ProgramHelp tkz98_help(const std::vector<std::string>& args, bool japanese_locale) {
  return tkz98_help_in(!japanese_locale || option_u_given(args));
}

}  // namespace tkz
