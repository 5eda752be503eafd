// The questions, the command line they build and TKZ.BAT.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <vector>

#include "platform/encoding.h"
#include "setup/batch_file.h"
#include "setup/console_input.h"
#include "setup/setup_dialogue.h"
#include "setup_sim.h"

namespace tkz::testing {
namespace {

// Feeds scripted answers to the setup questions on a simulated machine and checks the command line
// they give, the batch file and the console text. In the table-driven test, run_dialogue leaves
// the command in a SetupRun and write_batch_file then writes it out, so the two are called in that
// order on the same object. Other tests drive a whole run through SetupSim, end the input early or
// make file operations fail, and some call a single prompt function. Answers are queued before the
// code that reads them runs, because a prompt without input aborts.
struct DialogueCase {
  const char* name;
  // One entry for each prompt shown, not for each question: a refused answer is followed by the
  // next try at the same question.
  std::vector<const char*> answers;
  const char* command;          // the line of TKZ.BAT without " %1 %2"
  const char* console_has = "";  // a text the dialogue must have shown
  // GoogleTest finds this through the argument's type and prints the row's name in place of its
  // raw bytes.
  friend void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }
};

// In "everything", interval 7 gives E7, speed 24 gives D4 S24, the modem question gives ATS7=30
// and the log file gives F; interval 0 and speed 12 add nothing. In the interval row 100, -1, abc
// and 65536 are refused, 12abc is taken as 12 and turned down with N, and " 99" is then confirmed
// as E99. 65536 wrapped to sixteen bits would be 0, a valid interval.
const DialogueCase kDialogueCases[] = {
    {"tone_home_every_run", {"T", "Y", "0", "Y", "12", "N", "N", "N"}, "TKZ98  L0471234567",
     "    毎回実行（日付チェックは行ないません）.\n"},
    {"everything",
     {"P", "N", "Y", "0", "7", "Y", "24", "Y", "Y", "Y", "ATM0"},
     "TKZ98  P L0,0471234567 E7 D4 S24 ATS7=30 F ATM0",
     "      7 日に 1 回、標準時間設定を行ないます.\n"},
    {"pulse_home", {"P", "Y", "0", "Y", "12", "N", "N", "N"}, "TKZ98  P L0471234567"},
    {"unknown_and_empty_answers_asked_again_lower_case_taken",
     {"", "x", "t", "yes", "0", "", "3", "n", "", "no"},
     "TKZ98  L0471234567 D7 S3"},
    {"outside_line_key_first_character_only", {"T", "N", "Y", "x", "*12", "5", "Y", "12", "N", "N", "N"},
     "TKZ98  L*,0471234567 E5"},
    {"nine_is_an_outside_line_key", {"T", "n", "y", "9", "0", "Y", "12", "N", "N", "N"}, "TKZ98  L9,0471234567"},
    {"no_exchange_no_key", {"T", "N", "N", "0", "Y", "12", "N", "N", "N"}, "TKZ98  L0471234567"},
    {"interval_out_of_range_or_not_a_number_asked_again",
     {"T", "Y", "100", "-1", "abc", "65536", "12abc", "N", " 99", "Y", "12", "N", "N", "N"},
     "TKZ98  L0471234567 E99",
     "      12 日に 1 回、標準時間設定を行ないます.\n"},
    {"speed_in_full_asked_again", {"T", "Y", "0", "Y", "300", "2400", " 24", "N", "N", "N"},
     "TKZ98  L0471234567 D4 S24"},
    {"extra_command_needs_upper_case_at_and_three_characters",
     {"T", "Y", "0", "Y", "12", "N", "N", "Y", "atm0", "AT", "XAT1"},
     "TKZ98  L0471234567 XAT1"},
    {"extra_command_that_shift_jis_cannot_hold_asked_again",
     {"T", "Y", "0", "Y", "12", "N", "N", "Y", "AT\xF0\x9F\x98\x80", "AT\u20AC", "ATM\xFF", "ATM\xE3\x81", "9AT\u20AC",
      "ATM0"},
     "TKZ98  L0471234567 ATM0"},
    {"long_carrier_wait_summary", {"T", "Y", "0", "Y", "12", "y", "N", "N"}, "TKZ98  L0471234567 ATS7=30",
     "\033[2K    ATV0E0H0X3Q0 ATS7=30\n"},
};

// The table's instances run as the suite Answers/Dialogue, so they do not mix with the plain
// TEST(Dialogue, ...) cases, which have no fixture.
class Dialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(Dialogue, BuildsTheCommandAndWritesItAsTheOneLineOfTheBatchFile) {
  const DialogueCase& c = GetParam();
  SetupSim s;
  for (const char* a : c.answers) s.sim.push_input_line(a);
  SetupRun run(s.platform);
  run_dialogue(run);
  write_batch_file(run);

