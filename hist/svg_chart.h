// The picture of a log: over time, the drift each setting found (points;
// hollow for those found before any drift was known), the corrections
// applied since the last setting (steps), the drift line the program
// learnt (dashed) and the calls that failed (crosses), with labelled axes,
// the rate learnt and a legend of what it shows.  A plain SVG document
// without script, whose size is bounded by the picture's, not by the log's:
// what would fall on the same pixels is drawn once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hist/drift_replay.h"
#include "hist/language.h"
#include "hist/log_file.h"

namespace tkz {

// What the picture spans: the entries' times and the seconds of the series.
struct ChartSpan {
  std::optional<int64_t> earliest;  // entry seconds
  int64_t latest = 0;
  double low = 0;  // seconds
  double high = 0;
};

// The picture, drawn in two passes over the same log: the first measures
// its span, the second, given that span, draws it.  Each pass is fed every
// entry with its replay step, in the order of the log, then finished.
class DriftChart {
 public:
  DriftChart() = default;                       // the measuring pass
  explicit DriftChart(const ChartSpan& span);   // the drawing pass

  void add(const LogEntry& entry, const std::optional<ReplayStep>& step);
  void finish();

  const ChartSpan& span() const { return span_; }
  // The document; `learnt_rate` is the drift rate in force at the end.
  std::string svg(int32_t learnt_rate, Language language) const;

 private:
  // The series as they are traced, in seconds against entry time.
  void step_to(int64_t t, double v);
  void close_interval(int64_t end);
  void prediction(int64_t from, int64_t to, double v);
  void found(int64_t t, double v, bool first);
  void failed(int64_t t);

  double px(int64_t t) const;
  double py(double v) const;
  int column(double x) const;
  void cover(std::vector<std::vector<bool>>& columns, int col, double y0, double y1);

  std::string series_svg() const;
  std::string axes_svg(Language language) const;
  std::string legend_svg(Language language) const;

  bool drawing_ = false;
  ChartSpan span_;
  double y_step_ = 1;  // seconds between the ticks
  // Tracing.
  bool started_ = false;
  std::optional<std::pair<double, double>> last_point_;  // pixels of the steps' last point
  double level_ = 0;
  std::optional<std::pair<int64_t, int32_t>> rate_since_;  // setting time and the rate learnt there
  // Drawn, in half pixels: the vertical runs of the steps and the drift
  // lines in each column and their other pieces; the
  // points and the crosses, in cells of kMarkCell.
  std::vector<std::vector<bool>> step_columns_;
  std::set<std::array<int, 4>> step_pieces_;
  std::set<std::array<int, 4>> lines_;
  std::vector<std::vector<bool>> line_columns_;
  std::set<std::array<int, 2>> found_points_;
  std::set<std::array<int, 2>> first_points_;
  std::set<int> crosses_;
  int runs_ = 0;
  int settings_ = 0;
  int failures_ = 0;
  bool any_correction_ = false;
  bool any_line_ = false;
};

}  // namespace tkz
