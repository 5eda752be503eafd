// The settings of a run, with their defaults, and the command line that
// sets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tkz {

struct RunState;

inline constexpr std::size_t kSetupCommandsCapacity = 127;
inline constexpr std::size_t kSetupItemCapacity = 77;
inline constexpr std::size_t kDialNumberCapacity = 40;

struct Settings {
  // Modem set-up commands without their "AT", each item ended by ';'.
  std::string setup_commands = "H0;X3;Q0;#N0;";
  // Work field: the command about to be sent.
  std::string at_command = "AT";
  // The whole option L argument, letter included (its first character is
  // replaced by `dial_mode` when the dial command is built).
  std::string dial_number;
  char dial_mode = 'T';
  int16_t result_timeout = 1000;
  int16_t outcome_slot = 0;  // run state: message slot of the failure that ended the run
  int16_t port_channel = 1;
  int16_t no_calibration = 0;
  int16_t start_delay = 0;  // hundredths
  int16_t log_enabled = 0;
  int16_t drift_correction = 1;
  int16_t ignore_send_errors = 0;
  int16_t language = 12;  // non-zero Japanese, 0 English
  int16_t skip_goodbye_wait = 0;
  int16_t no_connect = 0;
  int16_t char_delay = 6;  // hundredths
  int16_t interval_days = 0;
  int16_t settle_delay = 5;  // hundredths
  int16_t speed = 1200;
  int16_t monitor_level = 0;
  int16_t reply_delay = 10;  // hundredths
  int16_t cr_delay = 0;      // hundredths
  int16_t quiet = 0;
  int16_t clock_unset = 1;  // run state: 1 until the clock is set from the service
  int16_t connect_wait = 0;  // hundredths
  // Answers to the service's login prompts; the host may replace them
  // (TKZ_LOGIN_NAME, TKZ_LOGIN_PASSWORD).  The password is never shown.
  std::string login_name = "MANYMN";
  std::string login_password = "QVX";

  friend bool operator==(const Settings&, const Settings&) = default;
};

// Reads args[1..] into run.settings (and the speed code of run.serial);
// returns the number of errors, 0 for a good command line.  The arguments
// at fault go to `faulty`, when given, in their order.
int parse_command_line(RunState& run, const std::vector<std::string>& args,
                       std::vector<std::string>* faulty = nullptr);

}  // namespace tkz
