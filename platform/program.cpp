/*
 * Runs a program body and reports its exit code to the platform, whether the body returned it or
 * threw ProgramExit.
 */
#include "platform/program.h"

#include <cstdarg>

#include "platform/text_format.h"

namespace tkz {

int run_program(Platform& platform, const std::function<int()>& body) {
  int code;
  try {
    code = body();
  } catch (const ProgramExit& exit) {
    code = exit.code;
  }
  // Skipped when the body throws anything else.
  platform.end_program(code);
  return code;
}

void print(Platform& platform, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  platform.console_write(vformat(fmt, args));
  va_end(args);
}

}  // namespace tkz
