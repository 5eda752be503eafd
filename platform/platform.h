// The one seam between the programs and the machine.
//
// Everything the programs need from DOS and the BIOS of the machine they were
// written for passes through `Platform`: the clock, the console, the
// keyboard, the serial port, files, the environment.  Code above this
// interface never calls the operating system itself, so that every program
// runs unchanged over the host (PosixPlatform) and over a simulated machine
// with virtual time (SimPlatform) in the tests.
//
// Texts cross the seam in UTF-8; the platform converts console text to the
// console's encoding.  Files are bytes: callers that write Shift-JIS files
// convert with to_cp932() (encoding.h) first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/host_settings.h"
#include "platform/micros.h"
#include "platform/status.h"

namespace tkz {

// Time of day as DOS get-time and set-time exchange it.
struct TimeFields {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
  friend bool operator==(const TimeFields&, const TimeFields&) = default;
};

// Date as DOS get-date returns it; `day_of_week` 0 is Sunday.  Set-date
// ignores `day_of_week`.
struct DateFields {
  uint8_t day = 0;
  uint8_t month = 0;
  uint16_t year = 0;
  uint8_t day_of_week = 0;
  friend bool operator==(const DateFields&, const DateFields&) = default;
};

// The parameter block with which the serial port is initialised.  Only the
// fields that mean something off the original machine are read by the
// platform: `speed_code` (2 = 300, 4 = 1200, 5 = 2400 bit/s), the DTR bit of
// `command` (bit 1), and the two time-outs.
struct SerialParams {
  int16_t speed_code = 4;
  int16_t mode = 76;
  int16_t command = 39;
  int16_t send_timeout = 8;
  int16_t receive_timeout = 5;
  int16_t buffer_size = 400;
};

// Why the serial port could not be initialised, as the host knows it: the
// device by its host name, the step that failed, and the errno value of the
// failure (0 when there is none, as for a speed the device does not take).
struct PortFailure {
  enum class Step { none, open, set_up, lines };
  Step step = Step::none;
  std::string device;
  int error = 0;
  // The group the device belongs to, where the host could tell: a user may
  // open a serial port by being in its group (dialout, usually).
  std::string group;
};

inline constexpr int16_t kCommandDtrOn = 39;   // transmitter, DTR, receiver, RTS on
inline constexpr int16_t kCommandDtrOff = 37;  // the same with DTR off
inline constexpr uint16_t kKeyEsc = 0x001B;
// A key that a terminal sends as an escape sequence (an arrow or function
// key): it has no character.
inline constexpr uint16_t kKeyEscapeSequence = 0xFF00;

// One line of console input.
struct ConsoleLine {
  std::string text;     // at most the bytes asked for, never half a character
  bool longer = false;  // the line went on beyond them
  friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// Whether another time source keeps the host's clock synchronised (a time
// daemon disciplines it): the programs then leave it alone.
struct ClockSync {
  bool synchronised = false;
  // What the host reported, as the kernel names it ("TIME_OK"), and its
  // maximum error in microseconds.
  std::string state;
  int64_t max_error_us = 0;
};

// A reading of the clock at the host's resolution, as one instant on two
// scales: UTC, and the local time the DOS clock shows.
struct ClockInstant {
  int64_t utc_us = 0;    // microseconds since 1970-01-01 00:00 UTC
  int64_t local_us = 0;  // microseconds since 1970-01-01 00:00 local time
};

// One measurement handed to a time daemon: when the clock read `clock_utc_us`,
// true time was that plus `offset_us`.
struct RefclockSample {
  int64_t clock_utc_us = 0;
  int64_t offset_us = 0;
  friend bool operator==(const RefclockSample&, const RefclockSample&) = default;
};

// Every operation that can fail answers with a Status or a Result<T>
// (status.h): on failure, an errno value, and for the serial port the BIOS
// status word the programs show.  The operations that cannot fail return
// their value; an optional there means "none" (no key, the end of the
// input), never a failure.  None of them throws.
class Platform {
 public:
  virtual ~Platform() = default;

