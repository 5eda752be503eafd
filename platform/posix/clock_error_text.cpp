/*
 * Words an errno value for the user and joins it to the caller's text in a failed Status.
 * clock_refused builds the English half with strerror and the Japanese half with
 * japanese_error_text, so one Status carries both.
 */
#include "platform/posix/clock_error_text.h"

#include <cerrno>
#include <cstring>

namespace tkz {

std::string japanese_error_text(int error) {
  switch (error) {
    case EPERM: return "許可されていない操作です";
    case EACCES: return "アクセスが拒否されました";
    case ENOENT: return "ファイルまたはディレクトリがありません";
    case ENOTDIR: return "ディレクトリではありません";
    case EISDIR: return "ディレクトリです";
    case EROFS: return "読み出し専用のファイルシステムです";
    case ENOSPC: return "空き領域がありません";
    case EDQUOT: return "ディスク使用量の制限を超えました";
    case EIO: return "入出力エラーです";
    case EBUSY: return "デバイスが使用中です";
    case ENOTTY: return "デバイスに対する不適切な ioctl です";
    case EINVAL: return "無効な引数です";
    // Copied into the returned string at once, as strerror may reuse its buffer.
    default: return std::strerror(error);
  }
}

Status clock_refused(const std::string& what, const std::string& what_japanese, int error) {
  return Status::failed(error, what + ": " + std::strerror(error), what_japanese + ": " + japanese_error_text(error));
}

}  // namespace tkz
