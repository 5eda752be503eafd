#include "setup/copy_file.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <vector>

#include "setup/console_input.h"
#include "platform/write_all.h"

namespace tkz {
namespace {

// One buffer as large as the file, up to the limit, so that a small file
// takes one read and one write; less when memory is short.
std::optional<std::vector<char>> take_buffer(uint64_t file_size) {
  std::size_t size = static_cast<std::size_t>(std::min<uint64_t>(file_size, kCopyBufferSize));
  for (std::size_t attempt = 0; attempt < 2; ++attempt) {
    try {
      return std::vector<char>(std::max<std::size_t>(size, 1));
    } catch (const std::bad_alloc&) {
      size = std::min<std::size_t>(size, 4096);
    }
  }
  return std::nullopt;
}

// Opens the target, asking before an existing file is overwritten: the
// handle, or why there is none to write to.
Result<int> open_target(SetupRun& run, int source, const FileInfo& source_info, const std::string& shown,
                        const std::string& target) {
  Platform& platform = run.platform;
  const Result<int> handle = platform.files().open(target, OpenMode::create_exclusive);
  if (handle.ok() || handle.error() != EEXIST) return handle;

  // Emptying the source through another of its names would lose it.
  const Result<FileInfo> existing = platform.files().path_info(target);
  if (existing.ok() && existing->device == source_info.device && existing->inode == source_info.inode) {
    return Status::failed(EEXIST);
  }
  print(run.platform, "\n    %s ファイルは既に存在しています.\n", shown.c_str());
  platform.console_write("    上書きしますか？（Y/N） ");
  const std::optional<int> key = platform.console_read_key();
  print(run.platform, "\n");
  if (!key) {
    (void)platform.files().close(source);
    abort_setup(run);
  }
  if (*key != 'y' && *key != 'Y') return Status::failed(EEXIST);
  return platform.files().open(target, OpenMode::write_truncate);
}

// Copies the source to its end.  0 or an error number.
int copy_bytes(Platform& platform, int source, int target, uint64_t size) {
  std::optional<std::vector<char>> buffer = take_buffer(size);
  if (!buffer) return ENOMEM;
  for (;;) {
    const Result<std::size_t> got = platform.files().read(source, buffer->data(), buffer->size());
    if (!got.ok()) return EIO;
    if (*got == 0) break;
    if (!write_all(platform.files(), target, std::string_view(buffer->data(), *got)).ok()) return ENOSPC;
  }
  return platform.files().sync(target).error();
}

}  // namespace

uint16_t copy_file(SetupRun& run, const std::string& source_name, const std::string& target_path) {
  Platform& platform = run.platform;
  const Result<int> opened = platform.files().open(in_current_dir(run, source_name), OpenMode::read);
  if (!opened.ok()) {
    print(run.platform, "\n    カレントディレクトリーに %s がありません.\n", source_name.c_str());
    return static_cast<uint16_t>(opened.error());
  }
  const int source = *opened;
  const Result<FileInfo> info = platform.files().info(source);
  if (!info.ok()) {
    (void)platform.files().close(source);
    return static_cast<uint16_t>(info.error());
  }

  const std::optional<std::string> target_host = resolve_path(run, target_path);
  const Result<int> target = target_host ? open_target(run, source, *info, target_path, *target_host)
                                         : Result<int>(Status::failed(ENOENT));  // no such drive
  if (!target.ok()) {
    (void)platform.files().close(source);
    return static_cast<uint16_t>(target.error());
  }

  int status = copy_bytes(platform, source, *target, info->size);
  if (const int closed = platform.files().close(*target).error(); status == 0) status = closed;
  (void)platform.files().close(source);
  if (status != 0) return static_cast<uint16_t>(status);
  // A file system that keeps no time or permissions refuses them; the copy
  // itself is complete, so that alone fails nothing.
  (void)platform.files().set_path_info(*target_host, info->mtime_ns, info->mode);
  return 0;
}

}  // namespace tkz
