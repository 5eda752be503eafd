// The history and log viewer: any bytes as the history file and the log,
// read by its parsers and then shown and drawn by the whole viewer.
//
// Input: one byte whose value modulo 40 is the length of the history file
// (so that records of the right size and of wrong sizes both come), that
// many bytes of history, and the rest as the log.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "hist/history_file.h"
#include "hist/log_file.h"
#include "hist/run_hist.h"
#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = tkz::fuzz::as_text(data, size);
  if (text.empty()) return 0;
  const std::size_t history_size = std::min<std::size_t>(static_cast<uint8_t>(text.front()) % 40, text.size() - 1);
  const std::string_view history = text.substr(1, history_size);
  const std::string_view log = text.substr(1 + history_size);

  const std::optional<tkz::HistoryRecord> record = tkz::parse_history_file(history);
  tkz::fuzz::require(record.has_value() == (history.size() == tkz::kHistoryRecordSize));
  const tkz::LogContents contents = tkz::parse_log(log);
  for (const tkz::LogEntry& entry : contents.entries) (void)tkz::entry_seconds(entry);

  const std::string dir = tkz::fuzz::scratch_directory();
  std::ofstream(dir + "/TKZ98.HIS", std::ios::binary).write(history.data(), static_cast<std::streamsize>(history.size()));
  std::ofstream(dir + "/TKZ98.LOG", std::ios::binary).write(log.data(), static_cast<std::streamsize>(log.size()));
  tkz::SimPlatform sim;
  tkz::FaultShim confined(sim);
  confined.files().confine_changes(dir);
  sim.set_current_directory(dir);
  const int code = tkz::run_tkzhist(confined, {"tkzhist", dir + "/TKZ98.HIS", dir + "/TKZ98.LOG", "--svg",
                                               dir + "/drift.svg"});
  tkz::fuzz::require(code >= tkz::kHistOk && code <= tkz::kHistBadContents);
  return 0;
}
