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
// The last byte of a file of `size` bytes, read at its place.
bool read_last(Platform& platform, int handle, int64_t size, char& last) {
  if (!platform.files().seek(handle, size - 1, 0).ok()) return false;
  const Result<std::size_t> got = platform.files().read(handle, &last, 1);
  return got.ok() && *got == 1;
}

bool prepare_end(Platform& platform, int handle) {
  const Result<int64_t> end = platform.files().seek(handle, 0, 2);
  if (!end.ok()) return false;
  int64_t size = *end;
  char last = 0;
  if (size > 0) {
    if (!read_last(platform, handle, size, last)) return false;
    if (last == kEndOfFileMark) {
      --size;
      if (!platform.files().truncate(handle, static_cast<uint64_t>(size)).ok()) return false;
      last = 0;
      if (size > 0 && !read_last(platform, handle, size, last)) return false;
    }
  }
  const Result<int64_t> at = platform.files().seek(handle, size, 0);
  if (!at.ok() || *at != size) return false;
  return size == 0 || last == '\n' || write_all(platform.files(), handle, "\r\n").ok();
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
  const Result<int> probe = path ? platform.files().open(*path, OpenMode::read) : Result<int>(Status::failed(ENOENT));
  if (!probe.ok()) {
    print(run.platform, "\n\n  %s が見つかりません!\n", shown.c_str());
    abort_setup(run);
  }
  (void)platform.files().close(*probe);

  const Result<int> opened = platform.files().open(*path, OpenMode::read_write);
  if (!opened.ok()) cannot_write(run);
  const int handle = *opened;
  const bool written = prepare_end(platform, handle) &&
                       write_all(platform.files(), handle, to_cp932(run.autoexec_line + "\r\n")).ok() &&
                       platform.files().sync(handle).ok();
  if (!platform.files().close(handle).ok() || !written) cannot_write(run);
}

}  // namespace tkz
