/*
 * Hands clock samples to a time daemon, as datagrams on a Unix socket or through a SysV
 * shared-memory segment. open() makes the one connection the setting asks for, and send() goes by
 * whichever of segment_ and socket_ is set, so open() must succeed first. Both forms are built
 * from the same sample, a system time and its offset in microseconds. Failures come back as a
 * Status, most with a text in English and Japanese.
 */
#include "platform/posix/refclock_sink.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace tkz {
namespace {

// A reading to the microsecond.
constexpr int kPrecision = -20;
// Only the service's user (and root) may write samples that a daemon will
// steer the clock by.
constexpr int kSegmentMode = 0600;

Status refused(int error, const std::string& english, const std::string& japanese) {
  const std::string why = std::strerror(error);
  return Status::failed(error, english + ": " + why, japanese + ": " + why);
}

struct Split {
  int64_t seconds;
  int64_t micros;
};

// Rounds toward minus infinity, so that the microseconds stay within 0 to 999,999: -1 gives second
// -1 and 999,999.
Split split(int64_t us) {
  int64_t seconds = us / 1'000'000;
  int64_t micros = us % 1'000'000;
  if (micros < 0) {
    micros += 1'000'000;
    --seconds;
  }
  return {seconds, micros};
}

}  // namespace

// Fields not set here stay zero from the initialiser, the padding sent to the daemon included. An
// offset_us of 250,000 becomes 0.25 s.
SockSample sock_sample_of(const RefclockSample& sample) {
  SockSample s{};
  const Split at = split(sample.clock_utc_us);
  s.tv.tv_sec = static_cast<time_t>(at.seconds);
  s.tv.tv_usec = static_cast<suseconds_t>(at.micros);
  s.offset = static_cast<double>(sample.offset_us) / 1e6;
  s.magic = kSockMagic;
  return s;
}

// The count goes up before and after the fields change, say 6 to 7 to 8, so a reader that overlaps
// the write sees two different counts and drops the sample. The fences keep the stores in that
// order. With a clock of 5,900,000 us and an offset of 200,000, the receive time is 5 s 900,000 us
// and the true time 6 s 100,000 us.
void write_shm_sample(ShmTime& segment, const RefclockSample& sample) {
  const Split received = split(sample.clock_utc_us);
  const Split true_time = split(sample.clock_utc_us + sample.offset_us);
  segment.valid = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  segment.count = segment.count + 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  segment.mode = 1;
  segment.clock_sec = static_cast<time_t>(true_time.seconds);
  segment.clock_usec = static_cast<int>(true_time.micros);
  segment.clock_nsec = static_cast<unsigned>(true_time.micros * 1000);
  segment.receive_sec = static_cast<time_t>(received.seconds);
  segment.receive_usec = static_cast<int>(received.micros);
  segment.receive_nsec = static_cast<unsigned>(received.micros * 1000);
  segment.leap = 0;
  segment.precision = kPrecision;
  segment.nsamples = 0;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  segment.count = segment.count + 1;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  segment.valid = 1;
}

Status RefclockSink::open() {
  // Opening again must not leak the earlier descriptor or attachment.
  close();
  switch (setting_.kind) {
    case RefclockSetting::Kind::sock: return open_socket();
    case RefclockSetting::Kind::shm: return open_segment();
    case RefclockSetting::Kind::none: break;
  }
  return Status::failed(EINVAL);
}

Status RefclockSink::open_socket() {
  const std::string& path = setting_.path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that just fills sun_path is refused too, as the copy below takes the terminating null
  // along.
  if (path.size() >= sizeof address.sun_path) {
    return refused(ENAMETOOLONG, "the socket's name is too long", "ソケットの名前が長すぎる");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so that a daemon that stops reading makes send() fail rather than hang.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return refused(errno, "no socket can be made", "ソケットを作れない");
  // A datagram socket connects only to one that is bound and that this
  // process may write: the daemon is there and will take the samples.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, because close() may change errno.
    const int error = errno;
    ::close(fd);
    // Either the name does not exist, or it is there but no socket is bound to it any more.
    if (error == ENOENT || error == ECONNREFUSED) {
      return refused(error, "no time daemon listens on the socket", "ソケットで時刻デーモンが待っていない");
    }
    return refused(error, "the socket takes no datagram", "ソケットがデータグラムを受け取らない");
  }
  socket_ = fd;
  return {};
}

Status RefclockSink::open_segment() {
  const key_t key = static_cast<key_t>(kShmKeyBase + setting_.unit);
  // An existing segment is taken as it is; only a missing one is created, and IPC_EXCL shows when
  // another process was quicker.
  int id = ::shmget(key, sizeof(ShmTime), 0);
  if (id < 0 && errno == ENOENT) {
    id = ::shmget(key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | kSegmentMode);
    // The daemon made it meanwhile.
    if (id < 0 && errno == EEXIST) id = ::shmget(key, sizeof(ShmTime), 0);
  }
  if (id < 0) {
    // The kernel gives EINVAL when the existing segment is smaller than the size asked for.
    if (errno == EINVAL) {
      return refused(errno, "the shared-memory segment is too small for the samples",
                     "共有メモリがサンプルには小さすぎる");
    }
    return refused(errno, "the shared-memory segment cannot be had", "共有メモリを得られない");
  }
  void* at = ::shmat(id, nullptr, 0);
  // shmat reports failure as -1, not as a null pointer.
  if (at == reinterpret_cast<void*>(-1)) {
    return refused(errno, "the shared-memory segment cannot be attached for writing",
                   "共有メモリを書き込み用に付けられない");
  }
  segment_ = static_cast<ShmTime*>(at);
  return {};
}

// A write to the segment reports success whether or not a daemon reads it. A failed datagram
// leaves the socket open, and only another open() connects anew.
Status RefclockSink::send(const RefclockSample& sample) {
  if (segment_ != nullptr) {
    write_shm_sample(*segment_, sample);
    return {};
  }
  if (socket_ < 0) return Status::failed(EBADF);
  const SockSample datagram = sock_sample_of(sample);
  for (;;) {
    if (::send(socket_, &datagram, sizeof datagram, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof datagram)) {
      return {};
    }
    if (errno != EINTR) break;
  }
  return refused(errno, "the time daemon took no sample", "時刻デーモンがサンプルを受け取らなかった");
}

// Detaches the segment but does not remove it, so a daemon can keep using it. The resets make a
// second call do nothing.
void RefclockSink::close() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (segment_ != nullptr) ::shmdt(segment_);
  segment_ = nullptr;
}

}  // namespace tkz
