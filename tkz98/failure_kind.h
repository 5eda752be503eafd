// The ways a run of tkz98 fails, as the program names them.
#pragma once

#include <cstddef>

namespace tkz {

enum class Failure {
  bad_option,        // the command line could not be read
  port_init,         // the serial port could not be initialised
  send_failed,       // a character could not be sent to the modem
  stopped,           // ESC or a stop signal ended the run
  no_dial_result,    // no result after dialling
  no_carrier,        // the call was not connected
  busy,              // the service's line was busy
  dial_failed,       // any other result of dialling
  service,           // the time service's exchange failed
  no_modem_result,   // no result to a modem command
  too_fast,          // the modem answered before the command was sent
  clock_unsettable,  // the host will not let the clock be set
  record_unwritable, // the history or the log cannot be written, or their record was lost
  refclock_unusable, // the time daemon's reference clock cannot take samples (found before dialling)
  refclock_lost,     // the daemon took none of the call's samples
  count
};

inline constexpr std::size_t kFailureCount = static_cast<std::size_t>(Failure::count);

}  // namespace tkz
