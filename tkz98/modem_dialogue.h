// Everything said to the modem and, once connected, to the service: paced
// and echoed sending, reading lines and numeric results, commands, the
// dial command, and the hang-up.
#pragma once

#include <cstdint>
#include <string_view>

namespace tkz {

struct RunState;

inline constexpr int kEchoReturn = 0;   // "%c\r"
inline constexpr int kEchoPlain = 98;   // "%c"
inline constexpr int kEchoMasked = 111;  // "."

void send_char(RunState& run, uint8_t ch, int echo, int16_t pause);
void send_string(RunState& run, std::string_view text, int echo, int masked_tail);
// As send_string, but every character goes out as it is: for answers to
// the service (a login name or password may hold a '#').
void send_reply(RunState& run, std::string_view text, int echo, int masked_tail);
int16_t read_line(RunState& run, char* buffer, int16_t timeout);
int16_t read_result(RunState& run, char* buffer, int32_t timeout);
int16_t modem_command(RunState& run, std::string_view text);
int16_t modem_dial(RunState& run, std::string_view text);
// Returns only for a result other than -2 and -1.
void check_command_result(RunState& run, int16_t result);
[[noreturn]] void hang_up(RunState& run, int16_t exit_code);

}  // namespace tkz
