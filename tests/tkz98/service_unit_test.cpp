// The service's unit says of each exit status what the program's table
// says: which statuses are success, and which failures are called again.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tkz98/exit_status.h"

namespace tkz {
namespace {

std::string unit_text() {
  std::ifstream in(TKZ_SOURCE_DIR "/dist/tkz98.service.in");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of the unit's one line `key=`.
std::string setting(const std::string& unit, const std::string& key) {
  std::istringstream lines(unit);
  std::string value;
  int found = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(key + "=")) continue;
    value = line.substr(key.size() + 1);
    ++found;
  }
  EXPECT_LE(found, 1) << key << " set more than once";
  return value;
}

// Every number in `text` that follows `prefix`.
std::set<int> numbers(const std::string& text, const std::string& prefix = "") {
  std::set<int> out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto digit = [&text](std::size_t i) { return std::isdigit(static_cast<unsigned char>(text[i])) != 0; };
    if (!digit(at) || (at > 0 && digit(at - 1))) continue;
    if (at < prefix.size() || text.compare(at - prefix.size(), prefix.size(), prefix) != 0) continue;
    out.insert(std::stoi(text.substr(at)));
  }
  return out;
}

std::set<int> statuses_for(ForService service) {
  std::set<int> out;
  for (const ExitStatus& s : kExitStatuses) {
    if (s.service == service) out.insert(s.code & 0xFF);
  }
  return out;
}

TEST(ServiceUnit, SuccessAndRetriesFollowTheTableOfExitStatuses) {
  const std::string unit = unit_text();
  ASSERT_FALSE(unit.empty());
  std::set<int> success = statuses_for(ForService::success);
  success.erase(0);  // success to systemd anyway
  EXPECT_EQ(numbers(setting(unit, "SuccessExitStatus")), success);

  // The statuses after which the unit starts its retry; any other end calls
  // a waiting retry off.
  const std::string after_stop = setting(unit, "ExecStopPost");
  const std::size_t retry = after_stop.find("restart tkz98-retry.timer");
  ASSERT_NE(retry, std::string::npos) << after_stop;
  const std::string retried_case = after_stop.substr(0, retry);
  EXPECT_EQ(numbers(retried_case, "exited:"), statuses_for(ForService::retry));
  EXPECT_NE(after_stop.find("*) exec systemctl --no-block stop tkz98-retry.timer", retry), std::string::npos);

  // systemd's own restarts would spend the starts that the timers need.
  EXPECT_EQ(setting(unit, "Restart"), "");
  EXPECT_EQ(setting(unit, "RestartPreventExitStatus"), "");
}

}  // namespace
}  // namespace tkz
