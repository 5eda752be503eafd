// The failure messages, in force and in English, and the console
// conventions every part of the program follows.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tkz {

struct RunState;

// Slot 0 is 33 blanks (no failure); slots 1..11 are the texts in force
// (Japanese at load); slots 12..22 the English texts of slots 1..11.
struct MessageTable {
  MessageTable();
  std::array<std::string, 23> slots;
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
