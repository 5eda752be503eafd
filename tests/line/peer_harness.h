// Drives a serial peer over virtual time, as a program on the port would:
// bytes sent at chosen times, the peer woken when it asks, and everything it
// emits collected with its time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_peer.h"

namespace tkz::testing {

class PeerHarness final : public PeerOutput {
 public:
  struct Byte {
    Micros at;
    uint8_t byte;
  };

  explicit PeerHarness(SerialPeer& peer, Micros start = 1'000'000'000) : peer_(peer), now_(start) {}

  Micros now() const { return now_; }

  // Lets time pass to `when`, waking the peer on the way.
  void run_until(Micros when) {
    for (int guard = 0; guard < 10'000'000; ++guard) {
      const Micros wake = peer_.next_wakeup();
      if (wake > when) break;
      if (wake > now_) now_ = wake;
      peer_.on_tick(now_, *this);
    }
    if (when > now_) now_ = when;
  }
  void wait(Micros duration) { run_until(now_ + duration); }

  // Sends `text`, one character every `spacing`, the first one now.
  void send(std::string_view text, Micros spacing = 10'000) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i > 0) wait(spacing);
      peer_.on_byte(static_cast<uint8_t>(text[i]), now_, *this);
    }
  }
  void dtr(bool raised) { peer_.on_dtr(raised, now_, *this); }

  void emit(uint8_t byte, Micros at) override { emitted_.push_back({at, byte}); }

  const std::vector<Byte>& emitted() const { return emitted_; }
  // What was emitted since the last take().
  std::string take() {
    std::string text;
    for (std::size_t i = taken_; i < emitted_.size(); ++i) text.push_back(static_cast<char>(emitted_[i].byte));
    taken_ = emitted_.size();
    return text;
  }

 private:
  SerialPeer& peer_;
  Micros now_;
  std::vector<Byte> emitted_;
  std::size_t taken_ = 0;
};

}  // namespace tkz::testing
