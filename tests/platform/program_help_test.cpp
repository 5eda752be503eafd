// The shared help: every variable the host settings read is listed, and
// the key of an item is what a user types.
#include "platform/program_help.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/posix/host_settings.h"

namespace tkz {
namespace {

TEST(ProgramHelp, ListsEveryVariableTheHostSettingsRead) {
  std::set<std::string> asked;
  read_host_settings(
      [&asked](const std::string& name) -> std::optional<std::string> {
        asked.insert(name);
        return std::nullopt;
      },
      "UTF-8");
  ASSERT_FALSE(asked.empty());
  for (bool english : {false, true}) {
    std::set<std::string> listed;
    for (const HelpItem& item : host_settings_help(english, HostSettingSet::all()).items) {
      listed.insert(std::string(help_key(item.term)));
    }
    for (const std::string& name : asked) {
      // Each drive's variable is listed under drive A's.
      const bool drive = name.starts_with("TKZ_DRIVE_");
      EXPECT_EQ(listed.count(drive ? "TKZ_DRIVE_A" : name), 1u) << name;
    }
  }
  const HelpSection picked = host_settings_help(true, {HostSetting::drives, HostSetting::clock});
  ASSERT_EQ(picked.items.size(), 2u);
  EXPECT_EQ(picked.items[0].term, "TKZ_CLOCK");
  EXPECT_EQ(picked.items[1].term, "TKZ_DRIVE_A ... TKZ_DRIVE_Z");
}

// A program reads the variables of the settings it uses and no other.
TEST(ProgramHelp, OnlyTheSettingsInTheSetAreRead) {
  for (const HostSettingRow& row : host_setting_rows()) {
    std::set<std::string> asked;
    read_host_settings(
        [&asked](const std::string& name) -> std::optional<std::string> {
          asked.insert(name);
          return std::nullopt;
        },
        "UTF-8", {row.setting});
    EXPECT_EQ(asked.size(), row.setting == HostSetting::drives ? 26u : 1u) << row.term;
    EXPECT_EQ(asked.count(std::string(help_key(row.term))), 1u) << row.term;
  }
}

TEST(ProgramHelp, KeysAndLayout) {
  const struct {
    const char* term;
    const char* key;
  } keys[] = {{"D<n>", "D"}, {"M[<n>]", "M"}, {"NS", "NS"}, {"AT<command>", "AT"},
              {"--link PATH", "--link"}, {"255", "255"}, {"TKZ_DRIVE_A ... TKZ_DRIVE_Z", "TKZ_DRIVE_A"}};
  for (const auto& k : keys) EXPECT_EQ(help_key(k.term), k.key) << k.term;

  const ProgramHelp help{"Usage: x [OPTION]...",
                         "Does x.\n",
                         {{HelpTopic::options, "Options:", {{"D<n>", "pause n"}, {"NS", "never"}}},
                          {HelpTopic::exit_statuses, "Exit status:", {{"255", "nothing to do"}}}}};
  EXPECT_EQ(format_help(help),
            "Usage: x [OPTION]...\nDoes x.\n"
            "\nOptions:\n  D<n>  pause n\n  NS    never\n"
            "\nExit status:\n  255   nothing to do\n");
  EXPECT_EQ(version_text("x"), "x (TKZ) " + std::string(tkz_version()) + "\n");
}

}  // namespace
}  // namespace tkz
