/*
 * Splits the text of an AT command line into commands, from left to right. parse_at_line drops the
 * blanks and lets a Reader walk the rest, one command at a time. At the first unreadable place it
 * stops and returns the commands read so far with `error` set.
 */
#include "line/at_command.h"

#include <cctype>

namespace tkz {
namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return pos_ >= text_.size(); }
  // The zero given at the end is no digit, `?` or `=`, so looking ahead needs no test of done().
  // take() has no such guard and needs a character left.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  char take() { return text_[pos_++]; }
  std::string_view rest() {
    std::string_view r = text_.substr(pos_);
    pos_ = text_.size();
    return r;
  }
  // Digits of a number; values past 999 are kept at 1000 so that a range
  // check refuses them without overflowing.
  std::optional<int> number() {
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      value = value * 10 + (take() - '0');
      if (value > 1000) value = 1000;
    }
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

AtLine parse_at_line(std::string_view body) {
  AtLine line;
  // A blank is no separator: it is ignored wherever it stands, so that
  // "S7=4 5" sets 45.
  std::string compact;
  for (char c : body) {
    if (c != ' ') compact.push_back(c);
  }
  Reader in(compact);
  while (!in.done()) {
    AtCommand command;
    char c = in.take();
    if (c == '&' || c == '\\' || c == '%') {
      command.prefix = c;
      if (in.done() || !std::isalpha(static_cast<unsigned char>(in.peek()))) {
        line.error = true;
        return line;
      }
      c = in.take();
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      line.error = true;
      return line;
    }
    command.letter = upper(c);
    if (command.prefix == 0 && command.letter == 'D') {
      // This empties the reader, so D ends the loop as the last command.
      command.dial = std::string(in.rest());
    } else if (command.prefix == 0 && command.letter == 'S') {
      command.number = in.number();
      if (in.peek() == '?') {
        in.take();
        command.op = '?';
      } else if (in.peek() == '=') {
        in.take();
        command.op = '=';
        // `S0=` without digits sets 0.
        command.value = in.number().value_or(0);
      }
      // S needs a register number: `S?` or `S=5` ends the line as an error, and the command is not
      // added.
      if (!command.number) {
        line.error = true;
        return line;
      }
    } else {
      command.number = in.number();
    }
    line.commands.push_back(std::move(command));
  }
  return line;
}

}  // namespace tkz
