#include "hist/svg_chart.h"

#include <algorithm>
#include <cmath>

#include "hist/report_text.h"
#include "platform/text_format.h"

namespace tkz {
namespace {

constexpr double kWidth = 900;
constexpr double kHeight = 470;
constexpr double kLeft = 80;
constexpr double kRight = kWidth - 24;
constexpr double kTop = 60;
// The 130 pixels below the plot hold the date labels (18 down), the axis title (42 down) and the
// legend rows (from 72 down, 22 apart).
constexpr double kBottom = kHeight - 130;
constexpr int64_t kDay = 86400;

const char* const kStepColour = "#1f77b4";
const char* const kLineColour = "#2ca02c";
const char* const kPointColour = "#d62728";
const char* const kFailColour = "#8c564b";

// Text for an element: markup characters escaped, everything beyond ASCII
// as a numeric character reference.
std::string xml_text(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '&') out += "&amp;";
      else if (c == '"') out += "&quot;";
      else out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The lead byte gives its low bits and each following byte adds six: E6 97 A5 gives 6, then
    // 197, then 65E5 in hexadecimal. A byte from 80 to BF in the lead place becomes U+FFFD.
    uint32_t code = length == 1 ? 0xFFFD : c & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
    out += format("&#x%X;", code);
    i += length;
  }
  return out;
}

// The date of a day number (1 January 1990 is day 1; every fourth year a
// leap year, as the program counts).
int32_t date_of_day(int32_t day) {
  // Takes off whole years, then whole months, and packs the result as yyyymmdd. Day 60 leaves 59
  // days; January takes 31 and February 28, so it gives 19900301. Day 0 starts at -1, gains the
  // 365 days of 1989 and gives 19891231.
  int32_t year = 1990;
  int32_t left = day - 1;  // days after 1 January of `year`
  while (left < 0) left += (--year % 4 == 0) ? 366 : 365;
  while (left >= (year % 4 == 0 ? 366 : 365)) left -= (year++ % 4 == 0) ? 366 : 365;
  static constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int32_t month = 0;
  for (; month < 11; ++month) {
    const int32_t length = kMonthDays[month] + (month == 1 && year % 4 == 0 ? 1 : 0);
    if (left < length) break;
    left -= length;
  }
  return year * 10000 + (month + 1) * 100 + left + 1;
}

// Plain division truncates towards zero and would put times just before day 0 on day 0. This
// rounds down: -1 over 86400 gives -1.
int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

// Maps a range linearly onto pixels; `from` and `to` must differ. pixel_from may be the larger
// one: py uses that to put larger values higher, as SVG counts y downwards.
struct Scale {
  double from;
  double to;
  double pixel_from;
  double pixel_to;
  double operator()(double v) const { return pixel_from + (v - from) / (to - from) * (pixel_to - pixel_from); }
};

// A tick spacing of 1, 2 or 5 times a power of ten giving about `count` ticks.
double nice_step(double range, int count) {
  // The range must be above zero for the logarithm. A range of 7 with count 6 gives 1.17 and a
  // power of 1: one is too small, so the step is 2.
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

// Pixels are drawn in halves: finer than the eye sees, coarse enough that
// the runs of a lifetime fall on a bounded number of places.
constexpr double kGrain = 2;
int grain(double pixels) { return static_cast<int>(std::lround(pixels * kGrain)); }
double pixels(int grains) { return grains / kGrain; }

// A mark (a point or a cross, 9 pixels across) drawn within a cell of two
// pixels of another covers all but its fringe: one is drawn for the cell.
constexpr double kMarkCell = 2;
// The pixels between a mark's centre and the frame, that it shows whole.
constexpr double kMarkRoom = 5;
int mark_cell(double pixels) { return static_cast<int>(std::lround(pixels / kMarkCell)); }

struct Legend {
  const char* japanese;
  const char* english;
};
constexpr Legend kFirstLegend{"最初の誤差 (ドリフト未知)", "first errors found"};
constexpr Legend kFoundLegend{"設定で判明したずれ", "drift found by a setting"};
constexpr Legend kStepLegend{"設定以後の補正", "corrections since the setting"};
constexpr Legend kLineLegend{"学習したドリフト", "drift learnt"};
constexpr Legend kFailLegend{"失敗した呼び出し", "failed call"};

std::string circle(double x, double y, bool hollow) {
  return hollow ? format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4\" fill=\"#ffffff\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                         x, y, kPointColour)
                : format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"%s\"/>\n", x, y, kPointColour);
}
std::string cross(double x, double y) {
  return format("<path d=\"M%.1f %.1fl8 8m0 -8l-8 8\" stroke=\"%s\" stroke-width=\"2\"/>\n", x - 4, y - 4, kFailColour);
}


}  // namespace

