#include "setup/installation.h"

#include <optional>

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
  FileInfo target;
  FileInfo current;
  return dir && run.platform.path_info(*dir, target) == 0 && run.platform.path_info(run.current_dir, current) == 0 &&
         target.device == current.device && target.inode == current.inode;
}

// The PATH holds host directories, so a DOS path is found there also by the
// host directory its drive stands for.
bool on_path(const SetupRun& run, const std::string& answer, const std::optional<std::string>& dir) {
  if (run.path_text.find(answer) != std::string::npos) return true;
  return is_dos_path(answer) && dir && run.path_text.find(*dir) != std::string::npos;
}

void move_file(SetupRun& run, const std::string& dir, const std::string& name) {
  if (copy_file(run, name, target_path(dir, name)) != 0) {
    print(run.platform, "\n　  インストールは失敗しました !\n");
    abort_setup(run);
  }
  // DOS refuses to delete a read-only file; its owner is asked to do it.
  Platform& platform = run.platform;
  const std::string source = in_current_dir(run, name);
  FileInfo info;
  const bool read_only = platform.path_info(source, info) == 0 && (info.mode & 0222) == 0;
  if (read_only || platform.file_remove(source) != 0) {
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
