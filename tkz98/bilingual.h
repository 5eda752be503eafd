// A text in the two languages of the program.
#pragma once

#include <string_view>

namespace tkz {

// String literals, so that data() ends with a NUL too.
struct Bilingual {
  std::string_view japanese;
  std::string_view english;
};

}  // namespace tkz
