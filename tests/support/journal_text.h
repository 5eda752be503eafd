// The journal's own rule for a field that it keeps and shows as text: the
// bytes are valid UTF-8 (no overlong form, no surrogate, nothing beyond
// U+10FFFF, none of the codes that are no characters) and hold no control
// character but TAB and the line feed (none below U+0020, none from U+007F
// to U+009F).  journalctl shows any other field as "[N blob data]".  Each
// line that a program writes to a stream the journal reads is one field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tkz::testing {

inline bool journal_keeps_as_text(std::string_view field) {
  const auto* p = reinterpret_cast<const uint8_t*>(field.data());
  const std::size_t n = field.size();
  for (std::size_t i = 0; i < n;) {
    const uint8_t lead = p[i];
    std::size_t length = 0;
    uint32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return false;
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) return false;
    i += length;
  }
  return true;
}

// The lines of `output` (split at line feeds, as the journal splits a
// stream) that the journal would keep as binary data.
inline std::vector<std::string> lines_kept_as_binary(std::string_view output) {
  std::vector<std::string> binary;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    if (!journal_keeps_as_text(line)) binary.emplace_back(line);
    start = end + 1;
  }
  return binary;
}

}  // namespace tkz::testing
