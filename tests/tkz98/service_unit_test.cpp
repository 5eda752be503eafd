// The service's unit says of each exit status what the program's table
// says: which statuses are success, and which failures are called again.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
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
  std::smatch found;
  const std::regex line("(^|\n)" + key + "=([^\n]*)");
  if (!std::regex_search(unit, found, line)) return "";
  EXPECT_FALSE(std::regex_search(found.suffix().str(), line)) << key << " set twice";
  return found[2];
}

std::set<int> numbers(const std::string& text, const std::string& pattern) {
  std::set<int> out;
  const std::regex number(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    out.insert(std::stoi((*it)[1]));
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
  EXPECT_EQ(numbers(setting(unit, "SuccessExitStatus"), R"((\d+))"), success);

  // The statuses after which the unit starts its retry; any other end calls
  // a waiting retry off.
  const std::string after_stop = setting(unit, "ExecStopPost");
  const std::size_t retry = after_stop.find("restart tkz98-retry.timer");
  ASSERT_NE(retry, std::string::npos) << after_stop;
  const std::string retried_case = after_stop.substr(0, retry);
  EXPECT_EQ(numbers(retried_case, R"(exited:(\d+))"), statuses_for(ForService::retry));
  EXPECT_NE(after_stop.find("*) exec systemctl --no-block stop tkz98-retry.timer", retry), std::string::npos);

  // systemd's own restarts would spend the starts that the timers need.
  EXPECT_EQ(setting(unit, "Restart"), "");
  EXPECT_EQ(setting(unit, "RestartPreventExitStatus"), "");
}

}  // namespace
}  // namespace tkz
