// The bytes a terminal sends: any input, fed to the key decoder with a gap
// (a flush) wherever the input holds the byte 0xFE.  Every key that comes
// out is a character, the ESC key or one whole escape sequence; no input
// makes more keys than bytes, and after a flush nothing is left waiting.
#include <cstddef>
#include <cstdint>
#include <deque>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "platform/posix/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tkz::KeyDecoder decoder;
  std::deque<uint16_t> keys;
  std::size_t fed = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFE) {
      decoder.flush(keys);
      tkz::fuzz::require(!decoder.pending());
      continue;
    }
    decoder.feed(data[i], keys);
    ++fed;
  }
  decoder.flush(keys);
  tkz::fuzz::require(!decoder.pending());
  tkz::fuzz::require(keys.size() <= fed);
  for (const uint16_t key : keys) {
    tkz::fuzz::require(key == tkz::kKeyEscapeSequence || (key >= 1 && key <= 0xFF));
  }
  return 0;
}
