// The state of one run of the time-setting program.  A test creates a RunState
// afresh over a platform and drives program code over it; nothing of a run
// lives anywhere else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/program.h"
#include "tkz98/history_record.h"
#include "tkz98/message_table.h"
#include "tkz98/settings.h"

namespace tkz {

struct LineFormat;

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
  std::string log_head;  // the bytes of it the log keeps, in Shift-JIS
  // A log line formed but for its value (form_line), in UTF-8 and in the
  // log's Shift-JIS.
  struct FormedLine {
    const LineFormat* line = nullptr;
    DateFields date;
    TimeFields time;
    int language = 0;
    std::string before, after;
    std::string before_bytes, after_bytes;
  };
  std::optional<FormedLine> formed_line;

  std::array<char, kLineBufferSize> line_buffer{};

  std::string history_path;
  std::string log_path;

  // What the record of a setting needs, made ready before the clock is set
  // (prepare_record), so that once it is set only the rename of the
  // history and the append of the log line's head are left.
  struct RecordFiles {
    bool prepared = false;
    int history = -1;                    // the new file, or the history itself
    int replaced = -1;                   // the history the new file replaces
    std::string fresh;                   // the new file's name; empty when in place
    std::string target;                  // the history's name, links followed
    std::optional<HistoryRecord> holds;  // the record in the file, flushed
    bool committed = false;              // the setting's record is in place
    bool history_failed = false;         // could not be made ready
    int log = -1;                        // the log, open for appending
    bool line_open = false;              // the line's head is in, not its end
    bool log_failed = false;
    bool lost = false;  // something of the run's record could not be kept
  };
  RecordFiles record_files;

  // A break from outside (a signal) ends the run at the next poll once the
  // port is in use, and never while the run is already ending.
  bool break_armed = false;
  bool ending = false;

  // A setting was made that the hardware clock did not take: the run
  // that would end with 0 ends with kHardwareClockUnset instead.
  bool hardware_clock_unset = false;

  // With a time daemon's reference clock (TKZ_REFCLOCK): the offsets of
  // the samples it took, in microseconds (true time minus the clock), the
  // date and time of the first mark, and whether one was refused.
  std::vector<int64_t> refclock_offsets;
  DateFields first_mark_date;
  TimeFields first_mark_time;
  bool refclock_refused = false;
};

// Picks the text of the language in force.
inline const char* pick(const RunState& run, const char* japanese, const char* english) {
  return run.settings.language != 0 ? japanese : english;
}

}  // namespace tkz
