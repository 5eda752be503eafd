/*
 * Checks run_tkzdate on a simulated machine: which dates it takes from an argument or a typed
 * line, what it prints, when it sets the clock and which status it ends with. Each test prepares a
 * SimPlatform, lets run_over perform one whole run and compares the Outcome with exact console
 * text and the date left in force. Where the host has to refuse a clock, a FaultShim stands
 * between the program and the simulator. The time is simulated too, so waits can be measured
 * exactly.
 */
#include "date/tkzdate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/civil_time.h"
#include "platform/sim/fault_shim.h"
#include "platform/sim/sim_platform.h"
#include "platform/text_format.h"
#include "support/printers.h"

namespace tkz {
namespace {

// Day, month, year, weekday. The tables below depend on it: a field that is not taken from typed
// input falls back to the 12, 3 or 1995 given here.
const DateFields kStartDate{12, 3, 1995, 0};  // a Sunday
const std::string kPrompt = "日付を入力してください: ";
// What a run prints when no date is given as an argument; its absence from an expected console
// proves that nothing was asked.
const std::string kShown = "現在の日付は 1995-03-12 (日) です.\n" + kPrompt;

// The closing line, printed after a refused date as well, then with the date that is still in
// force.
std::string closing(const char* date, const char* day_name) {
  return format("新しい日付は %s (%s) です.\n", date, day_name);
}

struct Outcome {
  int code = -1;
  std::string console;
  DateFields date;  // the DOS date after the run
  Micros elapsed = 0;
};

// The run goes over `platform` when given (a fault shim over `sim`).
Outcome run_over(SimPlatform& sim, const std::vector<std::string>& arguments, const std::optional<std::string>& typed,
                 Platform* platform = nullptr) {
  // The program's own name comes first, so a Case lists only what follows it.
  std::vector<std::string> args{"/usr/local/bin/tkzdate"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // With nullopt nothing is queued and the program meets the end of its input; an empty string is
  // a real, empty line.
  if (typed) sim.push_input_line(*typed);
  const Micros start = sim.now();
  Outcome out;
  // The program may run over the shim, but the results below are read from the simulator itself,
  // so they show the clock as it really stands.
  out.code = run_tkzdate(platform != nullptr ? *platform : sim, args);
  out.elapsed = sim.now() - start;
  out.console = sim.console();
  out.date = date_of(sim.dos_micros());
  // The status returned and the one given to the platform must agree.
  EXPECT_EQ(sim.exit_code(), out.code);
  // A date is only ever moved by whole days: the time of day stays exact.
  EXPECT_EQ(sim.dos_error() % kMicrosPerDay, 0);
  return out;
}

// One row of a table: what the program is given, and the exact console text and date expected
// afterwards.
struct Case {
  const char* what;
  std::vector<std::string> args;
  std::optional<std::string> typed;  // nullopt: standard input at its end
  std::string console;
  const char* date;  // the date in force afterwards, YYYY-MM-DD
};

std::string iso(const DateFields& d) { return format("%04u-%02u-%02u", unsigned{d.year}, unsigned{d.month}, unsigned{d.day}); }

TEST(DateUtility, TakesTypedOrGivenDateFieldByField) {
  // 20 characters: cut to 19 it would still read as a date, 1 March.
  const std::string overlong = "           1998-3-15";
  // The rows come in pairs because the two sources start differently. Typed fields start from the
  // current date, so "98-3-5" keeps the year 1995 and sets 1995-03-05. Argument fields start from
  // 0, so the same text leaves year 0, the date is refused and 1995-03-12 stays. A text that
  // yields too few values, such as "1998/3/5", changes nothing and brings no closing line.
  const std::vector<Case> cases = {
      {"typed", {}, "1998-3-5", kShown + closing("1998-03-05", "木"), "1998-03-05"},
      {"argument", {"1998-3-5"}, std::nullopt, closing("1998-03-05", "木"), "1998-03-05"},
      {"argument, input left alone", {"1998-3-5"}, "2000-1-1", closing("1998-03-05", "木"), "1998-03-05"},
      {"two arguments: the last counts", {"1999-1-1", "1998-3-5"}, std::nullopt, closing("1998-03-05", "木"),
       "1998-03-05"},
      {"typed short year keeps the current year", {}, "98-3-5", kShown + closing("1995-03-05", "日"), "1995-03-05"},
      {"argument short year stays 0", {"98-3-5"}, std::nullopt, closing("1995-03-12", "日"), "1995-03-12"},
      {"typed month 13 keeps the current month", {}, "1998-13-5", kShown + closing("1998-03-05", "木"),
       "1998-03-05"},
      {"argument month 13 stays 0", {"1998-13-5"}, std::nullopt, closing("1995-03-12", "日"), "1995-03-12"},
      {"typed day 32 keeps the current day", {}, "1998-3-32", kShown + closing("1998-03-12", "木"), "1998-03-12"},
      {"year 2100 not taken", {}, "2100-3-5", kShown + closing("1995-03-05", "日"), "1995-03-05"},
      {"year 1979 not taken", {}, "1979-3-5", kShown + closing("1995-03-05", "日"), "1995-03-05"},
      {"30 February refused", {}, "1998-2-30", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"31 April refused", {}, "1998-4-31", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"29 February of a leap year", {}, "2000-2-29", kShown + closing("2000-02-29", "火"), "2000-02-29"},
      {"last day", {}, "2099-12-31", kShown + closing("2099-12-31", "木"), "2099-12-31"},
      {"month 0 taken, then refused", {}, "1998-0-5", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"day 0 taken, then refused", {}, "1998-3-0", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"month 65535 taken as 255", {}, "1998-65535-5", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"day 65535 taken as 255", {}, "1998-3-65535", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"minus one scans as 65535", {}, "1998--1-5", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"65536 is 0 in 16 bits", {}, "1998-3-65536", kShown + closing("1995-03-12", "日"), "1995-03-12"},
      {"blanks before numbers", {}, " 1998- 3- 5", kShown + closing("1998-03-05", "木"), "1998-03-05"},
      {"text after the day", {}, "1998-3-5 x", kShown + closing("1998-03-05", "木"), "1998-03-05"},
      {"typed text too long is no date", {}, overlong, kShown, "1995-03-12"},
      {"argument too long is no date", {overlong}, std::nullopt, "", "1995-03-12"},
      {"19 characters are a date", {}, "          1998-3-15", kShown + closing("1998-03-15", "日"), "1998-03-15"},
      {"empty line", {}, "", kShown, "1995-03-12"},
      {"input at its end", {}, std::nullopt, kShown, "1995-03-12"},
      {"slashes give one value", {}, "1998/3/5", kShown, "1995-03-12"},
      {"blank before a hyphen", {}, "1998 -3-5", kShown, "1995-03-12"},
      {"argument with one value", {"1998/3/5"}, std::nullopt, "", "1995-03-12"},
      {"empty last argument asks", {"1998-3-5", ""}, "1997-1-2", kShown + closing("1997-01-02", "木"),
       "1997-01-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPlatform sim;
    // A new machine for each row, so that no date set by one row reaches the next.
    sim.set_now(kStartDate, TimeFields{10, 0, 0, 50});
    const Outcome out = run_over(sim, c.args, c.typed);
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.console, c.console);
    EXPECT_EQ(iso(out.date), c.date);
    // No wait without a closing line; with one, at most the rest of a second.
    EXPECT_LT(out.elapsed, out.console.find("新しい") == std::string::npos ? 10'000 : 1'010'000);
  }
}

// Half a second before midnight, a setting or reading made before the
// seconds turn over would show the day after.
TEST(DateUtility, SetsAndShowsOnlyAfterTheSecondTurnsOver) {
  // The refused row ends on the 13th because midnight passes during the wait and moves the start
  // date on. The set rows stay on 5 March because the date is set after midnight; set before it,
  // the clock would have gone on to the 6th. The typed row's prompt still shows the 12th, as it is
  // printed before the wait.
  const std::vector<Case> cases = {
      {"set", {"1998-3-5"}, std::nullopt, closing("1998-03-05", "木"), "1998-03-05"},
      {"refused", {"98-3-5"}, std::nullopt, closing("1995-03-13", "月"), "1995-03-13"},
      {"typed", {}, "1998-3-5", kShown + closing("1998-03-05", "木"), "1998-03-05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SimPlatform sim;
    sim.set_now(kStartDate, TimeFields{23, 59, 59, 50});
    const Outcome out = run_over(sim, c.args, c.typed);
    EXPECT_EQ(out.console, c.console);
    EXPECT_EQ(iso(out.date), c.date);
    // The run stops right at the turn of the second, and setting the date has left the time of day
    // alone.
    EXPECT_EQ(time_of(sim.dos_micros()), (TimeFields{0, 0, 0, 0}));
  }
}

TEST(DateUtility, HostRefusalIsReportedAndEndsWithOne) {
  struct Refusal {
    const char* what;
    const char* argument;
    std::string console;
    int code;
  };
  // The second row shows the order of the checks: 30 February fails as a date whether or not the
  // host allows a change, so no host message appears and the status stays 0.
  const std::vector<Refusal> cases = {
      {"a date the system takes", "1998-3-5",
       "日付を設定できません: Operation not permitted\n" + closing("1995-03-12", "日"), 1},
      {"a date the system refuses anyway", "1998-2-30", closing("1995-03-12", "日"), 0},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    // No set_now here: the expected dates rely on the simulator starting at kStartDate.
    SimPlatform sim;
    FaultShim faults{sim};
    faults.refuse_clock("Operation not permitted");
    const Outcome out = run_over(sim, {c.argument}, std::nullopt, &faults);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.console, c.console);
    // Compares all the fields, the weekday included.
    EXPECT_EQ(out.date, kStartDate);
  }
}

TEST(DateUtility, HardwareClockThatCannotBeSetIsReportedAndEndsWith12) {
  SimPlatform sim;
  FaultShim faults{sim};
  // The same failure in English and in Japanese; the console expected below carries the Japanese
  // text.
  faults.refuse_hardware_clock("cannot set the hardware clock /dev/rtc0: Permission denied",
                               "ハードウェア時計 /dev/rtc0 を設定できません: アクセスが拒否されました");
  const Outcome set = run_over(sim, {"1998-3-5"}, std::nullopt, &faults);
  // Status 12 sets this apart from a refused system clock, which ends with 1: here the date was
  // set and only the hardware clock was not.
  EXPECT_EQ(set.code, 12);
  // The warning comes before the closing line, which already shows the new date.
  EXPECT_EQ(set.console,
            "ハードウェア時計を設定できません (再起動すると設定は失われます): ハードウェア時計 /dev/rtc0 "
            "を設定できません: アクセスが拒否されました\n" +
                closing("1998-03-05", "木"));
  EXPECT_EQ(iso(set.date), "1998-03-05");

  // A date the system refuses sets nothing, and loses nothing.
  SimPlatform again;
  FaultShim again_faults{again};
  again_faults.refuse_hardware_clock("cannot set the hardware clock /dev/rtc0: Permission denied");
  // 30 February is refused before the hardware clock matters, so neither the warning nor status 12
  // appears.
  const Outcome refused = run_over(again, {"1998-2-30"}, std::nullopt, &again_faults);
  EXPECT_EQ(refused.code, 0);
  EXPECT_EQ(refused.console, closing("1995-03-12", "日"));
}

}  // namespace
}  // namespace tkz
