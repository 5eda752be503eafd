#include "tkz98/settings.h"

#include <cctype>

#include "tkz98/message_table.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

// The option's number as the C library reads text as an integer, with the
// option letter taken as a blank: blanks and tabs, a sign, digits up to the
// first other character, no digit giving 0.  The result is taken modulo
// 65536 as a signed 16-bit value, as the original 16-bit int held it.
int16_t option_number(const std::string& arg) {
  std::size_t i = 1;
  while (i < arg.size() && (arg[i] == ' ' || arg[i] == '\t')) ++i;
  bool negative = false;
  if (i < arg.size() && (arg[i] == '+' || arg[i] == '-')) {
    negative = arg[i] == '-';
    ++i;
  }
  uint16_t value = 0;
  for (; i < arg.size() && std::isdigit(static_cast<unsigned char>(arg[i])); ++i) {
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(arg[i] - '0'));
  }
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}

char second_char(const std::string& arg) { return arg.size() > 1 ? arg[1] : '\0'; }

// Option A: the text after "AT" becomes one item of the set-up commands.
// An item the command buffer cannot hold, or a list past its capacity,
// is an error rather than a command cut short.
bool append_setup_command(Settings& s, const std::string& arg) {
  const char t = second_char(arg);
  if (t != 'T' && t != 't') return false;
  const std::string item = arg.substr(2);
  if (item.size() > kSetupItemCapacity) return false;
  if (s.setup_commands.size() + item.size() + 1 > kSetupCommandsCapacity) return false;
  s.setup_commands += item;
  s.setup_commands += ';';
  return true;
}

bool set_speed(RunState& run, const std::string& arg) {
  int16_t n = option_number(arg);
  if (n == 0) return false;
  if (n % 100 == 0) n = static_cast<int16_t>(n / 100);
  run.settings.speed = n;
  switch (n) {
    case 3: run.serial.speed_code = 2; return true;
    case 12: run.serial.speed_code = 4; return true;
    case 24: run.serial.speed_code = 5; return true;
    default: return false;
  }
}

}  // namespace

int parse_command_line(RunState& run, const std::vector<std::string>& args, std::vector<std::string>* faulty) {
  Settings& s = run.settings;
  int errors = 0;
  for (std::size_t a = 1; a < args.size(); ++a) {
    const std::string& arg = args[a];
    auto check = [&](bool good) {
      if (good) return;
      ++errors;
      if (faulty != nullptr) faulty->push_back(arg);
    };
    if (arg.empty()) continue;
    const int16_t n = option_number(arg);
    switch (std::toupper(static_cast<unsigned char>(arg[0]))) {
      case 'A': check(append_setup_command(s, arg)); break;
      case 'B': s.quiet = 1; break;
      case 'D':
        s.char_delay = n;
        check(n > 0 && n <= 20);
        break;
      case 'E':
        s.interval_days = n;
        check(n > 0 && n <= 99);
        break;
      case 'F': s.log_enabled = 1; break;
      case 'I': s.no_calibration = 1; break;
      case 'K': s.ignore_send_errors = 1; break;
      case 'L': s.dial_number = arg.substr(0, kDialNumberCapacity); break;
      case 'M':
        if (arg.size() == 1) {
          s.monitor_level = 1;
        } else {
          s.monitor_level = n;
          check(n > 0 && n <= 9);
        }
        s.skip_goodbye_wait = 0;
        break;
      case 'N':
        if (second_char(arg) == 'S' || second_char(arg) == 's') {
          s.no_connect = 1;
        } else {
          s.drift_correction = 0;
        }
        break;
      case 'O':
        s.start_delay = static_cast<int16_t>(n * 10);
        check(n >= 0 && n <= 99 && (n != 0 || second_char(arg) == '0'));
        break;
      case 'P': s.dial_mode = 'P'; break;
      case 'Q':
        if (s.monitor_level == 0) s.skip_goodbye_wait = 1;
        break;
      case 'R':
        if (n >= 1 && n <= 9) {
          s.result_timeout = static_cast<int16_t>(n * 1000);
        } else {
          s.result_timeout = n;
          check(false);
        }
        break;
      case 'S': check(set_speed(run, arg)); break;
      case 'T': s.dial_mode = 'T'; break;
      case 'U': use_english_messages(run); break;
      case 'W':
        s.connect_wait = static_cast<int16_t>(n * 10);
        check(n > 0 && n <= 99);
        break;
      case 'X':
        s.cr_delay = n;
        check(n > 0);
        break;
      case 'Y':
        s.reply_delay = n;
        check(n > 0);
        break;
      default: break;  // not an option: ignored without error
    }
  }
  return errors;
}

}  // namespace tkz
