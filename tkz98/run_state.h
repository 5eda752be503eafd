// The state of one run of the time-setting program.  A test creates a RunState
// afresh over a platform and drives program code over it; nothing of a run
// lives anywhere else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/program.h"
#include "tkz98/history_record.h"
#include "tkz98/message_table.h"
#include "tkz98/settings.h"

namespace tkz {

inline constexpr std::size_t kLineBufferSize = 300;
inline constexpr std::size_t kLogLineSize = 200;

struct RunState {
  explicit RunState(Platform& p) : platform(p) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  Platform& platform;
  Settings settings;
  MessageTable messages;
  SerialParams serial;
  uint16_t port_status = 0;
  uint32_t calls_per_second = 0;

  TimeFields target_time;
  TimeFields clock_reading;
  DateFields today;
  int32_t correction_due = 0;  // hundredths

  HistoryRecord history;
  std::array<int16_t, 8> failure_count{};
  std::string log_line;  // the prepared log line, empty when none

  std::array<char, kLineBufferSize> line_buffer{};

  std::string history_path;
  std::string log_path;

  // The history's new file, written before the clock is set: renamed over
  // the history if the record turns out as predicted, removed otherwise.
  struct PreparedHistory {
    std::string name;
    std::string target;
    HistoryRecord record;
  };
  std::optional<PreparedHistory> prepared_history;

  // A break from outside (a signal) ends the run at the next poll once the
  // port is in use, and never while the run is already ending.
  bool break_armed = false;
  bool ending = false;
};

// Picks the text of the language in force.
inline const char* pick(const RunState& run, const char* japanese, const char* english) {
  return run.settings.language != 0 ? japanese : english;
}

}  // namespace tkz
