// The language of the viewer's own texts.
#pragma once

#include <string>

#include "platform/platform.h"

namespace tkz {

enum class Language { japanese, english };

inline const char* pick(Language language, const char* japanese, const char* english) {
  return language == Language::japanese ? japanese : english;
}

// Japanese when the locale in force (LC_ALL, else LC_MESSAGES, else LANG)
// is a Japanese one, English otherwise.
Language language_of_locale(Platform& platform);

// YYYY-MM-DD HH:MM:SS in both languages, so that the lines sort.
std::string date_time_text(int32_t yyyymmdd, const TimeFields& time);
std::string date_text(int32_t yyyymmdd);

}  // namespace tkz
