// The telephone time service behind the modem.
//
// After the carrier comes up it asks "Name?" and "Password?", greets a
// caller it knows with a "Welcome" line, and after the caller's RETURN shows
// its prompt "> ".  "TIME" starts one time line a second; "BYE" ends the
// call with closing lines and the service hangs up.  A caller that types
// while the time lines run stops them, and the prompt comes back; a line
// feed is no key (a caller may send one after each CR).
//
// The time lines keep one rule: the line whose CR reaches the caller at the
// local second S names S ("HHMMSS YYYY/MM/DD").  Its text goes out during
// second S-1, so it reads as the time of the next second.  A caller that
// reads one whole line, adds a second and sets its clock at the CR that
// ends the following line (which falls at S+1) sets it exactly.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "line/far_end.h"

namespace tkz {

// What goes wrong at the service.
enum class ServiceFault {
  none,
  no_prompt,       // the service never says anything
  bad_time_line,   // the time lines cannot be read ("12:34:56 ...")
  no_line_ends,    // the time lines end with LF alone, never CR
  stops_sending,   // nothing comes after TIME
  carrier_lost,    // the line goes dead 300 ms after the first time line
};

struct ServiceConfig {
  std::string name = "MANYMN";
  std::string password = "QVX";
  ServiceFault fault = ServiceFault::none;
  // The carrier drops after this many time lines of a call; 0: never.
  int lines_before_hang_up = 0;
};

class TimeService final : public FarEnd {
 public:
  // Local time in microseconds since 1970 at a time of the peer's clock.
  // It must advance with the peer's clock (an offset, possibly adjusted
  // now and then).
  using LocalTime = std::function<int64_t(Micros)>;

  enum class Stage { idle, greeting, name, password, welcome, prompt, streaming, closing };

  explicit TimeService(LocalTime local_time_us, ServiceConfig config = {});

  void on_connect(Micros now, int bits_per_second, FarEndLink& link) override;
  void on_data(uint8_t byte, Micros now, FarEndLink& link) override;
  void on_hang_up(Micros now) override;
  void on_tick(Micros now, FarEndLink& link) override;
  Micros next_wakeup() const override { return wake_; }

  Stage stage() const { return stage_; }
  int refused_logins() const { return refused_; }
  int time_lines_sent() const { return lines_sent_; }
  const ServiceConfig& config() const { return config_; }

  // The text of the time line that names the local second `local_us` lies
  // in, as this service writes it (without its line end).
  std::string time_line_text(int64_t local_us) const;

 private:
  void say(std::string_view text, Micros at, FarEndLink& link);
  void command(const std::string& line, Micros now, FarEndLink& link);
  void start_time_lines(Micros now, FarEndLink& link);
  void send_time_line(Micros now, FarEndLink& link);
  void close_call(Micros now, FarEndLink& link);

  LocalTime local_time_;
  ServiceConfig config_;

  Stage stage_ = Stage::idle;
  Micros ct_ = 8'334;
  Micros connected_at_ = 0;
  Micros last_at_ = 0;  // when the last byte sent reaches the caller
  Micros wake_ = kNever;
  std::string line_;
  std::string name_;
  int refused_ = 0;
  int lines_sent_ = 0;
  bool stream_stopped_ = false;
};

}  // namespace tkz
