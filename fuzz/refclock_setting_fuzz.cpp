// The reference clock's two settings: any text as TKZ_REFCLOCK and, after
// the first line feed, TKZ_REFCLOCK_MARKS.  A usable pair names a socket
// or a unit in range and a count of marks in range, and keeps the text it
// was given for its messages; an unusable one is one line that names the
// variable.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/host_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = tkz::fuzz::as_text(data, size);
  const std::string refclock = tkz::fuzz::take_line(text);
  const std::string marks(text);
  std::map<std::string, std::string> env;
  if (!refclock.empty()) env["TKZ_REFCLOCK"] = refclock;
  if (!marks.empty()) env["TKZ_REFCLOCK_MARKS"] = marks;
  const tkz::HostSettingsResult result = tkz::fuzz::read_settings(env);
  if (!result.settings) {
    tkz::fuzz::require(!result.error.empty() && result.error.find('\n') == std::string::npos);
    tkz::fuzz::require(result.error.rfind("TKZ_REFCLOCK", 0) == 0);
    return 0;
  }
  const tkz::RefclockSetting& r = result.settings->refclock;
  using Kind = tkz::RefclockSetting::Kind;
  tkz::fuzz::require((r.kind == Kind::none) == refclock.empty());
  if (r.kind != Kind::none) tkz::fuzz::require(r.text == refclock);
  if (r.kind == Kind::sock) tkz::fuzz::require(!r.path.empty() && "sock:" + r.path == refclock);
  if (r.kind == Kind::shm) {
    tkz::fuzz::require(r.unit >= 0 && r.unit <= tkz::kShmUnitMax && "shm:" + std::to_string(r.unit) == refclock);
  }
  const int n = result.settings->refclock_marks;
  tkz::fuzz::require(n >= 1 && n <= tkz::kRefclockMarksMax);
  if (marks.empty()) tkz::fuzz::require(n == tkz::kRefclockMarksDefault);
  if (!marks.empty()) tkz::fuzz::require(std::to_string(n) == marks || marks.front() == '0');
  return 0;
}
