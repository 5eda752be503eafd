/*
 * Builds the help of the date utility in English or Japanese. One function chooses the language
 * from the locale and the arguments; the other fills in the usage, the summary and the sections in
 * that language. Each text is written out twice, so a change to one language needs the same change
 * in the other.
 */
#include "date/usage.h"

#include "date/tkzdate.h"
#include "platform/host_exit.h"

namespace tkz {

ProgramHelp tkzdate_help_in(bool english) {
  ProgramHelp help;
  if (english) {
    help.usage =
        "Usage: tkzdate [YEAR-MONTH-DAY]\n"
        "       tkzdate --help [U]   (also -h, -? or /?)\n"
        "       tkzdate --version    (also -V)";
    help.summary =
        "Sets the date at the start of a new second and shows the date then in force.\n"
        "With no argument it shows the current date and reads one from standard input.\n"
        "Every other argument is the date (the last one counts), e.g. tkzdate 1998-3-5;\n"
        "a text that does not give three numbers changes nothing.  The time of day\n"
        "is never changed.\n";
  } else {
    help.usage =
        "使い方: tkzdate [年-月-日]\n"
        "        tkzdate --help [U]   (-h, -?, /? も同じ)\n"
        "        tkzdate --version    (-V も同じ)";
    help.summary =
        "新しい秒の始まりに日付を設定し, そのとき有効な日付を表示する. 引数がなければ現在の日付を表示し, "
        "日付を標準入力から読む. それ以外の引数はすべて日付とみなす (最後のものが有効. 例 tkzdate 1998-3-5). "
        "3 つの数を与えない文字列では何も変えない. 時刻は変えない.\n";
  }
  // Added outside the branches, so this section comes before the exit statuses in both languages.
  help.sections.push_back(host_settings_help(english, kTkzdateSettings));
  // The tables spell 12 as text; changing the constant stops the build here until both are
  // corrected.
  static_assert(kHardwareClockUnset == 12, "the status the lines below name");
  if (english) {
    // Status 0 includes a refused date because set_date_as_asked keeps its code at 0 on EINVAL.
    help.sections.push_back({HelpTopic::exit_statuses,
                             "Exit status:",
                             {{"0", "the date was set, or left as it was (a date the system refuses, no date given)"},
                              {"1", "the host refused to set the clock, or a host setting is unusable"},
                              {"12", "the date was set but not the hardware clock: it will not outlive a reboot"}}});
  } else {
    help.sections.push_back({HelpTopic::exit_statuses,
                             "終了ステータス:",
                             {{"0", "日付を設定した, またはそのままにした (システムが受け付けない日付, 日付の指定なし)"},
                              {"1", "ホストが時計の設定を拒んだ, またはホストの設定が使えない"},
                              {"12", "日付を設定したがハードウェア時計を設定できない: 再起動すると失われる"}}});
  }
  return help;
}

// Japanese needs both a Japanese locale and option_u_given returning false; otherwise the help is
// English.
ProgramHelp tkzdate_help(const std::vector<std::string>& args, bool japanese_locale) {
  return tkzdate_help_in(!japanese_locale || option_u_given(args));
}

}  // namespace tkz
