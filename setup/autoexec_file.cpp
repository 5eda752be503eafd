#include "setup/autoexec_file.h"

#include <optional>
#include <string>

#include "platform/encoding.h"
#include "setup/console_input.h"
#include "platform/write_all.h"

namespace tkz {
namespace {

constexpr char kEndOfFileMark = 0x1A;

char ask_boot_drive(SetupRun& run) {
  for (;;) {
    char c = first_char(prompt_line(run, "  起動ドライブ名を入力してリターン（中断は 9） "));
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '9') abort_setup(run);
    if (c >= 'A' && c <= 'Z') return c;
  }
}

[[noreturn]] void cannot_write(SetupRun& run) {
  print(run.platform, "\n\n　書込めませんでした.\n");
  abort_setup(run);
}

// Removes an end-of-file mark that is the file's last byte, so that the new
// line follows the last real line, and ends an unfinished last line so that
// the command does not join it.  Leaves the handle at the end.
bool prepare_end(Platform& platform, int handle) {
  int64_t size = platform.file_seek(handle, 0, 2);
  if (size < 0) return false;
  char last = 0;
  if (size > 0) {
    if (platform.file_seek(handle, size - 1, 0) < 0 || platform.file_read(handle, &last, 1) != 1) return false;
    if (last == kEndOfFileMark) {
      --size;
      if (platform.file_truncate(handle, static_cast<uint64_t>(size)) != 0) return false;
      last = 0;
      if (size > 0) {
        if (platform.file_seek(handle, size - 1, 0) < 0 || platform.file_read(handle, &last, 1) != 1) return false;
      }
    }
  }
  if (platform.file_seek(handle, size, 0) != size) return false;
  return size == 0 || last == '\n' || write_all(platform, handle, "\r\n");
}

}  // namespace

void append_to_autoexec(SetupRun& run) {
  Platform& platform = run.platform;
  print(run.platform, "\n");
  if (is_no(prompt_line(run, "　★ AUTOEXEC.BAT に書込みます. ( Y / N ) "))) return;
  std::string shown = "A:_AUTOEXEC.BAT";
  shown[0] = ask_boot_drive(run);
  shown[2] = '\\';

  // A drive that does not exist holds no AUTOEXEC.BAT either.
  const std::optional<std::string> path = resolve_path(run, shown);
  const int probe = path ? platform.file_open(*path, OpenMode::read, nullptr) : -1;
  if (probe < 0) {
    print(run.platform, "\n\n  %s が見つかりません!\n", shown.c_str());
    abort_setup(run);
  }
  platform.file_close(probe);

  const int handle = platform.file_open(*path, OpenMode::read_write, nullptr);
  if (handle < 0) cannot_write(run);
  const bool written = prepare_end(platform, handle) &&
                       write_all(platform, handle, to_cp932(run.autoexec_line + "\r\n")) &&
                       platform.file_sync(handle) == 0;
  if (platform.file_close(handle) != 0 || !written) cannot_write(run);
}

}  // namespace tkz
