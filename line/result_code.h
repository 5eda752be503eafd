// The modem's result codes, in their numeric and verbose forms.
#pragma once

#include <string>

namespace tkz {

enum class ResultCode : int {
  ok = 0,
  connect = 1,
  ring = 2,
  no_carrier = 3,
  error = 4,
  connect_1200 = 5,
  no_dialtone = 6,
  busy = 7,
  no_answer = 8,
  connect_2400 = 10,
};

// "OK", "CONNECT 1200", ...; for a number without a word, the number.
std::string result_word(int code);
// Whether a result reports a connection (1, 5 and 10 or more).
bool is_connect_code(int code);
// The CONNECT result for a line speed: 1 up to 300 bit/s, 5 at 1200, 10 at
// 2400 and above (the modem's own top speed).
ResultCode connect_code_for(int bits_per_second);

}  // namespace tkz
