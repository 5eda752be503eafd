#include "platform/plain_lines.h"

#include <algorithm>

#include "platform/display_width.h"

namespace tkz {
namespace {

constexpr uint8_t kEsc = 0x1b;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Longer parameters than this are no erase's, which all the sequence could be.
constexpr std::size_t kParameterLimit = 16;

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

bool plain(uint8_t b) { return b >= 0x20 && b < 0x7F; }

}  // namespace

std::string PlainLines::take(std::string_view text) {
  std::string joined;
  if (!partial_.empty()) {
    joined = std::move(partial_);
    joined.append(text);
    partial_.clear();
    text = joined;
  }
  std::string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      if (sequence_ != Sequence::none) {
        sequence_byte(b, out);
        ++i;
      } else if (plain(b)) {
        std::size_t end = i + 1;
        while (end < size && plain(bytes[end])) ++end;
        if (line_.empty() && end < size && bytes[end] == '\n') {
          // A whole line on a line of its own: it goes out as it came.
          out.append(text.substr(i, end - i));
          out.push_back('\n');
          open_ = false;
          i = end + 1;
          continue;
        }
        put_plain(text.substr(i, end - i));
        i = end;
      } else {
        control(b, out);
        ++i;
      }
      continue;
    }
    const std::size_t length = sequence_length(b);
    if (length != 0 && i + length > size && may_continue(bytes + i, size - i)) {
      partial_.assign(text.substr(i));
      break;
    }
    const int32_t c = length == 0 || i + length > size ? -1 : decode(bytes + i, length);
    const std::size_t taken = c < 0 ? 1 : length;
    if (sequence_ == Sequence::string) {
      // The string's own text (a title may be in any script).
    } else if (c < 0 || no_character(c)) {
      sequence_ = Sequence::none;
      put(kReplacement, 1);
    } else if (!c1_control(c)) {
      // Text breaks off a sequence that has not ended: it changes nothing.
      sequence_ = Sequence::none;
      put(text.substr(i, length), display_width(c));
    }
    i += taken;
  }
  return out;
}

std::string PlainLines::finish() {
  if (!partial_.empty()) put(kReplacement, 1);  // a character that never ended
  partial_.clear();
  sequence_ = Sequence::none;
  std::string out;
  if (open_ || line_.find_first_not_of('\0') != std::string::npos) {
    line_out(out);
  } else {
    clear_line();
  }
  return out;
}

std::string PlainLines::so_far() {
  std::string text;
  append_text(text);
  if (text.empty()) return text;
  clear_line();
  open_ = true;
  return text;
}

void PlainLines::sequence_byte(uint8_t b, std::string& out) {
  // CAN and SUB break off any sequence, ESC begins another; a string takes
  // everything else up to its terminator (ESC \, or BEL for OSC).
  if (b == 0x18 || b == 0x1A) {
    sequence_ = Sequence::none;
    return;
  }
  if (b == kEsc) {
    sequence_ = Sequence::escape;
    return;
  }
  if (sequence_ == Sequence::string) {
    if (b == 0x07 && osc_) sequence_ = Sequence::none;
    return;
  }
  // Any other control acts at once, and the sequence goes on after it.
  if (b < 0x20) return control(b, out);
  if (b == 0x7F) return;
  switch (sequence_) {
    case Sequence::escape:
      if (b == '[') {
        sequence_ = Sequence::csi;
        parameters_.clear();
      } else if (b == ']' || b == 'P' || b == 'X' || b == '^' || b == '_') {
        sequence_ = Sequence::string;
        osc_ = b == ']';
      } else {
        sequence_ = b <= 0x2F ? Sequence::intermediate : Sequence::none;
      }
      break;
    case Sequence::intermediate:
      if (b >= 0x30) sequence_ = Sequence::none;
      break;
    case Sequence::csi:
      if (b >= 0x40) {
        sequence_ = Sequence::none;
        csi_end(static_cast<char>(b));
      } else if (parameters_.size() < kParameterLimit) {
        parameters_.push_back(static_cast<char>(b));
      }
      break;
    case Sequence::none:
    case Sequence::string:
      break;
  }
}

void PlainLines::control(uint8_t c, std::string& out) {
  switch (c) {
    case '\n': line_out(out); break;
    case '\r':
      column_ = 0;
      at_ = 0;
      right_half_ = false;
      break;
    case '\b': back(); break;
    case '\t': put("\t", 1); break;
    case kEsc: sequence_ = Sequence::escape; break;
    default: break;  // a bell and the like show nothing
  }
}