DriftChart::DriftChart(const ChartSpan& span) : drawing_(true), span_(span) {
  // Round seconds at both ends, with room for a flat series.
  if (span_.high - span_.low < 0.1) span_.high = span_.low + 0.1;
  y_step_ = nice_step(span_.high - span_.low, 6);
  const double lowest = span_.low;
  const double highest = span_.high;
  span_.low = std::floor(span_.low / y_step_) * y_step_;
  span_.high = std::ceil(span_.high / y_step_) * y_step_;
  // A point at an end that falls on a tick would sit on the frame, half
  // cut off: that end gets one more tick of room.
  const double per_second = (kBottom - kTop) / (span_.high - span_.low);
  if ((span_.high - highest) * per_second < kMarkRoom) span_.high += y_step_;
  if ((lowest - span_.low) * per_second < kMarkRoom) span_.low -= y_step_;
  step_columns_.resize(static_cast<std::size_t>(grain(kRight - kLeft)) + 1);
  line_columns_.resize(step_columns_.size());
}

// ---- the series ---------------------------------------------------------
// Each interval between settings starts from zero: the steps climb by the
// corrections applied, the dashed line is what the rate learnt at the
// interval's start predicts, and the point at its end is what the next
// setting found in all.

void DriftChart::add(const LogEntry& entry, const std::optional<ReplayStep>& step) {
  const int64_t t = entry_seconds(entry);
  ++runs_;
  if (!span_.earliest || t < *span_.earliest) span_.earliest = t;
  span_.latest = std::max(span_.latest, t);
  if (!started_) {
    started_ = true;
    step_to(t, 0.0);
  }
  if (entry.failure_slot != 0) {
    ++failures_;
    failed(t);
  }
  if (!step) return;
  const double value = step->since_setting / 100.0;
  if (entry.kind == LogKind::correction) {
    any_correction_ = true;
    step_to(t, level_);
    step_to(t, value);
    level_ = value;
    return;
  }
  ++settings_;
  close_interval(t);
  // Hollow only what no drift explains: an error found with no drift known
  // that taught none either (the first setting's).  The one that teaches
  // the drift is drift found.
  found(t, value, (!rate_since_ || rate_since_->second == 0) && step->rate == 0);
  last_point_.reset();
  level_ = 0;
  step_to(t, 0.0);
  rate_since_ = std::pair{t, step->rate};
}

// Without this call the interval after the last setting would lack its final level stretch and its
// prediction. Both passes need it, since the prediction can also widen the seconds axis.
void DriftChart::finish() {
  if (started_) close_interval(span_.latest);
}

void DriftChart::close_interval(int64_t end) {
  step_to(end, level_);
  // An interval that has only just begun predicts nothing yet.
  if (rate_since_ && rate_since_->second != 0 && end > rate_since_->first) {
    // Elapsed time in ten-thousandths of an hour (0.36 s) over the rate.
    prediction(rate_since_->first, end, (end - rate_since_->first) / 0.36 / rate_since_->second / 100.0);
  }
}

// The measuring pass only widens the span and returns, as there is no scale to place pixels with
// yet. The drawing pass leaves the span alone, because changing it would put later points on
// another scale than those already placed.
void DriftChart::step_to(int64_t t, double v) {
  span_.low = drawing_ ? span_.low : std::min(span_.low, v);
  span_.high = drawing_ ? span_.high : std::max(span_.high, v);
  if (!drawing_) return;
  const std::pair<double, double> point{px(t), py(v)};
  if (last_point_) {
    const auto [x0, y0] = *last_point_;
    // A move within one half-pixel column becomes covered grains, so many small steps at one place
    // merge. A longer move is a piece of its own, and the set keeps equal pieces once.
    const int col = column(x0);
    if (col == column(point.first)) {
      cover(step_columns_, col, y0, point.second);
    } else {
      step_pieces_.insert({grain(x0), grain(y0), grain(point.first), grain(point.second)});
    }
  }
  last_point_ = point;
}

