#include "date/usage.h"

#include "date/tkzdate.h"

namespace tkz {

ProgramHelp tkzdate_help(const std::vector<std::string>&) {
  ProgramHelp help;
  help.usage = "Usage: tkzdate [YEAR-MONTH-DAY]\n       tkzdate --help | --version";
  help.summary =
      "Sets the date at the start of a new second and shows the date then in force.\n"
      "With no argument it shows the current date and reads one from standard input.\n"
      "Every argument is the date (the last one counts), e.g. tkzdate 1998-3-5;\n"
      "a text that does not give three numbers changes nothing.  The time of day\n"
      "is never changed.\n";
  help.sections.push_back(host_settings_help(true, kTkzdateSettings));
  help.sections.push_back({HelpTopic::exit_statuses,
                           "Exit status:",
                           {{"0", "the date was set, or left as it was (a date the system refuses, no date given)"},
                            {"1", "the host refused to set the clock, or a host setting is unusable"}}});
  return help;
}

}  // namespace tkz