  EXPECT_EQ(run.autoexec_line, c.command);
  EXPECT_EQ(run.command_line, std::string(c.command) + " %1 %2");
  EXPECT_EQ(s.dir.read("src/TKZ.BAT"), std::string(c.command) + " %1 %2\r\n");
  // A row without console_has holds an empty string, which is found at position 0, so this check
  // then passes.
  EXPECT_NE(s.console().find(c.console_has), std::string::npos);
  // A leftover answer would mean that a question was skipped or that a bad answer was accepted.
  EXPECT_FALSE(s.sim.console_read_line(41)) << "every answer is used";
}

// The row names become test names, so they must be unique and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, Dialogue, ::testing::ValuesIn(kDialogueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialogue, ShowsEveryTextOfAPlainRunInOrder) {
  SetupSim s;
  s.answer_after_dialogue({"N", s.bin.c_str(), "N"});
  ASSERT_EQ(s.run(), 0);
  const std::string rule(80, '^');
  const std::string erase = "\033[2K";
  // Answers are not echoed, so the text holds prompts and messages alone. The telephone is the
  // home one, so the questions about an exchange and its outside-line key do not appear.
  const std::string expected =
      "\n\n" + rule + "\n" + "\n\n                ＴＫＺ　ＳＥＴＵＰ  for  ＮＥＣ－９８互換機\n\n\n" + rule + "\n\n" +
      "  ご利用の電話回線の種別は？\n" + "    パルス（ブツブツブツ音）なら　P　\n" +
      "    トーン（ピ・ポ・パ・音）なら　T  \n" + erase + "                        中断なら　9  を押してリターン  " +
      "\n\n" + erase + "　自宅の電話ですか？ ( Y / N ) " + "\n\n" + "\n\n" +
      "  何日に 1 回、標準時間設定を行ないますか？\n" + erase + "  　０～９９までの数値を入力してリターン  " + "\n" +
      "    毎回実行（日付チェックは行ないません）.\n" + erase +
      "      よろしいですか？( Y / N )  中断は 9 を押してリターン  " + "\n\n" + "  通信スピードの設定\n" +
      "  お手持ちのモデムの通信可能速度を確かめ、以下の数値の中から選択してください." +
      "   （ 数値は大きい方が良い ） \n" + "      ３００ｂｐｓなら　 3 \n" + "    １２００ｂｐｓなら　12 \n" +
      "    ２４００ｂｐｓなら　24 \n" + erase + "              中断なら 　9  を押してリターン  " + "\n\n" + erase +
      "　あなたのモデムはアイワ製ですか？ ( Y / N ) " + "\n\n" + erase + "　ログファイルを作成しますか？ ( Y / N ) " +
      "\n\n" + "　モデムの設定\n" + erase + "    ATV0E0H0X3Q0 \n" +
      "　　* 通常は上記のＡＴコマンドだけで動作すると思います.\n" + erase +
      "  　上記以外のＡＴコマンドを追加しますか？ ( Y / N ) " + "\n\n" + erase +
      "　現在のパスを表示しますよろしいですか？ ( Y / N ) " + "　TKZ98.EXE TKZ.BAT を指定のディレクトリーに移動します.\n" +
      "　  パスの通ったディレクトリーを指定して下さい.\n" + erase + "    フルパス（中断は 9）を入力してリターン　" + "\n" +
      "\n" + erase + "　★ AUTOEXEC.BAT に書込みます. ( Y / N ) " + "\n\n　インストールは終了しました.\n\n" +
      "　TKZ [Return] で起動します.\n\n";
  EXPECT_EQ(s.console(), expected);
}

TEST(Dialogue, JapaneseExtraCommandIsWrittenInCodePage932) {
  SetupSim s;
  s.answer({"T", "Y", "0", "Y", "12", "N", "N", "Y", "ATテスト"});
  SetupRun run(s.platform);
  run_dialogue(run);
  write_batch_file(run);
  // The katakana take three bytes each in UTF-8 and two in code page 932, so an unconverted line
  // would not match.
  EXPECT_EQ(s.dir.read("src/TKZ.BAT"), to_cp932("TKZ98  L0471234567 ATテスト %1 %2\r\n"));
}

// Ends of the input at every prompt of the run: a pipe that runs dry must
// not leave the program asking for ever.
TEST(Dialogue, EndOfInputAtAnyPromptAborts) {
  // The eleven answers of the dialogue, then the PATH display, the target, the AUTOEXEC.BAT
  // question and the drive. "bin" is replaced below by the scratch directory's real path.
  const std::vector<const char*> full = {"P", "N", "Y", "0", "7", "Y", "24", "Y", "Y", "Y", "ATM0", "Y", "bin", "Y", "c"};
  // Stops one short of the full list, since with every answer given the run would not lack input.
  for (std::size_t given = 0; given < full.size(); ++given) {
    SCOPED_TRACE(given);
    SetupSim s;
    for (std::size_t i = 0; i < given; ++i) s.sim.push_input_line(full[i] == std::string("bin") ? s.bin : full[i]);
    EXPECT_EQ(s.run(), 255);
    EXPECT_EQ(s.sim.exit_code(), 255);
    EXPECT_TRUE(s.console().ends_with("\n\n  セットアップを中断終了しました !\n\n"));
    EXPECT_EQ(s.sim.open_files(), 0);
  }
}

