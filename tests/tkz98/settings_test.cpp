/*
 * Checks how a list of command-line arguments becomes settings, serial port parameters and
 * messages, and how many arguments are refused. Each test builds a Parsed, whose constructor
 * already runs the parser on a new RunState, so test bodies only read the outcome and no state
 * passes from one command line to the next. Single options and short combinations are rows of a
 * table run through one parameterised test. The defaults, the size limits of the setup commands
 * and the change of language need several checks together and have tests of their own.
 */
#include "tkz98/settings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "platform/sim/sim_platform.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

// The members stand in the order they are needed: run is constructed from sim, so sim must be
// declared first. Swapping them would hand RunState a platform that does not exist yet.
struct Parsed {
  SimPlatform sim;
  RunState run{sim};
  int errors;
  explicit Parsed(std::vector<std::string> args) {
    // The program's path goes in front, as in a real argument list, so the tests write only the
    // options. The list is taken by value, which leaves the caller's own vector, such as a table
    // row's, as it was.
    args.insert(args.begin(), "C:\\TOOLS\\TKZ98.EXE");
    errors = parse_command_line(run, args);
  }
  const Settings& s() const { return run.settings; }
};

TEST(CommandLine, NoArgumentsKeepsEveryDefault) {
  Parsed p({});
  EXPECT_EQ(p.errors, 0);
  const Settings& s = p.s();
  // Thirteen characters, each command closed by a semicolon. Options that begin with AT append to
  // this string, so the table rows and the capacity test below build on its exact text and length.
  EXPECT_EQ(s.setup_commands, "H0;X3;Q0;#N0;");
  EXPECT_EQ(s.at_command, "AT");
  EXPECT_EQ(s.dial_number, "");
  EXPECT_EQ(s.dial_mode, 'T');
  EXPECT_EQ(s.result_timeout, 1000);
  EXPECT_EQ(s.outcome_slot, 0);
  EXPECT_EQ(s.port_channel, 1);
  EXPECT_EQ(s.no_calibration, 0);
  EXPECT_EQ(s.start_delay, 0);
  EXPECT_EQ(s.log_enabled, 0);
  EXPECT_EQ(s.drift_correction, 1);
  EXPECT_EQ(s.ignore_send_errors, 0);
  EXPECT_EQ(s.language, 12);
  EXPECT_EQ(s.skip_goodbye_wait, 0);
  EXPECT_EQ(s.no_connect, 0);
  EXPECT_EQ(s.char_delay, 6);
  EXPECT_EQ(s.interval_days, 0);
  EXPECT_EQ(s.settle_delay, 5);
  // The default is the full figure, whereas S2400 stores 24 here. Code 4 in the last check is what
  // S1200 and S12 select as well.
  EXPECT_EQ(s.speed, 1200);
  EXPECT_EQ(s.monitor_level, 0);
  EXPECT_EQ(s.reply_delay, 10);
  EXPECT_EQ(s.cr_delay, 0);
  EXPECT_EQ(s.quiet, 0);
  EXPECT_EQ(s.clock_unset, 1);
  EXPECT_EQ(s.connect_wait, 0);
  EXPECT_EQ(s.login_name, "MANYMN");
  EXPECT_EQ(p.run.serial.speed_code, 4);
}

