/*
 * Turns a DOS path into a host path by taking the drive's root directory and adding one component
 * after another, each looked up in the directory reached so far. Paths without a drive letter skip
 * all of this.
 */
#include "platform/dos_path.h"

#include <vector>

namespace tkz {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

std::vector<std::string> split_components(std::string_view rest) {
  std::vector<std::string> components;
  std::size_t start = 0;
  // The last component sets start to size + 1, which ends the loop; an empty rest takes one round
  // and yields nothing.
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to take back, so "\..\..\X" yields just X.
      if (!components.empty()) components.pop_back();
    } else if (!part.empty() && part != ".") {
      components.emplace_back(part);
    }
    start = end + 1;
  }
  return components;
}

// The existing name in `dir` that `component` stands for, or the component
// itself when none matches.
std::string match_name(Platform& platform, const std::string& dir, const std::string& component) {
  const Result<std::vector<std::string>> names = platform.files().list_directory(dir);
  // A directory that cannot be listed, such as one still to be created, leaves the component as
  // written.
  if (!names.ok()) return component;
  for (const std::string& name : *names) {
    if (name == component) return name;
  }
  for (const std::string& name : *names) {
    if (same_ignoring_case(name, component)) return name;
  }
  return component;
}

}  // namespace

bool is_dos_path(std::string_view path) {
  return path.size() >= 2 && upper(path[0]) >= 'A' && upper(path[0]) <= 'Z' && path[1] == ':';
}

std::string join_host_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::optional<std::string> host_path(Platform& platform, const std::string& path) {
  if (!is_dos_path(path)) return path;
  const std::optional<std::string>& root = platform.host_settings().drive_root(path[0]);
  if (!root) return std::nullopt;
  std::string result = *root;
  for (const std::string& component : split_components(std::string_view(path).substr(2))) {
    // Each match lists the directory built by the rounds before, so the components must be taken
    // in order.
    result = join_host_path(result, match_name(platform, result, component));
  }
  return result;
}

}  // namespace tkz
