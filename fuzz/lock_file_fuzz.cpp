// A serial port's lock file as another program left it: any text.  The PID
// read from it is never negative, is one the text spells out, and the
// text this program writes for that PID reads back as the same PID.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/posix/posix_port_lock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text = tkz::fuzz::as_text(data, size);
  const long pid = tkz::lock_file_pid(text);
  tkz::fuzz::require(pid >= 0);
  if (pid > 0) {
    tkz::fuzz::require(text.find(std::to_string(pid)) != std::string_view::npos);
    char written[32];
    std::snprintf(written, sizeof written, "%10ld\n", pid);
    tkz::fuzz::require(tkz::lock_file_pid(written) == pid);
  }
  return 0;
}
