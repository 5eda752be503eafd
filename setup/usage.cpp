/*
 * Builds the help text of the installer in English or Japanese. tkzsetup_help picks the language
 * and tkzsetup_help_in fills in usage, summary and two sections, the host settings before the exit
 * statuses. Both languages describe the same behaviour, so a change to one text needs the same
 * change in the other.
 */
#include "setup/usage.h"

#include "setup/tkzsetup.h"

namespace tkz {

ProgramHelp tkzsetup_help_in(bool english) {
  ProgramHelp help;
  if (english) {
    help.usage =
        "Usage: tkzsetup\n"
        "       tkzsetup --help [U]   (also -h, -? or /?)\n"
        "       tkzsetup --version    (also -V)";
    help.summary =
        "The installer, run in the directory that holds TKZ98.EXE.  Asks, in\n"
        "Japanese, about the telephone line, the calling interval, the modem's speed\n"
        "and make, the log and extra modem commands; writes TKZ.BAT, one line that\n"
        "starts tkz98 with the matching options; moves TKZ98.EXE and TKZ.BAT into a\n"
        "directory on the PATH and can append the command to AUTOEXEC.BAT.  Takes no\n"
        "arguments and ignores any given; the answers are read from standard input,\n"
        "one line each.\n";
  } else {
    help.usage =
        "使い方: tkzsetup\n"
        "        tkzsetup --help [U]   (-h, -?, /? も同じ)\n"
        "        tkzsetup --version    (-V も同じ)";
    // These pieces join into a single line with one newline at the end, whereas the English
    // summary is broken by hand.
    help.summary =
        "インストーラー. TKZ98.EXE のあるディレクトリーで実行する. 電話回線, 電話する間隔, "
        "モデムの速度と製造元, ログ, 追加のモデムコマンドを尋ね, それに合うオプションで tkz98 を起動する "
        "1 行の TKZ.BAT を書き, TKZ98.EXE と TKZ.BAT を PATH 上のディレクトリーに移し, "
        "そのコマンドを AUTOEXEC.BAT に加えることもできる. 引数は取らず, 与えられても無視する. "
        "答えは標準入力から 1 行ずつ読む.\n";
  }
  // The same set that main passes to host_main, so the help and the program's start work from one
  // list of settings.
  help.sections.push_back(host_settings_help(english, kTkzsetupSettings));
  // The numbers are plain text here and must be kept in step by hand with kStatusInstalled,
  // kStatusAborted and kStatusNoExtraCommand.
  if (english) {
    help.sections.push_back({HelpTopic::exit_statuses,
                             "Exit status:",
                             {{"0", "the installation ended normally"},
                              {"255", "broken off by the user, a failure, or an unusable host setting"},
                              {"1", "the answer 9 at the extra modem command prompt"}}});
  } else {
    help.sections.push_back({HelpTopic::exit_statuses,
                             "終了ステータス:",
                             {{"0", "インストールが正常に終わった"},
                              {"255", "利用者による中断, 失敗, または使えないホストの設定"},
                              {"1", "追加の AT コマンドの問いへの答え 9"}}});
  }
  return help;
}

ProgramHelp tkzsetup_help(const std::vector<std::string>& args, bool japanese_locale) {
  // English unless the locale is Japanese; option U gives English even then.
  return tkzsetup_help_in(!japanese_locale || option_u_given(args));
}

}  // namespace tkz
