#include "tkz98/history.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include "platform/encoding.h"
#include "platform/text_format.h"
#include "platform/write_all.h"
#include "tkz98/history_record.h"
#include "tkz98/interrupted_setting.h"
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

// Positions at the start, writes the 32 bytes and cuts the file there
// (unless it is known to hold 32 bytes already); flushes it to the disk
// when `flush`.  false after a failure.
bool put_record(Platform& p, int handle, const HistoryRecord& record, bool flush, bool cut = true) {
  const auto bytes = encode_history(record);
  return p.files().seek(handle, 0, 0).ok() &&
         write_all(p.files(), handle, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())).ok() &&
         (!cut || p.files().truncate(handle, bytes.size()).ok()) && (!flush || p.files().sync(handle).ok());
}

// The same, and closes the file in any case.
bool write_record(Platform& p, int handle, const HistoryRecord& record) {
  const bool ok = put_record(p, handle, record, true);
  return p.files().close(handle).ok() && ok;
}

// Where the record goes: a new file beside the history (`fresh`), or the
// history itself where it stands.
struct HistoryOutput {
  int handle = -1;
  int old = -1;  // the history being replaced, when kept open
  std::string fresh;  // empty when written in place
  std::string target;
  int error = 0;      // why it cannot be written
};

// The record is written as "wb" would, but through a new file renamed over
// the old one, so that whatever happens on the way the history file holds
// either the old record or the new one, never an empty file.  The file is
// left as the user made it: a symbolic link stays and the file it names is
// the one replaced, a file the user may not write is not replaced at all,
// and the new file keeps the old one's permission bits, owner and group.
// A file with more names than one, or whose owner the run may not give a
// new file, is written where it stands, so that every name keeps it and it
// stays its owner's.  false when the history cannot be written.
bool open_history_output(Platform& p, const std::string& path, HistoryOutput& out, bool keep_old = false) {
  out.target = p.files().resolve_links(path);
  const Result<FileInfo> looked = p.files().path_info(out.target);
  const bool exists = looked.ok();
  if (!exists && looked.error() != ENOENT) {
    out.error = looked.error();
    return false;
  }
  const FileInfo old = exists ? *looked : FileInfo{};
  int in_place = -1;
  if (exists) {
    // Opening it for writing is the check "wb" would have made.
    const Result<int> opened = p.files().open(out.target, OpenMode::read_write);
    if (!opened.ok()) {
      out.error = opened.error();
      return false;
    }
    in_place = *opened;
    if (old.links > 1) {
      out.handle = in_place;
      return true;
    }
  }
  const std::optional<uint32_t> mode = exists ? std::optional<uint32_t>(old.mode) : std::nullopt;
  const Result<Replacement> fresh = p.files().create_replacement(out.target, mode);
  out.error = fresh.error();
  if (fresh.ok()) {
    out.handle = fresh->handle;
    out.fresh = fresh->name;
    const Result<FileInfo> made = exists ? p.files().info(out.handle) : Result<FileInfo>(FileInfo{});
    const bool owned = !exists || (made.ok() && made->owner == old.owner && made->group == old.group) ||
                       p.files().set_owner(out.handle, old.owner, old.group).ok();
    if (owned) {
      if (keep_old) {
        out.old = in_place;
      } else if (in_place >= 0) {
        (void)p.files().close(in_place);
      }
      return true;
    }
    (void)p.files().close(out.handle);
    (void)p.files().remove(out.fresh);
  }
  // A directory that takes no new file may still hold a history file the
  // program can write: the record is then overwritten where it stands.
  out.fresh.clear();
  out.handle = in_place;
  return in_place >= 0;
}

// "<path>: <why>", the host's reason, in a line after the message.  The
// whole path: the file's name alone hides which directory is missing or
// closed to the program.
void show_reason(RunState& run, const std::string& path, int error) {
  if (error == 0) return;
  run.platform.console_write(path + ": " + run.platform.error_text(error) + "\n");
}

const char* cannot_write_history(const RunState& run) {
  return pick(run, "来歴ファイルが作成できません.\n", "Cannot write file 'tkz.his'\n");
}

const char* cannot_write_log(const RunState& run) {
  return pick(run, "ログファイルが作成できません.\n", "cannot write file 'tkz.log'\n");
}

