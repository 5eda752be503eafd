// The installer's dialogue: every line of the input as an answer, over a
// machine with a program file to install, a PATH directory and a boot
// drive.  Whatever the answers name, the run changes nothing outside its
// scratch directory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"
#include "setup/tkzsetup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string dir = tkz::fuzz::scratch_directory();
  for (const char* sub : {"/src", "/c", "/c/BIN"}) std::filesystem::create_directory(dir + sub);
  std::ofstream(dir + "/src/TKZ98.EXE") << "MZ program";

  tkz::SimPlatform sim;
  tkz::FaultShim confined(sim);
  confined.files().confine_changes(dir);
  sim.set_current_directory(dir + "/src");
  sim.set_env("PATH", dir + "/c/BIN");
  sim.settings().drive_root('C') = dir + "/c";
  std::string_view text = tkz::fuzz::as_text(data, size);
  if (!text.empty()) {
    for (std::string& line : tkz::fuzz::split(text, '\n')) sim.push_input_line(std::move(line));
  }
  tkz::run_tkzsetup(confined, {"tkzsetup"});
  return 0;
}
