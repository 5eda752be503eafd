/*
 * Keeps the scenarios in one table that pairs each name and its two summaries with a function that
 * changes a Scenario. The listing and the lookup both read that table, so a new row shows up in
 * both. Dial settings take a second way in: a number goes straight into the modem's configuration,
 * while a name is checked against a short list and then applied through the same table.
 */
#include "line/scenario.h"

#include <charconv>

namespace tkz {
namespace {

// The lambdas in the table capture nothing, which is what lets them convert to this plain function
// pointer.
struct Play {
  ScenarioEntry entry;
  void (*apply)(Scenario&);
};

// Built on the first call and kept until the program ends. The entries hold views of string
// literals, so copying them leaves the text valid. The order of the rows is the order of the
// listing.
const std::vector<Play>& plays() {
  static const std::vector<Play> kPlays = {
      {{"connect", "the call goes through and the service answers (the default)",
       "電話がつながりサービスが応答する (既定)"},
       [](Scenario& s) { s.modem.dial = DialOutcome::connect; }},
      {{"verbose", "the modem as it starts: words and echo until told otherwise (as connect)",
       "起動したままのモデム: 指示があるまで単語のリザルトとエコー (connect と同じ)"},
       [](Scenario&) {}},
      {{"busy", "the number is busy: BUSY",
       "話し中: BUSY"}, [](Scenario& s) { s.modem.dial = DialOutcome::busy; }},
      {{"no-carrier", "the far end answers without a carrier: NO CARRIER",
       "相手はキャリアなしに応答する: NO CARRIER"},
       [](Scenario& s) { s.modem.dial = DialOutcome::no_carrier; }},
      {{"no-dialtone", "no dial tone: NO DIALTONE (X2, X4; X3 dials blind, then NO CARRIER)",
       "発信音がない: NO DIALTONE (X2, X4. X3 ではそのままダイヤルして NO CARRIER)"},
       [](Scenario& s) { s.modem.dial = DialOutcome::no_dialtone; }},
      {{"no-answer", "it rings until S7 runs out: NO CARRIER (NO ANSWER after @)",
       "S7 が尽きるまで呼び出す: NO CARRIER (@ の後は NO ANSWER)"},
       [](Scenario& s) { s.modem.dial = DialOutcome::no_answer; }},
      {{"error", "the modem refuses the dial command: ERROR",
       "モデムがダイヤルコマンドを拒む: ERROR"},
       [](Scenario& s) { s.modem.dial = DialOutcome::error; }},
      {{"no-result", "the modem never says how the dial went",
       "モデムがダイヤルの結果を返さない"},
       [](Scenario& s) { s.modem.dial = DialOutcome::no_result; }},
      {{"silent", "the modem answers nothing at all",
       "モデムが何も答えない"}, [](Scenario& s) { s.modem.silent = true; }},
      {{"no-prompt", "the service never prompts",
       "サービスがプロンプトを出さない"},
       [](Scenario& s) { s.service.fault = ServiceFault::no_prompt; }},
      {{"wrong-password", "the service's password differs from the caller's",
       "サービスのパスワードが発信側のものと違う"},
       [](Scenario& s) { s.service.password = "QVX-EXPIRED"; }},
      {{"bad-time-line", "time lines that cannot be read (12:34:56 ...)",
       "読めない時刻の行 (12:34:56 ...)"},
       [](Scenario& s) { s.service.fault = ServiceFault::bad_time_line; }},
      {{"no-line-ends", "time lines end with LF, never CR",
       "時刻の行が CR でなく LF で終わる"},
       [](Scenario& s) { s.service.fault = ServiceFault::no_line_ends; }},
      {{"stops-sending", "the service goes quiet after TIME",
       "TIME の後, サービスが黙る"},
       [](Scenario& s) { s.service.fault = ServiceFault::stops_sending; }},
      {{"carrier-lost", "the carrier drops 300 ms after the first time line",
       "最初の時刻の行の 300 ms 後にキャリアが切れる"},
       [](Scenario& s) { s.service.fault = ServiceFault::carrier_lost; }},
      {{"noise", "random characters on the line while online (see --seed)",
       "オンラインの間, 回線にでたらめな文字 (--seed 参照)"},
       [](Scenario& s) { s.modem.noise = true; }},
      {{"vanish-at-dial", "the device goes away once the modem has the dial command",
       "モデムがダイヤルコマンドを受けるとデバイスがなくなる"},
       [](Scenario& s) { s.vanish = Vanish::at_dial; }},
      {{"vanish-at-connect", "the device goes away right after the connection is reported",
       "接続が報告された直後にデバイスがなくなる"},
       [](Scenario& s) { s.vanish = Vanish::at_connect; }},
      {{"vanish-after-password", "the device goes away once the service has the password",
       "サービスがパスワードを受けるとデバイスがなくなる"},
       [](Scenario& s) { s.vanish = Vanish::after_password; }},
  };
  return kPlays;
}

}  // namespace

const std::vector<ScenarioEntry>& scenario_entries() {
  static const std::vector<ScenarioEntry> kEntries = [] {
    std::vector<ScenarioEntry> entries;
    for (const Play& play : plays()) entries.push_back(play.entry);
    return entries;
  }();
  return kEntries;
}

// A row changes just its own settings, so calls add up: "busy" and then "noise" gives a busy
// number with noise switched on. Two rows that set the same field do not add up, and the later
// call wins. "verbose" changes nothing, so it does not undo an earlier "busy" as "connect" does.
bool apply_scenario(std::string_view name, Scenario& scenario) {
  for (const Play& play : plays()) {
    if (play.entry.name == name) {
      play.apply(scenario);
      return true;
    }
  }
  return false;
}

bool apply_dial(std::string_view name, ModemConfig& modem) {
  int code = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code);
  // The number must take up the whole name: "8" is a code, while "8x" stops early, goes on to the
  // names and fails there. A number too large for int ends the same way.
  if (error == std::errc() && end == name.data() + name.size() && !name.empty()) {
    if (code < 0 || code > 255) return false;
    modem.dial = DialOutcome::code;
    modem.dial_code = code;
    return true;
  }
  // Limited to the rows that set modem.dial and nothing else. A name added here needs a row in
  // plays() too, because the result of apply_scenario is not looked at below.
  static constexpr std::string_view kDialNames[] = {"connect", "busy", "no-carrier", "no-dialtone",
                                                     "no-answer", "error", "no-result"};
  for (std::string_view dial : kDialNames) {
    if (dial == name) {
      Scenario scenario;
      // The copy goes in and comes back whole, so the delay, noise and registers already chosen
      // survive the change of outcome.
      scenario.modem = modem;
      apply_scenario(name, scenario);
      modem = scenario.modem;
      return true;
    }
  }
  return false;
}

}  // namespace tkz
