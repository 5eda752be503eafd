// Signals on the host.  SIGINT, SIGTERM and SIGHUP only raise a flag that the
// program reads when it polls, so that its exit path always runs (DTR drops,
// the history is written).  A signal that ends the process anyway (a crash,
// SIGQUIT) first puts the terminal back in the mode it was found in and
// removes the port's lock file.
//
// A signal handler can reach nothing but process-wide state, so the flag, the
// terminal mode to restore and the lock file to remove are the one place in the system that keeps
// state outside a run's context.
#pragma once

#include <termios.h>

#include <string>

namespace tkz {

// Installs the handlers for the life of the object, with the flag down;
// the previous handlers come back on destruction.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// True once SIGINT, SIGTERM or SIGHUP arrived while the SignalGuard lives.
bool stop_signal_received();

// A descriptor that turns readable when a stop signal arrives and stays so,
// for waits that poll: a signal wakes them however it falls, also just
// before the wait began.  -1 while no SignalGuard lives.
int stop_signal_fd();

// The mode that a fatal signal restores on `fd` before the process ends;
// forget_terminal_mode() once it has been restored normally.
void remember_terminal_mode(int fd, const termios& mode);
void forget_terminal_mode();

// The port's lock file, which a fatal signal removes before the process
// ends; forget_lock_file() once it has been removed normally (it forgets
// only that file).
void remember_lock_file(const std::string& path);
void forget_lock_file(const std::string& path);

}  // namespace tkz