TEST(Dialogue, NumberHeldToSixteenBits) {
  const struct {
    const char* answer;
    int16_t value;
  } cases[] = {{"12", 12}, {"  7 days", 7}, {"+5", 5}, {"-3", -3}, {"99999999999", 32767}, {"-99999999", -32768}};
  for (const auto& c : cases) {
    SetupSim s;
    // "x" and the empty line hold no number and are passed over, so the value comes from the third
    // answer.
    s.answer({"x", "", c.answer});
    SetupRun run(s.platform);
    EXPECT_EQ(prompt_number(run, "?"), c.value) << c.answer;
  }
}

// An answer is never cut short and then used: one longer than its prompt
// takes is asked again.  A NUL ends an answer.
TEST(Dialogue, AnswerLongerThanItsPromptTakesIsAskedAgain) {
  const std::string full(41, '7');
  const struct {
    const char* what;
    // Strings and not char pointers, so that a row can carry a NUL by giving its length, as
    // "Y\0es" does with 4.
    std::vector<std::string> typed;
    std::string answer;
    int prompts;
  } cases[] = {
      {"a carriage return ends it", {"Y\r"}, "Y", 1},
      {"41 characters fit", {full}, full, 1},
      {"41 and a carriage return fit", {full + "\r"}, full, 1},
      {"42 are asked again", {full + "8", std::string(500, 'x'), "N"}, "N", 3},
      {"a NUL ends it", {std::string("Y\0es", 4)}, "Y", 1},
      {"what follows the NUL may be long", {std::string("7\0", 2) + std::string(60, 'x')}, "7", 1},
      {"what comes before it may not", {full + std::string("8\0", 2), "N"}, "N", 2},
  };
  for (const auto& c : cases) {
    SetupSim s;
    for (const std::string& line : c.typed) s.sim.push_input_line(line);
    SetupRun run(s.platform);
    EXPECT_EQ(prompt_line(run, "?"), c.answer) << c.what;
    // The prompt erases its line each time, so three askings show the erase sequence and "?" three
    // times, with no message between them.
    EXPECT_EQ(s.console(), [&] {
      std::string shown;
      for (int i = 0; i < c.prompts; ++i) shown += "\033[2K?";
      return shown;
    }()) << c.what;
  }
  // A number too.
  SetupSim s;
  // Read whole this is 12 and cut to 41 characters it is 0; neither may come out, so 7 is the
  // result.
  s.answer({"000000000000000000000000000000000000000000000012", "7"});
  SetupRun run(s.platform);
  EXPECT_EQ(prompt_number(run, "?"), 7);
}

TEST(Dialogue, BatchFileThatCannotBeCreatedAborts) {
  SetupSim s;
  s.dir.write("src/TKZ.BAT", "old");
  s.platform.files().fail_open("TKZ.BAT", EACCES);
  s.answer(kPlainDialogue);
  EXPECT_EQ(s.run(), 255);
  EXPECT_TRUE(s.console().ends_with("　バッチファイルが作成できませんfilep.\n\n\n  セットアップを中断終了しました !\n\n"));
  // The failed open must leave the earlier batch file as it was.
  EXPECT_EQ(s.dir.read("src/TKZ.BAT"), "old");
}

TEST(Dialogue, BatchFileLineThatCannotBeWrittenAborts) {
  SetupSim s;
  // Here the file opens and the write fails, which has a message of its own, and the file must
  // still be closed before the run ends.
  s.platform.files().fail_writes("TKZ.BAT");
  s.answer(kPlainDialogue);
  EXPECT_EQ(s.run(), 255);
  EXPECT_TRUE(s.console().ends_with("　バッチファイルが作成できませんでした.\n\n\n  セットアップを中断終了しました !\n\n"));
  EXPECT_EQ(s.sim.open_files(), 0);
}

TEST(Dialogue, BatchFileShortWritesAreCarriedOn) {
  SetupSim s;
  // The line is longer than one short write takes, so the writer has to go on from where the last
  // write stopped.
  s.platform.files().short_writes(3);
  s.answer(kPlainDialogue);
  SetupRun run(s.platform);
  run_dialogue(run);
  write_batch_file(run);
  EXPECT_EQ(s.dir.read("src/TKZ.BAT"), std::string(kPlainLine) + " %1 %2\r\n");
}

}  // namespace
}  // namespace tkz::testing