  // ---- Clock (DOS get/set date and time) --------------------------------
  // Local time with hundredths.  One reading is the unit in which the
  // programs count their pauses (they calibrate how many fit into a
  // second), so a reading may idle briefly: on the host until the clock's
  // next hundredth, returning early when a character reaches the open port
  // or a stop is requested.  Never fails.
  virtual TimeFields get_time() = 0;
  // A hint: the next `readings` readings (fewer when the program asks the
  // platform anything else first; 0 ends such a run) are counted, not
  // looked at.  Of each the program uses at most the seconds, and between
  // them it asks nothing but break_requested, as in a pause and in the
  // calibration of pauses.  The host may then idle only where the seconds
  // change and at the last of them, and let the others return at once: the
  // readings last as long as they would one by one, and a stop request
  // still ends the idle at once.  Changes nothing the program can observe.
  // Does not block; never fails.
  virtual void clock_count_readings(int64_t readings) { (void)readings; }
  // A hint, while `only` is set: the program polls the port between its
  // readings and uses of a reading at most the seconds, nor does it count
  // the readings, as in waiting for a line or a prompt.  The host may then
  // idle a reading until a character arrives, the seconds change or a stop
  // is requested.  Anything but polling and reading the clock may end it.
  // Does not block; never fails.
  virtual void clock_polls_seconds(bool only) { (void)only; }
  // Today's local date with its day of the week.  Does not block; never
  // fails.
  virtual DateFields get_date() = 0;
  // Sets the time of day, keeping the date.  Fails with EINVAL (and a
  // reason) for an hour above 23, a minute or second above 59 or hundredths
  // above 99, changing nothing; with the host's errno and a reason in both
  // languages when the host refuses (no privilege, a clock file that cannot
  // be written).  A clock kept in a file is replaced at once;
  // flush_renames() makes that durable.  Does not block beyond a file write.
  virtual Status set_time(const TimeFields& time) = 0;
  // Moves the clock by `hundredths`: sets it to what it reads at that
  // instant plus the amount, so that it moves by exactly that much (within
  // a millisecond), neither the part of a hundredth it had run nor the time
  // the program took since its last reading lost.  Fails as set_time does
  // when the host refuses, changing nothing; the program keeps the move
  // from crossing midnight.  A clock kept in a file is replaced at once.
  virtual Status move_time(int32_t hundredths) = 0;
  // set_time for a time of day that was due `late` microseconds ago (0 to
  // under a second): the clock is set to `time` plus `late`, as if it had
  // been set to `time` that long before.  Fails as set_time does.
  virtual Status set_time_late(const TimeFields& time, Micros late) = 0;
  // Sets the date, keeping the time of day.  EINVAL for what DOS refuses:
  // a year outside 1980..2099, a month outside 1..12, a day outside the
  // month (29 February only in leap years); EDOM where the time of day
  // does not exist on that date (the clocks go forward over it); either
  // changes nothing.  A refusal of the host as for set_time.
  virtual Status set_date(const DateFields& date) = 0;
  // Whether set_time and set_date would be allowed, without setting
  // anything: ok, or the refusal with its reason (for a clock kept in a
  // file, also a disk without room for its new version).  Changes nothing.
  virtual Status check_clock_settable() = 0;
  // Whether another time source keeps the clock synchronised.  Only the
  // host's own clock can be; a virtual one never is.  Does not block; never
  // fails (a state that cannot be read is no synchronisation).
  virtual ClockSync clock_sync() = 0;
  // Sets the hardware clock, which keeps the time while the machine is off
  // and from which the next boot starts, to the clock as it stands now, so
  // that its seconds tick in step with the clock's: it may wait up to a
  // second for the moment.  A program calls it after every setting of the
  // clock, once the setting is recorded.  Ok also where there is no
  // hardware clock; the host's errno and a reason in both languages for one
  // that exists and cannot be set: the setting will not outlive a reboot.
  virtual Status set_hardware_clock() = 0;
  // The clock now, to the microsecond where the host's clock has them (the
  // virtual clock as well as the host's own), without the idle of
  // get_time.  Does not block; never fails.
  virtual ClockInstant clock_instant() = 0;

  // ---- A time daemon's reference clock (host setting TKZ_REFCLOCK) ------
  // Makes the reference clock ready for samples and checks that it takes
  // them (the daemon's socket is there and accepts a datagram; the
  // shared-memory segment, created where it does not exist, can be
  // attached and written), without handing it a sample.  The host's errno
  // and a reason in both languages when it cannot be used; EINVAL when no
  // reference clock is set.  Does not block beyond the look.
  virtual Status refclock_open() = 0;
  // Hands the daemon one sample.  Fails with the host's errno (the daemon
  // went away, its queue is full) and a reason.  Never blocks.
  virtual Status refclock_send(const RefclockSample& sample) = 0;

  // ---- Console ------------------------------------------------------------
  // Writes UTF-8 text to the console at once (no buffering that could hold
  // back a progress echo), converted to the console's encoding.  A console
  // that cannot be written loses the text: there is nobody to tell.
  virtual void console_write(std::string_view text) = 0;
  // Buffered line input: one line up to its line feed, which is not kept,
  // nor a carriage return before it.  At most `max_bytes` bytes of it (in
  // the console's encoding) are kept, and the caller is told when there
  // was more.  Blocks.  nullopt at the end of the input (or when it cannot
  // be read, which ends it as well).
  virtual std::optional<ConsoleLine> console_read_line(std::size_t max_bytes) = 0;
  // A diagnostic line, kept apart from the console's output where the host
  // has such a channel (standard error), so that output a program writes
  // for another program stays clean.  Converted like console text.
  virtual void error_write(std::string_view text) { console_write(text); }
  // One key without echo, waiting for it.  nullopt at the end of the input.
  virtual std::optional<int> console_read_key() = 0;

