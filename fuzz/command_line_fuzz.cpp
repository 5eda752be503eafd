// The time-setting program's command line: arguments separated by NUL or
// blanks, read into the settings as the program does at start-up.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "platform/sim/sim_platform.h"
#include "tkz98/run_state.h"
#include "tkz98/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args{"/usr/local/bin/tkz98"};
  for (std::string& word : tkz::fuzz::split(tkz::fuzz::as_text(data, size), '\0')) {
    for (std::string& part : tkz::fuzz::split(word, ' ')) args.push_back(std::move(part));
  }
  tkz::SimPlatform sim;
  tkz::RunState run(sim);
  tkz::parse_command_line(run, args);
  return 0;
}
