// The picture of a log: over time, the drift each setting found (points),
// the corrections applied since the last setting (steps), the drift line
// the program learnt (dashed) and the calls that failed (crosses), with
// labelled axes and a legend.  A plain SVG document without script.
#pragma once

#include <string>
#include <vector>

#include "hist/drift_replay.h"
#include "hist/language.h"
#include "hist/log_file.h"

namespace tkz {

// `entries` is not empty.  The document is ASCII: other characters are
// written as character references, whatever encoding carries it.
std::string drift_chart_svg(const std::vector<LogEntry>& entries, const std::vector<ReplayStep>& replay,
                            Language language);

}  // namespace tkz
