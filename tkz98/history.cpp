#include "tkz98/history.h"

#include <algorithm>
#include <utility>

#include "platform/encoding.h"
#include "platform/text_format.h"
#include "platform/write_all.h"
#include "tkz98/history_record.h"
#include "tkz98/run_state.h"

namespace tkz {
namespace {

constexpr int kCounterStop = 15;

void unpack_failure_counters(RunState& run) {
  for (std::size_t i = 0; i < run.failure_count.size(); ++i) {
    run.failure_count[i] = static_cast<int16_t>((run.history.failure_counters >> (4 * i)) & 0xF);
  }
}

void pack_failure_counters(RunState& run) {
  uint32_t packed = 0;
  for (std::size_t i = run.failure_count.size(); i-- > 0;) {
    if (run.failure_count[i] > kCounterStop) run.failure_count[i] = kCounterStop;
    packed = packed * 16 + static_cast<uint32_t>(run.failure_count[i]);
  }
  run.history.failure_counters = packed;
}

// Positions at the start, writes the 32 bytes, cuts the file there and
// flushes it to the disk; closes the file in any case.  false after a
// failure.
bool write_record(Platform& p, int handle, const HistoryRecord& record) {
  bool ok = p.file_seek(handle, 0, 0) == 0;
  if (ok) {
    const auto bytes = encode_history(record);
    ok = write_all(p, handle, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) &&
         p.file_truncate(handle, bytes.size()) == 0 && p.file_sync(handle) == 0;
  }
  return p.file_close(handle) == 0 && ok;
}

// Where the record goes: a new file beside the history (`fresh`), or the
// history itself where it stands.
struct HistoryOutput {
  int handle = -1;
  std::string fresh;  // empty when written in place
  std::string target;
};

// The record is written as "wb" would, but through a new file renamed over
// the old one, so that whatever happens on the way the history file holds
// either the old record or the new one, never an empty file.  The file is
// left as the user made it: a symbolic link stays and the file it names is
// the one replaced, a file the user may not write is not replaced at all,
// and the new file keeps the old one's permission bits.  false when the
// history cannot be written.
bool open_history_output(Platform& p, const std::string& path, HistoryOutput& out) {
  out.target = p.resolve_links(path);
  FileInfo old;
  const bool exists = p.path_info(out.target, old) == 0;
  int in_place = -1;
  if (exists) {
    // Opening it for writing is the check "wb" would have made.
    in_place = p.file_open(out.target, OpenMode::read_write, nullptr);
    if (in_place < 0) return false;
  }
  const std::optional<uint32_t> mode = exists ? std::optional<uint32_t>(old.mode) : std::nullopt;
  out.handle = p.file_create_replacement(out.target, mode, out.fresh, nullptr);
  if (out.handle >= 0) {
    if (in_place >= 0) p.file_close(in_place);
    return true;
  }
  // A directory that takes no new file may still hold a history file the
  // program can write: the record is then overwritten where it stands.
  out.fresh.clear();
  out.handle = in_place;
  return in_place >= 0;
}

// Renames the prepared file into place when it holds the record to be
// written; removes it otherwise.  true when that wrote the record (or
// reported why it could not be).
bool use_prepared_history(RunState& run, const char* cannot_create) {
  if (!run.prepared_history) return false;
  Platform& p = run.platform;
  const RunState::PreparedHistory prepared = std::move(*run.prepared_history);
  run.prepared_history.reset();
  if (prepared.record == run.history) {
    if (p.file_rename(prepared.name, prepared.target) == 0) return true;
    p.file_remove(prepared.name);
    p.console_write(cannot_create);
    return true;
  }
  p.file_remove(prepared.name);
  return false;
}

void write_history(RunState& run) {
  Platform& p = run.platform;
  const char* cannot_create = pick(run, "来歴ファイルが作成できません.\n", "Cannot write file 'tkz.his'\n");
  if (use_prepared_history(run, cannot_create)) return;
  HistoryOutput out;
  if (!open_history_output(p, run.history_path, out)) {
    p.console_write(cannot_create);
    return;
  }
  const bool written = write_record(p, out.handle, run.history);
  if (!written) p.console_write("disk error\n");
  if (out.fresh.empty()) return;
  if (!written) {
    p.file_remove(out.fresh);
  } else if (p.file_rename(out.fresh, out.target) != 0) {
    p.file_remove(out.fresh);
    p.console_write(cannot_create);
  }
}

std::string log_timestamp(RunState& run) {
  const DateFields& d = run.today;
  const TimeFields& t = run.target_time;
  const unsigned year = d.year % 100u;
  if (run.settings.language != 0) {
    return format("%u/%02u/%02u %02u:%02u:%02u", year, unsigned{d.month}, unsigned{d.day}, unsigned{t.hour},
                  unsigned{t.minute}, unsigned{t.second});
  }
  return format("%02u/%02u/%u %02u:%02u:%02u", unsigned{d.month}, unsigned{d.day}, year, unsigned{t.hour},
                unsigned{t.minute}, unsigned{t.second});
}

// Text mode on the disk: every line feed is stored as CR LF.
std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void append_log(RunState& run) {
  Platform& p = run.platform;
  const int handle = p.file_open(run.log_path, OpenMode::append, nullptr);
  if (handle < 0) {
    p.console_write(pick(run, "ログファイルが作成できません.\n", "cannot write file 'tkz.log'\n"));
    return;
  }
  const int16_t slot = run.settings.outcome_slot;
  if (!run.log_line.empty() || slot != 0) {
    std::string line;
    if (run.log_line.empty()) {
      run.today = p.get_date();
      run.target_time = p.get_time();
      line = log_timestamp(run);
    } else {
      // The prepared lines carry two characters more than the log keeps.
      line = run.log_line.substr(std::min<std::size_t>(2, run.log_line.size()));
    }
    line += slot != 0 ? " " + run.messages.text(slot) + "\n" : "\n";
    const std::string bytes = with_crlf(to_cp932(line));
    // Flushed, so that a power cut after the run cannot take the line back.
    if (write_all(p, handle, bytes)) (void)p.file_sync(handle);
  }
  p.file_close(handle);
  // Written once: a later write of the same run (the exit after an early
  // record of the setting) adds only a failure of its own.
  run.log_line.clear();
}

}  // namespace

int read_history(RunState& run) {
  Platform& p = run.platform;
  const int handle = p.file_open(run.history_path, OpenMode::read, nullptr);
  bool read = handle >= 0 && p.file_seek(handle, 0, 0) == 0;
  if (read) {
    std::array<uint8_t, kHistoryRecordSize> bytes{};
    std::size_t have = 0;
    while (have < bytes.size()) {
      const int64_t got = p.file_read(handle, bytes.data() + have, bytes.size() - have);
      if (got < 0) read = false;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    if (read) decode_history(std::span<const uint8_t>(bytes.data(), have), run.history);
  }
  if (handle >= 0) p.file_close(handle);
  if (!read) run.history = HistoryRecord{};
  unpack_failure_counters(run);
  return read ? 1 : 0;
}

void prepare_history(RunState& run, const HistoryRecord& record) {
  Platform& p = run.platform;
  if (run.prepared_history) p.file_remove(std::exchange(run.prepared_history, std::nullopt)->name);
  HistoryOutput out;
  if (!open_history_output(p, run.history_path, out)) return;
  // Nothing is prepared where the history can only be written in place,
  // nor when the new file could not be written: the write after the
  // setting goes the whole way and reports what fails.
  if (out.fresh.empty()) {
    p.file_close(out.handle);
  } else if (!write_record(p, out.handle, record)) {
    p.file_remove(out.fresh);
  } else {
    run.prepared_history = RunState::PreparedHistory{out.fresh, out.target, record};
  }
}

void write_history_and_log(RunState& run) {
  pack_failure_counters(run);
  write_history(run);
  if (run.settings.log_enabled != 0) append_log(run);
}

namespace {

// Both prepared lines: the date of `today`, the time of `target_time`, and
// a number of hundredths shown as seconds.  The Japanese format takes year,
// month, day; the English one month, day, two-digit year.
void prepare_line(RunState& run, const char* japanese, const char* english, int32_t hundredths) {
  const DateFields& d = run.today;
  const TimeFields& t = run.target_time;
  const double value = hundredths / 100.0;
  if (run.settings.language != 0) {
    run.log_line = format(japanese, unsigned{d.year}, unsigned{d.month}, unsigned{d.day}, unsigned{t.hour},
                          unsigned{t.minute}, unsigned{t.second}, value);
  } else {
    run.log_line = format(english, unsigned{d.month}, unsigned{d.day}, d.year % 100u, unsigned{t.hour},
                          unsigned{t.minute}, unsigned{t.second}, value);
  }
}

}  // namespace

void prepare_setting_line(RunState& run) {
  prepare_line(run, "%4u/%02u/%02u %02u:%02u:%02u  %+.2lf 標準時間設定",
               "  %02u/%02u/%02u %02u:%02u:%02u  %+.2lf SET TKZ", run.correction_due);
}

void prepare_correction_line(RunState& run, int32_t correction) {
  prepare_line(run, "%u/%02u/%02u %02u:%02u:%02u  %+.2lf 補正", "  %02u/%02u/%02u %02u:%02u:%02u  %+.2lf CORRECT",
               correction);
}

}  // namespace tkz
