/*
 * Chooses the language from the locale variables and writes packed dates and times as text of
 * fixed width.
 */
#include "hist/language.h"

#include "platform/program_help.h"
#include "platform/text_format.h"

namespace tkz {

Language language_of_locale(Platform& platform) {
  // The lookup goes through the platform, so a simulated one can supply its own variables.
  const bool japanese = locale_is_japanese([&platform](const char* name) { return platform.get_env(name); });
  return japanese ? Language::japanese : Language::english;
}

// 19980315 splits into 1998, 03 and 15.
std::string date_text(int32_t yyyymmdd) {
  return format("%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

std::string date_time_text(int32_t yyyymmdd, const TimeFields& time) {
  return date_text(yyyymmdd) +
         format(" %02u:%02u:%02u", unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
}

}  // namespace tkz
