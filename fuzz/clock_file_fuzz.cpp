// The virtual clock's file: any bytes as its content, read as the programs
// read it at start-up; a usable offset gives a clock that can be read, and
// is written back as the same number.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>

#include "fuzz/fuzz_support.h"
#include "platform/posix/host_settings.h"
#include "platform/posix/posix_clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = tkz::fuzz::scratch_directory() + "/clock";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  const std::map<std::string, std::string> env{{"TKZ_CLOCK", "file:" + path}};
  const tkz::HostSettingsResult result = tkz::fuzz::read_settings(env);
  if (!result.settings) {
    tkz::fuzz::require(!result.error.empty() && result.error.find('\n') == std::string::npos);
    return 0;
  }
  const int64_t offset = result.settings->clock_offset_us;
  tkz::PosixClock clock(path, offset);
  (void)clock.date();
  (void)clock.time();
  tkz::fuzz::require(tkz::write_clock_file(path, offset).ok());
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::getline(in, text);
  tkz::fuzz::require(tkz::parse_clock_offset(text) == offset);
  return 0;
}
