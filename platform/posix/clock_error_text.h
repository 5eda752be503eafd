// Why the host refused to set a clock, in both languages: the errors a
// setting of the clock, its file or the hardware clock meets.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tkz {

// The error in Japanese; an error without a Japanese text as the host says it.
std::string japanese_error_text(int error);

// A refused setting: `what` and `what_japanese` followed by the error.
Status clock_refused(const std::string& what, const std::string& what_japanese, int error);

}  // namespace tkz
