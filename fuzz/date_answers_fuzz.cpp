// The date utility: the first line of the input as its argument (none when
// empty), every other line as an answer typed at its prompt.
#include <cstddef>
#include <cstdint>

#include "date/date_text.h"
#include "date/tkzdate.h"
#include "fuzz/fuzz_support.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = tkz::fuzz::as_text(data, size);
  const std::string argument = tkz::fuzz::take_line(text);
  (void)tkz::scan_date_text(argument);

  tkz::SimPlatform sim;
  if (!text.empty()) {
    for (std::string& line : tkz::fuzz::split(text, '\n')) sim.push_input_line(std::move(line));
  }
  std::vector<std::string> args{"/usr/local/bin/tkzdate"};
  if (!argument.empty()) args.push_back(argument);
  const int code = tkz::run_tkzdate(sim, args);
  tkz::fuzz::require(code == 0 || code == 1);
  return 0;
}
