// Console text where no terminal is, whatever a program writes (a modem's
// answer or a service's closing line passes through as it came): every line
// that comes out is one the journal keeps as text, and every piece ends in
// a line feed.  The input is written in pieces cut at each NUL byte, which
// the console drops anyway, and gives the same lines as the whole text
// written at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/plain_lines.h"
#include "tests/support/journal_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  tkz::PlainLines lines;
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\0', start);
    const std::string piece = lines.take(input.substr(start, end == std::string_view::npos ? end : end - start));
    tkz::fuzz::require(piece.empty() || piece.back() == '\n');
    out += piece;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string last = lines.finish();
  tkz::fuzz::require(last.empty() || (last.back() == '\n' && last.find('\n') == last.size() - 1));
  out += last;
  tkz::fuzz::require(tkz::testing::lines_kept_as_binary(out).empty());
  // Where the writes were cut changes nothing: the same text in one piece
  // (without the NUL bytes, which show nothing) gives the same lines.
  std::string whole;
  for (const char c : input) {
    if (c != '\0') whole.push_back(c);
  }
  tkz::PlainLines at_once;
  tkz::fuzz::require(at_once.take(whole) + at_once.finish() == out);
  return 0;
}