// The run could not keep what it did: said in one line, and the run does
// not end as a success.
void record_lost(RunState& run, const char* japanese, const char* english, const std::string& path, int error) {
  RunState::RecordFiles& files = run.record_files;
  files.lost = true;
  std::string line = pick(run, japanese, english);
  if (error != 0) line += " (" + path + ": " + run.platform.error_text(error) + ")";
  run.platform.console_write(line + "\n");
}

void history_lost(RunState& run, int error) {
  record_lost(run, "今回の記録は来歴ファイルに残せませんでした", "This run is not recorded in the history", run.history_path,
              error);
}

void log_lost(RunState& run, int error) {
  record_lost(run, "今回の行はログファイルに残せませんでした", "This run's line is not in the log", run.log_path, error);
}

// Writes the record through a new output of its own (nothing was made
// ready for it, or what was is already the history).
void write_history_afresh(RunState& run) {
  Platform& p = run.platform;
  HistoryOutput out;
  if (!open_history_output(p, run.history_path, out)) {
    p.console_write(cannot_write_history(run));
    if (run.record_files.prepared) history_lost(run, out.error);
    return;
  }
  const bool written = write_record(p, out.handle, run.history);
  if (!written) p.console_write("disk error\n");
  if (!out.fresh.empty()) {
    if (!written) {
      (void)p.files().remove(out.fresh);
    } else if (!p.files().rename(out.fresh, out.target).ok()) {
      (void)p.files().remove(out.fresh);
      p.console_write(cannot_write_history(run));
    }
  }
  if (!written && run.record_files.prepared) history_lost(run, 0);
}

void write_history(RunState& run) {
  Platform& p = run.platform;
  RunState::RecordFiles& files = run.record_files;
  if (files.history_failed) return;  // said before the call, and nothing since could change it
  if (files.history < 0) {
    if (files.committed && files.holds == run.history) return;
    write_history_afresh(run);
    return;
  }
  // The output made ready at the start of the run.
  const int handle = std::exchange(files.history, -1);
  if (files.replaced >= 0) (void)p.files().close(std::exchange(files.replaced, -1));
  const bool written = write_record(p, handle, run.history);
  if (files.fresh.empty()) {
    if (!written) history_lost(run, 0);
    return;
  }
  const std::string fresh = std::exchange(files.fresh, std::string());
  if (!written || !p.files().rename(fresh, files.target).ok()) {
    (void)p.files().remove(fresh);
    p.console_write(cannot_write_history(run));
    history_lost(run, 0);
  }
}

std::string log_timestamp(const RunState& run, const DateFields& d, const TimeFields& t) {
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

// The head of the log line: the prepared line from its third character.
std::string log_head(const RunState& run) {
  if (!run.log_head.empty()) return run.log_head;
  return to_cp932(run.log_line.substr(std::min<std::size_t>(2, run.log_line.size())));
}

void append_log(RunState& run) {
  Platform& p = run.platform;
  RunState::RecordFiles& files = run.record_files;
  if (files.log_failed) return;
  int handle = std::exchange(files.log, -1);
  int error = 0;
  if (handle < 0) {
    const Result<int> opened = p.files().open(run.log_path, OpenMode::append);
    handle = opened.ok() ? *opened : -1;
    error = opened.error();
  }
  if (handle < 0) {
    p.console_write(cannot_write_log(run));
    if (files.prepared || files.line_open) log_lost(run, error);
    return;
  }
  const int16_t slot = run.settings.outcome_slot;
  std::string bytes;
  if (files.line_open) {
    // The head went in the moment the clock was set; the tail ends it.
    bytes = with_crlf(to_cp932(slot != 0 ? " " + run.messages.text(slot) + "\n" : "\n"));
  } else if (!run.log_line.empty() || slot != 0) {
    std::string head;
    if (run.log_line.empty()) {
      run.today = p.get_date();
      run.target_time = p.get_time();
      head = to_cp932(log_timestamp(run, run.today, run.target_time));
    } else {
      head = log_head(run);
    }
    bytes = head + with_crlf(to_cp932(slot != 0 ? " " + run.messages.text(slot) + "\n" : "\n"));
  }
  // Flushed, so that a power cut after the run cannot take the line back.
  const bool written = bytes.empty() || (write_all(p.files(), handle, bytes).ok() && p.files().sync(handle).ok());
  if (!p.files().close(handle).ok() && !bytes.empty()) error = EIO;
  if (!written || error != 0) log_lost(run, error);
  files.line_open = false;
  // Written once.
  run.log_line.clear();
  run.log_head.clear();
}

// Whether the log's last line was left without its end (a run killed
// after the setting had begun it); such a line is ended before another.
bool log_line_unfinished(Platform& p, const std::string& path) {
  const Result<int> opened = p.files().open(path, OpenMode::read);
  if (!opened.ok()) return false;
  const int handle = *opened;
  char tail[2] = {0, 0};
  bool unfinished = false;
  const Result<int64_t> end = p.files().seek(handle, 0, 2);
  if (end.ok() && *end > 0) {
    const int64_t from = *end >= 2 ? *end - 2 : 0;
    const std::size_t want = static_cast<std::size_t>(*end - from);
    const Result<int64_t> at = p.files().seek(handle, from, 0);
    const Result<std::size_t> got = at.ok() && *at == from ? p.files().read(handle, tail, want)
                                                           : Result<std::size_t>(Status::failed(EIO));
    unfinished = !(got.ok() && *got == want && tail[want - 1] == '\n');
  }
  (void)p.files().close(handle);
  return unfinished;
}

}  // namespace

