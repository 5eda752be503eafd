#include "line/modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tkz {
namespace {

constexpr std::array<int, Modem::kRegisters> kFactoryRegisters = {
    0,   // S0 rings before answering
    0,   // S1 ring count
    43,  // S2 escape character '+'
    13,  // S3 line end CR
    10,  // S4 line feed
    8,   // S5 backspace
    2,   // S6 seconds to wait for the dial tone (blind dialling)
    50,  // S7 seconds to wait for the carrier
    2,   // S8 seconds of a comma's pause
    6,   // S9 carrier detect time, tenths
    14,  // S10 carrier loss before hang-up, tenths
    95,  // S11 tone duration, ms
    50,  // S12 escape guard time, fiftieths
};

constexpr Micros kMs = 1'000;
constexpr Micros kSecond = 1'000'000;
constexpr Micros kDialTone = 700 * kMs;         // off hook until the dial tone is heard
constexpr Micros kPulse = 100 * kMs;            // one pulse of pulse dialling
constexpr Micros kInterdigit = 750 * kMs;       // between the pulse trains of two digits
constexpr Micros kBusyDetect = 2'500 * kMs;     // a few cadences of the busy tone
constexpr Micros kHandshakeFail = 1'000 * kMs;  // an answer without a carrier
// A command line holds at most 40 characters after the AT, as they stand
// when its CR comes (erased ones and blanks take no room).  What is kept of
// a longer one is bounded, however long it goes on.
constexpr std::size_t kLineLimit = 40;
constexpr std::size_t kBodyLimit = 255;
constexpr uint8_t kDelete = 0x7F;
constexpr std::size_t kEchoBuffer = 1024;

bool is_a(uint8_t c) { return c == 'A' || c == 'a'; }
bool is_t(uint8_t c) { return c == 'T' || c == 't'; }

// E, V, Q: 0 turns the switch off, 1 on; anything else is refused.
bool set_switch(int n, bool& on) {
  if (n > 1) return false;
  on = n == 1;
  return true;
}

}  // namespace

Modem::Modem(FarEnd& far_end, ModemConfig config)
    : far_end_(far_end), config_(std::move(config)), random_(config_.seed) {
  reset(false);
}

void Modem::reset(bool factory) {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  x_level_ = 4;
  dtr_mode_ = 2;
  regs_ = kFactoryRegisters;
  if (!factory) {
    for (const auto& [n, value] : config_.registers) {
      if (n >= 0 && n < kRegisters && value >= 0 && value <= 255) regs_[n] = value;
    }
  }
}

// ---- Time -------------------------------------------------------------------

Modem::Pending Modem::next_event(Micros& at) const {
  Pending event = Pending::none;
  at = kNever;
  auto consider = [&](Micros when, Pending what) {
    if (when < at) at = when, event = what;
  };
  consider(dial_at_, Pending::dial_result);
  consider(escape_at_, Pending::escape);
  consider(lost_at_, Pending::carrier_lost);
  consider(no_carrier_at_, Pending::no_carrier);
  if (state_ == State::online) consider(noise_at_, Pending::noise);
  if (!to_far_.empty()) consider(to_far_.front().at, Pending::to_far);
  if (carrier()) consider(far_end_.next_wakeup(), Pending::far_tick);
  return event;
}

Micros Modem::next_wakeup() const {
  Micros at;
  next_event(at);
  if (!out_.empty()) at = std::min(at, out_.front().at);
  return at;
}

void Modem::advance(Micros now, PeerOutput& out) {
  for (;;) {
    Micros at;
    const Pending event = next_event(at);
    if (event == Pending::none || at > now) break;
    handle(event, at);
  }
  const bool deaf = !dtr_ && dtr_mode_ >= 2;
  while (!out_.empty() && out_.front().at <= now) {
    if (!deaf) out.emit(out_.front().byte, out_.front().at);
    last_emitted_ = out_.front().at;
    out_.pop_front();
  }
}

