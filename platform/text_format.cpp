/*
 * Formats text in two passes, one to measure it and one to write it.
 */
#include "platform/text_format.h"

#include <cstdio>

namespace tkz {

std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  // Each pass uses up a va_list, so the measuring pass gets its own copy.
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (size > 0) {
    // One byte more for the terminating null, cut off again below.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(size));
  }
  return text;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = vformat(fmt, args);
  va_end(args);
  return text;
}

}  // namespace tkz
