// The whole line on the simulated machine's port, as the programs' tests
// use it.
#include "line/line_model.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/civil_time.h"
#include "platform/sim/sim_platform.h"

namespace tkz {
namespace {

constexpr Micros kMs = 1'000;
constexpr Micros kSecond = 1'000'000;

// Wires a LineModel to the simulated port and opens it. With receive_timeout 1 and a unit of 100
// ms, receive() ends after 0.1 s of quiet.
struct SimLine {
  explicit SimLine(const Scenario& scenario = {}, int16_t speed_code = 4) : line(scenario) {
    sim.attach_peer(&line.peer());
    params.speed_code = speed_code;
    params.receive_timeout = 1;
    sim.set_timeout_unit(100 * kMs);
    EXPECT_TRUE(sim.port_init(1, params).ok());
  }
  void send(std::string_view text) {
    for (char c : text) {
      (void)sim.port_send(static_cast<uint8_t>(c));
      // The clock also moves on after the last character, so a closing CR is already 10 ms old
      // when send() returns.
      sim.advance(10 * kMs);
    }
  }
  // Everything that arrives until the line is quiet for a receive time-out.
  std::string receive() {
    std::string text;
    for (Result<uint8_t> c = sim.port_receive(); c.ok(); c = sim.port_receive()) text.push_back(static_cast<char>(*c));
    return text;
  }
  std::string say(std::string_view text) {
    send(text);
    return receive();
  }
  void connect() {
    ASSERT_EQ(say("ATV0E0\r"), "ATV0E0\r0\r");
    send("ATDT0123\r");
    // Dial tone of 0.7 s and four digits of 190 ms make 1.46 s, and the answer takes 2 s more.
    // Stopping at 3.6 s lands between result and greeting, so the next receive() returns the
    // result code alone.
    sim.advance(3600 * kMs);  // the dial takes 3.46 s; the greeting follows 0.8 s later
  }

  SimPlatform sim;
  LineModel line;
  SerialParams params;
};

TEST(LineModel, WholeCallWithTheMarkOnTheSecond) {
  SimLine s;
  s.connect();
  EXPECT_EQ(s.receive(), "5\r");
  s.sim.advance(2 * kSecond);
  EXPECT_EQ(s.receive(), "\r\nTelephone time service\r\n\r\nName?");
  EXPECT_EQ(s.say("MANYMN\r"), "\r\nPassword?");
  EXPECT_EQ(s.say("QVX\r"), "\r\nWelcome to the telephone time service.\r\n");
  EXPECT_EQ(s.say("\r"), "\r\n> ");
  s.send("TIME\r");
  // Raises the time-out to 20 units, 2 s. The wait for a mark can be longer than the 0.1 s used so
  // far, and the loop below would take it for the end.
  s.params.receive_timeout = 20;
  (void)s.sim.port_init(1, s.params);
  // The third CR after TIME is the mark of the second whole line: it comes
  // at the second the line before it names, plus one.
  int crs = 0;
  std::string line;
  std::string named;
  while (crs < 3) {
    const Result<uint8_t> received = s.sim.port_receive();
    // A time-out leaves the loop with fewer than three CRs, which the ASSERT_EQ below reports.
    if (!received.ok()) break;
    const uint8_t c = *received;
    if (c == '\r') {
      // At the second CR `line` holds the text since the first, so it is saved before clear()
      // starts the next line.
      if (++crs == 2) named = line;
      line.clear();
    } else if (c != '\n') {
      line.push_back(static_cast<char>(c));
    }
  }
  ASSERT_EQ(crs, 3);
  const Micros mark = s.sim.now();
  EXPECT_EQ(mark % kSecond, 0);
  EXPECT_EQ(named, s.line.service().time_line_text(mark - kSecond));
}

TEST(LineModel, SpeedAndDtrComeFromThePort) {
  SimLine s({}, 5);  // 2400 bit/s
  s.connect();
  EXPECT_EQ(s.receive(), "10\r");
  SerialParams off = s.params;
  off.command = kCommandDtrOff;
  (void)s.sim.port_command(1, off);
  // No advance() comes in between: the drop must end the call in modem and service at once.
  EXPECT_EQ(s.line.modem().state(), Modem::State::command);
  EXPECT_EQ(s.line.service().stage(), TimeService::Stage::idle);
}

TEST(LineModel, ScenarioPlaysOnThePort) {
  Scenario busy;
  ASSERT_TRUE(apply_scenario("busy", busy));
  SimLine s(busy);
  s.connect();
  // The busy result comes 2.5 s after dialling, 3.96 s after the CR, which is later than connect()
  // waits.
  s.sim.advance(kSecond);
  EXPECT_EQ(s.receive(), "7\r");
}

TEST(LineModel, ScenarioNamesAndDialResults) {
  for (const ScenarioEntry& entry : scenario_entries()) {
    Scenario scenario;
    EXPECT_TRUE(apply_scenario(entry.name, scenario)) << entry.name;
    EXPECT_FALSE(entry.summary.empty()) << entry.name;
  }
  Scenario scenario;
  EXPECT_FALSE(apply_scenario("busy-ish", scenario));
  // Both scenarios go into one object: the second must add to the first, not reset it.
  ASSERT_TRUE(apply_scenario("noise", scenario));
  ASSERT_TRUE(apply_scenario("wrong-password", scenario));
  EXPECT_TRUE(scenario.modem.noise);
  EXPECT_NE(scenario.service.password, ServiceConfig{}.password);

  struct Case {
    const char* name;
    bool ok;
    DialOutcome outcome;
    int code;
  };
  const Case cases[] = {
      {"busy", true, DialOutcome::busy, 0},       {"no-answer", true, DialOutcome::no_answer, 0},
      {"no-result", true, DialOutcome::no_result, 0}, {"8", true, DialOutcome::code, 8},
      {"0", true, DialOutcome::code, 0},          {"256", false, DialOutcome::connect, 0},
      {"-1", false, DialOutcome::connect, 0},     {"noise", false, DialOutcome::connect, 0},
      {"", false, DialOutcome::connect, 0},
  };
  for (const Case& c : cases) {
    ModemConfig modem;
    EXPECT_EQ(apply_dial(c.name, modem), c.ok) << c.name;
    // Rows with a refused name expect connect and 0 here, so a refusal must not leave a
    // half-applied setting behind.
    EXPECT_EQ(modem.dial, c.outcome) << c.name;
    EXPECT_EQ(modem.dial_code, c.code) << c.name;
  }
}

}  // namespace
}  // namespace tkz
