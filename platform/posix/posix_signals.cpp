#include "platform/posix/posix_signals.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace tkz {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals whose default action ends the process with the terminal as it is.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

volatile sig_atomic_t g_stop = 0;
// The self-pipe of the stop signals: the handler writes, waits poll the
// read end, which nobody reads, so that it stays readable.
int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_terminal_fd = -1;
termios g_terminal_mode;
volatile sig_atomic_t g_lock_file_set = 0;
char g_lock_file[PATH_MAX];

struct sigaction g_previous_stop[std::size(kStopSignals)];
struct sigaction g_previous_fatal[std::size(kFatalSignals)];
struct sigaction g_previous_pipe;
int g_guards = 0;  // guards alive; the outermost installs and restores

void on_stop(int) {
  const int saved_errno = errno;
  g_stop = 1;
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);  // a full pipe is readable already
  }
  errno = saved_errno;
}

void on_fatal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_terminal_fd >= 0) {
    ::tcsetattr(g_terminal_fd, TCSANOW, &g_terminal_mode);
    g_terminal_fd = -1;
  }
  if (g_lock_file_set) {
    ::unlink(g_lock_file);
    g_lock_file_set = 0;
  }
  // The previous action (the default, or a sanitizer's report) then deals
  // with the signal: a fault of the program's own recurs when the handler
  // returns, while one that was sent (by kill, or raised; si_code <= 0)
  // would not, and is sent again.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous_fatal[i], nullptr);
  }
  if (sig == SIGQUIT || sig == SIGABRT || info == nullptr || info->si_code <= 0) ::raise(sig);
  errno = saved_errno;
}

void install(int sig, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking wait returns to look at the flag
  ::sigaction(sig, &action, previous);
}

void install_fatal(int sig, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_sigaction = on_fatal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO;
  ::sigaction(sig, &action, previous);
}

}  // namespace

SignalGuard::SignalGuard() {
  g_stop = 0;
  if (g_guards++ > 0) {
    // A new run begins unwoken.
    char buffer[64];
    while (g_wake[0] >= 0 && ::read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
    return;
  }
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) install(kStopSignals[i], on_stop, &g_previous_stop[i]);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    install_fatal(kFatalSignals[i], &g_previous_fatal[i]);
  }
  // A console that went away (a closed pipe) must not end the run before its
  // exit path: writes to it fail instead.
  install(SIGPIPE, SIG_IGN, &g_previous_pipe);
}

SignalGuard::~SignalGuard() {
  if (--g_guards > 0) return;
  g_stop = 0;
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &g_previous_stop[i], nullptr);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    ::sigaction(kFatalSignals[i], &g_previous_fatal[i], nullptr);
  }
  ::sigaction(SIGPIPE, &g_previous_pipe, nullptr);
  for (int& fd : g_wake) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool stop_signal_received() { return g_stop != 0; }

int stop_signal_fd() { return g_wake[0]; }

void remember_terminal_mode(int fd, const termios& mode) {
  g_terminal_fd = -1;
  g_terminal_mode = mode;
  g_terminal_fd = fd;
}

void forget_terminal_mode() { g_terminal_fd = -1; }

void remember_lock_file(const std::string& path) {
  g_lock_file_set = 0;
  if (path.size() >= sizeof g_lock_file) return;
  path.copy(g_lock_file, path.size());
  g_lock_file[path.size()] = '\0';
  g_lock_file_set = 1;
}

void forget_lock_file(const std::string& path) {
  if (g_lock_file_set && path == g_lock_file) g_lock_file_set = 0;
}

}  // namespace tkz
