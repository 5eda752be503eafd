// The program's modem dialogue in this process, over the host's platform
// and a real pseudo-terminal, against the line simulator's modem: results
// read as numbers, answers that are none, silence, and the escape from a
// call that is up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include "platform/posix/host_settings.h"
#include "platform/posix/posix_platform.h"
#include "tests/tkz98/e2e_support.h"
#include "tkz98/modem_dialogue.h"
#include "tkz98/run_state.h"
#include "tkz98/serial_timing.h"

namespace tkz {
namespace {

using namespace testing;

// Standard output, where the platform's console writes, goes to the end of
// a file for as long as this lives (and with it what the test framework
// reports meanwhile).
class CapturedStdout {
 public:
  explicit CapturedStdout(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(1);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    ::dup2(file, 1);
    ::close(file);
  }
  ~CapturedStdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  CapturedStdout(const CapturedStdout&) = delete;
  CapturedStdout& operator=(const CapturedStdout&) = delete;

 private:
  int saved_ = -1;
};

class ModemOverPty : public ::testing::Test {
 protected:
  // Starts a line and opens the port as a calling run does, with a
  // time-out unit of 100 ms.
  void start(const std::vector<std::string>& line_options) {
    line_ = std::make_unique<LineSimulator>(dir_.file("port"), dir_.file("trace"), line_options);
    ASSERT_FALSE(line_->device().empty()) << line_->trace();
    const std::map<std::string, std::string> env = {{"TKZ_PORT", line_->link()},
                                                     {"TKZ_CLOCK", "file:" + dir_.file("clock")},
                                                     {"TKZ_TIMEOUT_UNIT_MS", "100"},
                                                     {"TKZ_ENCODING", "UTF-8"},
                                                     {"TKZ_LOCK_DIR", test_lock_directory()}};
    const HostSettingsResult settings = read_host_settings(
        [&env](const std::string& name) -> std::optional<std::string> {
          const auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        "UTF-8");
    ASSERT_TRUE(settings.settings) << settings.error;
    console_ = std::make_unique<CapturedStdout>(dir_.file("console"));
    platform_ = std::make_unique<PosixPlatform>(*settings.settings);
    run_ = std::make_unique<RunState>(*platform_);
    run_->history_path = dir_.file("tkz98.HIS");
    run_->log_path = dir_.file("tkz98.LOG");
    ASSERT_TRUE(platform_->port_init(1, run_->serial).ok()) << line_->link();
    calibrate_delay(*run_);
  }

  // Closes the port (the modem sees DTR drop), stops the line and returns
  // its trace.
  std::string finish() {
    run_.reset();
    platform_.reset();
    console_.reset();
    if (!line_) return "";
    line_->stop();
    trace_ = line_->trace();
    return trace_;
  }

  std::string why() const { return "console:\n" + readable(dir_.read("console")) + "\n--- trace:\n" + trace_; }

  // Reads the modem's answers until it says nothing more.
  void drain() {
    for (int i = 0; i < 10 && read_result(*run_, run_->line_buffer.data(), 2) != -2; ++i) {
    }
  }

  // The modem answers in numbers without echo from now on.
  void numeric_results() {
    send_string(*run_, "ATE0V0", kEchoPlain, 0);
    drain();
  }

  // Dials as a calling run does and waits for the service's first prompt.
  void call_service() {
    run_->serial.receive_timeout = 60;
    (void)platform_->port_init(1, run_->serial);
    ASSERT_EQ(modem_dial(*run_, "ATDT1"), 5);  // CONNECT at 1200 bit/s
    run_->serial.receive_timeout = 1;
    (void)platform_->port_init(1, run_->serial);
    run_->settings.char_delay = 1;
    bool prompted = false;
    for (int i = 0; i < 4 && !prompted; ++i) {
      prompted = read_line(*run_, run_->line_buffer.data(), 20) == 4 &&
                 std::strcmp(run_->line_buffer.data(), "Name") == 0;
    }
    ASSERT_TRUE(prompted);
  }

  void TearDown() override {
    finish();
    if (HasFailure()) std::printf("--- output while the port was open:\n%s\n", readable(dir_.read("console")).c_str());
  }

  RunState& run() { return *run_; }

 private:
  TempDir dir_;
  std::unique_ptr<LineSimulator> line_;
  std::unique_ptr<CapturedStdout> console_;
  std::unique_ptr<PosixPlatform> platform_;
  std::unique_ptr<RunState> run_;
  std::string trace_;
};

TEST_F(ModemOverPty, ResultsAreNumbersOnceTheModemIsToldSo) {
  ASSERT_NO_FATAL_FAILURE(start({"verbose"}));
  // A modem as it starts echoes the command and answers in words.
  EXPECT_EQ(modem_command(run(), "AT"), -1);
  EXPECT_STREQ(run().line_buffer.data(), "AT");
  drain();
  numeric_results();
  EXPECT_EQ(modem_command(run(), "ATH0"), 0);
  EXPECT_STREQ(run().line_buffer.data(), "0");
  EXPECT_EQ(modem_command(run(), "ATX5"), 4);  // ERROR: there is no X5
  const std::string trace = finish();
  EXPECT_EQ(answer_to_last_sent(trace, "ATH0\\r"), "0\\r") << why();
  EXPECT_EQ(answer_to_last_sent(trace, "ATX5\\r"), "4\\r") << why();
}

TEST_F(ModemOverPty, ASilentModemTimesOutAfterOneEmptyReceive) {
  ASSERT_NO_FATAL_FAILURE(start({"silent"}));
  const auto began = SteadyClock::now();
  EXPECT_EQ(modem_command(run(), "ATV0E0"), -2);
  // The pause after the command, then one receive time-out of 5 units.
  EXPECT_GE(SteadyClock::now() - began, std::chrono::milliseconds(500));
  const std::string trace = finish();
  EXPECT_NE(sent_text(trace).find("ATV0E0\\r"), std::string::npos) << why();
  EXPECT_EQ(trace.find(" << "), std::string::npos) << why();
}

TEST_F(ModemOverPty, HangUpEscapesFromTheCallOnlyWithItsGuardTimes) {
  // Without calibration (option I) every pause vanishes: the command that
  // follows the '+' at once tells the modem that they were data.
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "without pauses");
    ASSERT_NO_FATAL_FAILURE(start({"--answer", "500"}));
    numeric_results();
    ASSERT_NO_FATAL_FAILURE(call_service());
    run().settings.no_calibration = paced ? 0 : 1;
    try {
      hang_up(run(), 0);
      ADD_FAILURE() << "hang_up returned";
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.code, 0);
    }
    const std::string trace = finish();
    const std::vector<std::string> entries = trace_entries(trace);
    std::size_t escape = entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].starts_with(">> +++")) escape = i;
    }
    ASSERT_LT(escape, entries.size()) << why();
    // The modem's "0" after the escape: it is back in command mode.
    std::size_t answered = 0;
    for (std::size_t i = escape + 1; i < entries.size(); ++i) answered += entries[i] == "<< 0\\r" ? 1 : 0;
    if (paced) {
      EXPECT_TRUE(entries[escape].starts_with(">> +++   (pauses")) << why();
      EXPECT_EQ(answer_to_last_sent(trace, "+++"), "0\\r") << why();
      EXPECT_TRUE(modem_hung_up(trace)) << why();
    } else {
      EXPECT_TRUE(entries[escape].starts_with(">> +++ATH0\\r")) << why();
      EXPECT_EQ(answered, 0u) << why();
    }
    EXPECT_EQ(entries.back(), "-- the program closed the device (DTR off)") << why();
  }
}

}  // namespace
}  // namespace tkz
