/*
 * Puts the questions to the user one after another and turns the answers into options at the end
 * of run.command_line, each with its own leading blank. Where a loop surrounds the question, an
 * answer that fits no choice is asked again; outside ask_interval, a Y/N question takes whatever
 * does not begin with Y as no. The order of the calls is therefore the order of the options. No
 * file is touched here, so an abort leaves nothing half written.
 */
#include "setup/setup_dialogue.h"

#include <string>

#include "platform/encoding.h"
#include "setup/console_input.h"

namespace tkz {
namespace {

void show_banner(SetupRun& run) {
  const std::string rule(80, '^');
  print(run.platform, "\n\n");
  print(run.platform, "%s\n", rule.c_str());
  print(run.platform, "\n\n                ＴＫＺ　ＳＥＴＵＰ  for  ＮＥＣ－９８互換機\n\n\n");
  print(run.platform, "%s\n\n", rule.c_str());
}

void ask_line_type(SetupRun& run) {
  print(run.platform, "  ご利用の電話回線の種別は？\n");
  print(run.platform, "    パルス（ブツブツブツ音）なら　P　\n");
  print(run.platform, "    トーン（ピ・ポ・パ・音）なら　T  \n");
  for (;;) {
    // Only the first character counts, so "Pulse" passes as P; an empty answer gives 0, matches
    // nothing and is asked again.
    const char c = first_char(prompt_line(run, "                        中断なら　9  を押してリターン  "));
    if (c == 'P' || c == 'p') {
      run.command_line += " P";
      break;
    }
    if (c == 'T' || c == 't') break;  // tone dialling needs no option
    if (c == '9') abort_setup(run);
  }
  print(run.platform, "\n\n");
}

// The key that gets an outside line from a private exchange.  Here 9 is such
// a key, so Q is the way out.
char ask_outside_line_key(SetupRun& run) {
  for (;;) {
    const char c = first_char(prompt_line(run, "  外線発信ボタンを入力してリターン（中断は Q） "));
    if ((c >= '0' && c <= '9') || c == '#' || c == '*') return c;
    if (c == 'Q' || c == 'q') abort_setup(run);
  }
}

// Builds " L" and the number without a blank between them: behind an exchange with key 0 the
// option begins " L0," and the service number follows.
void ask_number_to_dial(SetupRun& run) {
  run.command_line += " L";
  if (!is_yes(prompt_line(run, "　自宅の電話ですか？ ( Y / N ) "))) {
    if (is_yes(prompt_line(run, "　構内電話（内線電話）ですか？ ( Y / N ) "))) {
      run.command_line += ask_outside_line_key(run);
      run.command_line += ',';  // the modem's dialling pause
    }
  }
  run.command_line += service_number;
  print(run.platform, "\n\n");
}

void ask_interval(SetupRun& run) {
  print(run.platform, "\n\n");
  print(run.platform, "  何日に 1 回、標準時間設定を行ないますか？\n");
  int n = 0;
  for (;;) {
    // 9 is a valid interval here, so the way out waits for the confirmation below. prompt_number
    // holds a huge entry to 32767, which this test still rejects, as it does 100 or -1.
    do {
      n = prompt_number(run, "  　０～９９までの数値を入力してリターン  ");
    } while (n > kHighestInterval || n < 0);
    print(run.platform, "\n");
    if (n == 0) {
      print(run.platform, "    毎回実行（日付チェックは行ないません）.\n");
    } else {
      print(run.platform, "      %d 日に 1 回、標準時間設定を行ないます.\n", n);
    }
    const std::string answer = prompt_line(run, "      よろしいですか？( Y / N )  中断は 9 を押してリターン  ");
    if (first_char(answer) == '9') abort_setup(run);
    // Anything but N confirms, an empty line included; N goes back to the number, and nothing has
    // been appended yet.
    if (!is_no(answer)) break;
  }
  // Without E the program calls at every run.
  if (n > 0) run.command_line += " E" + std::to_string(n);
}

void ask_speed(SetupRun& run) {
  print(run.platform, "\n\n");
  print(run.platform, "  通信スピードの設定\n");
  print(run.platform, "  お手持ちのモデムの通信可能速度を確かめ、以下の数値の中から選択してください.");
  print(run.platform, "   （ 数値は大きい方が良い ） \n");
  print(run.platform, "      ３００ｂｐｓなら　 3 \n");
  print(run.platform, "    １２００ｂｐｓなら　12 \n");
  print(run.platform, "    ２４００ｂｐｓなら　24 \n");
  for (;;) {
    // The whole number is compared: 1200 typed in place of 12 reaches default, whose break leaves
    // only the switch, and the loop asks again.
    switch (prompt_number(run, "              中断なら 　9  を押してリターン  ")) {
      case 3:
        run.command_line += " D7 S3";
        return;
      case 12:  // the program's default speed and pacing
        return;
      case 24:
        run.command_line += " D4 S24";
        return;
      case 9:
        abort_setup(run);
      default:
        break;
    }
  }
}

void ask_modem_make(SetupRun& run) {
  print(run.platform, "\n\n");
  if (is_yes(prompt_line(run, "　あなたのモデムはアイワ製ですか？ ( Y / N ) "))) {
    // S7, the time the modem waits for a carrier, set to 30 seconds.
    run.command_line += " ATS7=30";
    // Kept beside the option so that show_summary can tell the two cases apart without searching
    // command_line.
    run.long_carrier_wait = true;
  }
}

void ask_log_file(SetupRun& run) {
  print(run.platform, "\n\n");
  if (is_yes(prompt_line(run, "　ログファイルを作成しますか？ ( Y / N ) "))) run.command_line += " F";
}

// Shows text only and adds nothing to command_line. It reads long_carrier_wait, so it must run
// after ask_modem_make.
void show_summary(SetupRun& run) {
  print(run.platform, "\n\n");
  print(run.platform, "　モデムの設定\n");
  if (run.long_carrier_wait) {
    print(run.platform, "\033[2K    ATV0E0H0X3Q0 ATS7=30\n");
  } else {
    print(run.platform, "\033[2K    ATV0E0H0X3Q0 \n");
  }
  print(run.platform, "　　* 通常は上記のＡＴコマンドだけで動作すると思います.\n");
}

void ask_extra_command(SetupRun& run) {
  if (!is_yes(prompt_line(run, "  　上記以外のＡＴコマンドを追加しますか？ ( Y / N ) "))) return;
  for (;;) {
    const std::string answer = prompt_line(run, "    追加コマンド(AT...)を入力してリターン  ");
    // AT must be in capitals but may stand anywhere in the answer; "AT" alone is too short and is
    // asked again.
    if (answer.find("AT") != std::string::npos && answer.size() >= 3) {
      // TKZ.BAT is Shift-JIS: a character it cannot hold is asked again,
      // never written as raw bytes.
      if (!fits_cp932(answer)) continue;
      run.command_line += ' ';
      run.command_line += answer;
      return;
    }
    // Ends with status 1 and no message, unlike the other abort answers, which go through
    // abort_setup and give 255.
    if (first_char(answer) == '9') end_setup(kStatusNoExtraCommand);
  }
}

}  // namespace

void run_dialogue(SetupRun& run) {
  show_banner(run);
  ask_line_type(run);
  ask_number_to_dial(run);
  ask_interval(run);
  ask_speed(run);
  ask_modem_make(run);
  ask_log_file(run);
  show_summary(run);
  ask_extra_command(run);
}

}  // namespace tkz
