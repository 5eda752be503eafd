// The ways a run fails, by name: for each, the message it leaves, the
// history counter it raises, its exit status and how far the run must go
// back to end (nothing opened yet, the port in use, or a call up).
#pragma once

#include <cstdint>

namespace tkz {

struct RunState;

enum class Failure {
  bad_option,        // the command line could not be read
  port_init,         // the serial port could not be initialised
  clock_unsettable,  // the host will not let the clock be set
  send_failed,       // a character could not be sent to the modem
  no_dial_result,    // no result after dialling
  no_carrier,        // the call was not connected
  busy,              // the service's line was busy
  dial_failed,       // any other result of dialling
  service,           // the time service's exchange failed
  no_modem_result,   // no result to a modem command
  too_fast,          // the modem answered before the command was sent
};

// The eight 4-bit failure counters of the history record, in their order.
// `busy` counts in the record's busy count instead; `none` counts nowhere.
enum class FailureCounter : int8_t {
  bad_option = 0,
  no_carrier = 1,
  no_modem_result = 2,
  too_fast = 3,
  service = 4,
  dial_failed = 5,
  no_dial_result = 6,
  port = 7,
  busy,
  none,
};

// How a failing run ends.
enum class Ending {
  finish,     // writes the history and log only: the port was never used
  exit_path,  // drops DTR first: the port is in use
  hang_up,    // hangs the modem up first: a call may be up
};

struct FailureEntry {
  int slot;                   // message slot recorded as the outcome, 0 for none
  bool show_slot;             // whether fail_run() shows the slot's text highlighted
  const char* note_japanese;  // shown after the message in Japanese, "" for none
  const char* note_english;   // ... and in English
  FailureCounter counter;
  int16_t exit_status;
  Ending ending;
};

const FailureEntry& failure_entry(Failure failure);

// Shows what the failure shows, raises its counter and ends the run its
// way with its exit status.  What a caller shows beyond the table (a
// status word, a result code) it shows before.
[[noreturn]] void fail_run(RunState& run, Failure failure);

}  // namespace tkz
