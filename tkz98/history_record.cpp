/*
 * Converts the history record between its struct and the bytes stored on disk. Both directions
 * share one table of offsets and go through put and get, which shift byte by byte, so the layout
 * depends neither on struct padding nor on the host's byte order. decode_history starts from the
 * encoded form of the record it is given, so a field must be handled in both functions to survive
 * a short input.
 */
#include "tkz98/history_record.h"

#include <algorithm>

namespace tkz {
namespace {

// Offsets of the fields in the stored record.
constexpr std::size_t kConnectCount = 0;
constexpr std::size_t kBusyCount = 4;
// Fields are packed without padding: this four-byte value starts at 6, where a struct in memory
// would normally align it to 8.
constexpr std::size_t kFailureCounters = 6;
constexpr std::size_t kLastSetDate = 10;
constexpr std::size_t kLastSetTime = 14;
constexpr std::size_t kAppliedCorrection = 18;
constexpr std::size_t kDriftRate = 22;
constexpr std::size_t kReserved26 = 26;
constexpr std::size_t kReserved28 = 28;

using Bytes = std::array<uint8_t, kHistoryRecordSize>;

void put(Bytes& bytes, std::size_t at, uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get(const Bytes& bytes, std::size_t at, std::size_t width) {
  uint32_t value = 0;
  // Goes from the highest byte down: stored bytes 0x34, 0x12 with width 2 give 0x12, then 0x1234.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

}  // namespace

std::array<uint8_t, kHistoryRecordSize> encode_history(const HistoryRecord& record) {
  Bytes bytes{};
  put(bytes, kConnectCount, record.connect_count, 4);
  put(bytes, kBusyCount, record.busy_count, 2);
  put(bytes, kFailureCounters, record.failure_counters, 4);
  put(bytes, kLastSetDate, static_cast<uint32_t>(record.last_set_date), 4);
  put(bytes, kLastSetTime, static_cast<uint32_t>(record.last_set_time), 4);
  put(bytes, kAppliedCorrection, static_cast<uint32_t>(record.applied_correction), 4);
  put(bytes, kDriftRate, static_cast<uint32_t>(record.drift_rate), 4);
  put(bytes, kReserved26, record.reserved_26, 2);
  put(bytes, kReserved28, record.reserved_28, 4);
  return bytes;
}

void decode_history(std::span<const uint8_t> bytes, HistoryRecord& record) {
  // Overlaying the stored image keeps every byte a short file lacks.
  Bytes image = encode_history(record);
  // Five input bytes replace connect_count and the low byte of busy_count; anything past 32 bytes
  // is ignored.
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  record.connect_count = get(image, kConnectCount, 4);
  record.busy_count = static_cast<uint16_t>(get(image, kBusyCount, 2));
  record.failure_counters = get(image, kFailureCounters, 4);
  record.last_set_date = static_cast<int32_t>(get(image, kLastSetDate, 4));
  record.last_set_time = static_cast<int32_t>(get(image, kLastSetTime, 4));
  record.applied_correction = static_cast<int32_t>(get(image, kAppliedCorrection, 4));
  record.drift_rate = static_cast<int32_t>(get(image, kDriftRate, 4));
  record.reserved_26 = static_cast<uint16_t>(get(image, kReserved26, 2));
  record.reserved_28 = get(image, kReserved28, 4);
}

}  // namespace tkz
