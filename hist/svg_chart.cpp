#include "hist/svg_chart.h"

#include <algorithm>
#include <cmath>

#include "platform/text_format.h"

namespace tkz {
namespace {

constexpr double kWidth = 900;
constexpr double kHeight = 470;
constexpr double kLeft = 80;
constexpr double kRight = kWidth - 24;
constexpr double kTop = 48;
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

int64_t floor_div(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

struct Scale {
  double from;
  double to;
  double pixel_from;
  double pixel_to;
  double operator()(double v) const { return pixel_from + (v - from) / (to - from) * (pixel_to - pixel_from); }
};

// A tick spacing of 1, 2 or 5 times a power of ten giving about `count` ticks.
double nice_step(double range, int count) {
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

std::string polyline(const std::vector<std::pair<double, double>>& points, const char* style) {
  std::string text = "<polyline fill=\"none\" " + std::string(style) + " points=\"";
  for (const auto& [x, y] : points) text += format("%.1f,%.1f ", x, y);
  if (!points.empty()) text.pop_back();
  return text + "\"/>\n";
}

}  // namespace

std::string drift_chart_svg(const std::vector<LogEntry>& entries, const std::vector<ReplayStep>& replay,
                            Language language) {
  const Language l = language;
  std::vector<int64_t> at(entries.size());
  std::transform(entries.begin(), entries.end(), at.begin(), entry_seconds);
  const auto [earliest, latest] = std::minmax_element(at.begin(), at.end());
  const int64_t first_day = floor_div(*earliest, kDay);
  const int64_t last_day = std::max(first_day + 1, floor_div(*latest, kDay) + 1);

  // The three series in seconds against entry time.  Each interval between
  // settings starts from zero.
  std::vector<std::vector<std::pair<int64_t, double>>> steps(1);
  std::vector<std::pair<std::pair<int64_t, double>, std::pair<int64_t, double>>> lines;
  std::vector<std::pair<int64_t, double>> points;
  steps.back().push_back({at.front(), 0.0});
  std::optional<std::pair<int64_t, int32_t>> rate_since;  // setting time and the rate learnt there
  double level = 0;
  auto close_interval = [&](int64_t end) {
    steps.back().push_back({end, level});
    if (rate_since && rate_since->second != 0) {
      // Elapsed time in ten-thousandths of an hour (0.36 s) over the rate.
      const double predicted = (end - rate_since->first) / 0.36 / rate_since->second / 100.0;
      lines.push_back({{rate_since->first, 0.0}, {end, predicted}});
    }
  };
  for (const ReplayStep& step : replay) {
    const int64_t t = at[step.entry];
    const double value = step.since_setting / 100.0;
    if (entries[step.entry].kind == LogKind::correction) {
      steps.back().push_back({t, level});
      steps.back().push_back({t, value});
      level = value;
    } else {
      close_interval(t);
      points.push_back({t, value});
      steps.push_back({{t, 0.0}});
      level = 0;
      rate_since = std::pair{t, step.rate};
    }
  }
  close_interval(*latest);

  double low = 0;
  double high = 0;
  auto widen = [&](double v) {
    low = std::min(low, v);
    high = std::max(high, v);
  };
  for (const auto& series : steps) {
    for (const auto& p : series) widen(p.second);
  }
  for (const auto& p : points) widen(p.second);
  for (const auto& line : lines) widen(line.second.second);
  if (high - low < 0.1) high = low + 0.1;
  const double y_step = nice_step(high - low, 6);
  low = std::floor(low / y_step) * y_step;
  high = std::ceil(high / y_step) * y_step;
  const Scale x{static_cast<double>(first_day * kDay), static_cast<double>(last_day * kDay), kLeft, kRight};
  const Scale y{low, high, kBottom, kTop};
  auto px = [&](int64_t t) { return x(static_cast<double>(t)); };

  std::string svg = format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\" "
      "font-family=\"sans-serif\" font-size=\"13\">\n"
      "<rect width=\"100%%\" height=\"100%%\" fill=\"#ffffff\"/>\n",
      kWidth, kHeight, kWidth, kHeight);
  svg += format("<text x=\"%.0f\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">%s</text>\n", kWidth / 2,
                xml_text(pick(l, "前回の設定からの時計のずれ", "Clock drift since the last setting")).c_str());

  // Grid and tick labels: seconds up the side, dates along the bottom.
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(y_step) + 1e-9)));
  for (double v = low; v <= high + y_step / 2; v += y_step) {
    const double py = y(v);
    const double shown = std::fabs(v) < y_step / 2 ? 0.0 : v;
    svg += format("<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\"/>\n", kLeft, py, kRight, py,
                  shown == 0.0 ? "#999999" : "#e0e0e0");
    const std::string label = shown == 0.0 ? "0" : format("%+.*f", decimals, shown);
    svg += format("<text class=\"y-tick\" x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", kLeft - 6, py + 4,
                  label.c_str());
  }
  const int64_t days = last_day - first_day;
  int64_t day_step = 1;
  for (int64_t s : {1, 2, 5, 7, 14, 28, 56, 91, 182, 364, 728}) {
    day_step = s;
    if (days / s <= 10) break;
  }
  for (int64_t d = first_day; d <= last_day; d += day_step) {
    const double pxd = px(d * kDay);
    const int32_t date = date_of_day(static_cast<int32_t>(d));
    svg += format("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#e0e0e0\"/>\n", pxd, kTop, pxd,
                  kBottom);
    svg += format("<text class=\"x-tick\" x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%02d-%02d</text>\n", pxd,
                  kBottom + 18, date / 100 % 100, date % 100);
  }
  svg += format("<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" stroke=\"#333333\"/>\n",
                kLeft, kTop, kRight - kLeft, kBottom - kTop);
  const int32_t first_year = date_of_day(static_cast<int32_t>(first_day)) / 10000;
  const int32_t last_year = date_of_day(static_cast<int32_t>(last_day)) / 10000;
  const std::string years = first_year == last_year ? format("%d", first_year) : format("%d-%d", first_year, last_year);
  svg += format("<text class=\"x-title\" x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">%s (%s)</text>\n",
                (kLeft + kRight) / 2, kBottom + 42, xml_text(pick(l, "日付", "date")).c_str(), years.c_str());
  svg += format(
      "<text class=\"y-title\" x=\"20\" y=\"%.0f\" text-anchor=\"middle\" transform=\"rotate(-90 20 %.0f)\">%s</text>\n",
      (kTop + kBottom) / 2, (kTop + kBottom) / 2, xml_text(pick(l, "秒", "seconds")).c_str());

  // The data, clipped to the plot.
  svg += format("<clipPath id=\"plot\"><rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\"/></clipPath>\n",
                kLeft, kTop, kRight - kLeft, kBottom - kTop);
  svg += "<g clip-path=\"url(#plot)\">\n";
  for (const auto& line : lines) {
    svg += format(
        "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"1.5\" "
        "stroke-dasharray=\"6 4\"/>\n",
        px(line.first.first), y(line.first.second), px(line.second.first), y(line.second.second), kLineColour);
  }
  for (const auto& series : steps) {
    std::vector<std::pair<double, double>> pixels;
    for (const auto& [t, v] : series) pixels.push_back({px(t), y(v)});
    svg += polyline(pixels, format("stroke=\"%s\" stroke-width=\"2\"", kStepColour).c_str());
  }
  for (const auto& [t, v] : points) {
    svg += format("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"4.5\" fill=\"%s\"/>\n", px(t), y(v), kPointColour);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].failure_slot == 0) continue;
    const double cx = px(at[i]);
    const double cy = y(0);
    svg += format("<path d=\"M%.1f %.1fl8 8m0 -8l-8 8\" stroke=\"%s\" stroke-width=\"2\"/>\n", cx - 4, cy - 4,
                  kFailColour);
  }
  svg += "</g>\n";

  // The legend, in one row under the axis title.
  const double ly = kHeight - 50;
  struct Item {
    const char* japanese;
    const char* english;
  };
  const Item items[4] = {
      {"設定で判明したずれ", "drift found by a setting"},
      {"設定以後の補正", "corrections since the setting"},
      {"学習したドリフト", "drift learnt"},
      {"失敗した呼び出し", "failed call"},
  };
  double lx = kLeft;
  for (int i = 0; i < 4; ++i) {
    switch (i) {
      case 0: svg += format("<circle cx=\"%.0f\" cy=\"%.0f\" r=\"4.5\" fill=\"%s\"/>\n", lx + 10, ly - 4, kPointColour); break;
      case 1:
        svg += format("<path d=\"M%.0f %.0fh10v-8h10\" fill=\"none\" stroke=\"%s\" stroke-width=\"2\"/>\n", lx, ly,
                      kStepColour);
        break;
      case 2:
        svg += format(
            "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" stroke-width=\"1.5\" "
            "stroke-dasharray=\"6 4\"/>\n",
            lx, ly, lx + 20, ly - 8, kLineColour);
        break;
      default:
        svg += format("<path d=\"M%.0f %.0fl8 8m0 -8l-8 8\" stroke=\"%s\" stroke-width=\"2\"/>\n", lx + 6, ly - 8,
                      kFailColour);
    }
    const std::string_view text = pick(l, items[i].japanese, items[i].english);
    svg += format("<text class=\"legend\" x=\"%.0f\" y=\"%.0f\">%s</text>\n", lx + 28, ly, xml_text(text).c_str());
    // About 7.5 pixels a letter; a Japanese character takes three bytes
    // and twice the width.
    const double widths = l == Language::english ? text.size() : text.size() * 2.0 / 3;
    lx += 28 + 7.5 * widths + 36;
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace tkz
