#include "tkz98/history.h"

#include <algorithm>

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
// failure, which it has reported.
bool write_record(Platform& p, int handle, const HistoryRecord& record) {
  bool ok = p.file_seek(handle, 0, 0) == 0;
  if (ok) {
    const auto bytes = encode_history(record);
    ok = write_all(p, handle, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) &&
         p.file_truncate(handle, bytes.size()) == 0 && p.file_sync(handle) == 0;
  }
  ok = p.file_close(handle) == 0 && ok;
  if (!ok) p.console_write("disk error\n");
  return ok;
}

// Writes the record as "wb" would, but through a new file renamed over the
// old one, so that whatever happens on the way the history file holds
// either the old record or the new one, never an empty file.  The file is
// left as the user made it: a symbolic link stays and the file it names is
// the one replaced, a file the user may not write is not replaced at all,
// and the new file keeps the old one's permission bits.
void write_history(RunState& run) {
  Platform& p = run.platform;
  const char* cannot_create = pick(run, "来歴ファイルが作成できません.\n", "Cannot write file 'tkz.his'\n");
  const std::string target = p.resolve_links(run.history_path);
  FileInfo old;
  const bool exists = p.path_info(target, old) == 0;
  int in_place = -1;
  if (exists) {
    // Opening it for writing is the check "wb" would have made.
    in_place = p.file_open(target, OpenMode::read_write, nullptr);
    if (in_place < 0) {
      p.console_write(cannot_create);
      return;
    }
  }
  std::string fresh;
  const std::optional<uint32_t> mode = exists ? std::optional<uint32_t>(old.mode) : std::nullopt;
  const int handle = p.file_create_replacement(target, mode, fresh, nullptr);
  if (handle >= 0) {
    if (in_place >= 0) p.file_close(in_place);
    if (!write_record(p, handle, run.history)) {
      p.file_remove(fresh);
    } else if (p.file_rename(fresh, target) != 0) {
      p.file_remove(fresh);
      p.console_write(cannot_create);
    }
    return;
  }
  // A directory that takes no new file may still hold a history file the
  // program can write: the record is then overwritten where it stands.
  if (in_place < 0) {
    p.console_write(cannot_create);
    return;
  }
  write_record(p, in_place, run.history);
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
    write_all(p, handle, bytes);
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
