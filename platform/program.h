// How every program ends: the one frame a program runs in, and the way out
// of it from anywhere below.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace tkz {

// Thrown to end the program with its exit code; caught only by run_program().
struct ProgramExit {
  int code;
};

// Runs `body`, whose return value is the exit code unless it ends the
// program by throwing ProgramExit; then ends the program on `platform` with
// that code and returns it (the host takes it modulo 256).
int run_program(Platform& platform, const std::function<int()>& body);

// Formatted console output.
void print(Platform& platform, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tkz
