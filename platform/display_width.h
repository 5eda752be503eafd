// How many columns of a terminal a character takes: 2 for the wide
// characters of East Asian text (kanji, kana, full-width forms), 0 for the
// marks that join the character before them, 1 for the rest.
#pragma once

#include <cstdint>

namespace tkz {

int display_width(int32_t code_point);

}  // namespace tkz
