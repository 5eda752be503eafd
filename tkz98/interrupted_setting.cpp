#include "tkz98/interrupted_setting.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "tkz98/history.h"
#include "tkz98/history_record.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

// The record a new file holds; none unless it holds exactly one.
std::optional<HistoryRecord> record_in(FileSystem& files, const std::string& path) {
  const Result<int> opened = files.open(path, OpenMode::read);
  if (!opened.ok()) return std::nullopt;
  std::array<uint8_t, kHistoryRecordSize + 1> bytes{};
  const std::optional<std::size_t> have = read_record_bytes(files, *opened, bytes);
  (void)files.close(*opened);
  if (have != kHistoryRecordSize) return std::nullopt;
  HistoryRecord record;
  decode_history(std::span<const uint8_t>(bytes.data(), kHistoryRecordSize), record);
  return record;
}

}  // namespace

void recover_interrupted_setting(RunState& run) {
  FileSystem& files = run.platform.files();
  std::optional<HistoryRecord> found;
  for (const std::string& left : files.left_replacements(files.resolve_links(run.history_path))) {
    const std::optional<HistoryRecord> record = record_in(files, left);
    // What a run writes before dialling is the record it read; only the
    // one written before the wait for the mark counts the call it made.
    if (!record || record->connect_count <= run.history.connect_count) continue;
    if (!found || record->connect_count > found->connect_count) found = record;
  }
  if (!found) return;
  run.history = *found;
  if (run.history.last_set_time == kSetTimeUnknown) {
    run.platform.console_write(pick(run,
                                    "前回の設定は記録される前に終了しました: 次の電話までは補正しません.\n",
                                    "The last setting ended before its record was kept: no correction is made "
                                    "until the next call.\n"));
    (void)log_unknown_setting(run);
  } else {
    run.platform.console_write(pick(run, "前回の設定の記録を、その実行が用意したファイルから取り戻しました.\n",
                                    "The last setting's record, which its run ended before keeping, is "
                                    "recovered.\n"));
  }
}

}  // namespace tkz
