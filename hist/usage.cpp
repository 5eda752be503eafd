/*
 * Builds the help text of the history viewer as a ProgramHelp value, in English or Japanese. One
 * function settles the language from the locale and the command line, then hands it to the other,
 * which fills in the usage, the summary and three sections. Nothing is printed here and no state
 * is kept, so the caller decides what becomes of the result.
 */
#include "hist/usage.h"

#include "hist/run_hist.h"

namespace tkz {

ProgramHelp tkzhist_help_in(bool english) {
  ProgramHelp help;
  if (english) {
    // Usage ends without a newline and the summary with one, in both languages; keep the two
    // branches alike in this.
    help.usage =
        "Usage: tkzhist [OPTION]... [FILE.HIS] [FILE.LOG]\n"
        "       tkzhist --help [U]   (also -h, -? or /?)\n"
        "       tkzhist --version    (also -V)";
    help.summary =
        "Shows tkz98's history record and run log in words, with a summary of the\n"
        "calls, and draws the clock's drift as an SVG picture.\n"
        "Without files it reads tkz98.HIS and tkz98.LOG where tkz98 keeps them:\n"
        "$TKZ_STATE_DIR when that is set, else /var/lib/tkz98 for an installed\n"
        "tkzhist, or this program's directory when it is run from its build.\n"
        "Files named on the command line are taken instead: by their extension, or\n"
        "with the options below.\n";
  } else {
    help.usage =
        "使い方: tkzhist [オプション]... [FILE.HIS] [FILE.LOG]\n"
        "        tkzhist --help [U]   (-h, -?, /? も同じ)\n"
        "        tkzhist --version    (-V も同じ)";
    // One long line with a newline only at its end, whereas the English summary is broken by hand.
    help.summary =
        "tkz98 の来歴とログを言葉で示し, 電話の結果をまとめ, 時計のずれ (ドリフト) を SVG の図に描く. "
        "ファイルを指定しなければ tkz98 が置く場所の tkz98.HIS と tkz98.LOG を読む: "
        "$TKZ_STATE_DIR があればそこ, なければインストールしたものでは /var/lib/tkz98, "
        "ビルドしたままのものではこのプログラムと同じ場所. "
        "コマンド行に指定したファイルはその拡張子で, または下のオプションで読む.\n";
  }
  // The option spellings are shared and only the descriptions depend on the language, so a new
  // option is one row with two texts.
  help.sections.push_back(
      {HelpTopic::options,
       english ? "Options:" : "オプション:",
       {{"-U --english", english ? "English (the default unless the locale is Japanese)"
                                 : "英語 (ロケールが日本語でなければこれが既定)"},
        {"-J --japanese", english ? "Japanese" : "日本語"},
        {"--history FILE", english ? "the history file to read" : "読む来歴ファイル"},
        {"--log FILE", english ? "the log file to read (Shift-JIS, as tkz98 writes it)"
                               : "読むログファイル (tkz98 が書くとおり Shift-JIS)"},
        {"--svg FILE", english ? "also draw the picture into FILE; '-' writes only the picture, to standard output"
                               : "図も FILE に描く. '-' なら図だけを標準出力に書く"},
        {"--help", english ? "show this text and exit (also -h, -? or /?, given first)"
                           : "この説明を表示して終わる (最初の引数の -h, -?, /? も同じ)"},
        {"--version", english ? "show the version and exit (also -V, given first)"
                              : "版を表示して終わる (最初の引数の -V も同じ)"}}});
  // Passes the set declared in run_hist.h rather than a second list kept here.
  help.sections.push_back(host_settings_help(english, kTkzhistSettings));
  // The statuses are typed as text, not taken from the kHist constants: renumbering those means
  // editing these rows too.
  help.sections.push_back(
      {HelpTopic::exit_statuses,
       english ? "Exit status:" : "終了ステータス:",
       {{"0", english ? "all was read and shown (an empty log: no call has been made yet)"
                      : "すべて読んで表示した (空のログ: まだ電話していない)"},
        {"1", english ? "bad command line, or an unusable host setting" : "コマンド行の誤り, またはホストの設定が使えない"},
        {"2", english ? "a file could not be read or the picture not written" : "ファイルが読めない, または図が書けない"},
        {"3", english ? "a history file of the wrong size, a log in UTF-8, or lines not tkz98's"
                      : "大きさの違う来歴ファイル, UTF-8 のログ, または tkz98 のものでない行"}}});
  return help;
}

ProgramHelp tkzhist_help(const std::vector<std::string>& args, bool japanese_locale) {
  bool english = !japanese_locale || option_u_given(args);
  // Starts at 1 because args[0] is the program. With a Japanese locale, {tkzhist, --help, -U}
  // turns English at i = 2 at the latest; once true, it stays true.
  for (std::size_t i = 1; i < args.size(); ++i) english = english || args[i] == "-U" || args[i] == "--english";
  return tkzhist_help_in(english);
}

}  // namespace tkz
