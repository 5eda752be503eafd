/*
 * Runs the simulated line against the real clock in a single loop. It waits for the stop
 * descriptor, the program's bytes or the model's next wake-up, and passes what is due to the peer
 * with the present monotonic time. The peer answers through Output, which writes to the
 * pseudo-terminal's master. While no program is attached, nothing is written and the master is not
 * polled. The first CR written under carrier is remembered, because a vanish at connect counts
 * from it.
 */
#include "line/line_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "line/host_time.h"

namespace tkz {
namespace {

// How often a device nobody has open is looked at: a pseudo-terminal
// without a program reports a hang-up at once, so it is not polled for it.
constexpr Micros kDetachedPoll = 5'000;
// Bounds the sleep when no event is near; an early wake-up just goes round the loop again.
constexpr Micros kLongestWait = 1'000'000;
// The last stretch before a character's time is waited out by spinning:
// a sleeping wake-up comes some tenths of a millisecond late.
constexpr Micros kSpin = 400;
constexpr Micros kAfterConnect = 100'000;

}  // namespace

LineServer::LineServer(PtyLine& pty, LineModel& line, Trace* trace, bool once, Vanish vanish)
    : pty_(pty), line_(line), trace_(trace), once_(once), vanish_(vanish) {}

void LineServer::Output::emit(uint8_t byte, Micros at) {
  if (!server_.attached_) return;
  const ssize_t written = ::write(server_.pty_.master(), &byte, 1);
  const Micros now = monotonic_micros();
  const Modem& modem = server_.line_.modem();
  if (byte == '\r' && modem.carrier() && server_.connect_reported_at_ == kNever) server_.connect_reported_at_ = now;
  if (server_.trace_ == nullptr) return;
  if (written == 1) {
    server_.trace_->answered(byte, now);
    if (byte == '\r' && modem.carrier() && server_.line_.service().stage() == TimeService::Stage::streaming) {
      server_.trace_->line_end_late(now - at);
    }
  } else {
    server_.trace_->note("a character was lost: the program does not read", now);
  }
}

void LineServer::attach(Micros now) {
  attached_ = true;
  speed_ = pty_.speed();
  if (speed_ > 0) line_.peer().on_speed(speed_, now);
  if (trace_) trace_->note("the program opened the device (DTR on)", now);
  line_.peer().on_dtr(true, now, out_);
}

void LineServer::detach(Micros now) {
  // Done while attached_ is still true, since the modem first emits what is due by `now` and
  // Output drops bytes once detached.
  line_.peer().on_dtr(false, now, out_);
  attached_ = false;
  ++sessions_;
  line_.modem().clear_received();
  if (trace_) trace_->note("the program closed the device (DTR off)", now);
}

void LineServer::read_program(Micros now) {
  uint8_t buffer[256];
  // Reads until nothing is left. EAGAIN is the normal way out, so the master must be non-blocking,
  // or the last read would hold up the line.
  for (;;) {
    const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
    if (n > 0) {
      const int speed = pty_.speed();
      // Checked before the bytes are passed on, because the modem takes its line speed from this
      // one when a dial command arrives.
      if (speed > 0 && speed != speed_) {
        speed_ = speed;
        line_.peer().on_speed(speed, now);
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (trace_) {
          // Worked out before on_byte, since the byte itself may move the service on to another
          // stage.
          const bool password = line_.service().stage() == TimeService::Stage::password &&
                                line_.modem().state() == Modem::State::online;
          trace_->sent(buffer[i], now, password);
        }
        line_.peer().on_byte(buffer[i], now, out_);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    detach(now);  // EIO (or an end): the program closed the device
    return;
  }
}

bool LineServer::vanish_due(Micros now) const {
  switch (vanish_) {
    case Vanish::at_dial: return line_.modem().state() == Modem::State::dialling;
    // Once the program has surely read the report: a hang-up would take
    // away what it has not read yet.
    case Vanish::at_connect: return connect_reported_at_ != kNever && now - connect_reported_at_ >= kAfterConnect;
    case Vanish::after_password: return line_.service().stage() == TimeService::Stage::welcome;
    case Vanish::never: break;
  }
  return false;
}

int LineServer::run(int stop_fd) {
  if (pty_.attached()) attach(monotonic_micros());
  for (;;) {
    Micros now = monotonic_micros();
    if (attached_ && vanish_due(now)) {
      pty_.vanish();
      attached_ = false;
      ++sessions_;
      if (trace_) trace_->note("the device vanished", now);
      break;
    }
    SerialPeer& peer = line_.peer();
    // Due events go before new input, one tick a round, so vanish_due is asked again between them.
    if (peer.next_wakeup() <= now) {
      peer.on_tick(now, out_);
      continue;
    }
    // Close to the event the loop spins without sleeping. The zero-timeout poll lets input or a
    // hang-up through to the ppoll below.
    if (peer.next_wakeup() - now <= kSpin && attached_) {
      pollfd fd{pty_.master(), POLLIN, 0};
      if (::poll(&fd, 1, 0) == 0) continue;
    }
    if (trace_) trace_->idle(now);
    if (once_ && sessions_ > 0) break;

    Micros deadline = peer.next_wakeup();
    if (trace_) deadline = std::min(deadline, trace_->next_deadline());
    if (!attached_) deadline = std::min(deadline, now + kDetachedPoll);
    if (vanish_ == Vanish::at_connect && connect_reported_at_ != kNever) {
      deadline = std::min(deadline, connect_reported_at_ + kAfterConnect);
    }
    // The sleep ends kSpin early to leave the rest to spinning: an event 10000 µs away gives a
    // wait of 9600 µs.
    const Micros wait = std::clamp<Micros>(deadline - now - kSpin, 0, kLongestWait);
    const timespec timeout{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000 * 1'000)};
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {pty_.master(), POLLIN, 0}};
    const int ready = ::ppoll(fds, attached_ ? 2 : 1, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) break;
    // An interrupted ppoll leaves revents at the zeros set above, so the round goes on as after a
    // timeout.
    if (fds[0].revents != 0) break;
    now = monotonic_micros();
    if (!attached_) {
      if (pty_.attached()) attach(now);
      continue;
    }
    // Input comes before a hang-up: when both are reported, the program's last bytes are read
    // first, and read_program detaches when the read fails.
    if (fds[1].revents & POLLIN) {
      read_program(now);
    } else if (fds[1].revents & (POLLHUP | POLLERR)) {
      detach(now);
    }
  }
  if (trace_) trace_->flush();
  return sessions_;
}

}  // namespace tkz
