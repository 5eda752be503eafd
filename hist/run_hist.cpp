#include "hist/run_hist.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "hist/drift_replay.h"
#include "hist/hist_options.h"
#include "hist/history_file.h"
#include "hist/log_file.h"
#include "hist/log_summary.h"
#include "hist/read_file.h"
#include "hist/report_text.h"
#include "hist/svg_chart.h"
#include "hist/usage.h"
#include "platform/program.h"
#include "platform/program_help.h"
#include "platform/text_format.h"
#include "platform/write_all.h"

namespace tkz {
namespace {

constexpr std::size_t kFileLimit = 64u << 20;  // far beyond any history file
constexpr std::size_t kOutputBlock = 1u << 16;  // text is written in blocks of about this size

const char* const kProgram = "tkzhist";

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

struct Viewer {
  Platform& platform;
  Language language;
  bool text_out;  // false when standard output carries the picture
  int status = kHistOk;

  void fail(int code, const std::string& line) {
    platform.error_write(std::string(kProgram) + ": " + line + "\n");
    status = std::max(status, code);
  }
  void out(const std::string& text) {
    if (text_out) platform.console_write(text);
  }
  const char* pick(const char* japanese, const char* english) const { return tkz::pick(language, japanese, english); }

  // Says why a file gave no bytes; a file looked up by default that does
  // not exist is only noted.
  void cannot_read(const std::string& path, int error, bool named, const char* missing_note) {
    if (!named && error == ENOENT) {
      out(format("%s: %s\n", path.c_str(), missing_note));
      return;
    }
    fail(kHistCannotRead, format("%s: %s: %s", path.c_str(), pick("読めません", "cannot read"),
                                 platform.error_text(error).c_str()));
  }

  // The file's bytes, or nullopt after saying why there are none.
  std::optional<std::string> read(const std::string& path, bool named, const char* missing_note) {
    FileBytes file = read_whole_file(platform, path, kFileLimit);
    if (!file.bytes) cannot_read(path, file.error, named, missing_note);
    return file.bytes;
  }

  void show_history(const std::string& path, const std::string& bytes) {
    const auto record = parse_history_file(bytes);
    if (!record) {
      fail(kHistBadContents,
           format(pick("%s: %zu バイトです: 来歴ファイルは %zu バイトの記録一つです", "%s: %zu bytes: a history file is one record of %zu bytes"),
                  path.c_str(), bytes.size(), kHistoryRecordSize));
      return;
    }
    const auto due = correction_due_at(*record, platform.get_date(), platform.get_time());
    out(history_report(path, *record, due, language));
  }

  // What the first reading of the log found.
  struct LogSurvey {
    std::vector<SkippedLine> skipped;
    std::size_t utf8 = 0;
    std::size_t foreign = 0;
    bool any_japanese = false;
    LogSummary summary;
    DriftReplay replay;
    DriftChart measure;
    std::size_t size = 0;  // the bytes read
  };

  // The first reading: which lines are not the program's, the summary, the
  // picture's span.  The read's errno value, 0 when it was read whole.
  int survey_log(const std::string& path, bool svg, LogSurvey& found) {
    LogReader survey(
        [&](const LogEntry& e) {
          found.any_japanese = found.any_japanese || e.language == LogLanguage::japanese;
          found.summary.add(e);
          const auto step = found.replay.add(e);
          if (svg) found.measure.add(e, step);
        },
        [&](const SkippedLine& s) {
          found.skipped.push_back(s);
          found.utf8 += s.reason == SkipReason::utf8;
          found.foreign += s.reason == SkipReason::foreign;
        });
    const int error = read_in_blocks(platform, path, SIZE_MAX, [&](std::string_view b) { survey.feed(b); }, &found.size);
    if (error != 0) return error;
    survey.finish();
    found.measure.finish();
    return 0;
  }

  // Says what keeps the runs of a surveyed log from being shown, or why
  // some of its lines are not; false when none of it can be shown.
  bool judge_log(const std::string& path, LogSurvey& found) {
    if (found.utf8 > 0 && !found.any_japanese) {
      // Not one Japanese line is in Shift-JIS: the whole file was converted.
      fail(kHistBadContents, format(pick("%s: ログが UTF-8 で書かれています (TKZ98 は Shift-JIS で書きます). "
                                         "iconv -f UTF-8 -t CP932 で戻してください",
                                         "%s: the log is in UTF-8, not in Shift-JIS as tkz98 writes it; "
                                         "convert it back with iconv -f UTF-8 -t CP932"),
                                    path.c_str()));
      return false;
    }
    if (found.summary.runs == 0 && found.foreign + found.utf8 == 0) {
      // What a run leaves that ended before it called (refused, or
      // stopped): the log made, nothing in it yet.  Nothing is wrong.
      out(format(pick("%s: まだ電話していません (ログは空です)\n", "%s: no call has been made yet (the log is empty)\n"),
                 path.c_str()));
      return false;
    }
    const std::string skipped_lines = skipped_report(path, found.skipped, language);
    std::size_t from = 0;
    while (from < skipped_lines.size()) {
      const std::size_t end = skipped_lines.find('\n', from);
      fail(kHistBadContents, skipped_lines.substr(from, end - from));
      from = end + 1;
    }
    found.skipped = {};
    if (found.summary.runs == 0) {
      fail(kHistBadContents, format(pick("%s: TKZ98 の行が一つもありません", "%s: not one line of it is tkz98's"), path.c_str()));
      return false;
    }
    return true;
  }

