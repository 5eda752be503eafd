// Whole calls whose standard output is no terminal (a pipe, as the journal
// reads a service's output, or a file a batch line redirects to): every line
// is one the journal keeps as text, and the lines are those a terminal keeps
// of the same run, which on a terminal still gets every escape sequence.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/plain_lines.h"
#include "support/journal_text.h"
#include "tests/tkz98/e2e_support.h"

namespace tkz {
namespace {

using namespace testing;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The lines with the figures of a time and an error made alike, for two runs
// that set the clock at different moments.
std::string without_figures(std::string text) {
  for (char& c : text) {
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') c = '#';
  }
  return text;
}

std::string terminal_kept(const std::string& bytes) {
  PlainLines plain;
  return plain.take(bytes) + plain.finish();
}

TEST(E2eJournal, EveryLineIsPlainTextAndTheTerminalsBytesStay) {
  const struct Case {
    const char* name;
    const char* scenario;
    std::vector<std::string> options;
    const char* banner;
    const char* last_line;  // its start
    const char* on_the_terminal;  // as the terminal gets it
  } cases[] = {
      {"English, set", nullptr, {"U"}, "TKZ for DOS version 2.3", "This system clock was set TKZ at ",
       "\x1b[1K\rThis system clock was set TKZ at "},
      {"Japanese, set", nullptr, {}, "TKZ for DOS98 version 2.3", "システム時計に日本標準時間を設定しました. ",
       "\x1b[1K\rシステム時計に日本標準時間を設定しました. "},
      {"English, busy", "busy", {"U"}, "TKZ for DOS version 2.3", "Host is busy.",
       "\x1b[1K\x1b[5;33m\rHost is busy.\x1b[0m\n"},
      {"Japanese, no carrier", "no-carrier", {}, "TKZ for DOS98 version 2.3", nullptr,
       "\x1b[1K\x1b[5;33m\r設定時間内に接続ができませんでした.\x1b[0m\n"},
  };
  struct Result {
    std::unique_ptr<Call> piped;
    std::unique_ptr<Call> terminal;
    Outcome to_pipe;
    Outcome to_terminal;
  };
  std::vector<Result> results(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    results[i].piped = answered_call(cases[i].scenario);
    results[i].terminal = answered_call(cases[i].scenario);
  }
  run_at_once(2 * std::size(cases), [&](std::size_t k) {
    const Case& c = cases[k / 2];
    Result& r = results[k / 2];
    CallSettings settings = with_options(c.options);
    settings.terminal = k % 2 == 1;
    (settings.terminal ? r.to_terminal : r.to_pipe) = (settings.terminal ? r.terminal : r.piped)->run(settings);
  });

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.name);
    const std::string why = r.piped->report(r.to_pipe) + "\n--- on the terminal:\n" + readable(r.to_terminal.output);
    EXPECT_EQ(r.to_pipe.status, r.to_terminal.status) << why;
    EXPECT_EQ(lines_kept_as_binary(r.to_pipe.output), std::vector<std::string>{}) << why;
    EXPECT_EQ(r.to_pipe.output.find_first_of("\r\x1b"), std::string::npos) << why;
    EXPECT_EQ(without_figures(r.to_pipe.output), without_figures(terminal_kept(r.to_terminal.output))) << why;
    EXPECT_NE(r.to_terminal.output.find(c.on_the_terminal), std::string::npos) << why;

    const std::vector<std::string> lines = lines_of(r.to_pipe.output);
    ASSERT_GE(lines.size(), 3u) << why;
    EXPECT_EQ(lines[0], "") << why;
    EXPECT_EQ(lines[1], c.banner) << why;
    if (c.last_line) {
      EXPECT_EQ(lines.size(), 3u) << why;
      EXPECT_TRUE(lines[2].starts_with(c.last_line)) << why;
    }
  }
}