// One row: the arguments, the number of errors the parser must return, a condition on the
// resulting state, and a description that also serves as the test's name.
struct Case {
  std::vector<std::string> args;
  int errors;
  std::function<bool(const RunState&)> holds;
  const char* what;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The case's description as a test name: every other character is '_'.
std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  // GoogleTest needs names that are unique within the suite, so two descriptions must not differ
  // only in punctuation: "D-1" becomes D_1, and so would "D 1".
  std::string name = info.param.what;
  for (char& c : name) {
    // The cast matters because isalnum is undefined for a negative char other than EOF.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The table's tests are registered as Options/CommandLine, apart from the plain CommandLine tests,
// so a filter of CommandLine.* does not select them.
class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, StoresAndCountsErrors) {
  const Case& c = GetParam();
  Parsed p(c.args);
  EXPECT_EQ(p.errors, c.errors) << c.what;
  EXPECT_TRUE(c.holds(p.run)) << c.what;
}

// The lambda captures nothing and sees the state as r and its settings as s. The void cast keeps
// rows that use only r, or just true, from warning about an unused s. HOLDS(true) means that only
// the error count is checked.
#define HOLDS(expr) [](const RunState& r) { const Settings& s = r.settings; (void)s; return (expr); }

// The rows sit on both sides of each limit: D takes 1 to 20, E 1 to 99, O 0 to 99. Some values are
// scaled once accepted: O99 gives 990 and R5 gives 5000, while the refused R10 leaves a plain 10
// behind. D65543 passes because 65543 - 65536 = 7. S9600 counts as an error and keeps the default
// code 4. Q and M2 appear in both orders because M2 must cancel Q whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(
        Case{{"D20"}, 0, HOLDS(s.char_delay == 20), "D20 accepted"},
        Case{{"D21"}, 1, HOLDS(true), "D21"}, Case{{"D0"}, 1, HOLDS(true), "D0"},
        Case{{"D"}, 1, HOLDS(true), "D alone"}, Case{{"D-1"}, 1, HOLDS(true), "D-1"},
        Case{{"d7"}, 0, HOLDS(s.char_delay == 7), "lower case"},
        Case{{"D+7"}, 0, HOLDS(s.char_delay == 7), "plus sign"},
        Case{{"D7x"}, 0, HOLDS(s.char_delay == 7), "digits up to the first other character"},
        Case{{"D 7"}, 0, HOLDS(s.char_delay == 7), "blank skipped"},
        Case{{"D65543"}, 0, HOLDS(s.char_delay == 7), "taken modulo 65536"},
        Case{{"E0"}, 1, HOLDS(true), "E0"}, Case{{"E99"}, 0, HOLDS(s.interval_days == 99), "E99"},
        Case{{"E100"}, 1, HOLDS(true), "E100"},
        Case{{"O0"}, 0, HOLDS(s.start_delay == 0), "O0"}, Case{{"O00"}, 0, HOLDS(s.start_delay == 0), "O00"},
        Case{{"O"}, 1, HOLDS(true), "O alone"}, Case{{"Ox"}, 1, HOLDS(true), "Ox"},
        Case{{"O99"}, 0, HOLDS(s.start_delay == 990), "O99"}, Case{{"O100"}, 1, HOLDS(true), "O100"},
        Case{{"M"}, 0, HOLDS(s.monitor_level == 1), "M alone"}, Case{{"M0"}, 1, HOLDS(true), "M0"},
        Case{{"M10"}, 1, HOLDS(true), "M10"},
        Case{{"Q", "M2"}, 0, HOLDS(s.skip_goodbye_wait == 0 && s.monitor_level == 2), "Q then M2"},
        Case{{"M2", "Q"}, 0, HOLDS(s.skip_goodbye_wait == 0 && s.monitor_level == 2), "M2 then Q"},
        Case{{"Q"}, 0, HOLDS(s.skip_goodbye_wait == 1), "Q alone"},
        Case{{"NS"}, 0, HOLDS(s.no_connect == 1 && s.drift_correction == 1), "NS"},
        Case{{"ns"}, 0, HOLDS(s.no_connect == 1 && s.drift_correction == 1), "ns"},
        Case{{"N"}, 0, HOLDS(s.drift_correction == 0 && s.no_connect == 0), "N"},
        Case{{"Nx"}, 0, HOLDS(s.drift_correction == 0), "Nx"},
        Case{{"n"}, 0, HOLDS(s.drift_correction == 0), "n"},
        Case{{"S2400"}, 0, HOLDS(r.serial.speed_code == 5 && s.speed == 24), "S2400"},
        Case{{"S24"}, 0, HOLDS(r.serial.speed_code == 5), "S24"},
        Case{{"S300"}, 0, HOLDS(r.serial.speed_code == 2), "S300"},
        Case{{"S3"}, 0, HOLDS(r.serial.speed_code == 2), "S3"},
        Case{{"S1200"}, 0, HOLDS(r.serial.speed_code == 4), "S1200"},
        Case{{"S12"}, 0, HOLDS(r.serial.speed_code == 4), "S12"},
        Case{{"S9600"}, 1, HOLDS(r.serial.speed_code == 4), "S9600 leaves the code"},
        Case{{"S0"}, 1, HOLDS(true), "S0"}, Case{{"S"}, 1, HOLDS(true), "S alone"},
        Case{{"R5"}, 0, HOLDS(s.result_timeout == 5000), "R5"},
        Case{{"R0"}, 1, HOLDS(true), "R0"}, Case{{"R10"}, 1, HOLDS(s.result_timeout == 10), "R10 unmultiplied"},
        Case{{"W0"}, 1, HOLDS(true), "W0"}, Case{{"W"}, 1, HOLDS(true), "W alone"},
        Case{{"W99"}, 0, HOLDS(s.connect_wait == 990), "W99"},
        Case{{"X3"}, 0, HOLDS(s.cr_delay == 3), "X3"}, Case{{"X0"}, 1, HOLDS(true), "X0"},
        Case{{"Y0"}, 1, HOLDS(true), "Y0"}, Case{{"Y-5"}, 1, HOLDS(true), "Y-5"},
        Case{{"Y30"}, 0, HOLDS(s.reply_delay == 30), "Y30"},
        Case{{"ATS7=30"}, 0, HOLDS(s.setup_commands == "H0;X3;Q0;#N0;S7=30;"), "A appends"},
        Case{{"at&c1"}, 0, HOLDS(s.setup_commands == "H0;X3;Q0;#N0;&c1;"), "a lower case"},
        Case{{"AT"}, 0, HOLDS(s.setup_commands == "H0;X3;Q0;#N0;;"), "AT alone: empty item"},
        Case{{"A"}, 1, HOLDS(true), "A alone"}, Case{{"AX"}, 1, HOLDS(true), "AX"},
        Case{{"AS7=30"}, 1, HOLDS(true), "AS7=30"},
        Case{{"L0,123"}, 0, HOLDS(s.dial_number == "L0,123"), "L stored with letter"},
        Case{{"L1", "L0,123"}, 0, HOLDS(s.dial_number == "L0,123"), "second L replaces"},
        Case{{std::string("L").append(44, '9')}, 0, HOLDS(s.dial_number == std::string("L").append(39, '9')),
             "first 40 characters"},
        Case{{"C", "G", "H", "J", "V", "Z", "7", "-D7", "/D7", ""}, 0, HOLDS(s.char_delay == 6),
             "not options: ignored"},
        Case{{"Bad"}, 0, HOLDS(s.quiet == 1), "Bad is B"},
        Case{{"P"}, 0, HOLDS(s.dial_mode == 'P'), "P"},
        Case{{"P", "T"}, 0, HOLDS(s.dial_mode == 'T'), "later T overrides"},
        Case{{"F", "I", "K"}, 0, HOLDS(s.log_enabled == 1 && s.no_calibration == 1 && s.ignore_send_errors == 1),
             "flags"},
        Case{{"D0", "E0", "W0"}, 3, HOLDS(true), "errors are counted"}),
    name_of);

