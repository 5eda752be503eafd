// The 32-byte history record, exactly as it is stored on disk.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tkz {

inline constexpr std::size_t kHistoryRecordSize = 32;

// A last_set_time that stands for a setting whose time is not known (a
// run ended between a setting and its record): its interval teaches no
// drift and asks for no correction.
inline constexpr int32_t kSetTimeUnknown = -1;

struct HistoryRecord {
  uint32_t connect_count = 0;
  uint16_t busy_count = 0;
  uint32_t failure_counters = 0;  // eight 4-bit counters, counter i in bits 4i..4i+3
  int32_t last_set_date = 0;      // YYYYMMDD, 0 = never
  int32_t last_set_time = 0;      // ten-thousandths of an hour
  int32_t applied_correction = 0;  // hundredths
  int32_t drift_rate = 0;         // ten-thousandths of an hour per hundredth of drift
  uint16_t reserved_26 = 0;       // written back as read
  uint32_t reserved_28 = 0;       // written back as read
  friend bool operator==(const HistoryRecord&, const HistoryRecord&) = default;
};

// Little-endian, field by field.
std::array<uint8_t, kHistoryRecordSize> encode_history(const HistoryRecord& record);
// Overlays `bytes` (at most 32) on `record`: a short file replaces only the
// bytes it holds and leaves the rest as they were.
void decode_history(std::span<const uint8_t> bytes, HistoryRecord& record);

}  // namespace tkz
