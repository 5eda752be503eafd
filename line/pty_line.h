// The pseudo-terminal the simulated line is reached through.  The master
// side stays open for the simulator's whole life, so the device path stays
// valid while programs open and close it.
#pragma once

#include <string>

namespace tkz {

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Creates the pseudo-terminal, raw (nothing echoed or translated) and
  // non-blocking.  False with `error` set when it cannot be made.
  bool open(std::string& error);

  int master() const { return master_; }
  const std::string& device() const { return device_; }

  // Whether a program has the device open (the master is not hung up).
  bool attached() const;
  // The speed the program set on the device, in bit/s; 0 when unknown.
  int speed() const;
  // Drops what either side has not read yet.
  void discard();
  // Closes the simulator's side for good: the program's device is hung up,
  // as when a USB modem is unplugged.
  void vanish();

 private:
  int master_ = -1;
  std::string device_;
};

}  // namespace tkz
