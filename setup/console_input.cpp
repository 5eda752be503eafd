#include "setup/console_input.h"

#include <cctype>
#include <optional>

namespace tkz {

std::string prompt_line(SetupRun& run, std::string_view prompt, std::size_t max_bytes) {
  for (;;) {
    run.platform.console_write("\033[2K");
    run.platform.console_write(prompt);
    const std::optional<ConsoleLine> line = run.platform.console_read_line(max_bytes);
    if (!line) abort_setup(run);
    // The answer is a string: what follows a NUL is not part of it.
    const std::size_t nul = line->text.find('\0');
    if (nul != std::string::npos) return line->text.substr(0, nul);
    if (!line->longer) return line->text;
  }
}

int16_t prompt_number(SetupRun& run, std::string_view prompt) {
  for (;;) {
    const std::string answer = prompt_line(run, prompt);
    std::size_t i = 0;
    while (i < answer.size() && std::isspace(static_cast<unsigned char>(answer[i]))) ++i;
    bool negative = false;
    if (i < answer.size() && (answer[i] == '+' || answer[i] == '-')) {
      negative = answer[i] == '-';
      ++i;
    }
    if (i >= answer.size() || !std::isdigit(static_cast<unsigned char>(answer[i]))) continue;
    // Held to the 16-bit range, so that a huge number is one that is out of
    // range rather than one that wrapped round into it.
    int32_t value = 0;
    for (; i < answer.size() && std::isdigit(static_cast<unsigned char>(answer[i])); ++i) {
      value = value * 10 + (answer[i] - '0');
      if (value > 32768) value = 32768;
    }
    if (negative) return static_cast<int16_t>(-value);
    return static_cast<int16_t>(value > 32767 ? 32767 : value);
  }
}

void abort_setup(SetupRun& run) {
  print(run.platform, "\n\n  セットアップを中断終了しました !\n\n");
  end_setup(kStatusAborted);
}

void end_setup(int code) { throw ProgramExit{code}; }

char first_char(const std::string& answer) { return answer.empty() ? '\0' : answer[0]; }
bool is_yes(const std::string& answer) { return first_char(answer) == 'Y' || first_char(answer) == 'y'; }
bool is_no(const std::string& answer) { return first_char(answer) == 'N' || first_char(answer) == 'n'; }

}  // namespace tkz
