#include "setup/usage.h"

#include "setup/tkzsetup.h"

namespace tkz {

ProgramHelp tkzsetup_help(const std::vector<std::string>&) {
  ProgramHelp help;
  help.usage = "Usage: tkzsetup\n       tkzsetup --help | --version";
  help.summary =
      "The installer, run in the directory that holds TKZ98.EXE.  Asks, in\n"
      "Japanese, about the telephone line, the calling interval, the modem's speed\n"
      "and make, the log and extra modem commands; writes TKZ.BAT, one line that\n"
      "starts tkz98 with the matching options; moves TKZ98.EXE and TKZ.BAT into a\n"
      "directory on the PATH and can append the command to AUTOEXEC.BAT.  Takes no\n"
      "arguments and ignores any given; the answers are read from standard input,\n"
      "one line each.\n";
  help.sections.push_back(host_settings_help(true, kTkzsetupSettings));
  help.sections.push_back({HelpTopic::exit_statuses,
                           "Exit status:",
                           {{"0", "the installation ended normally"},
                            {"255", "broken off by the user, a failure, or an unusable host setting"},
                            {"1", "the answer 9 at the extra modem command prompt"}}});
  return help;
}

}  // namespace tkz
