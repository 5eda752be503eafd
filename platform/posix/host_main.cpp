#include "platform/posix/host_main.h"

#include <unistd.h>

#include "platform/posix/error_line.h"
#include "platform/posix/help_answer.h"
#include "platform/posix/host_settings.h"
#include "platform/posix/posix_platform.h"

namespace tkz {
namespace {

std::string program_name(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return "tkz";
  const std::string path = argv[0];
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int host_main(int argc, char** argv, int bad_setting_status, HostSettingSet uses,
              int (*program)(Platform& platform, const std::vector<std::string>& args), std::string_view name,
              HelpFor help, std::optional<std::string_view> default_state_dir) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (const std::optional<int> answered = answer_help_or_version(args, name, help)) return *answered;

  HostSettingsResult settings = read_host_settings_from_environment(uses);
  if (!settings.settings) {
    write_error_line(program_name(argc, argv) + ": " + settings.error);
    return bad_setting_status & 0xFF;
  }
  // The build's default is not checked here as a variable is: a program
  // that only reads the files needs no right to write them, and tkz98
  // checks the directory it will write before it dials.
  if (!settings.settings->state_dir && default_state_dir) settings.settings->state_dir = *default_state_dir;

  PosixPlatform platform(*settings.settings);
  int code;
  try {
    code = program(platform, args);
  } catch (...) {
    // Nothing above catches it: the process ends here, with the terminal
    // and the line as they were found.
    platform.release();
    throw;
  }
  return code & 0xFF;
}

}  // namespace tkz
