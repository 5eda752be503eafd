// The time daemon's reference clock on the host: chrony's SOCK socket, or
// an NTP shared-memory segment, to which a call hands its samples.
#pragma once

#include "platform/host_settings.h"
#include "platform/platform.h"
#include "platform/posix/refclock_layout.h"

namespace tkz {

class RefclockSink {
 public:
  explicit RefclockSink(RefclockSetting setting) : setting_(std::move(setting)) {}
  ~RefclockSink() { close(); }
  RefclockSink(const RefclockSink&) = delete;
  RefclockSink& operator=(const RefclockSink&) = delete;

  // Connects to the socket, or attaches the segment (created owner-only
  // where there is none), and keeps it for the samples.
  Status open();
  Status send(const RefclockSample& sample);
  void close();

 private:
  Status open_socket();
  Status open_segment();

  RefclockSetting setting_;
  int socket_ = -1;
  ShmTime* segment_ = nullptr;
};

// The datagram and the segment's record of one sample.
SockSample sock_sample_of(const RefclockSample& sample);
// Writes the sample into `segment` by the segment's protocol: `valid`
// cleared and `count` raised before the values change, raised again and
// `valid` set after, so that a reader in mode 1 never takes half of one.
void write_shm_sample(ShmTime& segment, const RefclockSample& sample);

}  // namespace tkz