TEST(CommandLine, SetupCommandsBeyondCapacityAreRefused) {
  // 13 default characters; items up to 77 characters fit the command buffer.
  const std::string item77 = "AT" + std::string(77, 'M');
  // The closing semicolon counts too: 77 characters are stored as 78, which makes 13 + 78 = 91.
  Parsed fits({item77});
  EXPECT_EQ(fits.errors, 0);
  EXPECT_EQ(fits.s().setup_commands.size(), 13u + 78u);

  // The total would be only 13 + 79 = 92, far below 127, so it is the limit on a single item that
  // refuses this one.
  Parsed too_long_item({"AT" + std::string(78, 'M')});
  EXPECT_EQ(too_long_item.errors, 1);
  EXPECT_EQ(too_long_item.s().setup_commands, "H0;X3;Q0;#N0;");

  // 13 + 78 + 36 = 127 fits exactly; one more character does not.
  Parsed full({item77, "AT" + std::string(35, 'S')});
  EXPECT_EQ(full.errors, 0);
  EXPECT_EQ(full.s().setup_commands.size(), 127u);
  // Here 91 + 37 = 128 is one too many. The refused item is dropped whole, not cut to fit, and the
  // earlier one stays.
  Parsed over({item77, "AT" + std::string(36, 'S')});
  EXPECT_EQ(over.errors, 1);
  EXPECT_EQ(over.s().setup_commands.size(), 13u + 78u);
}

// The language goes from the default 12 to 0, and the messages held by the run change with it.
TEST(CommandLine, OptionUSwitchesToEnglishOnce) {
  Parsed once({"U"});
  EXPECT_EQ(once.s().language, 0);
  EXPECT_EQ(once.run.messages.text(7), "Connot connect.");
  EXPECT_EQ(once.run.messages.text(3), "Cannot set TKZ");

  Parsed twice({"U", "UU"});
  EXPECT_EQ(twice.errors, 0);
  EXPECT_EQ(twice.s().language, 0);
  // Comparing with the run that had a single U shows that repeating the option leaves these texts
  // alone; the index is printed to tell which one differs.
  for (int k = 1; k <= 11; ++k) EXPECT_EQ(twice.run.messages.text(k), once.run.messages.text(k)) << k;
}

}  // namespace
}  // namespace tkz