void Modem::handle(Pending event, Micros at) {
  switch (event) {
    case Pending::dial_result: {
      dial_at_ = kNever;
      if (dial_stays_command_) {
        state_ = State::command;
        result(0, at);
      } else if (is_connect_code(dial_result_)) {
        ++calls_;
        go_online(at, dial_result_);
        far_end_.on_connect(at, line_bps_, link_);
      } else {
        state_ = State::command;
        off_hook_ = false;
        result(dial_result_, at);
      }
      break;
    }
    case Pending::escape:
      escape_at_ = kNever;
      if (state_ == State::online && pluses_ == 3) {
        state_ = State::online_command;
        pluses_ = 0;
        reading_ = 0;
        drop_queued_after(at);
        result(0, at);
      }
      break;
    case Pending::carrier_lost:
      lost_at_ = kNever;
      if (carrier()) {
        drop_queued_after(at);
        end_call(at);
        no_carrier_at_ = at + regs_[10] * 100 * kMs;
      }
      break;
    case Pending::no_carrier:
      no_carrier_at_ = kNever;
      result(static_cast<int>(ResultCode::no_carrier), at);
      break;
    case Pending::noise:
      make_noise(at);
      break;
    case Pending::to_far: {
      const Timed next = to_far_.front();
      to_far_.pop_front();
      far_end_.on_data(next.byte, next.at, link_);
      break;
    }
    case Pending::far_tick:
      far_end_.on_tick(at, link_);
      break;
    case Pending::none:
      break;
  }
}

// ---- The caller's side --------------------------------------------------------

void Modem::on_byte(uint8_t byte, Micros now, PeerOutput& out) {
  advance(now, out);
  if (received_.size() < kReceivedKept) received_.push_back({now, byte});
  if (config_.silent) return;
  if (!dtr_ && dtr_mode_ >= 2) return;
  switch (state_) {
    case State::command:
    case State::online_command:
      command_byte(byte, now);
      break;
    case State::dialling:
      // Any key breaks off the call, as on every Hayes modem; a line feed
      // that follows the dial command's CR is not taken for one.
      if (byte != regs_[4]) abort_dial(now);
      break;
    case State::online:
      online_byte(byte, now);
      break;
  }
  advance(now, out);
}

void Modem::on_dtr(bool raised, Micros now, PeerOutput& out) {
  advance(now, out);
  dtr_ = raised;
  if (raised || config_.silent) return;
  switch (dtr_mode_) {
    case 0:
      break;
    case 1:
      if (state_ == State::online) {
        state_ = State::online_command;
        pluses_ = 0;
        escape_at_ = kNever;
        reading_ = 0;
        result(0, now);
      }
      break;
    default:
      out_.clear();
      hang_up(now);
      no_carrier_at_ = kNever;
      reading_ = 0;
      if (dtr_mode_ == 3) reset(false);
      break;
  }
}

void Modem::on_speed(int bits_per_second, Micros now) {
  (void)now;
  if (bits_per_second > 0) dte_bps_ = bits_per_second;
}

void Modem::on_tick(Micros now, PeerOutput& out) { advance(now, out); }

void Modem::command_byte(uint8_t byte, Micros now) {
  // The echo goes out at the line's speed; a caller that sends faster than
  // that fills the modem's buffer, and what does not fit is not echoed.
  if (echo_ && out_.size() < kEchoBuffer) queue(byte, now + ct());
  switch (reading_) {
    case 0:
      if (is_a(byte)) reading_ = 1;
      break;
    case 1:
      if (is_t(byte)) {
        reading_ = 2;
        body_.clear();
        overflow_ = false;
      } else if (byte == '/') {
        reading_ = 0;
        execute_line(last_body_, false, now);
      } else if (!is_a(byte)) {
        reading_ = 0;
      }
      break;
    default:
      if (byte == regs_[3]) {
        reading_ = 0;
        last_body_ = body_;
        execute_line(body_, overflow_, now);
      } else if (byte == regs_[5] || byte == kDelete) {
        if (!body_.empty()) body_.pop_back();
      } else if (byte == ' ') {
        // Blanks are ignored wherever they stand, inside a number too.
      } else if (byte > 0x20 && byte != kDelete) {
        if (body_.size() < kBodyLimit) {
          body_.push_back(static_cast<char>(byte));
        } else {
          overflow_ = true;
        }
      }
      break;
  }
}