// A stop signal while a command's echo is being written: the echo, which a
// terminal would have written over, is not left as the last line, nor run
// into the correction the ending makes.
TEST(E2eJournal, AStopSignalLeavesNoHalfWrittenLine) {
  if (midnight_within(3)) GTEST_SKIP() << "the date could change during the call";
  // Into the modem's set-up, as far as the plain output shows nothing.
  const std::chrono::milliseconds stops_after[] = {std::chrono::milliseconds(1500), std::chrono::milliseconds(2200),
                                                   std::chrono::milliseconds(2900)};
  std::vector<std::unique_ptr<Call>> calls;
  std::vector<Outcome> outcomes(std::size(stops_after));
  // A little over two days since the last setting, at a rate that makes
  // it 1.50 seconds.
  const UtcDay then = utc_day(-2 * kDayUs - 36 * kSecondUs);
  HistoryRecord h;
  h.last_set_date = then.yyyymmdd;
  h.last_set_time = then.seconds_of_day * 100 / 36;
  h.drift_rate = 3200;
  const auto bytes = encode_history(h);
  for (std::size_t i = 0; i < std::size(stops_after); ++i) {
    calls.push_back(answered_call(nullptr));
    calls[i]->home.dir().write("tkz98.HIS", std::string(bytes.begin(), bytes.end()));
  }
  run_at_once(std::size(stops_after), [&](std::size_t i) {
    CallSettings settings = with_options({"U"});
    settings.terminal = false;
    settings.signal = SIGTERM;
    settings.signal_after = "version 2.3\n";
    settings.signal_delay = stops_after[i];
    outcomes[i] = calls[i]->run(settings);
    calls[i]->line.stop();
  });
  for (std::size_t i = 0; i < std::size(stops_after); ++i) {
    SCOPED_TRACE(stops_after[i].count());
    const std::string why = calls[i]->report(outcomes[i]);
    EXPECT_EQ(outcomes[i].status, 254) << why;
    EXPECT_EQ(lines_of(outcomes[i].output),
              (std::vector<std::string>{"", "TKZ for DOS version 2.3", "Correct +1.50sec "}))
        << why;
  }
}

TEST(E2eJournal, ABatchLineThatRedirectsTheOutputGetsThePlainLines) {
  if (midnight_within(2)) GTEST_SKIP() << "the date could change during the call";
  const std::unique_ptr<Call> call = answered_call(nullptr);
  ASSERT_FALSE(call->line.device().empty()) << call->line.trace();
  const ProgramHome& home = call->home;
  home.dir().write("TKZ.BAT", "./tkz98 U L0471234567 %1 %2 >console.txt\n");
  const std::vector<std::string> env = child_environment(
      {"TZ=UTC", "TKZ_ENCODING=UTF-8", "TKZ_PORT=" + call->line.link(), "TKZ_CLOCK=file:" + home.file("clock")});
  const int null = open_null();
  // The batch line as a shell runs it; %1 and %2 stand for nothing.
  const pid_t pid = start_process({"/bin/sh", "-c", "sed 's/%[12]//g' TKZ.BAT | /bin/sh"}, env, home.dir().path(),
                                  null, null, null);
  ::close(null);
  const std::optional<int> status = wait_for_exit(pid, SteadyClock::now() + std::chrono::seconds(150));
  if (!status) ::kill(pid, SIGKILL);
  call->line.stop();
  const std::string output = home.dir().read("console.txt");
  ASSERT_EQ(status, 0) << readable(output) << "\n--- trace:\n" << call->line.trace();
  EXPECT_EQ(lines_kept_as_binary(output), std::vector<std::string>{});
  const std::vector<std::string> lines = lines_of(output);
  ASSERT_EQ(lines.size(), 3u) << readable(output);
  EXPECT_EQ(lines[1], "TKZ for DOS version 2.3");
  EXPECT_TRUE(lines[2].starts_with("This system clock was set TKZ at ")) << lines[2];
}

}  // namespace
}  // namespace tkz
