/*
 * Turns result numbers into words, tells which ones report a connection, and picks the CONNECT
 * code for a line speed.
 */
#include "line/result_code.h"

namespace tkz {

std::string result_word(int code) {
  switch (code) {
    case 0: return "OK";
    case 1: return "CONNECT";
    case 2: return "RING";
    case 3: return "NO CARRIER";
    case 4: return "ERROR";
    case 5: return "CONNECT 1200";
    case 6: return "NO DIALTONE";
    case 7: return "BUSY";
    case 8: return "NO ANSWER";
    case 10: return "CONNECT 2400";
    default: return std::to_string(code);
  }
}

// 9 has no word and is no connection; 11 has no word either, yet counts as one.
bool is_connect_code(int code) { return code == 1 || code == 5 || code >= 10; }

ResultCode connect_code_for(int bits_per_second) {
  if (bits_per_second >= 2400) return ResultCode::connect_2400;
  if (bits_per_second >= 1200) return ResultCode::connect_1200;
  return ResultCode::connect;
}

}  // namespace tkz
