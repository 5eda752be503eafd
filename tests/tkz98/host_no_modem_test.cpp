// The built program on the host, on runs that never need the modem: the
// clock is the virtual one kept in a file, and the port is a path that
// must stay untouched.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "tkz98/clock_arithmetic.h"
#include "tkz98/history_record.h"

namespace tkz {
namespace {

struct Outcome {
  int status;
  std::string output;
};

class HostRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The history file lives beside the program, so the program goes into
    // the test's own directory.
    std::filesystem::copy_file(TKZ_BIN_DIR "/tkz98", dir.file("tkz98"));
    std::filesystem::permissions(dir.file("tkz98"), std::filesystem::perms::owner_all);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // Near midnight the date could change during the run.
    if (utc.tm_hour == 23 && utc.tm_min >= 55) GTEST_SKIP() << "too close to midnight";
    const std::time_t two_days_back = now - 2 * 86400;
    std::tm then{};
    gmtime_r(&two_days_back, &then);
    last_set_date = (then.tm_year + 1900) * 10000 + (then.tm_mon + 1) * 100 + then.tm_mday;
    // A little over two days: 100 units are 36 seconds.
    last_set_time = time_of_day_units(TimeFields{static_cast<uint8_t>(then.tm_hour), static_cast<uint8_t>(then.tm_min),
                                                 static_cast<uint8_t>(then.tm_sec), 0}) -
                    100;
    if (last_set_time < 0) last_set_time = 0;
  }

  void store(const HistoryRecord& record, const testing::TempDir& where) const {
    const auto bytes = encode_history(record);
    where.write("tkz98.HIS", std::string(bytes.begin(), bytes.end()));
  }
  void store(const HistoryRecord& record) const { store(record, dir); }
  HistoryRecord stored(const testing::TempDir& where) const {
    const std::string bytes = where.read("tkz98.HIS");
    EXPECT_EQ(bytes.size(), kHistoryRecordSize);
    HistoryRecord h;
    decode_history(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), h);
    return h;
  }
  HistoryRecord stored() const { return stored(dir); }

  // `environment`: more settings, as the shell takes them before a command.
  Outcome run_program(const std::string& options, const std::string& environment = "") const {
    // A clock of the caller's replaces the one in the test's directory.
    const std::string clock =
        environment.find("TKZ_CLOCK=") != std::string::npos ? "" : " TKZ_CLOCK=file:'" + dir.file("clock") + "'";
    const std::string command = "cd '" + dir.path() + "' && " + environment + " TZ=UTC TKZ_ENCODING=UTF-8" + clock +
                                " TKZ_PORT='" + dir.file("port") + "' ./tkz98 " + options + " </dev/null 2>&1";
    Outcome outcome{-1, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return outcome;
    char buffer[256];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, n);
    const int status = ::pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  testing::TempDir dir;
  int32_t last_set_date = 0;
  int32_t last_set_time = 0;
};

TEST_F(HostRun, NoCallWithinTheIntervalExits255) {
  HistoryRecord h;
  h.last_set_date = last_set_date;
  h.last_set_time = last_set_time;
  store(h);
  const Outcome outcome = run_program("E3 U");
  EXPECT_EQ(outcome.status, 255) << outcome.output;
  const std::string line =
      "This system set TKZ every 3 day. The last day was " + std::to_string(last_set_date / 100 % 100 + 100).substr(1) +
      "/" + std::to_string(last_set_date % 100 + 100).substr(1) + "/" + std::to_string(last_set_date / 10000) + ".\n";
  EXPECT_NE(outcome.output.find(line), std::string::npos) << outcome.output;
  EXPECT_FALSE(dir.exists("port"));
  EXPECT_FALSE(dir.exists("clock"));  // nothing was set
  EXPECT_EQ(stored(), h);
}

TEST_F(HostRun, NoConnectMovesTheVirtualClockByExactlyThePrediction) {
  // A little over two days: 480100 units, at these rates the corrections.
  const struct {
    int32_t drift_rate;
    int32_t hundredths;
    const char* shown;
  } cases[] = {{3200, 150, "Correct +1.50sec \n"}, {15487, 31, "Correct +0.31sec \n"},
               {-5582, -86, "Correct -0.86sec \n"}};
  for (const auto& c : cases) {
    HistoryRecord h;
    h.last_set_date = last_set_date;
    h.last_set_time = last_set_time;
    h.drift_rate = c.drift_rate;
    store(h);
    // A clock some way into a hundredth: that part of it is kept too.
    constexpr int64_t kBefore = 2'345'678;
    dir.write("clock", std::to_string(kBefore) + "\n");
    const Outcome outcome = run_program("NS U");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(std::string("Don't connect to the host.\n") + c.shown), std::string::npos)
        << outcome.output;
    EXPECT_FALSE(dir.exists("port"));
    const std::string offset = dir.read("clock");
    ASSERT_FALSE(offset.empty());
    // By exactly the amount, whatever the pause before the setting took.
    EXPECT_NEAR(std::stoll(offset) - kBefore, c.hundredths * 10'000, 1'000) << c.shown;
    EXPECT_EQ(stored().applied_correction, c.hundredths);
  }
}

