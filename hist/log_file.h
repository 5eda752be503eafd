// The run log as the time-setting program writes it: Shift-JIS lines with
// CR LF ends, each the timestamp of one run followed by the setting or the
// correction it made and the message of the failure that ended it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/encoding.h"
#include "platform/platform.h"

namespace tkz {

enum class LogLanguage { japanese, english };
enum class LogKind {
  setting,     // the clock was set from the service; value: the error found
  correction,  // the drift correction was applied; value: the correction
  measured,    // the call measured for a time daemon, setting nothing; value: the median offset
  plain,       // a timestamp alone: a run that ended on a failure
  // A run found that the last setting's run ended before keeping its
  // record: the time of that setting is not known, and no correction is
  // made until the next setting.
  unknown_setting,
};

struct LogEntry {
  int line = 0;  // in the file, from 1
  LogLanguage language = LogLanguage::japanese;
  int32_t date = 0;  // YYYYMMDD
  TimeFields time;
  LogKind kind = LogKind::plain;
  int32_t hundredths = 0;  // the value of a setting or correction line
  int64_t micros = 0;      // the value of a measured line
  int failure_slot = 0;    // message slot of the failure, 0 when the run did not fail
};

enum class SkipReason {
  foreign,  // not a line the program writes
  utf8,     // one of its lines, but in UTF-8 instead of Shift-JIS
  blank,
};

struct SkippedLine {
  int line = 0;
  SkipReason reason = SkipReason::foreign;
};

struct LogContents {
  std::vector<LogEntry> entries;  // in the order of the file
  std::vector<SkippedLine> skipped;
};

// One line in UTF-8, without its line end; nullopt when the program would
// never have written it.
std::optional<LogEntry> parse_log_line(std::string_view text);

// The lines of a file as it is on the disk, fed a block at a time, so that
// a log of any length is read in the memory of one line: each line is
// handed on as an entry or, when it is not read, with the reason.  Lines
// may end in CR LF or LF; the last one may lack its end.
class LogReader {
 public:
  LogReader(std::function<void(const LogEntry&)> on_entry, std::function<void(const SkippedLine&)> on_skipped)
      : on_entry_(std::move(on_entry)), on_skipped_(std::move(on_skipped)) {}

  void feed(std::string_view bytes);
  // After the last block: the last line, if it lacks its end.
  void finish();

 private:
  void line(std::string_view bytes);
  std::string_view utf8(std::string_view cp932);

  static constexpr std::size_t kDecodedTexts = 64;

  std::function<void(const LogEntry&)> on_entry_;
  std::function<void(const SkippedLine&)> on_skipped_;
  Cp932Decoder decode_;
  std::map<std::string, std::string, std::less<>> decoded_;  // the ends of lines, decoded
  std::string line_;                                          // the line in UTF-8
  std::string partial_;  // the start of a line that the next block goes on with
  int number_ = 0;
};

// The whole file at once.
LogContents parse_log(std::string_view bytes);

}  // namespace tkz

namespace tkz {

// The entry's moment in seconds on the program's day count (1 January 1990
// is day 1), for differences between entries.
int64_t entry_seconds(const LogEntry& entry);

}  // namespace tkz
