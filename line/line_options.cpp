#include "line/line_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace tkz {
namespace {

// The whole text must be one decimal number within low..high. from_chars takes no leading blank or
// plus sign and reports a number too large for long long; `ptr != end` refuses a tail, so "12ms"
// gives nullopt.
std::optional<long long> whole_number(const std::string& text, long long low, long long high) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
  return value;
}

// A sign, a fraction or an exponent is accepted, as strtod reads them: "-1.5" gives -1500000.
std::optional<Micros> seconds_to_micros(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan" as numbers, so they are refused here. The bound of 1e9
  // seconds keeps the product at 1e15, within what llround can return.
  if (end != text.c_str() + text.size() || !std::isfinite(seconds) || std::fabs(seconds) > 1e9) return std::nullopt;
  return static_cast<Micros>(std::llround(seconds * 1e6));
}

// The options that take no value.
struct Flag {
  std::string_view name;
  std::string_view alias;
  bool LineOptions::*field;
};
constexpr Flag kFlags[] = {
    {"--help", "-h", &LineOptions::help},         {"--version", "", &LineOptions::version},
    {"--once", "", &LineOptions::once},           {"--verbose", "-v", &LineOptions::verbose},
    {"--realtime", "", &LineOptions::realtime},
};

// The options that take a value: each sets it, or says what is wrong with it.
using Why = std::optional<std::string>;
struct Valued {
  std::string_view name;
  Why (*set)(const std::string& v, LineOptions& options);
};
constexpr Valued kValued[] = {
    {"--link",
     [](const std::string& v, LineOptions& o) -> Why {
       if (v.empty()) return "--link needs a path";
       o.link = v;
       return std::nullopt;
     }},
    {"--dial",
     [](const std::string& v, LineOptions& o) -> Why {
       if (!apply_dial(v, o.scenario.modem)) return "unknown dial result: " + v;
       return std::nullopt;
     }},
    {"--offset",
     [](const std::string& v, LineOptions& o) -> Why {
       const auto offset = seconds_to_micros(v);
       if (!offset) return "--offset needs a number of seconds: " + v;
       o.offset = *offset;
       return std::nullopt;
     }},
    {"--name",
     [](const std::string& v, LineOptions& o) -> Why {
       o.scenario.service.name = v;
       return std::nullopt;
     }},
    {"--password",
     [](const std::string& v, LineOptions& o) -> Why {
       o.scenario.service.password = v;
       return std::nullopt;
     }},
    {"--delay",
     [](const std::string& v, LineOptions& o) -> Why {
       const auto ms = whole_number(v, 0, 60'000);
       if (!ms) return "--delay needs milliseconds from 0 to 60000: " + v;
       o.scenario.modem.delay = *ms * 1'000;
       return std::nullopt;
     }},
    {"--answer",
     [](const std::string& v, LineOptions& o) -> Why {
       const auto ms = whole_number(v, 0, 600'000);
       if (!ms) return "--answer needs milliseconds from 0 to 600000: " + v;
       o.scenario.modem.answer_time = *ms * 1'000;
       return std::nullopt;
     }},
    {"--register",
     [](const std::string& v, LineOptions& o) -> Why {
       const std::size_t eq = v.find('=');
       const auto n = whole_number(v.substr(0, eq), 0, Modem::kRegisters - 1);
       const auto r = eq == std::string::npos ? std::nullopt : whole_number(v.substr(eq + 1), 0, 255);
       if (!n || !r) return "--register needs N=V (N 0 to 37, V 0 to 255): " + v;
       o.scenario.modem.registers[static_cast<int>(*n)] = static_cast<int>(*r);
       return std::nullopt;
     }},
    {"--lines",
     [](const std::string& v, LineOptions& o) -> Why {
       const auto lines = whole_number(v, 1, 1'000'000);
       if (!lines) return "--lines needs a number of time lines from 1: " + v;
       o.scenario.service.lines_before_hang_up = static_cast<int>(*lines);
       return std::nullopt;
     }},
    {"--seed",
     [](const std::string& v, LineOptions& o) -> Why {
       const auto seed = whole_number(v, 0, 0xFFFFFFFFLL);
       if (!seed) return "--seed needs a number: " + v;
       o.scenario.modem.seed = static_cast<uint32_t>(*seed);
       return std::nullopt;
     }},
};

}  // namespace

bool parse_line_options(const std::vector<std::string>& args, LineOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // A long option may carry its value after '='.
    std::optional<std::string> inline_value;
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      inline_value = arg.substr(eq + 1);
      arg.resize(eq);
    }
    const auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                                   [&](const Flag& f) { return arg == f.name || (!f.alias.empty() && arg == f.alias); });
    if (flag != std::end(kFlags)) {
      if (inline_value) return error = arg + " takes no value", false;
      options.*flag->field = true;
      continue;
    }
    const auto valued =
        std::find_if(std::begin(kValued), std::end(kValued), [&](const Valued& o) { return arg == o.name; });
    if (valued != std::end(kValued)) {
      if (!inline_value && i + 1 >= args.size()) return error = arg + " needs a value", false;
      const std::string v = inline_value ? *inline_value : args[++i];
      if (const Why why = valued->set(v, options)) return error = *why, false;
      continue;
    }
    if (arg.starts_with("-")) return error = "unknown option: " + arg, false;
    if (!apply_scenario(arg, options.scenario)) return error = "unknown scenario: " + arg, false;
  }
  return true;
}

