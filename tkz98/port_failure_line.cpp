/*
 * Builds one sentence for the user from a port failure. The step that failed picks the frame
 * around the device name, and the error number picks the reason that ends it. Nothing is printed
 * or changed here; the caller gets the finished string.
 */
#include "tkz98/port_failure_line.h"

#include <cerrno>

namespace tkz {
namespace {

// The reasons a user can act on, in both languages; any other is the
// host's own text.
std::string reason(const RunState& run, const PortFailure& failure) {
  switch (failure.error) {
    case ENOENT: return pick(run, "存在しません", "it does not exist");
    case EACCES:
    case EPERM:
      // What is missing, where the host could tell: the port's group.
      if (failure.step == PortFailure::Step::open && !failure.group.empty() && failure.group != "root") {
        // With the group "dialout" the English ends "it belongs to the group dialout, of which
        // this run is no member".
        return pick(run, "このユーザーには開く権限がありません (グループ ", "this user may not open it: it belongs to the group ") +
               failure.group +
               pick(run, " のデバイスで, この実行はそのメンバーではありません)", ", of which this run is no member");
      }
      // Reached for an empty group, for root, and for a step other than open.
      return pick(run, "このユーザーには開く権限がありません", "this user may not open it");
    case ENOTTY: return pick(run, "シリアルデバイスではありません", "it is not a serial device");
    case EISDIR: return pick(run, "ディレクトリーです", "it is a directory");
    case ENXIO:
    case ENODEV: return pick(run, "デバイスがありません", "no device answers to that name");
    case EBUSY: return pick(run, "使用中です", "it is busy");
    case EIO: return pick(run, "入出力エラーです", "the device reports an input/output error");
    // No error number came with the failure.
    case 0: return pick(run, "この速度に設定できません", "it does not take the speed");
    default: return run.platform.error_text(failure.error);
  }
}

}  // namespace

std::string port_failure_line(const RunState& run, const PortFailure& failure) {
  const std::string device = failure.device;
  switch (failure.step) {
    case PortFailure::Step::none:
      // Decided before the error is looked at, so an error of 0 does not yield the speed text
      // here.
      return {};
    case PortFailure::Step::open:
      return device + pick(run, " を開けません: ", ": cannot be opened: ") + reason(run, failure) + ".";
    case PortFailure::Step::set_up:
      return device + pick(run, " をシリアルポートとして設定できません: ", ": cannot be set up as a serial port: ") +
             reason(run, failure) + ".";
    case PortFailure::Step::lines:
      return device + pick(run, " の DTR と RTS を変えられません: ", ": cannot change DTR and RTS: ") +
             reason(run, failure) + ".";
  }
  // Reached only by a value outside the named steps.
  return {};
}

}  // namespace tkz
