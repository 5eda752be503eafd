// A Hayes-compatible modem on the far side of the serial cable.
//
// Command mode reads lines that begin with AT and end with CR, echoes them
// with E1 and answers with result codes (words with V1, numbers with V0).
// Blanks in a line are ignored; backspace and DEL erase; more than 40
// characters after the AT make the line an ERROR.
// A dial command plays the line's outcome after the time dialling takes (one
// without a digit calls nobody and ends in NO CARRIER when S7 runs out); on
// CONNECT the modem goes online and passes data between the caller and its
// far end until the escape sequence (guard time, three escape characters,
// guard time), a dropped DTR, or the far end's hang-up.
//
// Everything the modem says is queued with the time it reaches the caller
// and handed out at that time through on_tick, so the same model runs on
// virtual time and, behind a pseudo-terminal, on real time.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "line/at_command.h"
#include "line/far_end.h"
#include "line/result_code.h"
#include "platform/serial_peer.h"

namespace tkz {

// What the line does when the modem dials.
enum class DialOutcome {
  connect,      // the far end answers: CONNECT
  busy,         // BUSY (detected with X3 and X4; NO CARRIER when S7 runs out otherwise)
  no_carrier,   // the far end answers but no carrier comes up: NO CARRIER
  no_dialtone,  // no dial tone: NO DIALTONE with X2 and X4; blind dialling otherwise
  no_answer,    // it rings until S7 runs out: NO CARRIER (NO ANSWER after '@', but not with X0)
  error,        // the modem refuses the dial command: ERROR
  no_result,    // the modem never reports how the dial went
  code,         // the result code `dial_code`, whatever it is
};

struct ModemConfig {
  DialOutcome dial = DialOutcome::connect;
  int dial_code = 0;
  bool silent = false;  // a modem that answers nothing at all
  // Added to the passage of every byte, both ways, while online.
  Micros delay = 0;
  // Random characters from the telephone line while online.
  bool noise = false;
  uint32_t seed = 1;  // of the noise: the same seed, the same noise
  // From the end of dialling to the far end's answer and the carrier.
  Micros answer_time = 2'000'000;
  // The stored profile's S-registers, where they differ from the factory's
  // (what ATZ restores).
  std::map<int, int> registers;
};

class Modem final : public SerialPeer {
 public:
  struct Received {
    Micros at;
    uint8_t byte;
  };
  enum class State {
    command,         // on hook, or off hook without a call
    dialling,        // dialling or waiting for the far end
    online,          // data passes
    online_command,  // the call is held while commands are read
  };

  static constexpr int kRegisters = 38;

  explicit Modem(FarEnd& far_end, ModemConfig config = {});

  void on_byte(uint8_t byte, Micros now, PeerOutput& out) override;
  void on_dtr(bool raised, Micros now, PeerOutput& out) override;
  void on_speed(int bits_per_second, Micros now) override;
  void on_tick(Micros now, PeerOutput& out) override;
  Micros next_wakeup() const override;

  // The bytes received from the caller since the device was opened, with
  // their times: the first kReceivedKept of them, so that a caller that
  // never ends its line holds no more of the simulator's memory than that.
  static constexpr std::size_t kReceivedKept = 4096;
  const std::vector<Received>& received() const { return received_; }
  void clear_received() { received_.clear(); }

  State state() const { return state_; }
  bool carrier() const { return state_ == State::online || state_ == State::online_command; }
  bool echo() const { return echo_; }
  bool verbose() const { return verbose_; }
  bool quiet() const { return quiet_; }
  int x_level() const { return x_level_; }
  int dtr_mode() const { return dtr_mode_; }
  int s_register(int n) const { return n >= 0 && n < kRegisters ? regs_[n] : -1; }
  int calls() const { return calls_; }
  int bits_per_second() const { return dte_bps_; }

 private:
  class Link final : public FarEndLink {
   public:
    explicit Link(Modem& modem) : modem_(modem) {}
    void send(uint8_t byte, Micros at) override;
    void hang_up(Micros at) override;

   private:
    Modem& modem_;
  };
  struct Timed {
    Micros at;
    uint8_t byte;
  };
  enum class Pending { none, dial_result, escape, carrier_lost, no_carrier, noise, to_far, far_tick };

  // Processes everything due up to `now` and hands out what is due.
  void advance(Micros now, PeerOutput& out);
  Pending next_event(Micros& at) const;
  void handle(Pending event, Micros at);

  void command_byte(uint8_t byte, Micros now);
  void online_byte(uint8_t byte, Micros now);
  void execute_line(const std::string& body, bool overflow, Micros now);
  // False when the command is refused (ERROR).  `answered` is set by the
  // commands that give the line's result themselves (D, A, O).
  bool execute(const AtCommand& command, Micros now, bool& answered);
  // A command with a prefix (&F, &D, and the others taken as they come).
  bool execute_extended(const AtCommand& command);
  // Sn=v and Sn?.
  bool execute_register(const AtCommand& command, Micros now);
  // How long the dial string takes from `from`, and what it asks for.
  struct Dialling {
    Micros end;          // the last digit dialled
    bool digits;         // a number was dialled at all
    bool quiet_answer;   // '@': wait for the far end's silence
    bool stays_command;  // ';': back to command mode after dialling
  };
  Dialling dial_string(const std::string& dial, Micros from) const;
  void start_dial(const std::string& dial, Micros now);
  // When the dialled call's result comes, and which it is.
  void await_dial_result(const Dialling& dialled);
  void start_answer(Micros now);
  void abort_dial(Micros now);
  void go_online(Micros now, int code);
  void end_call(Micros now);
  void hang_up(Micros now);
  void reset(bool factory);
  int connect_result() const;
  Micros noise_gap();
  void make_noise(Micros at);

  void say(std::string_view text, Micros now);
  void result(int code, Micros now);
  void info(const std::string& text, Micros now);
  void queue(uint8_t byte, Micros at);
  void drop_queued_after(Micros at);
  Micros guard_time() const { return static_cast<Micros>(regs_[12]) * 20'000; }
  Micros ct() const { return char_time(dte_bps_); }

  FarEnd& far_end_;
  ModemConfig config_;
  Link link_{*this};
  std::mt19937 random_;

  // Settings.
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int x_level_ = 4;
  int dtr_mode_ = 2;
  bool pulse_ = false;
  std::array<int, kRegisters> regs_{};

  // Line and call.
  State state_ = State::command;
  bool dtr_ = true;
  bool off_hook_ = false;
  int dte_bps_ = 1200;
  int line_bps_ = 1200;
  int calls_ = 0;

  // Command reading: 0 waiting for 'A', 1 after 'A', 2 in the line.
  int reading_ = 0;
  std::string body_;
  bool overflow_ = false;
  std::string last_body_;

  // What the modem waits for.
  Micros dial_at_ = kNever;
  int dial_result_ = -1;  // -1: nothing is reported
  bool dial_stays_command_ = false;
  Micros escape_at_ = kNever;
  int pluses_ = 0;
  Micros last_rx_ = 0;
  Micros lost_at_ = kNever;
  Micros no_carrier_at_ = kNever;
  Micros noise_at_ = kNever;

  std::deque<Timed> out_;
  Micros last_emitted_ = 0;
  std::deque<Timed> to_far_;
  std::vector<Received> received_;
};

}  // namespace tkz
