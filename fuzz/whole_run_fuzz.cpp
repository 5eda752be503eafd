// A whole run of the time-setting program on the simulated machine, with
// a far end that answers each command line the program ends with CR by
// the next piece of the fuzzer's bytes.
//
// Input: the command line (blank-separated options) up to '\n'; then one
// byte, which when it is 0x80 or above is followed by the 32 bytes of the
// stored history; then the far end's pieces, separated by NUL.  Within a
// piece, byte 0x01 is no character but a pause up to the next whole second
// since the piece began, so that the service's time lines can come one a
// second.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/serial_peer.h"
#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"
#include "tkz98/tkz98.h"

namespace {

constexpr uint8_t kCr = '\r';
constexpr char kPause = '\x01';
constexpr tkz::Micros kPauseLength = 1'000'000;
constexpr tkz::Micros kByteSpacing = 8'000;  // about 1200 bit/s

class FuzzedFarEnd final : public tkz::SerialPeer {
 public:
  explicit FuzzedFarEnd(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
  void on_byte(uint8_t byte, tkz::Micros now, tkz::PeerOutput& out) override {
    if (byte != kCr || next_ >= pieces_.size()) return;
    tkz::Micros at = now;
    for (char c : pieces_[next_++]) {
      if (c == kPause) {
        at = now + ((at - now) / kPauseLength + 1) * kPauseLength;
      } else {
        out.emit(static_cast<uint8_t>(c), at += kByteSpacing);
      }
    }
  }

 private:
  std::vector<std::string> pieces_;
  std::size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string dir = tkz::fuzz::scratch_directory();
  std::string_view text = tkz::fuzz::as_text(data, size);
  std::vector<std::string> args{dir + "/TKZ98.EXE"};
  for (std::string& option : tkz::fuzz::split(tkz::fuzz::take_line(text), ' ')) {
    if (!option.empty()) args.push_back(std::move(option));
  }
  if (!text.empty()) {
    const bool history = static_cast<uint8_t>(text.front()) >= 0x80;
    text.remove_prefix(1);
    if (history) {
      const std::string_view record = text.substr(0, 32);
      std::ofstream(dir + "/TKZ98.HIS", std::ios::binary).write(record.data(), static_cast<std::streamsize>(record.size()));
      text.remove_prefix(record.size());
    }
  }

  FuzzedFarEnd far_end(text.empty() ? std::vector<std::string>{} : tkz::fuzz::split(text, '\0'));
  tkz::SimPlatform sim;
  tkz::FaultShim confined(sim);
  confined.files().confine_changes(dir);
  sim.set_own_path(args.front());
  sim.set_current_directory(dir);
  sim.set_reading_cost(1'000);
  sim.attach_peer(&far_end);
  // A run that the far end keeps busy is ended as a user would end it.
  sim.request_break(sim.now() + 20LL * 60 * 1'000'000);
  const int code = tkz::run_tkz98(confined, args);
  // The program's exit codes run from -2 to 10.
  tkz::fuzz::require(code >= -2 && code <= 10);
  return 0;
}