bool log_unknown_setting(RunState& run) {
  if (run.settings.log_enabled == 0) return true;
  Platform& p = run.platform;
  const bool unfinished = log_line_unfinished(p, run.log_path);
  const Result<int> opened = p.files().open(run.log_path, OpenMode::append);
  int error = opened.error();
  if (opened.ok()) {
    const std::string_view words = run.settings.language != 0 ? kUnknownSettingJapanese : kUnknownSettingEnglish;
    std::string bytes = unfinished ? "\r\n" : "";
    bytes += to_cp932(log_timestamp(run, p.get_date(), p.get_time()) + " " + std::string(words)) + "\r\n";
    if (!write_all(p.files(), *opened, bytes).ok() || !p.files().sync(*opened).ok()) error = EIO;
    if (!p.files().close(*opened).ok() && error == 0) error = EIO;
  }
  if (error == 0) return true;
  p.console_write(cannot_write_log(run));
  show_reason(run, run.log_path, error);
  return false;
}

std::optional<std::size_t> read_record_bytes(FileSystem& files, int handle,
                                             std::span<uint8_t> bytes) {
  std::size_t have = 0;
  while (have < bytes.size()) {
    const Result<std::size_t> got = files.read(handle, bytes.data() + have, bytes.size() - have);
    if (!got.ok()) return std::nullopt;
    if (*got == 0) break;
    have += *got;
  }
  return have;
}

int read_history(RunState& run) {
  Platform& p = run.platform;
  const Result<int> handle = p.files().open(run.history_path, OpenMode::read);
  bool read = handle.ok() && p.files().seek(*handle, 0, 0).ok();
  if (read) {
    std::array<uint8_t, kHistoryRecordSize> bytes{};
    const std::optional<std::size_t> have = read_record_bytes(p.files(), *handle, bytes);
    read = have.has_value();
    if (read) decode_history(std::span<const uint8_t>(bytes.data(), *have), run.history);
  }
  if (handle.ok()) (void)p.files().close(*handle);
  if (!read) run.history = HistoryRecord{};
  recover_interrupted_setting(run);
  unpack_failure_counters(run);
  return read ? 1 : 0;
}