ProgramHelp line_help_in(bool english) {
  ProgramHelp help;
  if (english) {
    help.usage =
        "Usage: tkzline [OPTION]... [SCENARIO]...\n"
        "       tkzline --help [U]   (also -h, -? or /?)\n"
        "       tkzline --version    (also -V)";
    help.summary =
        "Plays a Hayes-compatible modem and, behind it, the telephone time service\n"
        "on a pseudo-terminal.  The first line of output is the device to use as\n"
        "TKZ_PORT.  Calls are served until the program is stopped.\n";
  } else {
    help.usage =
        "使い方: tkzline [オプション]... [シナリオ]...\n"
        "        tkzline --help [U]   (-h, -?, /? も同じ)\n"
        "        tkzline --version    (-V も同じ)";
    help.summary =
        "Hayes 互換のモデムと, その先の電話の標準時間サービスを疑似端末の上で演じる. "
        "出力の最初の行が TKZ_PORT に使うデバイス. プログラムを止めるまで電話に応える.\n";
  }
  const auto pick = [english](std::string_view e, std::string_view j) { return english ? e : j; };
  help.sections.push_back(
      {HelpTopic::options,
       pick("Options:", "オプション:"),
       {{"--link PATH", pick("also place a symbolic link PATH to the device", "デバイスへのシンボリックリンク PATH も置く")},
        {"--once", pick("exit when the first program closes the device", "最初のプログラムがデバイスを閉じたら終わる")},
        {"--dial RESULT", pick("the dial's outcome: a modem scenario below, or a result code (e.g. 2 for RING)",
                               "ダイヤルの結果: 下のモデムのシナリオ, またはリザルトコード (例 RING の 2)")},
        {"--offset SECONDS", pick("the service's clock is the host's plus SECONDS (fractions allowed), local time",
                                  "サービスの時計はホストの時計に SECONDS 秒 (小数可) 足したもの, 地方時")},
        {"--name NAME", pick("the login name the service accepts (default MANYMN)",
                             "サービスが受け付けるログイン名 (既定 MANYMN)")},
        {"--password WORD", pick("the password the service accepts (default QVX)",
                                 "サービスが受け付けるパスワード (既定 QVX)")},
        {"--delay MS", pick("the modem delays all data it passes by MS milliseconds",
                            "モデムは通すデータをすべて MS ミリ秒遅らせる")},
        {"--answer MS", pick("from the end of dialling to the answer (default 2000)",
                             "ダイヤルの終わりから応答までのミリ秒 (既定 2000)")},
        {"--register N=V", pick("S-register N of the modem's stored profile is V (7=5: 5 s for the carrier)",
                                "モデムの保存プロファイルの S レジスター N を V にする (7=5: キャリアを 5 秒待つ)")},
        {"--lines N", pick("the carrier drops 300 ms after the N-th time line of a call",
                           "1 回の通話の N 行目の時刻の行の 300 ミリ秒後にキャリアが切れる")},
        {"--seed N", pick("seed of the noise (default 1)", "雑音の種 (既定 1)")},
        {"--verbose", pick("trace the dialogue on standard error, with the pauses between characters and how late "
                           "each time line's end was written",
                           "やりとりを標準エラーに記録する. 文字の間の間隔と, 時刻の行の終わりを書いた遅れも示す")},
        {"--realtime", pick("serve at real-time priority (SCHED_FIFO) where the host allows it, so that a loaded "
                            "machine does not delay the line",
                            "ホストが許せばリアルタイム優先度 (SCHED_FIFO) で動き, 負荷のあるマシンでも回線を遅らせない")},
        {"--help", pick("show this text (also -h; -? or /? given first)",
                        "この説明を表示する (-h も同じ. 最初の引数なら -?, /? も)")},
        {"--version", pick("show the version (also -V given first)", "版を表示する (最初の引数なら -V も)")}}});
  HelpSection scenarios{HelpTopic::arguments, pick("Scenarios (several may be combined):",
                                                   "シナリオ (いくつでも組み合わせられる):"), {}};
  for (const ScenarioEntry& entry : scenario_entries()) {
    scenarios.items.push_back({entry.name, english ? entry.summary : entry.japanese});
  }
  help.sections.push_back(std::move(scenarios));
  help.sections.push_back({HelpTopic::exit_statuses,
                           pick("Exit status:", "終了ステータス:"),
                           {{"0", pick("stopped by SIGINT, SIGTERM or SIGHUP, or after --once",
                                       "SIGINT, SIGTERM, SIGHUP で止まった, または --once の後")},
                            {"1", pick("a bad command line", "コマンド行の誤り")},
                            {"2", pick("the pseudo-terminal or the link could not be set up",
                                       "疑似端末またはリンクを用意できなかった")}}});
  return help;
}

// main hands this function to answer_help_or_version; a --help that only the parser finds goes
// through line_usage instead.
ProgramHelp line_help(const std::vector<std::string>& args, bool japanese_locale) {
  return line_help_in(!japanese_locale || option_u_given(args));
}

// Looks at no arguments: main picks the language by the locale alone.
std::string line_usage(bool english) { return format_help(line_help_in(english)); }

}  // namespace tkz
