/*
 * Answers a request for help or the version before a program does anything else with its
 * arguments. The text is chosen by arguments and locale, converted to CP932 if the console needs
 * it, and written; the result becomes the exit code.
 */
#include "platform/posix/help_answer.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/encoding.h"
#include "platform/posix/host_settings.h"
#include "platform/posix/write_fd.h"

namespace tkz {
namespace {

ConsoleEncoding console_encoding_for_help() {
  const char* named = std::getenv("TKZ_ENCODING");
  if (named != nullptr && *named != '\0') {
    // A name that is not recognised falls through to the locale.
    if (const auto encoding = encoding_named(named)) return *encoding;
  }
  ConsoleEncoding encoding = ConsoleEncoding::utf8;
  // nl_langinfo reports the user's character set only after setlocale has adopted the environment;
  // the name is looked up before the "C" locale is put back.
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    encoding = encoding_named(nl_langinfo(CODESET)).value_or(ConsoleEncoding::utf8);
    std::setlocale(LC_CTYPE, "C");
  }
  return encoding;
}

}  // namespace

bool host_locale_is_japanese() {
  return locale_is_japanese([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // An unset variable stays distinct from an empty one.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

std::optional<int> answer_help_or_version(const std::vector<std::string>& args, std::string_view program,
                                          HelpFor help) {
  const std::optional<std::string> text = help_or_version_text(args, program, help, host_locale_is_japanese());
  if (!text) return std::nullopt;
  const std::string shown = console_encoding_for_help() == ConsoleEncoding::cp932 ? to_cp932(*text) : *text;
  if (const int error = write_fd(1, shown)) {
    // As the usual tools do: help that could not be written is no success.
    write_fd(2, std::string(program) + ": cannot write to standard output: " + std::strerror(error) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace tkz