void DriftChart::prediction(int64_t from, int64_t to, double v) {
  any_line_ = true;
  span_.low = drawing_ ? span_.low : std::min(span_.low, v);
  span_.high = drawing_ ? span_.high : std::max(span_.high, v);
  if (!drawing_) return;
  const double x0 = px(from);
  const double x1 = px(to);
  if (column(x0) == column(x1)) {
    cover(line_columns_, column(x0), py(0), py(v));
  } else {
    lines_.insert({grain(x0), grain(py(0)), grain(x1), grain(py(v))});
  }
}

void DriftChart::found(int64_t t, double v, bool first) {
  span_.low = drawing_ ? span_.low : std::min(span_.low, v);
  span_.high = drawing_ ? span_.high : std::max(span_.high, v);
  if (drawing_) (first ? first_points_ : found_points_).insert({mark_cell(px(t)), mark_cell(py(v))});
}

void DriftChart::failed(int64_t t) {
  // Only the horizontal cell is kept, since series_svg puts the crosses on the zero line.
  if (drawing_) crosses_.insert(mark_cell(px(t)));
}

// ---- pixels ---------------------------------------------------------------

double DriftChart::px(int64_t t) const {
  // The axis covers whole days: entries from noon on day 100 to noon on day 102 span days 100 to
  // 103. It is at least one day long, so the scale has no zero divisor. axes_svg works out the
  // same two days for its ticks and must change together with this.
  const int64_t first_day = floor_div(span_.earliest.value_or(0), kDay);
  const int64_t last_day = std::max(first_day + 1, floor_div(span_.latest, kDay) + 1);
  const Scale x{static_cast<double>(first_day * kDay), static_cast<double>(last_day * kDay), kLeft, kRight};
  return x(static_cast<double>(t));
}

double DriftChart::py(double v) const { return Scale{span_.low, span_.high, kBottom, kTop}(v); }

int DriftChart::column(double x) const {
  return std::clamp(grain(x - kLeft), 0, static_cast<int>(step_columns_.size()) - 1);
}

// A vertical piece of a series: the grains it covers in its column.
void DriftChart::cover(std::vector<std::vector<bool>>& columns, int col, double y0, double y1) {
  std::vector<bool>& covered = columns[static_cast<std::size_t>(col)];
  if (covered.empty()) covered.resize(static_cast<std::size_t>(grain(kBottom)) + 2);
  // The smaller y is the upper end. Both ends are clamped to the column and included, so a move of
  // no height still marks one grain.
  const int top = std::clamp(grain(std::min(y0, y1)), 0, static_cast<int>(covered.size()) - 1);
  const int bottom = std::clamp(grain(std::max(y0, y1)), 0, static_cast<int>(covered.size()) - 1);
  for (int g = top; g <= bottom; ++g) covered[static_cast<std::size_t>(g)] = true;
}

namespace {

// Path data: the pieces, then the vertical runs of each column.
std::string path_data(const std::set<std::array<int, 4>>& pieces, const std::vector<std::vector<bool>>& columns) {
  std::string d;
  for (const auto& [x0, y0, x1, y1] : pieces) {
    d += format("M%.1f %.1fL%.1f %.1f", pixels(x0), pixels(y0), pixels(x1), pixels(y1));
  }
  for (std::size_t col = 0; col < columns.size(); ++col) {
    const std::vector<bool>& covered = columns[col];
    const double x = kLeft + pixels(static_cast<int>(col));
    for (std::size_t g = 0; g < covered.size();) {
      if (!covered[g]) {
        ++g;
        continue;
      }
      // Joins neighbouring covered grains into one vertical stroke: grains 100 to 103 become a
      // line from y 50.0 to 51.5, and a lone grain a stroke of no length.
      std::size_t end = g;
      while (end + 1 < covered.size() && covered[end + 1]) ++end;
      d += format("M%.1f %.1fV%.1f", x, pixels(static_cast<int>(g)), pixels(static_cast<int>(end)));
      g = end + 1;
    }
  }
  return d;
}

}  // namespace

// ---- the document ---------------------------------------------------------

