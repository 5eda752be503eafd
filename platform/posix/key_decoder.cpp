#include "platform/posix/key_decoder.h"

#include "platform/platform.h"

namespace tkz {
namespace {

// No key sends more; a longer run of parameter bytes is no key sequence,
// and is cut off rather than held.
constexpr int kLongestSequence = 32;

bool is_parameter(uint8_t b) { return b >= 0x20 && b <= 0x3F; }  // parameters and intermediates
bool is_final(uint8_t b) { return b >= 0x40 && b <= 0x7E; }

}  // namespace

void KeyDecoder::end_sequence(std::deque<uint16_t>& keys) {
  keys.push_back(kKeyEscapeSequence);
  state_ = State::ground;
  length_ = 0;
}

// A CSI or SS3 sequence goes on through its parameters to its final byte;
// any other byte ends it and is a key of its own.
void KeyDecoder::continue_sequence(uint8_t byte, std::deque<uint16_t>& keys) {
  if (is_final(byte)) {
    end_sequence(keys);
  } else if (!is_parameter(byte)) {
    end_sequence(keys);
    feed(byte, keys);
  } else if (length_ >= kLongestSequence) {
    end_sequence(keys);
  }
}

void KeyDecoder::feed(uint8_t byte, std::deque<uint16_t>& keys) {
  ++length_;
  switch (state_) {
    case State::ground:
      length_ = 0;
      if (byte == kKeyEsc) {
        state_ = State::escape;
        length_ = 1;
      } else if (byte != 0) {
        keys.push_back(byte);
      }
      return;
    case State::escape:
      if (byte == '[') {
        state_ = State::csi;
      } else if (byte == 'O') {
        state_ = State::ss3;
      } else if (byte == kKeyEsc || byte < 0x20 || byte == 0x7F) {
        // ESC twice, or ESC and a control key: the first ESC was a key of
        // its own.
        keys.push_back(kKeyEsc);
        state_ = State::ground;
        length_ = 0;
        feed(byte, keys);
      } else {
        end_sequence(keys);  // ESC and a character: the character with Alt
      }
      return;
    case State::csi:
      if (length_ == 3 && byte == '[') {
        state_ = State::csi_console;
      } else {
        continue_sequence(byte, keys);
      }
      return;
    case State::csi_console:
      end_sequence(keys);
      if (!is_final(byte)) feed(byte, keys);
      return;
    case State::ss3:
      continue_sequence(byte, keys);
      return;
  }
}

void KeyDecoder::feed(uint8_t byte, Micros at, std::deque<uint16_t>& keys) {
  if (pending() && at - last_at_ > kSequenceGap) flush(keys);
  last_at_ = at;
  feed(byte, keys);
}

void KeyDecoder::flush(std::deque<uint16_t>& keys) {
  if (state_ == State::escape) {
    keys.push_back(kKeyEsc);
    state_ = State::ground;
    length_ = 0;
  } else if (state_ != State::ground) {
    end_sequence(keys);
  }
}

}  // namespace tkz