bool prepare_record(RunState& run) {
  Platform& p = run.platform;
  RunState::RecordFiles& files = run.record_files;
  if (files.prepared) return true;
  files.prepared = true;
  pack_failure_counters(run);
  HistoryOutput out;
  // The record as it stands now goes in at once: the disk has room for
  // the history then, and an end before the setting has it ready.
  // The history being replaced stays open until its record is in place:
  // the host frees its blocks when it is closed, not within the rename.
  bool ready = open_history_output(p, run.history_path, out, true);
  if (ready) out.error = p.files().reserve(out.handle, kHistoryRecordSize).error();
  ready = ready && out.error == 0 && put_record(p, out.handle, run.history, !out.fresh.empty());
  if (!ready) {
    if (out.old >= 0) (void)p.files().close(out.old);
    if (out.handle >= 0) (void)p.files().close(out.handle);
    if (!out.fresh.empty()) (void)p.files().remove(out.fresh);
    p.console_write(cannot_write_history(run));
    show_reason(run, run.history_path, out.error);
    files.history_failed = true;
    return false;
  }
  files.history = out.handle;
  files.replaced = out.old;
  files.fresh = out.fresh;
  files.target = out.target;
  if (!out.fresh.empty()) files.holds = run.history;
  if (run.settings.log_enabled == 0) return true;
  const bool unfinished = log_line_unfinished(p, run.log_path);
  const Result<int> opened = p.files().open(run.log_path, OpenMode::append);
  const int log = opened.ok() ? *opened : -1;
  int error = opened.error();
  if (log >= 0) {
    // Room for the line this run appends (and the end of one a killed
    // run left open).
    error = p.files().reserve(log, 2 * kLogLineSize).error();
    if (error == 0 && unfinished && !write_all(p.files(), log, "\r\n").ok()) error = ENOSPC;
  }
  if (log < 0 || error != 0) {
    if (log >= 0) (void)p.files().close(log);
    p.console_write(cannot_write_log(run));
    show_reason(run, run.log_path, error);
    files.log_failed = true;
    return false;
  }
  files.log = log;
  return true;
}

void stage_history(RunState& run, const HistoryRecord& record) {
  RunState::RecordFiles& files = run.record_files;
  if (files.history < 0 || files.fresh.empty()) return;
  if (put_record(run.platform, files.history, record, true)) {
    files.holds = record;
  } else {
    files.holds.reset();
  }
}

namespace {

// Puts `record` in place and appends the line's head, each the first time
// only; then flushes them.
void commit(RunState& run, const HistoryRecord& record) {
  Platform& p = run.platform;
  RunState::RecordFiles& files = run.record_files;
  // Only what makes the record visible stands here, the log's one write
  // first; each flush follows.
  bool log_ok = true;
  const bool appends = files.log >= 0 && !files.line_open && !run.log_line.empty();
  if (appends) {
    log_ok = write_all(p.files(), files.log, log_head(run)).ok();
    files.line_open = log_ok;
  }
  bool history_late = false;
  bool history_ok = files.history >= 0;
  if (history_ok && files.holds != record) {
    // Over the record written at the start: the file holds 32 bytes.
    history_ok = put_record(p, files.history, record, false, !files.holds.has_value());
    history_late = true;
  }
  if (history_ok && !files.fresh.empty()) history_ok = p.files().rename_now(files.fresh, files.target).ok();
  if (files.history >= 0) {
    if (history_ok && history_late) history_ok = p.files().sync(files.history).ok();
    if (history_ok) {
      files.committed = true;
      files.holds = record;
      (void)p.files().close(files.history);
      files.history = -1;
      files.fresh.clear();
    }
  }
  if (appends && files.line_open) (void)p.files().sync(files.log);
  (void)p.flush_renames();
  if (files.committed && files.replaced >= 0) (void)p.files().close(std::exchange(files.replaced, -1));
  if (!log_ok) {
    log_lost(run, 0);
    files.log_failed = true;
    (void)p.files().close(std::exchange(files.log, -1));
  }
}

}  // namespace

void record_now(RunState& run) {
  pack_failure_counters(run);
  commit(run, run.history);
}

void record_setting_now(RunState& run, const HistoryRecord& record) {
  if (run.settings.quiet == 0) prepare_setting_line(run);
  commit(run, record);
}

bool write_history_and_log(RunState& run) {
  pack_failure_counters(run);
  write_history(run);
  if (run.settings.log_enabled != 0) append_log(run);
  return !run.record_files.lost;
}