void PlainLines::csi_end(char final_byte) {
  if (final_byte != 'K') return;  // colours and the rest change no text
  if (parameters_.empty() || parameters_ == "0") {
    erase('0');
  } else if (parameters_ == "1" || parameters_ == "2") {
    erase(parameters_[0]);
  }
}

std::size_t PlainLines::cell_end(std::size_t at) const {
  const std::size_t length = std::max<std::size_t>(1, sequence_length(static_cast<uint8_t>(line_[at])));
  std::size_t end = std::min(at + length, line_.size());
  while (end < line_.size() && cell_width(end) == 0) {
    end += std::max<std::size_t>(1, sequence_length(static_cast<uint8_t>(line_[end])));
  }
  return std::min(end, line_.size());
}

int PlainLines::cell_width(std::size_t at) const {
  const auto* p = reinterpret_cast<const uint8_t*>(line_.data()) + at;
  if (p[0] < 0x80) return 1;
  const std::size_t length = sequence_length(p[0]);
  if (length == 0 || at + length > line_.size()) return 1;
  return display_width(decode(p, length));
}

void PlainLines::put_plain(std::string_view run) {
  if (at_ == line_.size() && !right_half_) {
    line_.append(run);
    at_ = line_.size();
    column_ += run.size();
    return;
  }
  for (std::size_t k = 0; k < run.size(); ++k) put(run.substr(k, 1), 1);
}

void PlainLines::put(std::string_view character, int width) {
  if (width == 0) {
    // A mark joins the character before the cursor, or the wide one whose
    // second half the cursor is on.
    if (right_half_) {
      line_.insert(cell_end(at_), character);
    } else {
      line_.insert(at_, character);
      at_ += character.size();
    }
    return;
  }
  if (right_half_) {
    // The wide character's first half stays, blank.
    line_.replace(at_, cell_end(at_) - at_, 2, '\0');
    ++at_;
    right_half_ = false;
  }
  if (at_ == line_.size()) {
    line_.append(character);
  } else {
    // The cells the character covers; a wide one covered in part leaves
    // its other half blank.
    std::size_t end = at_;
    int covered = 0;
    while (covered < width && end < line_.size()) {
      covered += cell_width(end);
      end = cell_end(end);
    }
    std::string cells(character);
    if (covered > width) cells.append(static_cast<std::size_t>(covered - width), '\0');
    line_.replace(at_, end - at_, cells);
  }
  at_ += character.size();
  column_ += static_cast<std::size_t>(width);
}

void PlainLines::back() {
  if (column_ == 0) return;
  --column_;
  if (right_half_) {
    right_half_ = false;
    return;
  }
  // To the start of the character before, past the marks joined to it.
  std::size_t k = at_;
  do {
    --k;
    while (k > 0 && (static_cast<uint8_t>(line_[k]) & 0xC0) == 0x80) --k;
  } while (k > 0 && cell_width(k) == 0);
  at_ = k;
  right_half_ = cell_width(k) == 2;
}

void PlainLines::erase(char how) {
  switch (how) {
    case '0':
      // From the cursor on; a wide character cut there goes whole.
      line_.resize(at_);
      if (right_half_) {
        line_.push_back('\0');
        ++at_;
        right_half_ = false;
      }
      break;
    case '1': {
      // From the line's start to the cursor, the cursor's own cell (both
      // halves of a wide one) included.
      std::size_t blanks = column_;
      std::size_t end = at_;
      if (at_ < line_.size()) {
        blanks += right_half_ ? 1 : static_cast<std::size_t>(cell_width(at_));
        end = cell_end(at_);
      }
      line_.replace(0, end, blanks, '\0');
      at_ = column_;
      right_half_ = false;
      break;
    }
    default:
      line_.assign(column_, '\0');
      at_ = column_;
      right_half_ = false;
      break;
  }
}

void PlainLines::append_text(std::string& out) const {
  const std::size_t last = line_.find_last_not_of('\0');
  if (last == std::string::npos) return;
  const std::size_t from = out.size();
  out.append(line_, 0, last + 1);
  for (std::size_t k = out.find('\0', from); k != std::string::npos; k = out.find('\0', k + 1)) out[k] = ' ';
}

void PlainLines::line_out(std::string& out) {
  append_text(out);
  out.push_back('\n');
  clear_line();
  open_ = false;
}

void PlainLines::clear_line() {
  line_.clear();
  column_ = 0;
  at_ = 0;
  right_half_ = false;
}

}  // namespace tkz
