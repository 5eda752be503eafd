// The shared help: every variable the host settings read is listed, and
// the key of an item is what a user types.
#include "platform/program_help.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/posix/host_settings.h"

namespace tkz {
namespace {

// The lookup passed to the reader notes each name it is asked for and answers that none is set, so
// the names come from the reader itself, not from a second list kept here.
TEST(ProgramHelp, ListsEveryVariableTheHostSettingsRead) {
  std::set<std::string> asked;
  read_host_settings(
      [&asked](const std::string& name) -> std::optional<std::string> {
        asked.insert(name);
        return std::nullopt;
      },
      "UTF-8");
  // With no names the loop below would check nothing and still pass.
  ASSERT_FALSE(asked.empty());
  // Both languages must list the same variables, so a term missing from one of them fails here.
  for (bool english : {false, true}) {
    std::set<std::string> listed;
    for (const HelpItem& item : host_settings_help(english, HostSettingSet::all()).items) {
      listed.insert(std::string(help_key(item.term)));
    }
    for (const std::string& name : asked) {
      // Each drive's variable is listed under drive A's.
      const bool drive = name.starts_with("TKZ_DRIVE_");
      // TKZ_DRIVE_C, for example, is looked up as TKZ_DRIVE_A, the key of the single item that
      // covers the range.
      EXPECT_EQ(listed.count(drive ? "TKZ_DRIVE_A" : name), 1u) << name;
    }
  }
  // The set names drives before clock, yet the clock item is expected first: the order in which a
  // caller writes the settings does not decide the order of the help.
  const HelpSection picked = host_settings_help(true, {HostSetting::drives, HostSetting::clock});
  ASSERT_EQ(picked.items.size(), 2u);
  EXPECT_EQ(picked.items[0].term, "TKZ_CLOCK");
  EXPECT_EQ(picked.items[1].term, "TKZ_DRIVE_A ... TKZ_DRIVE_Z");
}

// A program reads the variables of the settings it uses and no other.
TEST(ProgramHelp, OnlyTheSettingsInTheSetAreRead) {
  for (const HostSettingRow& row : host_setting_rows()) {
    // A fresh set for each row, so a name read for one setting cannot hide in the count of
    // another.
    std::set<std::string> asked;
    read_host_settings(
        [&asked](const std::string& name) -> std::optional<std::string> {
          asked.insert(name);
          return std::nullopt;
        },
        "UTF-8", {row.setting});
    // Drives ask for one name per letter, A to Z, hence 26; the set counts distinct names, so
    // asking twice for one would not show.
    EXPECT_EQ(asked.size(), row.setting == HostSetting::drives ? 26u : 1u) << row.term;
    EXPECT_EQ(asked.count(std::string(help_key(row.term))), 1u) << row.term;
  }
}

TEST(ProgramHelp, KeysAndLayout) {
  // In these cases the key ends at the first "<", "[" or blank; a term with none of them is its
  // own key.
  const struct {
    const char* term;
    const char* key;
  } keys[] = {{"D<n>", "D"}, {"M[<n>]", "M"}, {"NS", "NS"}, {"AT<command>", "AT"},
              {"--link PATH", "--link"}, {"255", "255"}, {"TKZ_DRIVE_A ... TKZ_DRIVE_Z", "TKZ_DRIVE_A"}};
  for (const auto& k : keys) EXPECT_EQ(help_key(k.term), k.key) << k.term;

  // The text column is shared by the sections: the widest term, "D<n>", takes 4 columns, so "255"
  // in the second section is padded to 4 before the two blanks.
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

TEST(ProgramHelp, LongLinesBreakWithinTheScreenAndTheirColumn) {
  // Up to "thirteen" this is 71 columns, which with the item's indent of 8 fills exactly 79; "
  // fourteen" would pass the limit even without the indent.
  const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  const std::string japanese = "モデムに送る 1 文字ごとに待つ時間. 日本語の文は空白がなくても折り返し、句読点を行の頭に置かない。";
  // The help holds views: the texts live here.
  const std::string two_words = words + " " + words + "\n";
  const std::string two_japanese = japanese + japanese + "\n";
  // 90 columns with no blank to break at: 79 on the first line and the remaining 11 on the next.
  const std::string long_word(90, 'x');
  const struct {
    const char* what;
    ProgramHelp help;
    std::string shown;
  } cases[] = {
      {"a summary breaks at a blank",
       {"Usage: x", two_words, {}},
       "Usage: x\none two three four five six seven eight nine ten eleven twelve thirteen\n"
       "fourteen one two three four five six seven eight nine ten eleven twelve\nthirteen fourteen\n"},
      {"an item's text goes on in its column",
       {"Usage: x", "", {{HelpTopic::options, "Options:", {{"D<n>", words}}}}},
       "Usage: x\n\nOptions:\n  D<n>  one two three four five six seven eight nine ten eleven twelve thirteen\n"
       "        fourteen\n"},
      {"Japanese breaks between wide characters, never before a closing mark",
       {"使い方: x", two_japanese, {}},
       "使い方: x\nモデムに送る 1 文字ごとに待つ時間. 日本語の文は空白がなくても折り返し、句読点を\n"
       "行の頭に置かない。モデムに送る 1 文字ごとに待つ時間. 日本語の文は空白がなくても\n"
       "折り返し、句読点を行の頭に置かない。\n"},
      {"a word longer than the line is cut",
       {long_word, "", {}},
       std::string(79, 'x') + "\n" + std::string(11, 'x') + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_help(c.help), c.shown) << c.what;
  // Two wide characters at 2 columns each, a blank and two narrow letters: 4 + 1 + 2.
  EXPECT_EQ(display_width("通信 ok"), 7u);
}

TEST(ProgramHelp, AnyArgumentAsksTheFirstSuchWinsAndTheLocaleSpeaks) {
  // Other arguments do not stop the search, and a match must be exact: case counts, and "--help=x"
  // is no request.
  const struct {
    std::vector<std::string> args;
    HelpAsked asked;
  } asks[] = {{{"p"}, HelpAsked::neither},         {{"p", "--help"}, HelpAsked::help},
              {{"p", "-h"}, HelpAsked::help},      {{"p", "-?"}, HelpAsked::help},
              {{"p", "/?"}, HelpAsked::help},      {{"p", "--version", "--help"}, HelpAsked::version},
              {{"p", "-V"}, HelpAsked::version},   {{"p", "U", "--help"}, HelpAsked::help},
              {{"p", "E3", "L0471234567", "-V"}, HelpAsked::version}, {{"p", "-h", "-V"}, HelpAsked::help},
              {{"p", "-H"}, HelpAsked::neither},   {{"p", "-v"}, HelpAsked::neither},
              {{"p", "--help=x"}, HelpAsked::neither}};
  for (const auto& a : asks) EXPECT_EQ(help_asked(a.args), a.asked) << a.args.back();

  using Env = std::map<std::string, std::string>;
  // LC_ALL outranks LC_MESSAGES, which outranks LANG; a variable set to an empty string is passed
  // over, so the last case falls through to LANG.
  const struct {
    Env env;
    bool japanese;
  } locales[] = {{{}, false},
                 {{{"LANG", "ja_JP.UTF-8"}}, true},
                 {{{"LANG", "C.UTF-8"}}, false},
                 {{{"LC_MESSAGES", "ja_JP.eucJP"}, {"LANG", "C"}}, true},
                 {{{"LC_ALL", "C"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, false},
                 {{{"LC_ALL", ""}, {"LANG", "ja"}}, true}};
  for (const auto& l : locales) {
    EXPECT_EQ(locale_is_japanese([&l](const char* name) -> std::optional<std::string> {
                const auto found = l.env.find(name);
                // Unset and set but empty are different answers, and the last case needs the
                // second.
                if (found == l.env.end()) return std::nullopt;
                return found->second;
              }),
              l.japanese);
  }
  EXPECT_TRUE(option_u_given({"tkz98", "--help", "D7", "u"}));
  EXPECT_TRUE(option_u_given({"tkz98", "U", "--help"}));
  // The first element is the program's own name, so its "U" does not count, and neither does "-U";
  // the bare letter does, in either case and at any later place.
  EXPECT_FALSE(option_u_given({"U", "--help", "-U"}));
}

}  // namespace
}  // namespace tkz
