#include "hist/usage.h"

#include "hist/run_hist.h"

namespace tkz {

ProgramHelp tkzhist_help(const std::vector<std::string>&) {
  ProgramHelp help;
  help.usage = "Usage: tkzhist [OPTION]... [FILE.HIS] [FILE.LOG]\n       tkzhist --help | --version";
  help.summary =
      "Shows tkz98's history record and run log in words, with a summary of the\n"
      "calls, and draws the clock's drift as an SVG picture.\n"
      "Without files it reads tkz98.HIS and tkz98.LOG where tkz98 keeps them:\n"
      "$TKZ_STATE_DIR when that is set, else /var/lib/tkz98 for an installed\n"
      "tkzhist, or this program's directory when it is run from its build.\n"
      "Files named on the command line are taken instead: by their extension, or\n"
      "with the options below.\n";
  help.sections.push_back({HelpTopic::options,
                           "Options:",
                           {{"-U --english", "English (the default unless the locale is Japanese)"},
                            {"-J --japanese", "Japanese"},
                            {"--history FILE", "the history file to read"},
                            {"--log FILE", "the log file to read (Shift-JIS, as tkz98 writes it)"},
                            {"--svg FILE", "also draw the picture into FILE; '-' writes only the picture, to standard output"},
                            {"--help", "show this text and exit"},
                            {"--version", "show the version and exit"}}});
  help.sections.push_back(host_settings_help(true, kTkzhistSettings));
  help.sections.push_back({HelpTopic::exit_statuses,
                           "Exit status:",
                           {{"0", "all was read and shown"},
                            {"1", "bad command line, or an unusable host setting"},
                            {"2", "a file could not be read or the picture not written"},
                            {"3", "a history file of the wrong size, an empty log, a log in UTF-8, or lines not tkz98's"}}});
  return help;
}

}  // namespace tkz
