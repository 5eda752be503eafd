/*
 * Fills the message slots and shows messages on the console. The texts in force come first with
 * the English ones behind them, so a language switch is a copy between halves and slot numbers
 * stay valid. show_failure also leaves its slot in the settings, where append_log finds the text
 * that ends the log line.
 */
#include "tkz98/message_table.h"

#include "platform/program_help.h"
#include "tkz98/run_state.h"

namespace tkz {

MessageTable::MessageTable() {
  slots[0] = std::string(33, ' ');
  for (int k = 1; k <= kMessageSlots; ++k) {
    const Bilingual text = message_slot(k)->text;
    slots[static_cast<std::size_t>(k)] = text.japanese;
    slots[static_cast<std::size_t>(k + kMessageSlots)] = text.english;
  }
}

void use_english_messages(RunState& run) {
  if (run.settings.language == 0) return;
  for (int k = kMessageSlots; k >= 1; --k) {
    // Overwrites the Japanese text, so the table cannot be switched back.
    run.messages.slots[static_cast<std::size_t>(k)] = run.messages.slots[static_cast<std::size_t>(k + kMessageSlots)];
  }
  run.settings.language = 0;
}

void show_highlighted(RunState& run, std::string_view text) {
  // The erase clears only up to the cursor and does not move it; the carriage return does.
  run.platform.console_write("\x1b[1K\x1b[5;33m\r");
  run.platform.console_write(text);
  run.platform.console_write("\x1b[0m\n");
}

void show_failure(RunState& run, int slot) {
  run.settings.outcome_slot = static_cast<int16_t>(slot);
  show_highlighted(run, run.messages.text(slot));
}

void show_banner(RunState& run) {
  if (run.settings.quiet != 0) return;
  const std::string version(tkz_version());
  run.platform.console_write(run.settings.language != 0 ? "\nTKZ for DOS98 version " + version + "\n"
                                                        : "\nTKZ for DOS version " + version + "\n");
}

}  // namespace tkz