std::string DriftChart::series_svg() const {
  std::string svg;
  // The data, clipped to the plot.
  svg += format("<clipPath id=\"plot\"><rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/></clipPath>\n",
                kLeft, kTop, kRight - kLeft, kBottom - kTop);
  svg += "<g clip-path=\"url(#plot)\">\n";
  if (any_line_) {
    svg += format("<path class=\"drift-line\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\" d=\"%s\"/>\n",
                  kLineColour, path_data(lines_, line_columns_).c_str());
  }
  // Without a correction the steps would run along zero, shown but not
  // listed.
  if (any_correction_) {
    svg += format(
        "<path class=\"steps\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\" stroke-linecap=\"square\" d=\"%s\"/>\n",
        kStepColour, path_data(step_pieces_, step_columns_).c_str());
  }
  for (const auto& [x, y] : first_points_) svg += circle(x * kMarkCell, y * kMarkCell, true);
  for (const auto& [x, y] : found_points_) svg += circle(x * kMarkCell, y * kMarkCell, false);
  for (const int x : crosses_) svg += cross(x * kMarkCell, py(0));
  svg += "</g>\n";
  return svg;
}

// Grid and tick labels: seconds up the side, dates along the bottom.
std::string DriftChart::axes_svg(Language l) const {
  std::string svg;
  const double y_step = y_step_;
  // A step of 0.02 has a logarithm near -1.7, so its labels get two decimals; steps of 1 or more
  // get none. The small addend keeps an exact power such as 0.1 from being rounded down to one
  // decimal too many.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(y_step) + 1e-9)));
  // Repeated adding gathers rounding error, so the limit lies half a step further to keep the top
  // tick. A value that misses zero by such an error is shown as exactly 0, with the darker line.
  for (double v = span_.low; v <= span_.high + y_step / 2; v += y_step) {
    const double y = py(v);
    const double shown = std::fabs(v) < y_step / 2 ? 0.0 : v;
    svg += format("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\"/>\n", kLeft, y, kRight, y,
                  shown == 0.0 ? "#999999" : "#e0e0e0");
    const std::string label = shown == 0.0 ? "0" : format("%+.*f", decimals, shown);
    svg += format("<text class=\"y-tick\" x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 6, y + 4,
                  label.c_str());
  }
  const int64_t first_day = floor_div(span_.earliest.value_or(0), kDay);
  const int64_t last_day = std::max(first_day + 1, floor_div(span_.latest, kDay) + 1);
  const int64_t days = last_day - first_day;
  int64_t day_step = 1;
  // Takes the first spacing that leaves at most 11 ticks: 45 days make 45, 22 and then 9 whole
  // intervals, so it is 5 days. From 7 up the spacings are whole weeks. A span too long for the
  // list keeps the last.
  for (int64_t s : {1, 2, 5, 7, 14, 28, 56, 91, 182, 364, 728, 1456, 3640, 7280, 14560}) {
    day_step = s;
    if (days / s <= 10) break;
  }
  const bool years_apart = day_step >= 364;
  for (int64_t d = first_day; d <= last_day; d += day_step) {
    const double x = px(d * kDay);
    const int32_t date = date_of_day(static_cast<int32_t>(d));
    svg += format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#e0e0e0\"/>\n", x, kTop, x, kBottom);
    const std::string label = years_apart ? format("%04d-%02d", date / 10000, date / 100 % 100)
                                          : format("%02d-%02d", date / 100 % 100, date % 100);
    svg += format("<text class=\"x-tick\" x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%s</text>\n", x, kBottom + 18,
                  label.c_str());
  }
  svg += format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#333333\"/>\n",
                kLeft, kTop, kRight - kLeft, kBottom - kTop);
  const int32_t first_year = date_of_day(static_cast<int32_t>(first_day)) / 10000;
  const int32_t last_year = date_of_day(static_cast<int32_t>(last_day)) / 10000;
  const std::string years = first_year == last_year ? format("%d", first_year) : format("%d-%d", first_year, last_year);
  svg += format("<text class=\"x-title\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">%s (%s)</text>\n",
                (kLeft + kRight) / 2, kBottom + 42, xml_text(pick(l, "日付", "date")).c_str(), years.c_str());
  // The sign of the log's errors: positive when the clock was behind.
  svg += format(
      "<text class=\"y-title\" x=\"20\" y=\"%.0f\" text-anchor=\"middle\" transform=\"rotate(-90 20 %.0f)\">%s</text>\n",
      (kTop + kBottom) / 2, (kTop + kBottom) / 2,
      xml_text(pick(l, "秒 (+ 遅れ, − 進み)", "seconds (+ clock behind, − ahead)")).c_str());
  return svg;
}