// A port that cannot be initialised: the status word as specified, then a
// line with the device and the reason, in the run's language.
TEST_F(HostRun, APortThatCannotBeOpenedIsNamedWithTheReason) {
  const std::string port = dir.file("port");
  const struct {
    const char* options;
    bool no_terminal;  // the port is a link to /dev/null, else missing
    std::string lines;
  } cases[] = {
      {"U L1", false, "Cannot initialize comm port. 0001.\n" + port + ": cannot be opened: it does not exist.\n"},
      {"L1", false, "ポートの初期化ができません 0001.\n" + port + " を開けません: 存在しません.\n"},
      {"U L1", true,
       "Cannot initialize comm port. 0002.\n" + port + ": cannot be set up as a serial port: it is not a serial device.\n"},
  };
  for (const auto& c : cases) {
    if (c.no_terminal) std::filesystem::create_symlink("/dev/null", port);
    const Outcome outcome = run_program(c.options);
    EXPECT_EQ(outcome.status, 2) << outcome.output;
    EXPECT_NE(outcome.output.find(c.lines), std::string::npos) << outcome.output;
    std::filesystem::remove(port);
  }
}

TEST_F(HostRun, TheStateDirectoryHoldsTheHistoryAndTheLog) {
  testing::TempDir state;
  HistoryRecord h;
  h.last_set_date = last_set_date;
  h.last_set_time = last_set_time;
  h.drift_rate = 3200;
  store(h, state);
  const Outcome outcome = run_program("NS U F", "TKZ_STATE_DIR='" + state.path() + "'");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  EXPECT_EQ(stored(state).applied_correction, 150);
  EXPECT_NE(state.read("tkz98.LOG").find("+1.50 CORRECT\r\n"), std::string::npos) << state.read("tkz98.LOG");
  EXPECT_FALSE(dir.exists("tkz98.HIS"));
  EXPECT_FALSE(dir.exists("tkz98.LOG"));
}

TEST_F(HostRun, AStateDirectoryThatCannotBeUsedStopsTheRunBeforeAnything) {
  dir.write("not-a-directory", "");
  for (const std::string& state : {dir.file("missing"), dir.file("not-a-directory")}) {
    const Outcome outcome = run_program("U", "TKZ_STATE_DIR='" + state + "'");
    EXPECT_EQ(outcome.status, 2) << outcome.output;
    EXPECT_EQ(outcome.output.rfind("tkz98: TKZ_STATE_DIR is \"" + state + "\": ", 0), 0u) << outcome.output;
    EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << outcome.output;
    EXPECT_FALSE(dir.exists("port"));
    EXPECT_FALSE(dir.exists("tkz98.HIS"));
    EXPECT_FALSE(dir.exists("missing"));
  }
}

}  // namespace
}  // namespace tkz

namespace tkz {
namespace {

// A file system of its own, 64 KiB and full, mounted for the test and
// gone with it.  Needs root; unmounted however the test ends.
class FullDisk {
 public:
  explicit FullDisk(const testing::TempDir& dir) : path_(dir.file("full")) {
    std::filesystem::create_directory(path_);
    if (::geteuid() != 0 || std::system(("mount -t tmpfs -o size=64k tmpfs '" + path_ + "' 2>/dev/null").c_str()) != 0) {
      return;
    }
    mounted_ = true;
    // Filled to the last block.
    (void)std::system(("dd if=/dev/zero of='" + path_ + "/fill' bs=4k 2>/dev/null").c_str());
  }
  ~FullDisk() {
    if (mounted_) (void)std::system(("umount '" + path_ + "'").c_str());
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST_F(HostRun, AFullDiskIsFoundBeforeDialling) {
  // The port is a path that does not exist: a run that got as far as
  // dialling would end with 2.
  FullDisk disk(dir);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const struct {
    std::string environment;
    int status;
    std::string said;
  } cases[] = {
      {"TKZ_STATE_DIR='" + disk.path() + "'", 11, "Cannot write file 'tkz.his'\n" + disk.path() + "/tkz98.HIS: No space left on device\n"},
      {"TKZ_CLOCK=file:'" + disk.path() + "/clock'", 10, "Cannot set the clock: cannot write the clock file "},
  };
  dir.write("clock", "0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    const Outcome run = run_program("L0471234567 U F", c.environment);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("clock"), "0\n");
    // Nothing left there but, at most, the log the exit opened (empty).
    for (const auto& entry : std::filesystem::directory_iterator(disk.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "tkz98.LOG") {
        EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u);
      } else {
        EXPECT_EQ(name, "fill");
      }
    }
  }
}

}  // namespace
}  // namespace tkz
