/*
 * Plays the far end of a call as a login-and-command dialogue driven by stages. on_connect resets
 * the call's state and arms the greeting, on_data gathers typed bytes into lines for command, and
 * on_tick does what is due at wake_: the greeting, the next time line or the hang-up. Nothing
 * waits in real time: bytes go to the link stamped with future times, and last_at_ holds the
 * latest stamp so that later output queues behind earlier output.
 */
#include "line/time_service.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/civil_time.h"
#include "platform/text_format.h"

namespace tkz {
namespace {

constexpr Micros kMs = 1'000;
constexpr Micros kSecond = 1'000'000;
constexpr Micros kGreetingPause = 800 * kMs;  // from the carrier to the first word
constexpr Micros kReplyPause = 50 * kMs;      // from a line typed to the answer
constexpr Micros kHangUpPause = 200 * kMs;    // from the last closing line to the hang-up
constexpr Micros kCarrierLostAfter = 300 * kMs;
// A time line is made up this long before its first character is due, so
// that a wake-up a little late still sends it whole.
constexpr Micros kLineLead = 50 * kMs;
constexpr std::size_t kLineLimit = 80;
constexpr int kLoginTries = 3;

// Division truncates toward zero, so a negative time with a remainder needs one second less:
// -1,500,000 gives -2,000,000, not -1,000,000.
int64_t floor_second(int64_t us) {
  int64_t s = us / kSecond;
  if (us % kSecond < 0) --s;
  return s * kSecond;
}

// Strips spaces only; a blank line yields an empty word. The unsigned char cast matters because
// toupper is undefined for negative values.
std::string upper_trimmed(const std::string& line) {
  std::size_t begin = line.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  std::size_t end = line.find_last_not_of(' ');
  std::string word = line.substr(begin, end - begin + 1);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

}  // namespace

TimeService::TimeService(LocalTime local_time_us, ServiceConfig config)
    : local_time_(std::move(local_time_us)), config_(std::move(config)) {}

std::string TimeService::time_line_text(int64_t local_us) const {
  const DateFields d = date_of(local_us);
  const TimeFields t = time_of(local_us);
  const char* form = config_.fault == ServiceFault::bad_time_line ? "%02u:%02u:%02u %04u/%02u/%02u"
                                                                   : "%02u%02u%02u %04u/%02u/%02u";
  return format(form, t.hour, t.minute, t.second, d.year, d.month, d.day);
}

void TimeService::on_connect(Micros now, int bits_per_second, FarEndLink& link) {
  (void)link;
  stage_ = Stage::greeting;
  ct_ = char_time(bits_per_second);
  connected_at_ = now;
  last_at_ = now;
  line_.clear();
  name_.clear();
  refused_ = 0;
  lines_sent_ = 0;
  stream_stopped_ = false;
  // Without a wake-up the stage stays at greeting, where on_data drops whatever is typed, so the
  // call stays silent.
  wake_ = config_.fault == ServiceFault::no_prompt ? kNever : now + kGreetingPause;
}

void TimeService::on_hang_up(Micros now) {
  (void)now;
  stage_ = Stage::idle;
  wake_ = kNever;
}

void TimeService::on_tick(Micros now, FarEndLink& link) {
  switch (stage_) {
    case Stage::greeting:
      wake_ = kNever;
      stage_ = Stage::name;
      say("\r\nTelephone time service\r\n\r\nName?", now, link);
      break;
    case Stage::streaming:
      send_time_line(now, link);
      break;
    case Stage::closing:
      wake_ = kNever;
      stage_ = Stage::idle;
      link.hang_up(now);
      break;
    default:
      wake_ = kNever;
      break;
  }
}

void TimeService::on_data(uint8_t byte, Micros now, FarEndLink& link) {
  // Callers that end their lines with CR LF: the CR ends the line, and the
  // LF is no key that stops the time lines.
  if (byte == '\n') return;
  // Streaming leaves the switch with break, so the key that stops the lines is also the first
  // character of the next command.
  switch (stage_) {
    case Stage::idle:
    case Stage::greeting:
    case Stage::closing:
      return;
    case Stage::streaming:
      // A key stops the time lines after the one under way, and what is
      // typed is the next command: TIME starts them again (a caller that
      // could not read a line asks once more), BYE ends the call.
      stream_stopped_ = true;
      wake_ = kNever;
      stage_ = Stage::prompt;
      break;
    default:
      break;
  }
  if (byte == '\r') {
    const std::string line = std::exchange(line_, {});
    command(line, now, link);
  } else if (byte == 0x08 || byte == 0x7F) {
    // Beyond kLineLimit characters are dropped silently, and the shortened line is still accepted
    // at its CR.
    if (!line_.empty()) line_.pop_back();
  } else if (byte >= 0x20 && line_.size() < kLineLimit) {
    line_.push_back(static_cast<char>(byte));
  }
}

void TimeService::command(const std::string& line, Micros now, FarEndLink& link) {
  const Micros at = now + kReplyPause;
  switch (stage_) {
    case Stage::name:
      name_ = line;
      stage_ = Stage::password;
      say("\r\nPassword?", at, link);
      return;
    case Stage::password:
      // Name and password must match exactly, case and blanks included. A wrong name is refused
      // only here, after the password prompt. Two refusals lead back to the name; the third closes
      // the call.
      if (name_ == config_.name && line == config_.password) {
        stage_ = Stage::welcome;
        say("\r\nWelcome to the telephone time service.\r\n", at, link);
      } else if (++refused_ >= kLoginTries) {
        say("\r\nLogin incorrect.\r\n", at, link);
        close_call(at, link);
      } else {
        stage_ = Stage::name;
        say("\r\nLogin incorrect.\r\n\r\nName?", at, link);
      }
      return;
    case Stage::welcome:
      // No prompt follows the welcome text: an empty line brings the first one, while a typed
      // command runs at once.
      stage_ = Stage::prompt;
      if (upper_trimmed(line).empty()) {
        say("\r\n> ", at, link);
        return;
      }
      break;
    default:
      break;
  }
  const std::string word = upper_trimmed(line);
  if (word == "TIME") {
    start_time_lines(at, link);
  } else if (word == "BYE") {
    close_call(at, link);
  } else if (word.empty()) {
    say("\r\n> ", at, link);
  } else if (word == "HELP" || word == "?") {
    say("\r\nTIME  the time, one line a second\r\nBYE   end the call\r\n> ", at, link);
  } else {
    say("\r\nUnknown command.  Type HELP.\r\n> ", at, link);
  }
}

void TimeService::start_time_lines(Micros now, FarEndLink& link) {
  stage_ = Stage::streaming;
  stream_stopped_ = false;
  say(config_.fault == ServiceFault::no_line_ends ? "\n" : "\r\n", now, link);
  // The stage remains streaming, so a key still brings the caller back to commands.
  if (config_.fault == ServiceFault::stops_sending) {
    wake_ = kNever;
    return;
  }
  // The first line whose text can follow in whole.
  const Micros length = static_cast<Micros>(time_line_text(local_time_(now)).size());
  // The CR marks the second, so the text must fit before it. With ct_ 8,000, 17 characters, no
  // shift and last_at_ 10,300,000, the earliest CR is 10,444,000; it rounds up to 11,000,000, and
  // the wake-up is 10,814,000.
  const Micros earliest_cr = last_at_ + (length + 1) * ct_;
  const int64_t shift = local_time_(now) - now;
  int64_t cr_local = floor_second(earliest_cr + shift);
  if (cr_local < earliest_cr + shift) cr_local += kSecond;
  wake_ = cr_local - shift - length * ct_ - kLineLead;
}

void TimeService::send_time_line(Micros now, FarEndLink& link) {
  const int64_t shift = local_time_(now) - now;
  // The text names the second at which its CR arrives, not the moment it is made up.
  int64_t cr_local = floor_second(local_time_(now)) + kSecond;
  const std::string text = time_line_text(cr_local);
  const Micros length = static_cast<Micros>(text.size());
  Micros cr = cr_local - shift;
  // The first character may lie neither in the past nor on top of the last byte queued.
  if (cr - length * ct_ < std::max(now, last_at_ + ct_)) {
    // Woken too late to send this line whole: the next second's instead.
    wake_ = cr + kSecond - length * ct_ - kLineLead;
    return;
  }
  // Characters are timed backwards from the CR: the first of 17 arrives 17 ct_ before it, the last
  // one ct_ before.
  for (Micros i = 0; i < length; ++i) link.send(static_cast<uint8_t>(text[i]), cr - (length - i) * ct_);
  if (config_.fault == ServiceFault::no_line_ends) {
    link.send('\n', cr);
    last_at_ = cr;
  } else {
    link.send('\r', cr);
    link.send('\n', cr + ct_);
    last_at_ = cr + ct_;
  }
  ++lines_sent_;
  // Zero or less sets no limit. The count covers the whole call, since only on_connect resets it.
  const bool last_line = config_.lines_before_hang_up > 0 && lines_sent_ >= config_.lines_before_hang_up;
  if (config_.fault == ServiceFault::carrier_lost || last_line) {
    link.hang_up(cr + kCarrierLostAfter);
    stage_ = Stage::idle;
    wake_ = kNever;
    return;
  }
  wake_ = cr + kSecond - length * ct_ - kLineLead;
}

void TimeService::close_call(Micros now, FarEndLink& link) {
  const int64_t seconds = std::max<int64_t>(0, (now - connected_at_) / kSecond);
  stage_ = Stage::closing;
  // 3,725 seconds read 01:02:05.
  say(format("\r\nConnect time %02lld:%02lld:%02lld\r\nGood-bye.\r\n", static_cast<long long>(seconds / 3600),
             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60)),
      now, link);
  // Must follow say, which moves last_at_ to the final byte; on_tick then hangs up.
  wake_ = last_at_ + kHangUpPause;
}

// Stamps are arrival times, hence ct_ is added before each send. With last_at_ 1,000,000, an
// earlier `at` and ct_ 8,000, the first byte arrives at 1,008,000.
void TimeService::say(std::string_view text, Micros at, FarEndLink& link) {
  Micros when = std::max(at, last_at_);
  for (char c : text) {
    when += ct_;
    link.send(static_cast<uint8_t>(c), when);
  }
  last_at_ = when;
}

}  // namespace tkz
