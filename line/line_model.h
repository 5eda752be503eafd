// A whole line in one piece: the modem with the time service behind it,
// set up for a scenario.  One line of test code attaches it to a simulated
// machine:
//
//   LineModel line;                 // a line that connects
//   sim.attach_peer(&line.peer());
#pragma once

#include <cstdint>

#include "line/modem.h"
#include "line/scenario.h"
#include "line/time_service.h"

namespace tkz {

class LineModel {
 public:
  // `local_time_us` maps the peer's clock to the service's local time; the
  // default takes it as local time already, as the simulated machine's
  // clock is.
  explicit LineModel(const Scenario& scenario = {},
                     TimeService::LocalTime local_time_us = [](Micros t) { return t; });

  SerialPeer& peer() { return modem_; }
  Modem& modem() { return modem_; }
  const Modem& modem() const { return modem_; }
  TimeService& service() { return service_; }
  const TimeService& service() const { return service_; }

 private:
  TimeService service_;
  Modem modem_;
};

}  // namespace tkz
