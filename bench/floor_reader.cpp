// The floor of the call benchmark: the best any reader of the time lines
// can do on this machine.  It calls the line simulator as tkz98 does (dial,
// log in, TIME), then does nothing but wait for each line's CR with one
// blocking read (the terminal hands over a whole line at its CR), and notes
// the real-time clock the moment the read returns, as tkz98 reads the
// clock to set it.  With --realtime it takes the same real-time priority for
// each wait as tkz98 takes for its wait for the mark, where it is allowed.
//
//   floor_reader DEVICE MARKS [--realtime]
//
// Prints one line per time line: the microseconds since 1970 at which its
// CR was read, and the line's HHMMSS.
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/realtime_priority.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "floor_reader: %s\n", what.c_str());
  std::exit(1);
}

long long realtime_us() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void send(int fd, std::string_view text) {
  for (char c : text) {
    while (write(fd, &c, 1) != 1) {
      if (errno != EINTR && errno != EAGAIN) fail("write: " + std::string(std::strerror(errno)));
    }
  }
}

// Reads until `wanted` has come, at most `seconds`.
void expect(int fd, std::string_view wanted, int seconds = 10) {
  std::string seen;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) <= 0) fail("no \"" + std::string(wanted) + "\" from the line (saw \"" + seen + "\")");
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      fail("the line went away");
    }
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(wanted) != std::string::npos) return;
  }
}

bool time_line(std::string_view line) {
  while (!line.empty() && (line.front() == '\n' || line.front() == '\r')) line.remove_prefix(1);
  if (line.size() < 7) return false;
  for (int i = 0; i < 6; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[static_cast<std::size_t>(i)]))) return false;
  }
  return line[6] == ' ';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: floor_reader DEVICE MARKS [--realtime]");
  const int marks = std::atoi(argv[2]);
  const bool realtime = argc > 3 && std::strcmp(argv[3], "--realtime") == 0;
  const int fd = open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) fail(std::string(argv[1]) + ": " + std::strerror(errno));

  // Raw at 1200 bit/s for the dialogue, as tkz98 sets the port.
  termios mode;
  if (tcgetattr(fd, &mode) != 0) fail("not a terminal");
  cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  cfsetispeed(&mode, B1200);
  cfsetospeed(&mode, B1200);
  if (tcsetattr(fd, TCSANOW, &mode) != 0) fail("cannot set the line up");

  send(fd, "ATD0471234567\r");
  expect(fd, "Name?", 20);
  send(fd, "MANYMN\r");
  expect(fd, "Password?");
  send(fd, "QVX\r");
  expect(fd, "Welcome");
  expect(fd, "\r\n");
  send(fd, "\r");
  expect(fd, "> ");

  // From here on a read returns a whole line, at its CR.
  mode.c_lflag = ICANON;
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  mode.c_cc[VEOL] = '\r';
  if (tcsetattr(fd, TCSANOW, &mode) != 0) fail("cannot set the line up");
  send(fd, "TIME\r");

  tkz::RealtimePriority priority;
  std::vector<std::pair<long long, std::string>> seen;
  while (static_cast<int>(seen.size()) < marks) {
    if (realtime) priority.raise();
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    const long long at = realtime_us();
    priority.drop();
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      fail("the line went away");
    }
    const std::string_view line(buffer, static_cast<std::size_t>(n));
    if (line.back() != '\r' || !time_line(line)) continue;
    const std::size_t start = line.find_first_not_of("\r\n");
    seen.emplace_back(at, std::string(line.substr(start, 6)));
  }
  close(fd);
  for (const auto& [at, text] : seen) std::printf("%lld %s\n", at, text.c_str());
  return 0;
}
