// A whole installer run over a simulated machine: the sources in
// <tmp>/src (the current directory), a target directory <tmp>/bin on the
// PATH, and drive C at <tmp>/c.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"
#include "setup/tkzsetup.h"
#include "support/temp_dir.h"

namespace tkz::testing {

// Answers that reach the target-directory prompt: tone, a home line, every
// run, 1200 bit/s, no to the rest.
inline const std::initializer_list<const char*> kPlainDialogue = {"T", "Y", "0", "Y", "12", "N", "N", "N"};
inline constexpr const char* kPlainLine = "TKZ98  L0471234567";

struct SetupSim {
  TempDir dir;
  SimPlatform sim;
  FaultShim platform{sim};
  std::string src = dir.file("src");
  std::string bin = dir.file("bin");
  std::string drive_c = dir.file("c");

  SetupSim() {
    for (const std::string& d : {src, bin, drive_c}) std::filesystem::create_directory(d);
    sim.set_current_directory(src);
    sim.set_env("PATH", "/usr/bin:" + bin);
    sim.settings().drive_root('C') = drive_c;
    dir.write("src/TKZ98.EXE", "MZ program");
  }

  void answer(std::initializer_list<const char*> lines) {
    for (const char* line : lines) sim.push_input_line(line);
  }
  // The dialogue, then `rest`.
  void answer_after_dialogue(std::initializer_list<const char*> rest) {
    answer(kPlainDialogue);
    answer(rest);
  }
  int run() { return run_tkzsetup(platform, {"tkzsetup"}); }
  const std::string& console() const { return sim.console(); }
  bool has(const std::string& text) const { return console().find(text) != std::string::npos; }
};

inline uint32_t mode_of(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace tkz::testing
