#include "tkz98/modem_dialogue.h"

#include <cctype>
#include <cstdint>

#include "tkz98/exit_path.h"
#include "tkz98/failure.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"

namespace tkz {
namespace {

constexpr uint8_t kCr = '\r';
constexpr uint8_t kLf = '\n';

// Both line readers keep this many characters at most (the buffer holds
// 300 bytes; the rest is headroom for the terminating 0).
constexpr int kLineLimit = 295;

// The standard text-to-integer conversion: white space, a sign, digits.
// The value wraps to 16 bits as the result codes are held.
int16_t leading_number(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t value = 0;
  while (std::isdigit(static_cast<unsigned char>(*p)) != 0) {
    value = value * 10 + static_cast<uint32_t>(*p++ - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

void send_exactly(RunState& run, uint8_t ch, int echo, int16_t pause) {
  const Status sent = run.platform.port_send(ch);
  if (!sent.ok() && run.settings.ignore_send_errors == 0) {
    // A send given up for a stop from outside ends the run as the stop does.
    poll_break(run);
    run.platform.console_write(kEraseLine);
    fail_run(run, Failure::send_failed);
  }
  switch (echo) {
    case kEchoReturn: print(run.platform, "%c\r", ch); break;
    case kEchoPlain: print(run.platform, "%c", ch); break;
    case kEchoMasked: run.platform.console_write("."); break;
    default: delay(run, static_cast<int16_t>(echo)); break;
  }
  delay(run, pause);
}

void send_text(RunState& run, std::string_view text, int echo, int masked_tail,
               void (*send)(RunState&, uint8_t, int, int16_t)) {
  run.platform.console_write(kEraseLine);
  const std::size_t length = text.size();
  // Everything from this position on is shown as full stops.
  const std::size_t first_masked =
      masked_tail <= 0 ? length : (static_cast<std::size_t>(masked_tail) >= length ? 0 : length - masked_tail);
  for (std::size_t i = 0; i < length; ++i) {
    if (i >= first_masked) echo = kEchoMasked;
    send(run, static_cast<uint8_t>(text[i]), echo, run.settings.char_delay);
  }
  send_exactly(run, kCr, 1, run.settings.cr_delay);
  if (run.settings.cr_delay != 0) send_exactly(run, kLf, 1, run.settings.char_delay);
}

}  // namespace

void send_char(RunState& run, uint8_t ch, int echo, int16_t pause) {
  // The modem's backslash commands are written with '#' on the command
  // line, where a backslash would be awkward.
  send_exactly(run, ch == '#' ? '\\' : ch, echo, pause);
}

void send_string(RunState& run, std::string_view text, int echo, int masked_tail) {
  send_text(run, text, echo, masked_tail, &send_char);
}

void send_reply(RunState& run, std::string_view text, int echo, int masked_tail) {
  send_text(run, text, echo, masked_tail, &send_exactly);
}

int16_t read_line(RunState& run, char* buffer, int16_t timeout) {
  run.platform.console_write(kEraseLine);
  buffer[0] = '\0';
  int16_t n = 0;
  int16_t result = 0;
  char* write = buffer;
  const WholeLines lines(run.platform);
  for (;;) {
    uint8_t ch = 0;
    if (receive_char(run, ch) != 0) {
      if (timeout <= 0) {
        result = static_cast<int16_t>(n - 2);
        break;
      }
      --timeout;
      // A gap after at least two characters ends a line that has no end.
      if (n > 1) {
        result = n;
        break;
      }
      continue;
    }
    if (ch <= 27 && ch != kCr) continue;
    *write = static_cast<char>(ch);
    if (ch == kCr || ch == '?') {
      // A prompt ends in '?' without a line end; a lone character before
      // it is kept and the end mark is overwritten by what follows.
      if (n > 1) {
        result = n;
        break;
      }
      continue;
    }
    ++n;
    if (n == kLineLimit) {
      result = n;
      break;
    }
    ++write;
  }
  *write = '\0';
  return result;
}

int16_t read_result(RunState& run, char* buffer, int32_t timeout) {
  int32_t misses_left = timeout / 1000;
  int n = 0;
  char* write = buffer;
  const WholeLines lines(run.platform);
  for (;;) {
    uint8_t ch = 0;
    if (receive_char(run, ch) != 0) {
      if (--misses_left <= 0) {
        *write = '\0';
        return -2;
      }
      continue;
    }
    if (ch == kLf) continue;
    *write = static_cast<char>(ch);
    if (ch == kCr) break;
    print(run.platform, "%c", ch);
    if (++n > kLineLimit) break;
    ++write;
  }
  *write = '\0';
  int16_t value = leading_number(buffer);
  // "OK", an empty line or any other word is no result code; a plain 0
  // must end in the digit.
  if (value == 0 && (write == buffer || write[-1] != '0')) value = -1;
  run.platform.console_write(kEraseLine);
  return value;
}

int16_t modem_command(RunState& run, std::string_view text) {
  if (run.platform.key_waiting() != 0 && run.platform.key_read() == kKeyEsc) fail_run(run, Failure::stopped);
  poll_break(run);
  send_string(run, text, kEchoPlain, 0);
  delay(run, static_cast<int16_t>(5 * run.settings.char_delay));
  return read_result(run, run.line_buffer.data(), 40);
}

int16_t modem_dial(RunState& run, std::string_view text) {
  send_string(run, text, kEchoPlain, 4);
  delay(run, static_cast<int16_t>(5 * run.settings.char_delay));
  return read_result(run, run.line_buffer.data(), run.settings.result_timeout);
}

void check_command_result(RunState& run, int16_t result) {
  switch (result) {
    case -2: fail_run(run, Failure::no_modem_result);
    case -1: fail_run(run, Failure::too_fast);
    case 0:
      return;
    default:
      print(run.platform, " error %d ", result);
      return;
  }
}

void hang_up(RunState& run, int16_t exit_code) {
  // A modem that went away with its device hears nothing: the run ends
  // through the exit path at once, with the failure that ended the call.
  if (!run.platform.port_gone()) {
    // The modem leaves the line for its commands only after a guard time
    // of silence on both sides of the three '+'.
    delay(run, 120);
    for (int i = 0; i < 3; ++i) {
      send_char(run, '+', 1, run.settings.char_delay);
      delay(run, run.settings.char_delay);
    }
    run.serial.receive_timeout = 10;
    run.port_status = run.platform.port_init(run.settings.port_channel, run.serial).port_status();
    delay(run, 120);
    modem_command(run, "ATH0");
    delay(run, run.settings.char_delay);
    modem_command(run, "ATZ");
  }
  run.platform.console_write(kEraseLine);
  exit_path(run, exit_code);
}

}  // namespace tkz
