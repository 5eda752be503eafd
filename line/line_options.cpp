#include "line/line_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace tkz {
namespace {

std::optional<long long> whole_number(const std::string& text, long long low, long long high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<Micros> seconds_to_micros(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(seconds) || std::fabs(seconds) > 1e9) return std::nullopt;
  return static_cast<Micros>(std::llround(seconds * 1e6));
}

}  // namespace

bool parse_line_options(const std::vector<std::string>& args, LineOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    if (arg.rfind("--", 0) == 0) {
      const std::size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    auto value = [&](std::string& out) {
      if (inline_value) {
        out = *inline_value;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    auto flag = [&]() {
      if (inline_value) error = arg + " takes no value";
      return !inline_value;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      if (!flag()) return false;
      options.help = true;
    } else if (arg == "--version") {
      if (!flag()) return false;
      options.version = true;
    } else if (arg == "--once") {
      if (!flag()) return false;
      options.once = true;
    } else if (arg == "--verbose" || arg == "-v") {
      if (!flag()) return false;
      options.verbose = true;
    } else if (arg == "--realtime") {
      if (!flag()) return false;
      options.realtime = true;
    } else if (arg == "--link") {
      if (!value(v)) return false;
      if (v.empty()) return error = "--link needs a path", false;
      options.link = v;
    } else if (arg == "--dial") {
      if (!value(v)) return false;
      if (!apply_dial(v, options.scenario.modem)) return error = "unknown dial result: " + v, false;
    } else if (arg == "--offset") {
      if (!value(v)) return false;
      const auto offset = seconds_to_micros(v);
      if (!offset) return error = "--offset needs a number of seconds: " + v, false;
      options.offset = *offset;
    } else if (arg == "--name") {
      if (!value(v)) return false;
      options.scenario.service.name = v;
    } else if (arg == "--password") {
      if (!value(v)) return false;
      options.scenario.service.password = v;
    } else if (arg == "--delay") {
      if (!value(v)) return false;
      const auto ms = whole_number(v, 0, 60'000);
      if (!ms) return error = "--delay needs milliseconds from 0 to 60000: " + v, false;
      options.scenario.modem.delay = *ms * 1'000;
    } else if (arg == "--answer") {
      if (!value(v)) return false;
      const auto ms = whole_number(v, 0, 600'000);
      if (!ms) return error = "--answer needs milliseconds from 0 to 600000: " + v, false;
      options.scenario.modem.answer_time = *ms * 1'000;
    } else if (arg == "--register") {
      if (!value(v)) return false;
      const std::size_t eq = v.find('=');
      const auto n = whole_number(v.substr(0, eq), 0, Modem::kRegisters - 1);
      const auto r = eq == std::string::npos ? std::nullopt : whole_number(v.substr(eq + 1), 0, 255);
      if (!n || !r) return error = "--register needs N=V (N 0 to 37, V 0 to 255): " + v, false;
      options.scenario.modem.registers[static_cast<int>(*n)] = static_cast<int>(*r);
    } else if (arg == "--seed") {
      if (!value(v)) return false;
      const auto seed = whole_number(v, 0, 0xFFFFFFFFLL);
      if (!seed) return error = "--seed needs a number: " + v, false;
      options.scenario.modem.seed = static_cast<uint32_t>(*seed);
    } else if (arg.rfind("-", 0) == 0) {
      return error = "unknown option: " + arg, false;
    } else if (!apply_scenario(arg, options.scenario)) {
      return error = "unknown scenario: " + arg, false;
    }
  }
  return true;
}

ProgramHelp line_help(const std::vector<std::string>&) {
  ProgramHelp help;
  help.usage = "Usage: tkzline [OPTION]... [SCENARIO]...\n       tkzline --help | --version";
  help.summary =
      "Plays a Hayes-compatible modem and, behind it, the telephone time service\n"
      "on a pseudo-terminal.  The first line of output is the device to use as\n"
      "TKZ_PORT.  Calls are served until the program is stopped.\n";
  help.sections.push_back(
      {HelpTopic::options,
       "Options:",
       {{"--link PATH", "also place a symbolic link PATH to the device"},
        {"--once", "exit when the first program closes the device"},
        {"--dial RESULT", "the dial's outcome: a modem scenario below, or a result code (e.g. 2 for RING)"},
        {"--offset SECONDS", "the service's clock is the host's plus SECONDS (fractions allowed), local time"},
        {"--name NAME", "the login name the service accepts (default MANYMN)"},
        {"--password WORD", "the password the service accepts (default QVX)"},
        {"--delay MS", "the modem delays all data it passes by MS milliseconds"},
        {"--answer MS", "from the end of dialling to the answer (default 2000)"},
        {"--register N=V", "S-register N of the modem's stored profile is V (7=5: 5 s for the carrier)"},
        {"--seed N", "seed of the noise (default 1)"},
        {"--verbose", "trace the dialogue on standard error, with the pauses between characters and how late each time line's end was written"},
        {"--realtime", "serve at real-time priority (SCHED_FIFO) where the host allows it, so that a loaded machine does not delay the line"},
        {"--help", "show this text (also -h)"},
        {"--version", "show the version"}}});
  HelpSection scenarios{HelpTopic::arguments, "Scenarios (several may be combined):", {}};
  for (const ScenarioEntry& entry : scenario_entries()) scenarios.items.push_back({entry.name, entry.summary});
  help.sections.push_back(std::move(scenarios));
  help.sections.push_back({HelpTopic::exit_statuses,
                           "Exit status:",
                           {{"0", "stopped by SIGINT, SIGTERM or SIGHUP, or after --once"},
                            {"1", "a bad command line"},
                            {"2", "the pseudo-terminal or the link could not be set up"}}});
  return help;
}

std::string line_usage() { return format_help(line_help({})); }

}  // namespace tkz
