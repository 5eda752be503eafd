// The history file and the run log beside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "tkz98/history_record.h"

namespace tkz {

class FileSystem;
struct RunState;

// 1 when the history file was read, 0 when it could not be (a new record).
// A setting whose record its run could not keep is recovered then
// (recover_interrupted_setting).
int read_history(RunState& run);
// Reads from `handle` until `bytes` is full or the file ends: how many
// bytes were read; none when a read failed.
std::optional<std::size_t> read_record_bytes(FileSystem& files, int handle, std::span<uint8_t> bytes);
// Writes the record and appends the log line (both the same once the
// setting's record is in place).  false when the record of a run that had
// made ready to record (prepare_record) could not be kept after all; the
// line saying so has been shown.
bool write_history_and_log(RunState& run);

// Makes ready, before anything is set, what the record of a setting needs:
// the history's new file (or the history itself, where it is written in
// place), holding the record as it stands, and the log open for appending
// with room for the line.  A log line that a killed run left without its
// end is ended.  false, with the reason shown, when either cannot be
// written.
bool prepare_record(RunState& run);
// Writes `record`, the record the setting is predicted to leave, into the
// history's new file and flushes it, before the setting.
void stage_history(RunState& run, const HistoryRecord& record);
// Called the moment the clock has been set, with the record and the log
// line of the setting made: puts the record in place and appends the
// line's head (its end and any failure follow at the exit), and only then
// flushes them.
void record_now(RunState& run);
// The same for a setting from the service, the moment it is made: its log
// line is prepared (unless quiet) and `record`, what the run's record will
// be once the setting is learnt from, is put in place.
void record_setting_now(RunState& run, const HistoryRecord& record);

// The formats of the prepared lines, in UTF-8 and, for the log, with
// the Japanese words already in Shift-JIS.
struct LineFormat {
  const char* japanese;
  const char* japanese_cp932;
  const char* english;
};
extern const LineFormat kSettingLine;
extern const LineFormat kCorrectionLine;
// A call that measured for a time daemon, with the median offset of its
// samples in seconds to the microsecond.
extern const LineFormat kMeasuredLine;

// Forms `line` for `today` and `target_time` but for its value, ahead of
// the setting, so that preparing it after the setting only puts the value
// in.  A line prepared for another date or time is formed again.
void form_line(RunState& run, const LineFormat& line);

// The words of the log line that a run writes when it finds that the last
// setting's run ended before keeping its record, so that the time of that
// setting is not known (after the timestamp and a blank, as a failure's
// message stands).
inline constexpr std::string_view kUnknownSettingJapanese = "前回の設定時刻不明";
inline constexpr std::string_view kUnknownSettingEnglish = "LAST SET TIME UNKNOWN";
// Appends that line, stamped with the time now, and flushes it, when the
// log is kept; a line a killed run left without its end is ended first.
// false, with the reason shown, when it cannot be written.
bool log_unknown_setting(RunState& run);

// The prepared log lines (only when not quiet; callers check).
void prepare_setting_line(RunState& run);  // today, target_time, correction_due
void prepare_correction_line(RunState& run, int32_t correction);  // today, target_time
void prepare_measured_line(RunState& run, int64_t offset_us);      // today, target_time

}  // namespace tkz
