// printf-style formatting into a std::string, for the programs' fixed
// message formats (kept as the formats they are, checked by the compiler).
#pragma once

#include <cstdarg>
#include <string>

namespace tkz {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace tkz
