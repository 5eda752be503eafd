// What the fuzz targets share: a scratch directory that each input finds
// empty, and the splitting of an input into the parts a target feeds in.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/host_settings.h"

namespace tkz::fuzz {

// A directory of the process's own, made at the first call and emptied at
// every later one.  libFuzzer calls a target again and again in one
// process, so the directory is made once and kept; it is made in TMPDIR,
// which scripts/fuzz.sh points into the build tree and empties after each
// target.
inline const std::string& scratch_directory() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tkz-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    return pattern;
  }();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
  return path;
}

// The input as text.
inline std::string_view as_text(const uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The parts of `text` between `separator` characters (a trailing empty
// part included).
inline std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Takes the first line (up to '\n') off `text`.
inline std::string take_line(std::string_view& text) {
  const std::size_t end = text.find('\n');
  std::string line(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// Stops the fuzzer on a broken property, as a crash does.
inline void require(bool holds) {
  if (!holds) __builtin_trap();
}

// The host settings as a program would read them from an environment that
// holds only `env`.
inline HostSettingsResult read_settings(const std::map<std::string, std::string>& env) {
  return read_host_settings(
      [&env](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      "UTF-8");
}

}  // namespace tkz::fuzz
