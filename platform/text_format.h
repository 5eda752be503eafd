// printf-style formatting into a std::string, for the programs' fixed
// message formats (kept as the formats they are, checked by the compiler).
#pragma once

#include <string>

namespace tkz {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tkz