void Modem::online_byte(uint8_t byte, Micros now) {
  const Micros gap = now - last_rx_;
  const Micros guard = guard_time();
  last_rx_ = now;
  if (byte == regs_[2] && regs_[2] <= 127) {
    if (guard == 0) {
      pluses_ = pluses_ < 3 ? pluses_ + 1 : 1;
    } else if (pluses_ == 0) {
      pluses_ = gap >= guard ? 1 : 0;
    } else if (pluses_ < 3) {
      // Within the guard time of the one before, or after a silence long
      // enough to begin a sequence of its own.
      pluses_ = gap < guard ? pluses_ + 1 : 1;
    } else {
      pluses_ = 0;  // a fourth: data after all
    }
    escape_at_ = pluses_ == 3 ? now + guard : kNever;
  } else {
    pluses_ = 0;
    escape_at_ = kNever;
  }
  // The escape characters go to the far end too, as on a real modem.
  if (config_.delay == 0) {
    far_end_.on_data(byte, now, link_);
  } else {
    to_far_.push_back({now + config_.delay, byte});
  }
}

// ---- Commands -----------------------------------------------------------------

void Modem::execute_line(const std::string& body, bool overflow, Micros now) {
  if (overflow || body.size() > kLineLimit) {
    result(static_cast<int>(ResultCode::error), now);
    return;
  }
  const AtLine line = parse_at_line(body);
  bool answered = false;
  for (const AtCommand& command : line.commands) {
    if (!execute(command, now, answered)) {
      result(static_cast<int>(ResultCode::error), now);
      return;
    }
    if (answered) return;
  }
  result(static_cast<int>(line.error ? ResultCode::error : ResultCode::ok), now);
}

bool Modem::execute_extended(const AtCommand& command) {
  const int n = command.number.value_or(0);
  if (command.prefix != '&') return true;  // error control, compression and the like
  switch (command.letter) {
    case 'F':
      if (n != 0) return false;
      reset(true);
      return true;
    case 'D':
      if (n > 3) return false;
      dtr_mode_ = n;
      return true;
    default:
      // Flow control, carrier detect, stored profiles and the like: taken.
      return std::isalpha(static_cast<unsigned char>(command.letter)) != 0;
  }
}

bool Modem::execute_register(const AtCommand& command, Micros now) {
  const int reg = *command.number;
  if (reg >= kRegisters) return false;
  if (command.op == '=') {
    if (command.value > 255) return false;
    regs_[reg] = command.value;
  } else if (command.op == '?') {
    char text[8];
    std::snprintf(text, sizeof text, "%03d", regs_[reg]);
    info(text, now);
  }
  return true;
}

bool Modem::execute(const AtCommand& command, Micros now, bool& answered) {
  if (command.prefix != 0) return execute_extended(command);
  const int n = command.number.value_or(0);
  switch (command.letter) {
    case 'A':
      if (state_ != State::command) return false;
      start_answer(now);
      answered = true;
      return true;
    case 'D':
      if (state_ != State::command) return false;
      start_dial(command.dial, now);
      answered = true;
      return true;
    case 'E': return set_switch(n, echo_);
    case 'V': return set_switch(n, verbose_);
    case 'Q': return set_switch(n, quiet_);
    case 'X':
      if (n > 4) return false;
      x_level_ = n;
      return true;
    case 'H':
      if (n > 1) return false;
      if (n == 0) {
        hang_up(now);
      } else if (!carrier()) {
        off_hook_ = true;
      }
      return true;
    case 'Z':
      if (n > 1) return false;
      hang_up(now);
      reset(false);
      return true;
    case 'O':
      if (n > 1) return false;
      if (state_ == State::online_command) {
        go_online(now, connect_result());
      } else {
        result(static_cast<int>(ResultCode::no_carrier), now);
      }
      answered = true;
      return true;
    case 'I':
      if (n == 0) info("2400", now);
      return n <= 9;
    case 'S': return execute_register(command, now);
    case 'B': case 'C': case 'L': case 'M': case 'N': case 'P': case 'T': case 'W': case 'Y':
      if (command.letter == 'P') pulse_ = true;
      if (command.letter == 'T') pulse_ = false;
      return n <= 9;
    default:
      return false;
  }
}

