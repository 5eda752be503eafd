// The history file: any bytes as the stored file, read at start-up and
// written back at the exit.  What was read of a whole record is written
// back byte for byte.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>

#include "fuzz/fuzz_support.h"
#include "platform/sim/sim_platform.h"
#include "tkz98/history.h"
#include "tkz98/history_record.h"
#include "tkz98/run_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string dir = tkz::fuzz::scratch_directory();
  const std::string path = dir + "/TKZ98.HIS";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  tkz::SimPlatform sim;
  tkz::RunState run(sim);
  run.history_path = path;
  run.log_path = dir + "/TKZ98.LOG";
  tkz::fuzz::require(tkz::read_history(run) == 1);
  tkz::write_history_and_log(run);

  std::ifstream in(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tkz::fuzz::require(written.size() == tkz::kHistoryRecordSize);
  if (size >= tkz::kHistoryRecordSize) {
    tkz::fuzz::require(written == std::string(reinterpret_cast<const char*>(data), tkz::kHistoryRecordSize));
  }
  tkz::HistoryRecord decoded;
  tkz::decode_history(std::span(data, size), decoded);
  return 0;
}
