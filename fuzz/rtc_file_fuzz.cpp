// The virtual hardware clock's file: any bytes as its content.  A line the
// parser takes is written back as the same bytes (its line feed aside) and
// read as the same setting; the programs' start-up takes the file or says
// in one line why not, as the parser does.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>

#include "fuzz/fuzz_support.h"
#include "platform/posix/host_settings.h"
#include "platform/rtc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<tkz::VirtualRtc> rtc = tkz::parse_virtual_rtc(text);
  if (rtc) {
    const std::string line = tkz::format_virtual_rtc(*rtc);
    tkz::fuzz::require(tkz::parse_virtual_rtc(line) == rtc);
    tkz::fuzz::require(line == text || line == std::string(text) + "\n");
  }

  const std::string& dir = tkz::fuzz::scratch_directory();
  const std::string path = dir + "/rtc";
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(size));
  const std::map<std::string, std::string> env{{"TKZ_RTC", "file:" + path},
                                               {"TKZ_ADJTIME", dir + "/no-adjtime"}};
  const tkz::HostSettingsResult result = tkz::fuzz::read_settings(env);
  // Start-up takes what the parser takes, and an empty file (never set).
  tkz::fuzz::require(result.settings.has_value() == (rtc.has_value() || size == 0));
  if (!result.settings) tkz::fuzz::require(!result.error.empty() && result.error.find('\n') == std::string::npos);
  return 0;
}
