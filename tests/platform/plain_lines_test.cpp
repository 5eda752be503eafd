// Console text where no terminal is: what comes out is the lines a terminal
// keeps, each one the journal takes as text.
#include "platform/plain_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/journal_text.h"

using namespace std::string_literals;

namespace tkz {
namespace {

using testing::lines_kept_as_binary;

// `pieces` written one after another, then the program's end.
std::string plain(const std::vector<std::string>& pieces) {
  // A new object for every call, because the open line, the cursor and a half-read sequence live
  // on between writes and would otherwise leak from one case into the next.
  PlainLines lines;
  std::string out;
  // The pieces are not joined first: a sequence or character may be split between two writes, as
  // when ESC, "[1" and "K" arrive separately, and must still be read as one.
  for (const std::string& piece : pieces) out += lines.take(piece);
  // Closes a line still open, so "a" with two bytes of a cut character gives "a", one replacement
  // character and a newline. Text that already ended in a newline gains nothing here.
  return out + lines.finish();
}

// Each case is worked out by columns. In "abcdef", CR, "ab", erase to the cursor, the cursor
// stands on column 2 and the erase includes it: columns 0 to 2 go blank and "   def" remains. In
// "日本", backspace, erase to the end, the cursor goes from column 4 to 3, the second half of 本, so
// the whole character goes and "日" is left.
TEST(PlainLines, KeepsWhatATerminalKeeps) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    // The whole output, from the takes and the finish together.
    std::string lines;
  } cases[] = {
      {"the banner, with its empty line", {"\nTKZ for DOS version 2.3\n"}, "\nTKZ for DOS version 2.3\n"},
      {"the progress of a call erased, the result line kept",
       {"\x1b[1K\rATV0E0ATV0E0\x1b[1K\r", "\x1b[1K\rATH00\x1b[1K\r", "\x1b[2K\rCONNECT 5", "\x1b[1K\r",
        "\x1b[1K\rM\rA\rN\rY\rM\rN\r\x1b[1K\r...", "\x1b[1K\rB\rY\rE\r",
        "\x1b[1K\rThis system clock was set TKZ at 17:49:19 12/20/2026. [+3.49sec]\n", "\x1b[1K\r\x1b[1K\rATZ",
        "\x1b[1K\r"},
       "This system clock was set TKZ at 17:49:19 12/20/2026. [+3.49sec]\n"},
      {"a highlighted failure", {"\x1b[1K\rATD\x1b[1K\x1b[5;33m\r", "通信異常", "\x1b[0m\n"}, "通信異常\n"},
      {"the failing answer of a dial", {"\x1b[1K\rConnect error(RESULT=4)", "\x1b[0m\n"}, "Connect error(RESULT=4)\n"},
      {"the port's failure and the empty line after it",
       {"\x1b[1K\x1b[5;33m\r", "\x1b[1K\rComm port 1 error.\n", "\x1b[0m\n"}, "Comm port 1 error.\n\n"},
      {"a blank the text ends with stays", {"Correct +1.50sec \n"}, "Correct +1.50sec \n"},
      {"a prompt left open ends as a line", {"\x1b[2K", "日付を入力してください: "}, "日付を入力してください: \n"},
      {"an erased line is no line", {"\x1b[1K\rATZ", "0\x1b[1K\r"}, ""},
      {"text written over keeps what it did not cover", {"abcdef\rXY\n"}, "XYcdef\n"},
      {"an erase up to the cursor leaves the rest", {"abcdef\rab\x1b[1K\n"}, "   def\n"},
      {"an erase from the cursor", {"abcdef\rab\x1b[K\n", "abc\rx\x1b[0K\n"}, "ab\nx\n"},
      {"a backspace steps back", {"ab\bc\n"}, "ac\n"},
      {"a sequence and a character cut by the writes", {"\x1b", "[1", "K\rok \xE9\x80", "\x9A", "\n"}, "ok 通\n"},
      {"other sequences change no text", {"a\x1b[2Jb\x1b" "7c\x1b[?25ld\n"}, "abcd\n"},
      {"controls a terminal does not show go", {"a\a\x01\x7f\xC2\x85" "b\tc\n"}, "ab\tc\n"},
      {"bytes that are no UTF-8 show as the replacement", {"a\xFF" "b\xC0\xAF" "c\xED\xA0\x80\n"},
       "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
      {"a character cut at the end is replaced", {"a\xE9\x80"}, "a\xEF\xBF\xBD\n"},
      // A wide character takes two columns; half of one written over leaves
      // its other half blank.
      {"a CR over wide characters", {"日本語\rab\n"}, "ab本語\n"},
      {"one column over a wide character", {"日本語\ra\n", "日本\bx\n"}, "a 本語\n日 x\n"},
      {"wide over narrow and over halves", {"abcd\r日\n", "日本\rx語\n"}, "日cd\nx語\n"},
      {"backspaces step back a column each", {"日本\b\bx\n"}, "日x\n"},
      {"erases that cut a wide character take it whole", {"日本\b\x1b[K\n", "日本語\b\b\b\x1b[1K\n"},
       "日\n    語\n"},
      {"a mark stays with the character before it", {"か\xE3\x82\x99き\rab\n", "日\b\xCC\x81\n"},
       "abき\n日\xCC\x81\n"},
      // Sequences are read as a terminal reads them.
      {"a string sequence shows nothing", {"a\x1b]0;title\x07" "b\x1b]2;日本\x1b\\c\x1bP1$r\x1b\\d\n"}, "abcd\n"},
      {"a control inside a sequence acts at once", {"ok\x1b[1", "\n", "\x1b[0mdone\n"}, "ok\ndone\n"},
      {"CAN breaks a sequence off", {"a\x1b[1\x18" "b\x1b]0;t\x18" "c\n"}, "abc\n"},
      {"text breaks off a sequence not ended", {"a\x1b[1日本\n"}, "a日本\n"},
  };
  for (const auto& c : cases) {
    const std::string out = plain(c.pieces);
    EXPECT_EQ(out, c.lines) << c.what;
    // Checks the expected texts too: a control byte let into the table by mistake would pass the
    // comparison above but not the journal's rule.
    EXPECT_EQ(lines_kept_as_binary(out), std::vector<std::string>{}) << c.what;
  }
}

// One object is used throughout, so each expectation depends on the calls before it.
TEST(PlainLines, APromptStandsBeforeItsAnswerIsRead) {
  PlainLines lines;
  // Held back while the line is open, since a later CR or erase could still change it.
  EXPECT_EQ(lines.take("\x1b[2K  Y / N ? "), "");
  EXPECT_EQ(lines.finish(), "  Y / N ? \n");
  // No line is open any more, so a second finish adds no empty line.
  EXPECT_EQ(lines.finish(), "");
  // The answer is on the next line; what follows starts afresh.
  EXPECT_EQ(lines.take("\x1b[2K  again? "), "");
  // The first newline ends the held prompt, the second makes the empty line.
  EXPECT_EQ(lines.take("\n\n  done\n"), "  again? \n\n  done\n");
  // A key that is not echoed: the question stands and the line goes on.
  EXPECT_EQ(lines.take("  Y / N ? "), "");
  // Hands out the open line without ending it.
  EXPECT_EQ(lines.so_far(), "  Y / N ? ");
  // What was handed out is not repeated.
  EXPECT_EQ(lines.so_far(), "");
  // Only the newline is still owed.
  EXPECT_EQ(lines.take("\n"), "\n");
  EXPECT_EQ(lines.take("  last? "), "");
  EXPECT_EQ(lines.so_far(), "  last? ");
  // The text went out through so_far, so finish adds just the newline, unlike the first finish
  // above, which gave both.
  EXPECT_EQ(lines.finish(), "\n");
}

// Being well-formed UTF-8 is not enough: U+0085 and U+FFFE are properly encoded and still refused.
// The tab is the one control among the accepted cases.
TEST(JournalText, TheJournalsRule) {
  const struct {
    std::string field;
    bool text;
  } cases[] = {
      {"", true},
      {"This system clock was set TKZ at 17:49:19 12/20/2026. [+3.49sec]", true},
      {"システム時計に日本標準時間を設定しました.\t+0.01sec", true},
      {"\x1b[1K\rThis system clock", false},
      {"a\rb", false},
      {"a\x7f", false},
      {"a\xC2\x85", false},           // U+0085, a C1 control
      {"\x93\xfa\x96\x7b", false},    // Shift-JIS
      {"\xC0\xAF", false},            // an overlong '/'
      {"\xED\xA0\x80", false},        // a surrogate
      {"\xEF\xBF\xBE", false},        // U+FFFE
      {"\xE9\x80", false},            // cut short
  };
  // Comparing with the flag catches a rule that has become too strict as well as one too lax.
  for (const auto& c : cases) EXPECT_EQ(testing::journal_keeps_as_text(c.field), c.text) << c.field;
}

}  // namespace
}  // namespace tkz
