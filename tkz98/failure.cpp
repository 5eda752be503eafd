/*
 * Ends a failing run by its row in kFailures, and looks those rows up for others. fail_run() puts
 * out the row's message and note, raises its counter, then leaves by its ending. The lookups scan
 * the same rows by slot or counter.
 */
#include "tkz98/failure.h"

#include <cstddef>

#include "tkz98/exit_path.h"
#include "tkz98/message_table.h"
#include "tkz98/modem_dialogue.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

void count(RunState& run, FailureCounter counter) {
  switch (counter) {
    case FailureCounter::none: return;
    case FailureCounter::busy: ++run.history.busy_count; return;
    default: ++run.failure_count[static_cast<std::size_t>(counter)]; return;
  }
}

}  // namespace

const FailureEntry& failure_entry(Failure failure) { return kFailures[static_cast<std::size_t>(failure)]; }

std::optional<SlotWords> message_slot(int slot) {
  // Slot 0 means no message; unchecked, it would match bad_option's row.
  if (slot < 1) return std::nullopt;
  for (const FailureEntry& f : kFailures) {
    if (f.message.slot == slot) return SlotWords{f.message.text, f.name};
  }
  for (const UnshownSlot& u : kSlotsNoRunShows) {
    if (u.message.slot == slot) return SlotWords{u.message.text, u.name};
  }
  return std::nullopt;
}

const FailureEntry* failure_counted_in(int counter) {
  for (const FailureEntry& f : kFailures) {
    // The bound keeps out busy (8) and none (9); 9 would otherwise find send_failed.
    if (static_cast<int>(f.counter) == counter && counter < kFailureCounters) return &f;
  }
  return nullptr;
}

void fail_run(RunState& run, Failure failure) {
  const FailureEntry& entry = failure_entry(failure);
  const int slot = entry.message.slot;
  if (slot != 0) {
    if (entry.show_slot) {
      show_failure(run, slot);
    } else {
      // Not shown here, but append_log() still writes the slot's text, as for dial_failed's slot
      // 9.
      run.settings.outcome_slot = static_cast<int16_t>(slot);
    }
  }
  const std::string_view note = run.settings.language != 0 ? entry.note.japanese : entry.note.english;
  if (!note.empty()) run.platform.console_write(note);
  // finish_run() and exit_path() pack the counters into the record and throw, so this comes first.
  count(run, entry.counter);
  const int16_t status = exit_status_of(failure);
  switch (entry.ending) {
    case Ending::finish: finish_run(run, status);
    case Ending::exit_path: exit_path(run, status);
    case Ending::hang_up: hang_up(run, status);
  }
  exit_path(run, status);
}

}  // namespace tkz
