// A stand-in for a time daemon's SOCK reference clock, for the reference
// clock benchmark: binds a datagram socket, takes the samples a call sends
// to it, and prints each as it came.
//
//   sock_sink PATH COUNT SECONDS
//
// Ends after COUNT samples, or once SECONDS pass without one; removes the
// socket.  Prints one line a sample: the system time of the sample in
// microseconds since 1970 and its offset in microseconds.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/refclock_layout.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sock_sink PATH COUNT SECONDS\n");
    return 2;
  }
  const std::string path = argv[1];
  const int count = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return 2;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ::unlink(path.c_str());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::perror("sock_sink: bind");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (int taken = 0; taken < count;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, seconds * 1000) <= 0) break;
    tkz::SockSample sample{};
    if (::recv(fd, &sample, sizeof sample, 0) != static_cast<ssize_t>(sizeof sample)) continue;
    if (sample.magic != tkz::kSockMagic) continue;
    const long long at = static_cast<long long>(sample.tv.tv_sec) * 1'000'000 + sample.tv.tv_usec;
    std::printf("%lld %lld\n", at, std::llround(sample.offset * 1e6));
    std::fflush(stdout);
    ++taken;
  }
  ::close(fd);
  ::unlink(path.c_str());
  return 0;
}