  // ---- Keyboard BIOS --------------------------------------------------------
  // 0 when no key waits, else the waiting key's value (key code high, character
  // low; ESC is 0x001B), which stays waiting.  Does not block.
  virtual uint16_t key_waiting() = 0;
  // Removes and returns the next key; 0 when none waits.  Does not block.
  virtual uint16_t key_read() = 0;
  // True once the user asked the program to stop from outside (a signal on
  // the host).  Stays true.  Does not block.
  virtual bool break_requested() = 0;

  // ---- Serial port (RS-232C BIOS, channel 1) -------------------------------
  // Programs the port from `params`: opened on first use, speed, DTR on
  // when bit 1 of `command` is set, the time-outs for the calls below.
  // Characters already received are kept; what waited in the device when
  // it was first opened was not received by this run and is discarded.  A
  // failure's port_status() is
  // the BIOS word the program shows.  Does not block beyond the open.
  virtual Status port_init(int channel, const SerialParams& params) = 0;
  // Writes `params.command` to the line: only the DTR bit has an effect.
  // Fails when the port was never opened or the line cannot be changed.
  // Does not block.
  virtual Status port_command(int channel, const SerialParams& params) = 0;
  // Number of received characters waiting; takes none out.  Does not block.
  virtual int port_waiting() = 0;
  // Sends one character, waiting at most the send time-out (in units of
  // TKZ_TIMEOUT_UNIT_MS on the host); fails when it was not sent then.
  virtual Status port_send(uint8_t ch) = 0;
  // The oldest waiting character, taken out.  Fails (ETIMEDOUT) when none
  // arrived within the receive time-out, which the call then lasted; at
  // once when the device is gone or a stop was requested.
  virtual Result<uint8_t> port_receive() = 0;
  // True once the device itself went away (a USB modem unplugged, the far
  // end of a pseudo-terminal closed): every later send and receive fails at
  // once, and nothing sent reaches a modem.  Does not block.
  virtual bool port_gone() = 0;
  // How long before port_receive returned it the character it returned
  // last had come whole off the line (its start bit reached the port): the
  // character's own time on the wire at the line's speed, and the time the
  // port held it (a UART's receive FIFO, a USB adapter's timer), as far as
  // the host knows them.  0 where nothing lies between the line and the
  // program (a pseudo-terminal) or nothing is known.  Does not block.
  virtual Micros port_received_late() { return 0; }
  // While `timed` is set the program times the arrival of the characters it
  // polls for (the time service's mark): the host may spend processor time
  // to see each one sooner than a sleeping wait would, and run at a
  // real-time priority where it is allowed.  A hint only: it changes
  // nothing the program can observe but how soon.  It lasts while the
  // program polls, reads and sets the clock; the host may end it at
  // anything else (a send, a line on the console).  Does not block.
  virtual void port_time_arrivals(bool timed) { (void)timed; }
  // A hint, while `lines` is set: the program takes what comes a line at a
  // time, with port_receive or by polling port_waiting between readings of
  // which it uses only the seconds (clock_polls_seconds), and a line ends
  // at a CR, an LF or a '?' or where nothing comes for a receive time-out.
  // The host may then hand over a line's characters at its end rather than
  // one by one: a receive that waits returns when a line has ended, or at
  // its time-out with what came of a line still without its end, and such
  // a reading idles until a line has ended or the seconds change.  Nothing
  // received is lost or reordered.  Does not block.
  virtual void port_receive_lines(bool lines) { (void)lines; }
  // After a port_init that failed: why, for one more line after the
  // program's own message.  Step::none when the host has nothing to add
  // (the host names a port that another program holds itself).
  virtual PortFailure port_failure() { return {}; }

  // ---- Files ----------------------------------------------------------------
  // The files of the machine, one object for the program's life.
  virtual FileSystem& files() = 0;
  // Flushes the directories in which names changed without waiting for
  // the disk since the last call (FileSystem::rename_now, and the
  // replacement of a clock kept in a file by a setting of the clock), so
  // that a power cut can no longer take them back.  end_program() does it
  // too.  Fails with the first errno value.
  virtual Status flush_renames() = 0;
  // Text of an errno value, for messages.  Never fails.
  virtual std::string error_text(int error) = 0;

  // ---- Process --------------------------------------------------------------
  // The host settings, read once before the program started (only those the
  // program uses; the others at their defaults).  Programs take TKZ_*
  // settings from here, never from get_env.  Never fails.
  virtual const HostSettings& host_settings() = 0;
  // An environment variable that is no host setting (PATH, the locale's);
  // nullopt when unset or empty.
  virtual std::optional<std::string> get_env(const std::string& name) = 0;
  // The absolute path of the running program.  Never fails.
  virtual std::string own_path() = 0;
  // The program's last act: flushes the console, restores the terminal and
  // records the exit code.  The caller then returns the code to the host.
  // Never fails.
  virtual void end_program(int exit_code) = 0;
};

}  // namespace tkz