int Modem::connect_result() const {
  return x_level_ == 0 ? static_cast<int>(ResultCode::connect) : static_cast<int>(connect_code_for(line_bps_));
}

Modem::Dialling Modem::dial_string(const std::string& dial, Micros from) const {
  Dialling d{from, false, false, false};
  bool pulse = pulse_;
  for (char raw : dial) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(raw)));
    if (c >= '0' && c <= '9') {
      d.digits = true;
      d.end += pulse ? (c == '0' ? 10 : c - '0') * kPulse + kInterdigit : 2 * regs_[11] * kMs;
    } else if (c == '*' || c == '#' || (c >= 'A' && c <= 'D')) {
      if (!pulse) d.end += 2 * regs_[11] * kMs;
    } else if (c == 'T') {
      pulse = false;
    } else if (c == 'P') {
      pulse = true;
    } else if (c == ',') {
      d.end += regs_[8] * kSecond;
    } else if (c == 'W' || c == '@') {
      d.quiet_answer = d.quiet_answer || c == '@';
      d.end += kSecond;
    } else if (c == '!') {
      d.end += 500 * kMs;
    } else if (c == ';') {
      d.stays_command = true;
      break;
    }
  }
  return d;
}

void Modem::start_dial(const std::string& dial, Micros now) {
  off_hook_ = true;
  line_bps_ = std::min(dte_bps_, 2400);
  if (config_.dial == DialOutcome::error) {
    off_hook_ = false;
    result(static_cast<int>(ResultCode::error), now);
    return;
  }
  state_ = State::dialling;
  dial_stays_command_ = false;
  const bool hears_dialtone = x_level_ == 2 || x_level_ == 4;
  const Micros blind_wait = regs_[6] * kSecond;
  if (config_.dial == DialOutcome::no_dialtone && hears_dialtone) {
    dial_at_ = now + blind_wait;
    dial_result_ = static_cast<int>(ResultCode::no_dialtone);
    return;
  }
  const Dialling dialled = dial_string(dial, now + (hears_dialtone ? kDialTone : blind_wait));
  dial_at_ = dialled.end;
  dial_stays_command_ = dialled.stays_command;
  if (!dial_stays_command_) await_dial_result(dialled);
}

void Modem::await_dial_result(const Dialling& dialled) {
  const Micros t = dialled.end;
  const bool hears_busy = x_level_ >= 3;
  const Micros carrier_wait = t + regs_[7] * kSecond;
  const int no_carrier = static_cast<int>(ResultCode::no_carrier);
  switch (config_.dial) {
    case DialOutcome::connect:
      dial_at_ = t + config_.answer_time;
      dial_result_ = connect_result();
      break;
    case DialOutcome::busy:
      dial_at_ = hears_busy ? t + kBusyDetect : carrier_wait;
      dial_result_ = hears_busy ? static_cast<int>(ResultCode::busy) : no_carrier;
      break;
    case DialOutcome::no_carrier:
      dial_at_ = t + config_.answer_time + kHandshakeFail;
      dial_result_ = no_carrier;
      break;
    case DialOutcome::no_dialtone:
      dial_at_ = carrier_wait;  // dialled blind into a dead line
      dial_result_ = no_carrier;
      break;
    case DialOutcome::no_answer:
      // Only a modem told to wait for the far end's silence knows that
      // nobody answered; any other just sees no carrier come up.
      dial_at_ = carrier_wait;
      dial_result_ = dialled.quiet_answer && x_level_ != 0 ? static_cast<int>(ResultCode::no_answer) : no_carrier;
      break;
    case DialOutcome::no_result:
      dial_at_ = kNever;
      dial_result_ = -1;
      break;
    case DialOutcome::code:
      dial_at_ = t + config_.answer_time;
      dial_result_ = config_.dial_code;
      break;
    case DialOutcome::error:
      break;
  }
  // Off hook without a number, nobody answers: the modem waits out S7.
  if (!dialled.digits && dial_result_ != -1) {
    dial_at_ = carrier_wait;
    dial_result_ = no_carrier;
  }
  // No carrier within S7: the modem gives up.
  if (dial_at_ > carrier_wait && dial_result_ != -1) {
    dial_at_ = carrier_wait;
    dial_result_ = no_carrier;
  }
}

