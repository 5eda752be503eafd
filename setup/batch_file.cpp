/*
 * Stores the command line in CP932 and ends the run when the file cannot be written.
 */
#include "setup/batch_file.h"

#include "platform/encoding.h"
#include "setup/console_input.h"
#include "platform/write_all.h"

namespace tkz {

void write_batch_file(SetupRun& run) {
  Platform& platform = run.platform;
  // Copied before the parameters are added, so AUTOEXEC.BAT's line carries no %1 %2.
  run.autoexec_line = run.command_line;
  run.command_line += " %1 %2";
  const Result<int> handle = platform.files().open(in_current_dir(run, "TKZ.BAT"), OpenMode::write_truncate);
  if (!handle.ok()) {
    print(run.platform, "　バッチファイルが作成できませんfilep.\n");
    abort_setup(run);
  }
  const bool written = write_all(platform.files(), *handle, to_cp932(run.command_line + "\r\n")).ok();
  // The close comes first, so that it runs even after a failed write.
  if (!platform.files().close(*handle).ok() || !written) {
    print(run.platform, "　バッチファイルが作成できませんでした.\n");
    abort_setup(run);
  }
  print(run.platform, "\n\n");
}

}  // namespace tkz
