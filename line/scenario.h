// The named situations the line can play: what the modem does on a dial,
// what goes wrong at the service, and the line's own faults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/modem.h"
#include "line/time_service.h"

namespace tkz {

// A moment at which the device itself goes away, as a USB modem that is
// unplugged: the simulator closes its side of the pseudo-terminal.
enum class Vanish {
  never,
  at_dial,         // the modem has taken the dial command
  at_connect,      // the modem has reported the connection
  after_password,  // the service has taken the password
};

struct Scenario {
  ModemConfig modem;
  ServiceConfig service;
  Vanish vanish = Vanish::never;
};

struct ScenarioEntry {
  std::string_view name;
  std::string_view summary;
  std::string_view japanese;  // the summary in Japanese
};

// Every scenario name with a line that says what it plays.
const std::vector<ScenarioEntry>& scenario_entries();

// Applies the named scenario on top of `scenario` (several combine: a
// modem's and a service's).  False for an unknown name.
bool apply_scenario(std::string_view name, Scenario& scenario);

// Sets the modem's answer to the dial command from a scenario name
// ("busy", "no-carrier", ...) or a result code number ("8"); false, with
// `modem` unchanged, when `name` is neither.
bool apply_dial(std::string_view name, ModemConfig& modem);

}  // namespace tkz