// The legend of what the picture shows, in rows under the axis title.
std::string DriftChart::legend_svg(Language l) const {
  std::vector<std::pair<const Legend*, int>> shown;  // with the way its mark is drawn
  if (!first_points_.empty()) shown.push_back({&kFirstLegend, 0});
  if (!found_points_.empty()) shown.push_back({&kFoundLegend, 1});
  if (any_correction_) shown.push_back({&kStepLegend, 2});
  if (any_line_) shown.push_back({&kLineLegend, 3});
  if (!crosses_.empty()) shown.push_back({&kFailLegend, 4});
  std::string svg;
  double lx = kLeft;
  double ly = kBottom + 72;
  for (const auto& [item, mark] : shown) {
    const std::string_view text = pick(l, item->japanese, item->english);
    // About 7.5 pixels a letter; a Japanese character takes three bytes
    // and twice the width.
    const double width = 28 + 7.5 * (l == Language::english ? text.size() : text.size() * 2.0 / 3);
    // An item that would pass the right edge starts a new row, unless it is already the first in
    // its row, where moving down would gain no width.
    if (lx > kLeft && lx + width > kRight) {
      lx = kLeft;
      ly += 22;
    }
    switch (mark) {
      case 0: svg += circle(lx + 10, ly - 4, true); break;
      case 1: svg += circle(lx + 10, ly - 4, false); break;
      case 2:
        svg += format("<path d=\"M%.0f %.0fh10v-8h10\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\"/>\n", lx, ly,
                      kStepColour);
        break;
      case 3:
        svg += format(
            "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"1.5\" "
            "stroke-dasharray=\"6 4\"/>\n",
            lx, ly, lx + 20, ly - 8, kLineColour);
        break;
      default: svg += cross(lx + 10, ly - 4);
    }
    svg += format("<text class=\"legend\" x=\"%.0f\" y=\"%.0f\">%s</text>\n", lx + 28, ly, xml_text(text).c_str());
    lx += width + 36;
  }
  return svg;
}

// Meant for a chart built from a span, after finish(). learnt_rate appears only in the text; the
// dashed lines use the rates that came with the steps.
std::string DriftChart::svg(int32_t learnt_rate, Language l) const {
  const std::string title = pick(l, "前回の設定からの時計のずれ", "Clock drift since the last setting");
  const std::string rate = std::string(pick(l, "ログから学んだドリフト: ", "drift learnt from the log: ")) +
                           drift_text(learnt_rate, l);
  const int32_t from = date_of_day(static_cast<int32_t>(floor_div(span_.earliest.value_or(0), kDay)));
  const int32_t to = date_of_day(static_cast<int32_t>(floor_div(span_.latest, kDay)));
  const std::string desc =
      l == Language::japanese
          ? format("TKZ98 のログ (%s から %s まで, 実行 %d 回, 設定 %d 回, 失敗 %d 回) から描いた時計のずれ. "
                   "設定ごとに 0 から始まり, 上が時計の遅れ, 下が進み. %s.",
                   date_text(from).c_str(), date_text(to).c_str(), runs_, settings_, failures_, rate.c_str())
          : format("The clock's drift drawn from tkz98's log (%s to %s: %d runs, %d settings, %d failed calls). "
                   "Each interval between settings starts from zero; up is the clock behind (slow), down ahead "
                   "(fast). The %s.",
                   date_text(from).c_str(), date_text(to).c_str(), runs_, settings_, failures_, rate.c_str());
  std::string svg = format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"sans-serif\" font-size=\"13\">\n",
      kWidth, kHeight, kWidth, kHeight);
  svg += "<title>" + xml_text(title) + "</title>\n<desc>" + xml_text(desc) + "</desc>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += format("<text x=\"%.0f\" y=\"24\" text-anchor=\"middle\" font-size=\"16\">%s</text>\n", kWidth / 2,
                xml_text(title).c_str());
  svg += format("<text class=\"rate\" x=\"%.0f\" y=\"46\" text-anchor=\"middle\">%s</text>\n", kWidth / 2,
                xml_text(rate).c_str());
  // The grid is written before the series because later SVG elements are painted over earlier
  // ones.
  svg += axes_svg(l);
  svg += series_svg();
  svg += legend_svg(l);
  svg += "</svg>\n";
  return svg;
}

}  // namespace tkz
