// tkzline: the far side of the serial cable on a pseudo-terminal.  A host
// tool, so it uses POSIX directly.
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "line/host_time.h"
#include "line/line_model.h"
#include "line/line_options.h"
#include "line/line_server.h"
#include "line/pty_line.h"
#include "line/trace.h"
#include "platform/posix/help_answer.h"

namespace {

// Places `link` to `device`, replacing an old symbolic link but nothing else.
bool place_link(const std::string& link, const std::string& device) {
  struct stat info{};
  if (::lstat(link.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) {
      std::fprintf(stderr, "tkzline: %s exists and is no symbolic link\n", link.c_str());
      return false;
    }
    ::unlink(link.c_str());
  }
  if (::symlink(device.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "tkzline: cannot place the link %s: %s\n", link.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

// Removes `link` when it still leads to `device`.
void remove_link(const std::string& link, const std::string& device) {
  char target[4096];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n < 0) return;
  target[n] = '\0';
  if (device == target) ::unlink(link.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = tkz::answer_help_or_version(std::vector<std::string>(argv, argv + argc), "tkzline",
                                                        &tkz::line_help)) {
    return *answered;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  tkz::LineOptions options;
  std::string error;
  if (!tkz::parse_line_options(args, options, error)) {
    std::fprintf(stderr, "tkzline: %s\nTry 'tkzline --help'.\n", error.c_str());
    return 1;
  }
  if (options.help || options.version) {
    std::fputs(options.help ? tkz::line_usage(!tkz::host_locale_is_japanese()).c_str()
                            : tkz::version_text("tkzline").c_str(),
               stdout);
    return 0;
  }

  // The signals that stop the simulator are read from a descriptor, so that
  // the real-time loop waits for them and the line alike.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  const int stop_fd = ::signalfd(-1, &stops, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::fprintf(stderr, "tkzline: %s\n", std::strerror(errno));
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Wake-ups as close to their time as the kernel allows: the service's
  // line ends are to leave on the second.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);

  if (options.realtime) {
    // The service's line ends are to leave on the second even on a loaded
    // machine; without the privilege the line is served as it is.
    sched_param param{};
    param.sched_priority = 50;
    if (::sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
      std::fprintf(stderr, "tkzline: no real-time priority: %s\n", std::strerror(errno));
    } else {
      ::mlockall(MCL_CURRENT | MCL_FUTURE);
    }
  }

  tkz::PtyLine pty;
  if (!pty.open(error)) {
    std::fprintf(stderr, "tkzline: %s\n", error.c_str());
    return 2;
  }
  if (!options.link.empty() && !place_link(options.link, pty.device())) return 2;
  std::printf("%s\n", pty.device().c_str());
  std::fflush(stdout);

  tkz::LineModel line(options.scenario, tkz::host_local_time(options.offset));
  tkz::Trace trace([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); },
                   tkz::monotonic_micros());
  tkz::LineServer server(pty, line, options.verbose ? &trace : nullptr, options.once, options.scenario.vanish);
  server.run(stop_fd);

  if (!options.link.empty()) remove_link(options.link, pty.device());
  ::close(stop_fd);
  return 0;
}
