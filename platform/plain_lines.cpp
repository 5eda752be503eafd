#include "platform/plain_lines.h"

#include <algorithm>
#include <cstdint>

namespace tkz {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the character that `lead` begins, 0 for a byte that begins none.
std::size_t sequence_length(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The code point of a complete sequence of `length` bytes at `p`, or -1
// when it is none (a byte that continues nothing, an overlong form, a
// surrogate, beyond U+10FFFF).
int32_t decode(const uint8_t* p, std::size_t length) {
  int32_t value = length == 2 ? p[0] & 0x1F : length == 3 ? p[0] & 0x0F : p[0] & 0x07;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return -1;
    value = (value << 6) | (p[i] & 0x3F);
  }
  static constexpr int32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

// Whether the first `have` bytes of a longer sequence could still begin a
// character, so that the rest may come with the next write.
bool may_continue(const uint8_t* p, std::size_t have) {
  for (std::size_t i = 1; i < have; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
  }
  return true;
}

// The C1 controls, which a terminal acts on rather than shows.
bool c1_control(int32_t c) { return c >= 0x80 && c <= 0x9F; }

// Codes that are no characters, which no text should carry.
bool no_character(int32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

}  // namespace

std::string PlainLines::take(std::string_view text) {
  std::string data = partial_;
  data.append(text);
  partial_.clear();
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::size_t i = 0;
  while (i < data.size()) {
    const uint8_t b = bytes[i];
    if (!sequence_.empty()) {
      // ESC [ parameters and intermediates, then the final byte; ESC and
      // any other byte is a sequence of two.
      const bool csi = sequence_.size() > 1;
      if (!csi && b == '[') {
        sequence_.push_back('[');
      } else if (!csi) {
        sequence_.clear();
      } else if (b >= 0x20 && b <= 0x3F) {
        sequence_.push_back(static_cast<char>(b));
      } else {
        if (b >= 0x40 && b <= 0x7E) sequence_end(static_cast<char>(b));
        sequence_.clear();
      }
      ++i;
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      if (b == '\n') out += line_out();
      else control(static_cast<char>(b));
      ++i;
      continue;
    }
    const std::size_t length = sequence_length(b);
    if (length == 1) {
      put(std::string(1, static_cast<char>(b)));
      ++i;
      continue;
    }
    if (length != 0 && i + length > data.size() && may_continue(bytes + i, data.size() - i)) {
      partial_.assign(data, i, std::string::npos);
      break;
    }
    const int32_t c = length == 0 || i + length > data.size() ? -1 : decode(bytes + i, length);
    if (c < 0 || no_character(c)) {
      put(std::string(kReplacement));
      ++i;
      continue;
    }
    if (!c1_control(c)) put(data.substr(i, length));
    i += length;
  }
  return out;
}

std::string PlainLines::finish() {
  if (!partial_.empty()) put(std::string(kReplacement));  // a character that never ended
  partial_.clear();
  sequence_.clear();
  if (open_ || std::any_of(cells_.begin(), cells_.end(), [](const std::string& c) { return !c.empty(); })) {
    return line_out();
  }
  cells_.clear();
  cursor_ = 0;
  return {};
}

std::string PlainLines::so_far() {
  std::string text = cells_text();
  if (text.empty()) return text;
  cells_.clear();
  cursor_ = 0;
  open_ = true;
  return text;
}

void PlainLines::put(std::string cell) {
  if (cursor_ < cells_.size()) {
    cells_[cursor_] = std::move(cell);
  } else {
    cells_.push_back(std::move(cell));
  }
  ++cursor_;
}

void PlainLines::control(char c) {
  switch (c) {
    case '\r': cursor_ = 0; break;
    case '\b':
      if (cursor_ > 0) --cursor_;
      break;
    case '\t': put("\t"); break;
    case kEsc: sequence_.assign(1, kEsc); break;
    default: break;  // a bell and the like show nothing
  }
}

void PlainLines::sequence_end(char final_byte) {
  if (final_byte != 'K') return;  // colours and the rest change no text
  const std::string parameter = sequence_.substr(2);
  if (parameter == "1") {
    // From the line's start to the cursor, the cursor's own cell included.
    for (std::size_t k = 0; k <= cursor_ && k < cells_.size(); ++k) cells_[k].clear();
  } else if (parameter == "2") {
    for (std::string& cell : cells_) cell.clear();
  } else if (parameter.empty() || parameter == "0") {
    for (std::size_t k = cursor_; k < cells_.size(); ++k) cells_[k].clear();
  }
}

std::string PlainLines::cells_text() const {
  std::size_t end = cells_.size();
  while (end > 0 && cells_[end - 1].empty()) --end;
  std::string text;
  for (std::size_t k = 0; k < end; ++k) text += cells_[k].empty() ? " " : cells_[k];
  return text;
}

std::string PlainLines::line_out() {
  std::string line = cells_text() + "\n";
  cells_.clear();
  cursor_ = 0;
  open_ = false;
  return line;
}

}  // namespace tkz
