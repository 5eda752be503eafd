/*
 * Gathers the bytes of both directions into bursts and hands each burst to the writer as one line.
 * sent() and answered() add to one shared text buffer, so a byte of the other direction first
 * closes the open burst through begin(). flush() is where each burst is written and reset. A burst
 * that ends in silence needs the caller's help: it waits for next_deadline() and then calls
 * idle().
 */
#include "line/trace.h"

#include <utility>

#include "platform/text_format.h"

namespace tkz {
namespace {

// A burst of answers ends after this much silence; one from the program
// also ends at its CR.
constexpr Micros kAnswerQuiet = 50'000;
constexpr Micros kSentQuiet = 300'000;
// A burst that goes on longer, without a CR or a silence, goes on in a line
// of its own, so that the trace holds no more than this of it at a time.
constexpr std::size_t kBurstCharacters = 200;

std::string shown(uint8_t byte) {
  switch (byte) {
    case '\r': return "\\r";
    case '\n': return "\\n";
    case '\\': return "\\\\";
    default: break;
  }
  if (byte < 0x20 || byte >= 0x7F) return format("\\x%02X", byte);
  return std::string(1, static_cast<char>(byte));
}

// The sign is printed apart from the digits, because dividing a negative time would put a minus
// into both parts: -1'500'000 gives "-    1.500".
std::string stamp(Micros t) {
  const bool negative = t < 0;
  const Micros a = negative ? -t : t;
  return format("%s%5lld.%03lld", negative ? "-" : " ", static_cast<long long>(a / 1'000'000),
                static_cast<long long>(a / 1'000 % 1'000));
}

}  // namespace

Trace::Trace(Writer writer, Micros origin) : writer_(std::move(writer)), origin_(origin) {}

void Trace::begin(Direction direction, Micros at) {
  if (direction_ != direction) {
    flush();
    direction_ = direction;
    started_ = at;
  }
  last_ = at;
}

void Trace::sent(uint8_t byte, Micros at, bool masked) {
  // The silence is tested before begin(), which moves last_ to this byte and would hide the gap.
  if (direction_ == Direction::sent && at - last_ > kSentQuiet) flush();
  begin(Direction::sent, at);
  // last_sent_ outlives flush(), so the first pause of a burst still tells the gap since the burst
  // before.
  pauses_.push_back(last_sent_ == kNever ? kNever : at - last_sent_);
  last_sent_ = at;
  text_ += masked && byte != '\r' && byte != '\n' ? "*" : shown(byte);
  if (byte == '\r' || pauses_.size() >= kBurstCharacters) flush();
}

void Trace::answered(uint8_t byte, Micros at) {
  if (direction_ == Direction::answered && at - last_ > kAnswerQuiet) flush();
  begin(Direction::answered, at);
  text_ += shown(byte);
  if (++answered_ >= kBurstCharacters) flush();
}

void Trace::line_end_late(Micros lateness) {
  if (direction_ == Direction::answered) late_.push_back(lateness);
}

void Trace::note(const std::string& text, Micros at) {
  flush();
  writer_(stamp(at - origin_) + " -- " + text);
}

Micros Trace::next_deadline() const {
  switch (direction_) {
    case Direction::sent: return last_ + kSentQuiet;
    case Direction::answered: return last_ + kAnswerQuiet;
    default: return kNever;
  }
}

void Trace::idle(Micros now) {
  if (direction_ != Direction::none && now >= next_deadline()) flush();
}

void Trace::flush() {
  if (direction_ == Direction::none) return;
  std::string line = stamp(started_ - origin_) + (direction_ == Direction::sent ? " >> " : " << ") + text_;
  if (direction_ == Direction::sent) {
    line += "   (pauses ms:";
    for (Micros pause : pauses_) {
      // Rounded to the nearest millisecond: 1,499 us shows as 1, 1,500 us as 2.
      line += pause == kNever ? std::string(" -") : format(" %lld", static_cast<long long>((pause + 500) / 1000));
    }
    line += ")";
  }
  if (!late_.empty()) {
    line += "   (line ends late us:";
    for (Micros late : late_) line += format(" %lld", static_cast<long long>(late));
    line += ")";
  }
  writer_(line);
  direction_ = Direction::none;
  text_.clear();
  pauses_.clear();
  answered_ = 0;
  late_.clear();
}

}  // namespace tkz
