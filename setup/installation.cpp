#include "setup/installation.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "setup/autoexec_file.h"
#include "setup/console_input.h"
#include "setup/copy_file.h"

namespace tkz {
namespace {

// DOS names are written in capitals; a host name is case-sensitive and keeps
// its letters.
std::string normalise_answer(std::string answer) {
  if (!is_dos_path(answer)) return answer;
  for (char& c : answer) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return answer;
}

// The sources' own directory, under whatever name or link, would have each
// file copied onto itself.
bool is_current_dir(SetupRun& run, const std::optional<std::string>& dir) {
  if (!dir) return false;
  const Result<FileInfo> target = run.platform.files().path_info(*dir);
  const Result<FileInfo> current = run.platform.files().path_info(run.current_dir);
  return target.ok() && current.ok() && target->device == current->device && target->inode == current->inode;
}

// The directories a PATH names.  The host separates them with ':', DOS
// with ';'; the colon of a drive ("C:\BIN") separates nothing.
std::vector<std::string> path_entries(const std::string& path) {
  std::vector<std::string> entries;
  std::string entry;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    const bool drive_colon = i < path.size() && path[i] == ':' && entry.size() == 1 && i + 1 < path.size() &&
                             path[i + 1] == '\\';
    if (i == path.size() || path[i] == ';' || (path[i] == ':' && !drive_colon)) {
      if (!entry.empty()) entries.push_back(entry);
      entry.clear();
    } else {
      entry += path[i];
    }
  }
  return entries;
}

// A directory's name without the separators it may end in ("/usr/bin/",
// "C:\TOOLS\"), a root kept whole.
std::string without_trailing_separator(std::string name) {
  while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') && !(name.size() == 3 && name[1] == ':')) {
    name.pop_back();
  }
  return name;
}

// The answer must be one of the PATH's directories, not merely a piece of
// its text: "C:\" or "/usr" would otherwise pass for "C:\TOOLS" or
// "/usr/bin", and the programs would land off the PATH with success
// reported.  A DOS path matches a DOS entry whatever its letter case, and
// any entry matches that names the same host directory.
bool on_path(SetupRun& run, const std::string& answer, const std::optional<std::string>& dir) {
  const std::string wanted = without_trailing_separator(answer);
  const Result<FileInfo> target = dir ? run.platform.files().path_info(*dir) : Result<FileInfo>(Status::failed(ENOENT));
  const bool target_known = target.ok() && target->is_directory;
  for (const std::string& raw : path_entries(run.path_text)) {
    const std::string entry = without_trailing_separator(raw);
    if (entry == wanted) return true;
    if (is_dos_path(entry) && is_dos_path(wanted) && normalise_answer(entry) == wanted) return true;
    if (!target_known) continue;
    const std::optional<std::string> entry_dir = resolve_path(run, entry);
    if (!entry_dir) continue;
    const Result<FileInfo> info = run.platform.files().path_info(*entry_dir);
    if (info.ok() && info->device == target->device && info->inode == target->inode) return true;
  }
  return false;
}

void move_file(SetupRun& run, const std::string& dir, const std::string& name) {
  if (copy_file(run, name, target_path(dir, name)) != 0) {
    print(run.platform, "\n　  インストールは失敗しました !\n");
    abort_setup(run);
  }
  // DOS refuses to delete a read-only file; its owner is asked to do it.
  Platform& platform = run.platform;
  const std::string source = in_current_dir(run, name);
  const Result<FileInfo> info = platform.files().path_info(source);
  const bool read_only = info.ok() && (info->mode & 0222) == 0;
  if (read_only || !platform.files().remove(source).ok()) {
    print(run.platform, "　★ コピー元の %s は削除して下さい.\n", name.c_str());
  }
}

}  // namespace

std::string target_path(const std::string& dir, const std::string& name) {
  const char separator = is_dos_path(dir) ? '\\' : '/';
  if (!dir.empty() && dir.back() == separator) return dir + name;
  return dir + separator + name;
}

void check_path(SetupRun& run) {
  const std::optional<std::string> path = run.platform.get_env("PATH");
  // No PATH at all leaves nowhere to install, just as an empty one.
  if (!path || path->size() < 2) {
    print(run.platform, "  PATH は設定されていません　!\n");
    print(run.platform, "  AUTOEXEC.BAT ファイルで PATH を指定して下さい !\n");
    abort_setup(run);
  }
  run.path_text = *path;
  if (is_yes(prompt_line(run, "　現在のパスを表示しますよろしいですか？ ( Y / N ) "))) {
    print(run.platform, "  PATH = %s\n", run.path_text.c_str());
    print(run.platform, "  上記のパスが現在設定されています.\n\n");
  }
}

void move_files(SetupRun& run) {
  print(run.platform, "　TKZ98.EXE TKZ.BAT を指定のディレクトリーに移動します.\n");
  print(run.platform, "　  パスの通ったディレクトリーを指定して下さい.\n");
  for (;;) {
    // A host path may be as long as the host allows.
    const std::string answer =
        normalise_answer(prompt_line(run, "    フルパス（中断は 9）を入力してリターン　", kLongestHostPath));
    print(run.platform, "\n");
    const std::optional<std::string> dir = resolve_path(run, answer);
    const bool accepted = answer.size() > 2 && !is_current_dir(run, dir) && on_path(run, answer, dir);
    if (accepted) {
      move_file(run, answer, file_names[1]);
      move_file(run, answer, file_names[0]);
    }
    if (first_char(answer) == '9') abort_setup(run);
    if (accepted) return;
  }
}

void install(SetupRun& run) {
  check_path(run);
  move_files(run);
  append_to_autoexec(run);
  print(run.platform, "\n\n　インストールは終了しました.\n\n");
  print(run.platform, "　TKZ [Return] で起動します.\n\n");
}

}  // namespace tkz
