// Serves the line in real time: the model behind the pseudo-terminal,
// woken at the times it asks for, each of its bytes written at its time.
#pragma once

#include "line/line_model.h"
#include "line/pty_line.h"
#include "line/trace.h"

namespace tkz {

class LineServer {
 public:
  // `trace` may be null.  With `once`, run() ends when the first program
  // that opened the device closes it.
  LineServer(PtyLine& pty, LineModel& line, Trace* trace, bool once, Vanish vanish = Vanish::never);

  // Serves until `stop_fd` (a signalfd) becomes readable, as `once` says,
  // or until the device vanishes as `vanish` says.  Returns the number of programs that opened and closed the device.
  int run(int stop_fd);

 private:
  class Output final : public PeerOutput {
   public:
    explicit Output(LineServer& server) : server_(server) {}
    void emit(uint8_t byte, Micros at) override;

   private:
    LineServer& server_;
  };

  void attach(Micros now);
  void detach(Micros now);
  void read_program(Micros now);
  bool vanish_due(Micros now) const;

  PtyLine& pty_;
  LineModel& line_;
  Trace* trace_;
  bool once_;
  Vanish vanish_;
  Micros connect_reported_at_ = kNever;
  Output out_{*this};
  bool attached_ = false;
  int speed_ = 0;
  int sessions_ = 0;
};

}  // namespace tkz
