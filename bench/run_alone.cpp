// Runs one program and reports what it alone cost: its wall time, CPU time
// and context switches, from the kernel's account of that process (wait4),
// so that nothing the calling shell reaps meanwhile (a simulator in the
// background) is counted.
//
//   run_alone OUT PROGRAM [ARG]...
//
// OUT gets one line: wall seconds, user seconds, system seconds, voluntary
// and involuntary context switches, exit status.  The program's own
// standard streams are left as they are.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_alone OUT PROGRAM [ARG]...\n");
    return 2;
  }
  const double start = monotonic_seconds();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("run_alone: fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::fprintf(stderr, "run_alone: %s: %s\n", argv[2], std::strerror(errno));
    _exit(127);
  }
  // Before the process is reaped: the scheduler's own sum of the time it
  // ran, in nanoseconds.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  double ran = -1;
  if (std::FILE* schedstat = std::fopen(("/proc/" + std::to_string(child) + "/schedstat").c_str(), "r")) {
    unsigned long long ns = 0;
    if (std::fscanf(schedstat, "%llu", &ns) == 1) ran = static_cast<double>(ns) / 1e9;
    std::fclose(schedstat);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("run_alone: wait4");
      return 2;
    }
  }
  const double wall = monotonic_seconds() - start;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::fprintf(out, "%.6f %.6f %.6f %ld %ld %d %.6f\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime),
               usage.ru_nvcsw, usage.ru_nivcsw, code, ran);
  std::fclose(out);
  return code;
}
