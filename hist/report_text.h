// The viewer's text: the history record in words, the runs of the log one
// to a line, the summary, and the lines the log holds that were not read.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hist/drift_replay.h"
#include "hist/language.h"
#include "hist/log_file.h"
#include "hist/log_summary.h"
#include "tkz98/history_record.h"

namespace tkz {

// `due_now`: the correction the record predicts for now, if any.
std::string history_report(const std::string& path, const HistoryRecord& record, std::optional<int32_t> due_now,
                           Language language);

// The log's text: its heading, one line for every run, newest last, then
// the summary, whose drift is the rate learnt from the log.
std::string log_heading(const std::string& path, Language language);
void append_run_line(std::string& text, const LogEntry& entry, Language language);
std::string summary_report(const LogSummary& summary, int32_t learnt_rate, Language language);

// "line 3, 7-9 and 12" style list of the skipped lines with their reason;
// empty when none was skipped.
std::string skipped_report(const std::string& path, const std::vector<SkippedLine>& skipped, Language language);

// A drift rate in seconds a day and parts per million, slow or fast, with
// the value stored in the history when `recorded`.
std::string drift_text(int32_t rate, Language language, bool recorded = false);

// The name of the failure of a message slot, and of a history counter.
const char* failure_name(int slot, Language language);
const char* counter_name(int counter, Language language);

}  // namespace tkz
