// What the programs' polling loops cost on the host, over a pseudo-terminal
// that stands for the modem:
//   - what one wake-up from a sleep costs the machine, the floor of any
//     loop that wakes once a hundredth;
//   - the CPU share of a polling wait (a wait for a character that does not
//     come, made of port_waiting and clock readings, as wait_for_char does);
//   - the readings per second that the calibration would count;
//   - the length of a one-second pause (calibrated readings) while quiet and
//     while characters arrive at 2400 bit/s and faster;
//   - how soon a polling loop sees a character after it arrived.
//
// Usage: poll_cost [seconds of the polling wait, default 60]
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_platform.h"
#include "platform/posix/posix_time.h"

namespace {

using tkz::Micros;
using tkz::monotonic_micros;

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      std::perror("posix_openpt");
      std::exit(1);
    }
    slave = ptsname(master);
  }
  ~Pty() { close(master); }
};

// Writes one character every `interval` µs until told to stop; each write's
// time goes to `last_write`.
class FarEnd {
 public:
  FarEnd(int master, Micros interval, char ch = 'x') : master_(master), interval_(interval), ch_(ch) {
    thread_ = std::thread([this] { run(); });
  }
  ~FarEnd() {
    stop_ = true;
    thread_.join();
  }
  long written() const { return written_; }

 private:
  void run() {
    Micros next = monotonic_micros() + interval_;
    while (!stop_) {
      tkz::sleep_until(next);
      if (write(master_, &ch_, 1) == 1) ++written_;
      next += interval_;
    }
  }
  int master_;
  Micros interval_;
  char ch_;
  std::atomic<bool> stop_{false};
  std::atomic<long> written_{0};
  std::thread thread_;
};

// The program's own readers of the receive area take what arrives, as the
// modem dialogue does.
void take_waiting(tkz::Platform& p) {
  while (p.port_waiting() > 0) (void)p.port_receive();
}

// calibrate_delay: readings from one change of the seconds to the next.
unsigned long calibrate(tkz::Platform& p) {
  const uint8_t first = p.get_time().second;
  uint8_t noted;
  while ((noted = p.get_time().second) == first) {
  }
  unsigned long count = 2;
  while (p.get_time().second == noted) ++count;
  return count;
}

// A pause of `readings` clock readings; its length in seconds.
double pause(tkz::Platform& p, unsigned long readings) {
  const Micros start = monotonic_micros();
  for (unsigned long i = 0; i < readings; ++i) p.get_time();
  return static_cast<double>(monotonic_micros() - start) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const double wait_seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  Pty pty;
  tkz::HostSettings settings;
  settings.port = pty.slave;
  tkz::PosixPlatform platform(settings);
  if (!platform.port_init(1, tkz::SerialParams{}).ok()) {
    std::fprintf(stderr, "cannot open %s\n", pty.slave.c_str());
    return 1;
  }

  // 0. What the machine charges for one wake-up: a bare sleep of a
  // hundredth, a hundred a second.  No loop that wakes once a hundredth can
  // cost less than this share of a core.
  {
    constexpr int kWakes = 300;
    const double cpu0 = cpu_seconds();
    timespec at;
    clock_gettime(CLOCK_MONOTONIC, &at);
    for (int i = 0; i < kWakes; ++i) {
      at.tv_nsec += 10'000'000;
      if (at.tv_nsec >= 1'000'000'000) {
        at.tv_nsec -= 1'000'000'000;
        ++at.tv_sec;
      }
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    const double per_wake = (cpu_seconds() - cpu0) / kWakes;
    std::printf("one wake-up from a sleep: %.1f us CPU (a hundred a second: %.2f %% of a core)\n", per_wake * 1e6,
                100.0 * per_wake * 100);
  }

  // 1. A polling wait in which nothing arrives.
  {
    const double cpu0 = cpu_seconds();
    const Micros start = monotonic_micros();
    const Micros end = start + static_cast<Micros>(wait_seconds * 1e6);
    long readings = 0;
    while (monotonic_micros() < end) {
      if (platform.port_waiting() == 0) {
        platform.get_time();
        ++readings;
      }
    }
    const double wall = static_cast<double>(monotonic_micros() - start) / 1e6;
    std::printf("polling wait: %.1f s, %ld readings, CPU %.2f %% of a core\n", wall, readings,
                100.0 * (cpu_seconds() - cpu0) / wall);
  }

  // 2. The calibration.
  const unsigned long per_second = calibrate(platform);
  std::printf("calibration: %lu readings per second\n", per_second);

  // 3. One-second pauses (delay 100), quiet and with characters arriving.
  {
    const struct {
      const char* what;
      Micros interval;  // 0: nothing arrives
    } loads[] = {{"quiet", 0},
                 {"2400 bit/s (240 characters/s)", 4167},
                 {"9600 bit/s (960 characters/s)", 1042},
                 {"3000 characters/s", 333}};
    double quiet = 0;
    for (const auto& load : loads) {
      std::vector<double> lengths;
      {
        std::unique_ptr<FarEnd> far_end;
        if (load.interval > 0) far_end = std::make_unique<FarEnd>(pty.master, load.interval);
        for (int i = 0; i < 5; ++i) {
          lengths.push_back(pause(platform, per_second));
          take_waiting(platform);
        }
      }
      take_waiting(platform);
      std::sort(lengths.begin(), lengths.end());
      const double median = lengths[lengths.size() / 2];
      if (load.interval == 0) quiet = median;
      std::printf("pause of %lu readings, %s: median %.4f s (min %.4f, max %.4f), %+.2f %% against quiet\n",
                  per_second, load.what, median, lengths.front(), lengths.back(),
                  100.0 * (median - quiet) / quiet);
    }
  }

  // 4. How soon a polling loop sees a character after it arrived.
  {
    std::vector<double> delays;
    for (int i = 0; i < 50; ++i) {
      std::atomic<Micros> written_at{0};
      std::thread far_end([&] {
        tkz::sleep_until(monotonic_micros() + 3000 + (i * 137) % 2000);
        written_at = monotonic_micros();
        const char lf = '\n';
        if (write(pty.master, &lf, 1) != 1) std::perror("write");
      });
      while (platform.port_waiting() == 0) platform.get_time();
      const Micros seen = monotonic_micros();
      far_end.join();
      delays.push_back(static_cast<double>(seen - written_at) / 1000.0);
      take_waiting(platform);
    }
    std::sort(delays.begin(), delays.end());
    std::printf("character seen after: median %.3f ms, 90th percentile %.3f ms, max %.3f ms\n",
                delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back());
  }
  return 0;
}
