/*
 * Checks how a command line becomes a LineOptions: one parse of good input, a table of refusals,
 * and the usage text. Parsing fills the caller's options and, when it fails, an error text. The
 * usage test walks scenario_entries(), so a scenario added there is checked without a change here.
 */
#include "line/line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tkz {
namespace {

TEST(LineOptions, ReadsEveryOption) {
  LineOptions o;
  std::string error;
  ASSERT_TRUE(parse_line_options({"--link", "/tmp/x", "--once", "--offset=-3.25", "--name", "N", "--password", "P",
                                  "--delay", "120", "--answer=500", "--register", "7=5", "--seed", "42", "--verbose",
                                  "--dial", "busy", "noise", "bad-time-line"},
                                 o, error))
      << error;
  EXPECT_EQ(o.link, "/tmp/x");
  EXPECT_TRUE(o.once);
  EXPECT_TRUE(o.verbose);
  // Seconds become microseconds. This value came after `=`, others as a separate word; both forms
  // must work.
  EXPECT_EQ(o.offset, -3'250'000);
  EXPECT_EQ(o.scenario.service.name, "N");
  EXPECT_EQ(o.scenario.service.password, "P");
  // Given in milliseconds: 120 becomes 120'000.
  EXPECT_EQ(o.scenario.modem.delay, 120'000);
  EXPECT_EQ(o.scenario.modem.answer_time, 500'000);
  EXPECT_EQ(o.scenario.modem.registers.at(7), 5);
  EXPECT_EQ(o.scenario.modem.seed, 42u);
  EXPECT_EQ(o.scenario.modem.dial, DialOutcome::busy);
  EXPECT_TRUE(o.scenario.modem.noise);
  EXPECT_EQ(o.scenario.service.fault, ServiceFault::bad_time_line);
}

TEST(LineOptions, RefusesABadCommandLine) {
  // Rows cover, among others, a missing value, numbers past their range (60001, 256) and a value
  // given to a flag.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},          {"no-such-scenario"}, {"--link"},           {"--offset", "soon"},
      {"--offset", "1e99"}, {"--delay", "-1"},    {"--delay", "60001"}, {"--register", "7"},
      {"--register", "38=1"}, {"--register", "7=256"}, {"--dial", "sideways"}, {"--seed", "x"},
      {"--once=yes"},
  };
  for (const auto& args : cases) {
    LineOptions o;
    std::string error;
    EXPECT_FALSE(parse_line_options(args, o, error)) << args[0];
    EXPECT_FALSE(error.empty()) << args[0];
  }
}

TEST(LineOptions, UsageListsEveryScenarioInBothLanguages) {
  for (const bool english : {true, false}) {
    const std::string usage = line_usage(english);
    for (const ScenarioEntry& entry : scenario_entries()) {
      // The blanks around the name keep it from matching inside a longer word.
      EXPECT_NE(usage.find("  " + std::string(entry.name) + " "), std::string::npos) << entry.name;
      EXPECT_FALSE(entry.japanese.empty()) << entry.name;
    }
  }
}

}  // namespace
}  // namespace tkz
