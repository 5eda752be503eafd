// The failure messages, in force and in English, and the console
// conventions every part of the program follows.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "tkz98/failure.h"

namespace tkz {

struct RunState;

// Slot 0 is 33 blanks (no failure); slots 1..kMessageSlots are the texts
// in force (Japanese at load); the kMessageSlots after them the English
// texts of the same slots.  The texts are those of the failures'
// table (failure.h).
struct MessageTable {
  MessageTable();
  std::array<std::string, 2 * kMessageSlots + 1> slots;
  const std::string& text(int slot) const { return slots.at(static_cast<std::size_t>(slot)); }
};

inline constexpr std::string_view kEraseLine = "\x1b[1K\r";
inline constexpr std::string_view kEraseWholeLine = "\x1b[2K\r";

// Switches the slots in force to English (once) and `language` to 0.
void use_english_messages(RunState& run);
// Erase, blinking yellow, the text, normal attributes, new line.
void show_highlighted(RunState& run, std::string_view text);
// Sets `outcome_slot` and shows the slot's text highlighted.
void show_failure(RunState& run, int slot);
// The start-up banner, unless quiet.
void show_banner(RunState& run);

}  // namespace tkz
