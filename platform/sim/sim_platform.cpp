/*
 * Runs the machine on a virtual time, now_, with the DOS clock kept as an offset from it. Clock
 * readings and port waits go through advance_to(), which lets the far end act on the way. What the
 * far end emits is queued in inbound_ with its arrival time, and port_waiting() and port_receive()
 * see a byte only once now_ has reached that time. Sent bytes go straight to the far end and take
 * no virtual time.
 */
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/civil_time.h"

namespace tkz {
namespace {

int bits_per_second(int16_t speed_code) {
  // Only the low byte counts: 0x0105 gives 2400, and a code not listed gives 1200.
  switch (speed_code & 0xFF) {
    case 2: return 300;
    case 5: return 2400;
    default: return 1200;
  }
}

}  // namespace

SimPlatform::SimPlatform(uint32_t seed)
    : now_(micros_of(DateFields{12, 3, 1995, 0}, TimeFields{10, 0, 0, 0})), random_(seed) {
  files_.set_current_directory(files_.current_directory());
}

void SimPlatform::set_now(const DateFields& date, const TimeFields& time) { now_ = micros_of(date, time); }

void SimPlatform::advance_to(Micros when) {
  // The far end acts at each of its wake-ups on the way, in order.
  while (peer_ != nullptr) {
    const Micros wake = peer_->next_wakeup();
    if (wake > when) break;
    // A wake-up already past is handled at the present time, so time never runs back. on_tick()
    // has to move the next wake-up beyond `when` in the end, or this loop does not finish.
    now_ = std::max(now_, wake);
    peer_->on_tick(now_, inbound_out_);
  }
  now_ = std::max(now_, when);
}

TimeFields SimPlatform::get_time() {
  // Charged before the clock is read, so with a cost above 0 a loop that polls the time sees it
  // move.
  advance(reading_cost_after_break_ && break_requested() ? *reading_cost_after_break_ : reading_cost_);
  return time_of(dos_micros());
}

DateFields SimPlatform::get_date() {
  advance(reading_cost_);
  return date_of(dos_micros());
}

Status SimPlatform::set_time(const TimeFields& time) { return set_time_late(time, 0); }

Status SimPlatform::set_time_late(const TimeFields& time, Micros late) {
  if (!valid_dos_time(time)) return Status::failed(EINVAL, "invalid time", "無効な時刻です");
  const DateFields date = date_of(dos_micros());
  advance(setting_cost_);
  // The offset makes dos_micros() equal the wanted time plus `late` at this instant. With true
  // time 10:00:00, setting 10:00:05 with `late` 20'000 gives an offset of 5'020'000.
  dos_offset_ = micros_of(date, time) + late - now_;
  ++clock_sets_;
  return {};
}

Status SimPlatform::move_time(int32_t hundredths) {
  advance(setting_cost_);
  dos_offset_ += static_cast<Micros>(hundredths) * 10'000;
  ++clock_sets_;
  return {};
}

Status SimPlatform::set_date(const DateFields& date) {
  if (!valid_dos_date(date)) return Status::failed(EINVAL, "invalid date", "無効な日付です");
  const Micros dos = dos_micros();
  // The time of day is carried over to the microsecond, so only the date changes.
  const Micros in_day = dos - micros_of(date_of(dos), TimeFields{});
  dos_offset_ = micros_of(date, TimeFields{}) + in_day - now_;
  ++clock_sets_;
  return {};
}

Status SimPlatform::refclock_open() {
  if (settings_.refclock.kind == RefclockSetting::Kind::none) return Status::failed(EINVAL);
  return refclock_refusal_;
}

Status SimPlatform::refclock_send(const RefclockSample& sample) {
  if (refclock_samples_.size() >= refclock_capacity_) {
    return Status::failed(ECONNREFUSED, "the daemon no longer takes samples", "デーモンがもうサンプルを受け取らない");
  }
  refclock_samples_.push_back(sample);
  return {};
}

std::optional<ConsoleLine> SimPlatform::console_read_line(std::size_t max_bytes) {
  finish_console_line();
  if (input_lines_.empty()) return std::nullopt;
  ConsoleLine line{std::move(input_lines_.front())};
  input_lines_.pop_front();
  // Taken off before the length is measured: with max_bytes 3, "abc\r" fits whole, while "abcde\r"
  // becomes "abc" with `longer` set.
  if (line.text.ends_with('\r')) line.text.pop_back();
  if (line.text.size() > max_bytes) {
    line.text.resize(max_bytes);
    line.longer = true;
  }
  return line;
}

std::optional<int> SimPlatform::console_read_key() {
  if (plain_) console_.append(plain_->so_far());
  if (console_keys_.empty()) return std::nullopt;
  const int key = console_keys_.front();
  console_keys_.pop_front();
  return key;
}

void SimPlatform::press_key(uint16_t key, Micros at) {
  keys_.emplace_back(at, key);
  // key_waiting() looks at the front alone, so the earliest key must stand there; a stable sort
  // keeps keys of the same instant in the order pressed.
  std::stable_sort(keys_.begin(), keys_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

uint16_t SimPlatform::key_waiting() {
  if (keys_.empty() || keys_.front().first > now_) return 0;
  return keys_.front().second;
}

uint16_t SimPlatform::key_read() {
  const uint16_t key = key_waiting();
  if (key != 0) keys_.erase(keys_.begin());
  return key;
}

void SimPlatform::Inbound::emit(uint8_t byte, Micros at) {
  // A byte arrives neither in the past nor before the one queued ahead of it; the readers rely on
  // that order. With `at` 1000, delay 500, now_ 1200 and the last byte at 1800, it arrives at
  // 1800.
  Micros when = std::max(at + sim_.receive_delay_, sim_.now_);
  if (!sim_.inbound_.empty()) when = std::max(when, sim_.inbound_.back().at);
  sim_.inbound_.push_back({when, byte});
}

void SimPlatform::deliver(std::string_view bytes, Micros at, Micros spacing) {
  for (char c : bytes) {
    inbound_out_.emit(static_cast<uint8_t>(c), at);
    at += spacing;
  }
}

std::string SimPlatform::sent_text() const {
  std::string text;
  for (const SentByte& b : sent_) text.push_back(static_cast<char>(b.byte));
  return text;
}

void SimPlatform::set_dtr(bool raised) {
  // The far end hears of changes only, so a second port_init with the line still raised does not
  // call on_dtr() again.
  if (raised == dtr_) return;
  dtr_ = raised;
  if (peer_) peer_->on_dtr(raised, now_, inbound_out_);
}

Status SimPlatform::port_init(int channel, const SerialParams& params) {
  (void)channel;
  port_open_ = true;
  params_ = params;
  ++port_inits_;
  // Told before set_dtr(), so the far end knows the speed when the line rises.
  if (peer_) peer_->on_speed(bits_per_second(params.speed_code), now_);
  set_dtr((params.command & 0x02) != 0);
  return {};
}

Status SimPlatform::port_command(int channel, const SerialParams& params) {
  (void)channel;
  if (!port_open_) return Status::port_failed(1, EBADF);
  // Only the command is taken over; the speed and time-out of the last port_init stay in force.
  params_.command = params.command;
  set_dtr((params.command & 0x02) != 0);
  return {};
}

int SimPlatform::port_waiting() {
  // Moves no time but lets the far end act on wake-ups already due. A loop on this call alone
  // would never see a later byte.
  advance_to(now_);
  int waiting = 0;
  for (const TimedByte& b : inbound_) {
    if (b.at > now_ || b.at >= vanish_at_) break;
    ++waiting;
  }
  return waiting;
}

Status SimPlatform::port_send(uint8_t ch) {
  if (!port_open_) return Status::port_failed(1, EBADF);
  if (port_gone()) return Status::port_failed(0x10, EIO);
  sent_.push_back({now_, ch});
  if (peer_) peer_->on_byte(ch, now_, inbound_out_);
  return {};
}

Result<uint8_t> SimPlatform::port_receive() {
  const Micros deadline = now_ + static_cast<Micros>(params_.receive_timeout & 0xFF) * timeout_unit_;
  for (;;) {
    // Tested before port_gone(), so bytes that arrived before the port vanished can still be read
    // afterwards.
    if (port_open_ && !inbound_.empty() && inbound_.front().at <= now_ && inbound_.front().at < vanish_at_) {
      const uint8_t ch = inbound_.front().byte;
      inbound_.pop_front();
      return ch;
    }
    if (port_gone()) return Status::port_failed(1, EIO);
    Micros arrival = port_open_ && !inbound_.empty() ? inbound_.front().at : kNever;
    if (arrival >= vanish_at_) arrival = kNever;
    const Micros wake = peer_ ? peer_->next_wakeup() : kNever;
    // Goes only as far as the next thing that can happen, then looks again, since a wake-up may
    // queue a byte. With a 2 s time-out, a wake-up at 0.5 s that emits a byte for 0.7 s ends the
    // wait at 0.7 s.
    const Micros next = std::min({arrival, wake, vanish_at_});
    // A byte due exactly at the deadline is still received.
    if (next > deadline) {
      advance_to(deadline);
      return Status::port_failed(1, ETIMEDOUT);
    }
    advance_to(std::max(next, now_));
  }
}

std::string SimPlatform::error_text(int error) { return std::strerror(error); }

void SimPlatform::set_env(const std::string& name, std::string value) {
  if (name.starts_with("TKZ_")) throw std::logic_error(name + " is a host setting: set it in settings()");
  env_[name] = std::move(value);
}

std::optional<std::string> SimPlatform::get_env(const std::string& name) {
  auto it = env_.find(name);
  // A variable set to an empty value counts as not set.
  if (it == env_.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

}  // namespace tkz
