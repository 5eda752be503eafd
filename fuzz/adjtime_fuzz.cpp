// The adjtime file: any bytes as its content, as the programs read it at
// start-up when a hardware clock is to be set.  Its time scale is taken
// from the third line alone, and a file it cannot take is told in one line.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>

#include "fuzz/fuzz_support.h"
#include "platform/posix/host_settings.h"
#include "platform/rtc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<tkz::RtcZone> zone = tkz::parse_adjtime(text);

  // The first two lines say nothing of the time scale.
  const std::size_t first = text.find('\n');
  const std::size_t second = first == std::string_view::npos ? first : text.find('\n', first + 1);
  if (second != std::string_view::npos) {
    const std::string other = "x\ny\n" + std::string(text.substr(second + 1));
    tkz::fuzz::require(tkz::parse_adjtime(other) == zone);
  } else {
    tkz::fuzz::require(zone == tkz::RtcZone::utc);
  }

  const std::string& dir = tkz::fuzz::scratch_directory();
  const std::string path = dir + "/adjtime";
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(size));
  const std::map<std::string, std::string> env{{"TKZ_RTC", "file:" + dir + "/rtc-new"},
                                               {"TKZ_ADJTIME", path}};
  const tkz::HostSettingsResult result = tkz::fuzz::read_settings(env);
  if (result.settings) {
    tkz::fuzz::require(zone.has_value() && result.settings->hardware_clock.zone == *zone);
  } else {
    tkz::fuzz::require(!result.error.empty() && result.error.find('\n') == std::string::npos);
  }
  return 0;
}
