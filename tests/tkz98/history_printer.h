// How a history record appears in a failed expectation: field by field.
#pragma once

#include <ios>
#include <ostream>

#include "tkz98/history_record.h"

namespace tkz {

inline void PrintTo(const HistoryRecord& h, std::ostream* os) {
  *os << "{connect_count " << h.connect_count << ", busy_count " << h.busy_count << ", failure_counters 0x"
      << std::hex << h.failure_counters << std::dec << ", last_set " << h.last_set_date << " " << h.last_set_time
      << ", applied_correction " << h.applied_correction << ", drift_rate " << h.drift_rate << ", reserved "
      << h.reserved_26 << " " << h.reserved_28 << "}";
}

}  // namespace tkz
