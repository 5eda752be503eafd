// tkz98 --help against the command line it describes: an option that the
// parser knows and the help leaves out, or a line for an option that is
// gone, fails here (and the manual page is checked against the help).
#include "tkz98/usage.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/sim/sim_platform.h"
#include "tkz98/exit_status.h"
#include "tkz98/failure.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

struct State {
  Settings settings;
  int speed_code;
  int errors;
  bool operator==(const State&) const = default;
};

State parsed(const std::vector<std::string>& options) {
  SimPlatform sim;
  RunState run(sim);
  std::vector<std::string> args{"C:\\TOOLS\\TKZ98.EXE"};
  args.insert(args.end(), options.begin(), options.end());
  const int errors = parse_command_line(run, args);
  return {run.settings, run.serial.speed_code, errors};
}

// An argument is an option when, with some value and after some other
// option, it changes the settings or is an error; P first shows T.
bool is_option(const std::string& start) {
  for (const std::vector<std::string>& before : {std::vector<std::string>{}, std::vector<std::string>{"P"}}) {
    for (const char* value : {"", "1", "T1", "S"}) {
      std::vector<std::string> with = before;
      with.push_back(start + value);
      if (parsed(with) != parsed(before)) return true;
    }
  }
  return false;
}

std::set<std::string> keys_of(const ProgramHelp& help, HelpTopic topic) {
  std::set<std::string> keys;
  for (const HelpSection& section : help.sections) {
    if (section.topic != topic) continue;
    for (const HelpItem& item : section.items) keys.insert(std::string(help_key(item.term)));
  }
  return keys;
}

TEST(Tkz98Help, ListsEveryOptionOfTheCommandLineAndNoOther) {
  const std::set<std::string> keys = keys_of(tkz98_help_in(true), HelpTopic::options);
  std::set<char> first_letters;
  for (const std::string& key : keys) first_letters.insert(key[0]);
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    EXPECT_EQ(is_option(std::string(1, letter)), first_letters.count(letter) == 1) << letter;
  }
  // A key of two letters (AT, NS) is an option of its own: its second
  // letter makes a difference.
  for (const std::string& key : keys) {
    if (key.size() > 1) {
      EXPECT_NE(parsed({key}), parsed({key.substr(0, 1) + "x"})) << key;
    }
  }
}

TEST(Tkz98Help, ListsEveryExitStatusWithALineForEachFailure) {
  const ProgramHelp help = tkz98_help_in(true);
  std::multimap<std::string, std::string> listed;
  for (const HelpSection& section : help.sections) {
    if (section.topic != HelpTopic::exit_statuses) continue;
    for (const HelpItem& item : section.items) listed.emplace(help_key(item.term), item.text);
  }
  // Each failure's own line, under its status as a batch file sees it.
  for (const FailureEntry& f : kFailures) {
    const std::string status = std::to_string(exit_status_of(f.failure) & 0xFF);
    int lines = 0;
    for (auto [line, end] = listed.equal_range(status); line != end; ++line) {
      for (const ExitStatus& row : kExitStatuses) lines += row.failure == f.failure && row.help.english == line->second;
    }
    EXPECT_EQ(lines, 1) << f.name.english << ", status " << status;
  }
  // Commands sent too fast are told apart from a modem that does not answer.
  EXPECT_EQ(listed.count("9"), 2u);
  // The ends that are no failure: set or corrected, nothing due, nothing to
  // do, and a setting the hardware clock did not take.
  for (const char* status : {"0", "255", "13", "12"}) EXPECT_EQ(listed.count(status), 1u) << status;
  EXPECT_EQ(listed.size(), std::size(kExitStatuses));
}

TEST(Tkz98Help, JapaneseUnlessOptionUIsGivenWithTheSameLinesInBoth) {
  const ProgramHelp japanese = tkz98_help({"tkz98", "--help"}, true);
  const ProgramHelp english = tkz98_help({"tkz98", "--help", "D7", "u"}, true);
  EXPECT_TRUE(japanese.usage.starts_with("使い方")) << japanese.usage;
  EXPECT_TRUE(english.usage.starts_with("Usage:")) << english.usage;
  EXPECT_EQ(tkz98_help({"tkz98", "--help", "-U"}, true).usage, japanese.usage);  // -U is no option U
  EXPECT_EQ(tkz98_help({"tkz98", "--help"}, false).usage, english.usage);      // an English locale
  ASSERT_EQ(japanese.sections.size(), english.sections.size());
  for (std::size_t s = 0; s < english.sections.size(); ++s) {
    ASSERT_EQ(japanese.sections[s].items.size(), english.sections[s].items.size());
    for (std::size_t i = 0; i < english.sections[s].items.size(); ++i) {
      EXPECT_EQ(japanese.sections[s].items[i].term, english.sections[s].items[i].term);
      for (const ProgramHelp* help : {&japanese, &english}) {
        const std::string_view text = help->sections[s].items[i].text;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string_view::npos) << text;
      }
    }
  }
  for (HelpTopic topic : {HelpTopic::options, HelpTopic::host_settings, HelpTopic::exit_statuses}) {
    EXPECT_FALSE(keys_of(english, topic).empty());
  }
}

}  // namespace
}  // namespace tkz
