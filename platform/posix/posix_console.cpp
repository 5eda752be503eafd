/*
 * Output that goes to no terminal passes through plain_ first, and only what that hands back
 * reaches write_converted, which encodes it and writes until all is out or the descriptor refuses.
 * Input is gathered byte by byte in read_line, which first writes out any open output line, then
 * cuts at a character boundary and converts last, so its limit counts the console's bytes, not
 * UTF-8.
 */
#include "platform/posix/posix_console.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/encoding.h"
#include "platform/posix/posix_signals.h"

namespace tkz {
namespace {

bool cp932_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

std::size_t character_cut(std::string_view text, std::size_t max_bytes, ConsoleEncoding encoding) {
  if (text.size() <= max_bytes) return text.size();
  if (encoding == ConsoleEncoding::utf8) {
    // The text is longer than the limit, so text[cut] exists. A continuation byte there means a
    // character straddles the limit: E3 81 82 with a limit of 2 steps back to 0.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
  }
  // A CP932 trail byte can look like a lead byte or ASCII, so boundaries are found only by walking
  // from the start. For 41 82 A0 and a limit of 2, the pair would end at 3, so the cut is 1.
  std::size_t i = 0;
  while (i < max_bytes) {
    const std::size_t width = cp932_lead(static_cast<uint8_t>(text[i])) ? 2 : 1;
    if (i + width > max_bytes) break;
    i += width;
  }
  return i;
}

PosixConsole::PosixConsole(ConsoleEncoding encoding, int in_fd, int out_fd)
    : encoding_(encoding), in_(in_fd), out_(out_fd) {
  if (::isatty(out_fd) != 1) plain_.emplace();
}

void PosixConsole::write(std::string_view text) {
  if (!plain_) return write_converted(text);
  const std::string lines = plain_->take(text);
  if (!lines.empty()) write_converted(lines);
}

void PosixConsole::finish_line() {
  if (!plain_) return;
  const std::string line = plain_->finish();
  if (!line.empty()) write_converted(line);
}

void PosixConsole::show_line_so_far() {
  if (!plain_) return;
  const std::string text = plain_->so_far();
  if (!text.empty()) write_converted(text);
}

void PosixConsole::write_converted(std::string_view text) {
  const std::string converted = encoding_ == ConsoleEncoding::cp932 ? to_cp932(text) : std::string(text);
  const char* data = converted.data();
  std::size_t left = converted.size();
  while (left > 0) {
    const ssize_t n = ::write(out_, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{out_, POLLOUT, 0};
      // A full non-blocking output gets one second to make room; after that the rest is dropped.
      if (::poll(&p, 1, 1000) > 0) continue;
    }
    return;
  }
}

std::optional<ConsoleLine> PosixConsole::read_line(std::size_t max_bytes) {
  finish_line();
  std::string line;
  std::size_t length = 0;  // of the whole line, of which `line` keeps the start
  bool any = false;
  bool last_was_cr = false;
  for (;;) {
    if (stop_signal_received()) return std::nullopt;
    // A stop signal that falls after the look at its flag wakes the wait
    // through its descriptor, rather than leaving it to the next key.
    pollfd p[2] = {{in_, POLLIN, 0}, {stop_signal_fd(), POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 || p[1].revents != 0) continue;
    char c;
    const ssize_t n = ::read(in_, &c, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) {
      if (!any) return std::nullopt;
      break;  // a last line without a line feed
    }
    any = true;
    if (c == '\n') break;
    // One byte beyond the limit is kept to see where the last character ends.
    if (line.size() <= max_bytes) line.push_back(c);
    ++length;
    last_was_cr = c == '\r';
  }
  if (last_was_cr) {
    // With a limit of 3, "abc" and a carriage return fill all four places, so the return is
    // popped; in a longer line it was never kept, and only the count shrinks.
    --length;
    if (line.size() > length) line.pop_back();
  }
  line.resize(character_cut(line, max_bytes, encoding_));
  const bool longer = length > line.size();
  if (encoding_ == ConsoleEncoding::cp932) return ConsoleLine{from_cp932(line), longer};
  return ConsoleLine{line, longer};
}

}  // namespace tkz