namespace {

// "%+.2lf" of hundredths / 100.0, in whole numbers: the double of a 32-bit
// count of hundredths prints exactly its digits.  Written out by hand: it
// is the one part of a setting's log line made after the setting.
std::string seconds_text(int32_t hundredths) {
  const int64_t h = hundredths;
  uint64_t size = static_cast<uint64_t>(h < 0 ? -h : h);
  char digits[24];
  char* end = digits + sizeof digits;
  char* at = end;
  *--at = static_cast<char>('0' + size % 10);
  size /= 10;
  *--at = static_cast<char>('0' + size % 10);
  size /= 10;
  *--at = '.';
  do {
    *--at = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  *--at = h < 0 ? '-' : '+';
  return std::string(at, end);
}

constexpr std::string_view kValue = "%+.2lf";

// The two parts of a line around its value, for the date of `today` and
// the time of `target_time`.  The Japanese format takes year, month, day;
// the English one month, day, two-digit year.
std::string line_part(const RunState& run, std::string_view format_text) {
  const DateFields& d = run.today;
  const TimeFields& t = run.target_time;
  const std::string f(format_text);
  if (run.settings.language != 0) {
    return format(f.c_str(), unsigned{d.year}, unsigned{d.month}, unsigned{d.day}, unsigned{t.hour},
                  unsigned{t.minute}, unsigned{t.second});
  }
  return format(f.c_str(), unsigned{d.month}, unsigned{d.day}, d.year % 100u, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second});
}

bool formed_for(const RunState& run, const LineFormat& line) {
  const auto& formed = run.formed_line;
  return formed && formed->line == &line && formed->date == run.today && formed->time == run.target_time &&
         formed->language == run.settings.language;
}

// A prepared line: the line formed (form_line), with `hundredths` shown as
// seconds where its value goes.  The log's bytes come from a format
// already in Shift-JIS, so that nothing is converted between a setting and
// its record.
void prepare_line(RunState& run, const LineFormat& line, const std::string& value) {
  if (!formed_for(run, line)) form_line(run, line);
  const RunState::FormedLine& formed = *run.formed_line;
  run.log_line.assign(formed.before).append(value).append(formed.after);
  // The log keeps the prepared line from its third character.
  const std::size_t skip = std::min<std::size_t>(2, formed.before_bytes.size());
  run.log_head.assign(formed.before_bytes, skip).append(value).append(formed.after_bytes);
}

}  // namespace

void form_line(RunState& run, const LineFormat& line) {
  const std::string_view text = run.settings.language != 0 ? line.japanese : line.english;
  const std::string_view bytes = run.settings.language != 0 ? line.japanese_cp932 : line.english;
  const std::size_t at = text.find(kValue);
  const std::size_t at_bytes = bytes.find(kValue);
  RunState::FormedLine formed{&line, run.today, run.target_time, run.settings.language, {}, {}, {}, {}};
  formed.before = line_part(run, text.substr(0, at));
  formed.after = std::string(text.substr(at + kValue.size()));
  formed.before_bytes = line_part(run, bytes.substr(0, at_bytes));
  formed.after_bytes = std::string(bytes.substr(at_bytes + kValue.size()));
  run.formed_line = std::move(formed);
}

const LineFormat kSettingLine = {"%4u/%02u/%02u %02u:%02u:%02u  %+.2lf 標準時間設定",
                                 "%4u/%02u/%02u %02u:%02u:%02u  %+.2lf "
                                 "\x95\x57\x8F\x80\x8E\x9E\x8A\xD4\x90\xDD\x92\xE8",
                                 "  %02u/%02u/%02u %02u:%02u:%02u  %+.2lf SET TKZ"};
const LineFormat kCorrectionLine = {"%u/%02u/%02u %02u:%02u:%02u  %+.2lf 補正",
                                    "%u/%02u/%02u %02u:%02u:%02u  %+.2lf "
                                    "\x95\xE2\x90\xB3",
                                    "  %02u/%02u/%02u %02u:%02u:%02u  %+.2lf CORRECT"};

const LineFormat kMeasuredLine = {"%4u/%02u/%02u %02u:%02u:%02u  %+.2lf 標準時間測定",
                                  "%4u/%02u/%02u %02u:%02u:%02u  %+.2lf "
                                  "\x95\x57\x8F\x80\x8E\x9E\x8A\xD4\x91\xAA\x92\xE8",
                                  "  %02u/%02u/%02u %02u:%02u:%02u  %+.2lf MEASURED TKZ"};

void prepare_setting_line(RunState& run) { prepare_line(run, kSettingLine, seconds_text(run.correction_due)); }

void prepare_correction_line(RunState& run, int32_t correction) {
  prepare_line(run, kCorrectionLine, seconds_text(correction));
}

void prepare_measured_line(RunState& run, int64_t offset_us) {
  prepare_line(run, kMeasuredLine, format("%+.6f", static_cast<double>(offset_us) / 1e6));
}

}  // namespace tkz
