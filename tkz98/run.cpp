/*
 * Formats printf-style arguments into one text and writes it to the run's console.
 */
#include "tkz98/run.h"

#include <cstdarg>

#include "platform/text_format.h"

namespace tkz {

void print(Run& run, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  run.platform.console_write(vformat(fmt, args));
  va_end(args);
}

}  // namespace tkz