void Modem::start_answer(Micros now) {
  // Nobody calls: answering waits out S7 for a carrier that never comes.
  off_hook_ = true;
  state_ = State::dialling;
  dial_stays_command_ = false;
  dial_at_ = now + regs_[7] * kSecond;
  dial_result_ = static_cast<int>(ResultCode::no_carrier);
}

void Modem::abort_dial(Micros now) {
  state_ = State::command;
  off_hook_ = false;
  dial_at_ = kNever;
  reading_ = 0;
  if (dial_result_ != -1) result(static_cast<int>(ResultCode::no_carrier), now);
}

void Modem::go_online(Micros now, int code) {
  state_ = State::online;
  off_hook_ = true;
  pluses_ = 0;
  escape_at_ = kNever;
  last_rx_ = now;
  result(code, now);
  if (config_.noise) noise_at_ = now + noise_gap();
}

void Modem::end_call(Micros now) {
  if (carrier()) far_end_.on_hang_up(now);
  state_ = State::command;
  off_hook_ = false;
  escape_at_ = kNever;
  noise_at_ = kNever;
  lost_at_ = kNever;
  pluses_ = 0;
  to_far_.clear();
}

void Modem::hang_up(Micros now) {
  end_call(now);
  dial_at_ = kNever;
}

// ---- Noise --------------------------------------------------------------------

Micros Modem::noise_gap() { return 300 * kMs + static_cast<Micros>(random_() % 2'700) * kMs; }

void Modem::make_noise(Micros at) {
  noise_at_ = at + noise_gap();
  const int count = 1 + static_cast<int>(random_() % 3);
  // Noise falls into the pauses of what the far end sends, so that it never
  // moves the far end's own characters.
  const Micros end = at + (count + 1) * ct();
  if (far_end_.next_wakeup() <= end) return;
  if (!out_.empty() && out_.back().at + ct() > at) return;
  for (int i = 0; i < count; ++i) queue(static_cast<uint8_t>(random_() & 0xFF), at + (i + 1) * ct());
}

// ---- Output -------------------------------------------------------------------

void Modem::Link::send(uint8_t byte, Micros at) {
  if (modem_.state_ != State::online) return;  // held or gone: nobody listens
  modem_.queue(byte, at + modem_.config_.delay);
}

void Modem::Link::hang_up(Micros at) {
  modem_.lost_at_ = std::min(modem_.lost_at_, at + modem_.config_.delay);
}

void Modem::queue(uint8_t byte, Micros at) {
  const Micros last = out_.empty() ? last_emitted_ : out_.back().at;
  at = std::max(at, last + ct());
  out_.push_back({at, byte});
}

void Modem::drop_queued_after(Micros at) {
  while (!out_.empty() && out_.back().at > at) out_.pop_back();
}

void Modem::say(std::string_view text, Micros now) {
  for (char c : text) queue(static_cast<uint8_t>(c), now + ct());
}

void Modem::result(int code, Micros now) {
  if (quiet_) return;
  if (verbose_) {
    say("\r\n" + result_word(code) + "\r\n", now);
  } else {
    say(std::to_string(code) + "\r", now);
  }
}

void Modem::info(const std::string& text, Micros now) {
  say(verbose_ ? "\r\n" + text + "\r\n" : text + "\r\n", now);
}

}  // namespace tkz