  // The second reading shows every run and draws.  It stops where the
  // first ended, even if a run has added a line since.
  void show_runs(const std::string& path, const char* missing_note, const std::optional<std::string>& svg,
                 const LogSurvey& found) {
    std::string text = log_heading(path, language);
    DriftReplay redo;
    std::optional<DriftChart> chart;
    if (svg) chart.emplace(found.measure.span());
    LogReader show(
        [&](const LogEntry& e) {
          if (text_out) {
            append_run_line(text, e, language);
            if (text.size() >= kOutputBlock) out(std::exchange(text, std::string()));
          }
          if (chart) chart->add(e, redo.add(e));
        },
        [](const SkippedLine&) {});
    std::size_t again = 0;
    const int second = read_in_blocks(platform, path, found.size, [&](std::string_view b) { show.feed(b); }, &again);
    if (second != 0) {
      cannot_read(path, second, true, missing_note);
      return;
    }
    show.finish();
    out(text + summary_report(found.summary, found.replay.rate(), language));
    if (chart) {
      chart->finish();
      write_svg(*svg, chart->svg(found.replay.rate(), language));
    }
  }

  // The log is read twice, a block at a time: first to find what it holds,
  // then, when there is something to show, to show every run and draw.
  // False when it could not be read at all.
  // `after` puts a blank line after what was shown before.
  bool show_log(const std::string& path, bool named, const char* missing_note, const std::optional<std::string>& svg,
                bool after) {
    LogSurvey found;
    if (const int error = survey_log(path, svg.has_value(), found); error != 0) {
      cannot_read(path, error, named, missing_note);
      return false;
    }
    if (after) out("\n");
    if (judge_log(path, found)) show_runs(path, missing_note, svg, found);
    return true;
  }

  void write_svg(const std::string& path, const std::string& svg) {
    if (path == "-") {
      platform.console_write(svg);
      return;
    }
    const Result<int> handle = platform.files().open(path, OpenMode::write_truncate);
    bool ok = handle.ok();
    // The message names the reason of a failed open or close; a write that
    // fails on the way says "cannot write" alone, as it always has.
    int error = handle.error();
    if (ok) {
      ok = write_all(platform.files(), *handle, svg).ok();
      const int closed = platform.files().close(*handle).error();
      ok = closed == 0 && ok;
      error = closed;
    }
    if (!ok) {
      fail(kHistCannotRead, format("%s: %s%s%s", path.c_str(), pick("書けません", "cannot write"), error != 0 ? ": " : "",
                                   error != 0 ? platform.error_text(error).c_str() : ""));
    }
  }
};

int view(Platform& platform, const std::vector<std::string>& args) {
  if (const auto text =
          help_or_version_text(args, kProgram, &tkzhist_help, language_of_locale(platform) == Language::japanese)) {
    platform.console_write(*text);
    return kHistOk;
  }
  const HistOptionsResult parsed =
      parse_hist_options(std::vector<std::string>(args.begin() + std::min<std::ptrdiff_t>(1, std::ssize(args)), args.end()));
  if (!parsed.options) {
    platform.error_write(std::string(kProgram) + ": " + parsed.error + "; see tkzhist --help\n");
    return kHistBadCommandLine;
  }
  const HistOptions& options = *parsed.options;
  Viewer viewer{platform, options.language.value_or(language_of_locale(platform)), options.svg != "-"};

  const bool named = options.history || options.log;
  std::optional<std::string> history_path = options.history;
  std::optional<std::string> log_path = options.log;
  if (!named) {
    // Where tkz98 keeps them: the state directory in force (an installed
    // build has one by default), else beside the programs, under tkz98's
    // name.
    std::string dir = platform.host_settings().state_dir.value_or(directory_of(platform.own_path()));
    if (!dir.ends_with('/')) dir += '/';
    history_path = dir + "tkz98.HIS";
    log_path = dir + "tkz98.LOG";
  }
  if (options.svg && !log_path) {
    platform.error_write(std::string(kProgram) + ": --svg needs a log; see tkzhist --help\n");
    return kHistBadCommandLine;
  }
  bool found = false;
  if (history_path) {
    const auto bytes = viewer.read(*history_path, named,
                                   viewer.pick("来歴ファイルがありません (TKZ98 はまだ実行されていません)",
                                               "no history file (tkz98 has not run with it yet)"));
    if (bytes) viewer.show_history(*history_path, *bytes);
    found = found || bytes.has_value();
  }
  if (log_path) {
    found = viewer.show_log(*log_path, named,
                            viewer.pick("ログファイルがありません (TKZ98 はオプション F で書きます)",
                                        "no log file (tkz98 writes one with option F)"),
                            options.svg, found) ||
            found;
  }
  if (!found && viewer.status == kHistOk) {
    viewer.fail(kHistCannotRead, viewer.pick("来歴もログも見つかりません", "found neither a history nor a log"));
  }
  return viewer.status;
}

}  // namespace

int run_tkzhist(Platform& platform, const std::vector<std::string>& args) {
  return run_program(platform, [&] { return view(platform, args); });
}

}  // namespace tkz
