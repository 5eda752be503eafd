#include "tkz98/run.h"

#include <cstdarg>
#include <cstdio>

namespace tkz {

void print(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (size > 0) {
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, args);
    text.resize(static_cast<std::size_t>(size));
    run.platform.console_write(text);
  }
  va_end(args);
}

}  // namespace tkz
