// The bytes a terminal sends: any input, fed to the key decoder with a gap
// (a flush) wherever the input holds the byte 0xFE, and with the time of
// their arrival, which a byte 0xFD moves on by more than the longest pause
// within a key.  Every key that comes out is a character, the ESC key or
// one whole escape sequence; no input makes more keys than bytes, after a
// flush nothing is left waiting, and a pause splits the keys exactly as a
// flush there would.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "platform/posix/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tkz::KeyDecoder decoder;
  tkz::KeyDecoder timed;
  std::deque<uint16_t> keys;
  std::deque<uint16_t> timed_keys;
  tkz::Micros at = 1'000'000;
  std::size_t fed = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE || data[i] == 0xFD) {
      decoder.flush(keys);
      tkz::fuzz::require(!decoder.pending());
      if (data[i] == 0xFE) {
        timed.flush(timed_keys);
      } else {
        at += tkz::KeyDecoder::kSequenceGap + 1;
      }
      continue;
    }
    decoder.feed(data[i], keys);
    timed.feed(data[i], at, timed_keys);
    ++fed;
  }
  decoder.flush(keys);
  timed.flush(timed_keys);
  tkz::fuzz::require(!decoder.pending() && !timed.pending());
  tkz::fuzz::require(keys.size() <= fed);
  tkz::fuzz::require(timed_keys == keys);
  for (const uint16_t key : keys) {
    tkz::fuzz::require(key == tkz::kKeyEscapeSequence || (key >= 1 && key <= 0xFF));
  }
  return 0;
}
