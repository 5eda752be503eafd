// Every program's help as laid out for the screen, in both languages: no
// line wider than the help's width, and not a character lost or added by
// the wrapping.
#include <gtest/gtest.h>

#include <string>

#include "date/usage.h"
#include "hist/usage.h"
#include "line/line_options.h"
#include "platform/program_help.h"
#include "setup/usage.h"
#include "tkz98/usage.h"

namespace tkz {
namespace {

std::string without_blanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n') out.push_back(c);
  }
  return out;
}

// Everything the help says, one piece after another, as it stands in the
// tables.
std::string unwrapped(const ProgramHelp& help) {
  std::string text = std::string(help.usage) + std::string(help.summary);
  for (const HelpSection& section : help.sections) {
    text += section.title;
    for (const HelpItem& item : section.items) text += std::string(item.term) + std::string(item.text);
  }
  return text;
}

TEST(HelpLayout, EveryHelpFitsTheScreenWithNothingLost) {
  using HelpIn = ProgramHelp (*)(bool english);
  const struct {
    const char* program;
    HelpIn help;
  } programs[] = {{"tkz98", &tkz98_help_in},
                  {"tkzsetup", &tkzsetup_help_in},
                  {"tkzdate", &tkzdate_help_in},
                  {"tkzline", &line_help_in},
                  {"tkzhist", &tkzhist_help_in}};
  for (const auto& p : programs) {
    for (const bool english : {true, false}) {
      const ProgramHelp help = p.help(english);
      const std::string text = format_help(help);
      const std::string what = std::string(p.program) + (english ? " English" : " Japanese");
      std::size_t start = 0;
      while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, end - start);
        EXPECT_LE(display_width(line), kHelpWidth) << what << ": " << line;
        EXPECT_FALSE(line.ends_with(' ')) << what << ": " << line;
        start = end + 1;
      }
      EXPECT_EQ(without_blanks(text), without_blanks(unwrapped(help))) << what;
    }
  }
}

}  // namespace
}  // namespace tkz
