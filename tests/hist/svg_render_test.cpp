// The picture of a month of calls, drawn by the viewer and rendered by an
// ordinary SVG renderer: it renders, it is not blank, its series are there
// in their colours, and its axes carry their labels.  The month's picture
// is also left in the build directory, for the README (see
// scripts/update_month_picture.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "hist/run_hist.h"
#include "month_of_calls.h"
#include "support/temp_dir.h"

namespace tkz {
namespace {

struct Pixels {
  int width = 0;
  int height = 0;
  std::string rgb;  // three bytes a pixel

  int count(const std::function<bool(int, int, int)>& wanted) const {
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
      n += wanted(static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                  static_cast<unsigned char>(rgb[i + 2]));
    }
    return n;
  }
};

// A binary portable pixmap (P6, 8 bits), as pngtopnm writes one.
Pixels read_ppm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int max = 0;
  Pixels p;
  in >> magic >> p.width >> p.height >> max;
  in.get();
  if (magic != "P6" || max != 255) return {};
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  in.read(p.rgb.data(), static_cast<std::streamsize>(p.rgb.size()));
  return p;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SvgRender, RendersWithItsSeriesAndLabelledAxes) {
  const testing::MonthOfCalls month;
  const std::string svg_path = month.dir.file("month.svg");
  SimPlatform sim;
  ASSERT_EQ(run_tkzhist(sim, {"tkzhist", "-U", "--svg", svg_path, month.log_path()}), kHistOk) << sim.errors();
  const std::string svg = read_text(svg_path);
  std::ofstream(std::string(TKZ_BIN_DIR) + "/../month-of-calls.svg", std::ios::binary) << svg;

  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find(">date (1995)</text>"), std::string::npos);
  // Up is the clock behind: the log's errors are positive for a slow clock.
  EXPECT_NE(svg.find(">seconds (+ clock behind, &#x2212; ahead)</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>Clock drift since the last setting</title>"), std::string::npos);
  EXPECT_NE(svg.find("<desc>The clock's drift drawn from tkz98's log (1995-03-01 to 1995-03-30: "), std::string::npos);
  EXPECT_NE(svg.find(">drift learnt from the log: 1.30 s a day slow (15.10 ppm slow)</text>"), std::string::npos);
  for (const char* tick : {">03-01</text>", ">03-31</text>", ">0</text>", ">+1</text>", ">+5</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
  for (const char* legend :
       {"first errors found", "drift found by a setting", "corrections since the setting", "drift learnt", "failed call"}) {
    EXPECT_NE(svg.find(std::string(">").append(legend).append("</text>")), std::string::npos) << legend;
  }

  const std::string png = month.dir.file("month.png");
  const std::string ppm = month.dir.file("month.ppm");
  ASSERT_EQ(std::system(("rsvg-convert -f png -o '" + png + "' '" + svg_path + "'").c_str()), 0);
  ASSERT_EQ(std::system(("pngtopnm '" + png + "' > '" + ppm + "'").c_str()), 0);
  const Pixels image = read_ppm(ppm);
  ASSERT_EQ(image.width, 900);
  ASSERT_EQ(image.height, 470);
  const int all = image.width * image.height;
  const int drawn = image.count([](int r, int g, int b) { return r < 200 || g < 200 || b < 200; });
  EXPECT_GT(drawn, all / 50) << "hardly anything drawn";
  EXPECT_LT(drawn, all / 2) << "hardly any background";
  // The points (red), the steps (blue) and the drift lines (green).
  EXPECT_GT(image.count([](int r, int g, int b) { return r > 180 && g < 90 && b < 90; }), 10 * 30);
  EXPECT_GT(image.count([](int r, int g, int b) { return r < 80 && g > 90 && g < 160 && b > 150; }), 1000);
  EXPECT_GT(image.count([](int r, int g, int b) { return r < 110 && g > 130 && b < 110; }), 500);
}

// Only what the picture shows is in its legend.
TEST(SvgRender, LegendNamesOnlyWhatIsDrawn) {
  struct Case {
    const char* log;
    std::vector<const char*> shown;
  };
  const Case cases[] = {
      {"03/01/95 08:00:00  +2.00 SET TKZ\r\n", {"first errors found"}},
      {"03/01/95 08:00:00  +2.00 SET TKZ\r\n03/02/95 08:00:00 Host is busy.\r\n",
       {"first errors found", "failed call"}},
      // Two settings teach a drift; the third is measured against it.
      {"03/01/95 08:00:00  +2.00 SET TKZ\r\n03/03/95 08:00:00  +2.60 SET TKZ\r\n"
       "03/04/95 08:00:00  +1.30 CORRECT\r\n03/05/95 08:00:00  +0.02 SET TKZ\r\n",
       {"first errors found", "drift found by a setting", "corrections since the setting", "drift learnt"}},
  };
  const char* const all[] = {"first errors found", "drift found by a setting", "corrections since the setting",
                             "drift learnt", "failed call"};
  for (const Case& c : cases) {
    testing::TempDir dir;
    dir.write("TKZ98.LOG", c.log);
    SimPlatform sim;
    ASSERT_EQ(run_tkzhist(sim, {"tkzhist", "-U", "--svg", "-", dir.file("TKZ98.LOG")}), kHistOk) << sim.errors();
    for (const char* legend : all) {
      const bool wanted = std::find(c.shown.begin(), c.shown.end(), std::string_view(legend)) != c.shown.end();
      EXPECT_EQ(sim.console().find(std::string(">").append(legend).append("</text>")) != std::string::npos, wanted)
          << legend << " in the picture of\n" << c.log;
    }
  }
}

// Right after the call that taught the drift: nothing that has no length
// is listed, nothing unlisted is drawn, the error that taught the drift is
// drift found, and every point lies whole inside the frame.
TEST(SvgRender, RightAfterTheDriftIsLearntEveryPointIsWholeAndListed) {
  testing::TempDir dir;
  dir.write("TKZ98.LOG", "03/01/95 08:00:00  +2.00 SET TKZ\r\n03/03/95 08:00:00  +3.00 SET TKZ\r\n");
  SimPlatform sim;
  ASSERT_EQ(run_tkzhist(sim, {"tkzhist", "-U", "--svg", "-", dir.file("TKZ98.LOG")}), kHistOk) << sim.errors();
  const std::string svg = sim.console();
  for (const char* absent : {">drift learnt</text>", ">corrections since the setting</text>", "class=\"drift-line\"",
                             "class=\"steps\""}) {
    EXPECT_EQ(svg.find(absent), std::string::npos) << absent << " in\n" << svg;
  }
  const std::size_t from = svg.find("<g clip-path=\"url(#plot)\">");
  const std::size_t to = svg.find("</g>", from);
  ASSERT_NE(from, std::string::npos);
  const std::string plot = svg.substr(from, to - from);
  int hollow = 0;
  int filled = 0;
  // The frame's top is at 60 and its bottom at 340; a point is 9 across.
  for (std::size_t at = plot.find("<circle"); at != std::string::npos; at = plot.find("<circle", at + 1)) {
    double cx = 0;
    double cy = 0;
    ASSERT_EQ(std::sscanf(plot.c_str() + at, "<circle cx=\"%lf\" cy=\"%lf\"", &cx, &cy), 2);
    EXPECT_GE(cy, 60 + 4.5) << plot;
    EXPECT_LE(cy, 340 - 4.5) << plot;
    (plot.find("fill=\"#ffffff\"", at) < plot.find("/>", at) ? hollow : filled) += 1;
  }
  EXPECT_EQ(hollow, 1);
  EXPECT_EQ(filled, 1);
  EXPECT_NE(svg.find(">drift found by a setting</text>"), std::string::npos);
}

// Years of runs several times a day draw a picture no larger than a few
// years' do: what falls on the same pixels is drawn once, so its size does
// not grow with the runs.
TEST(SvgRender, PictureSizeDoesNotGrowWithTheRuns) {
  // A clock that loses 1.20 s a day, set every third morning and corrected
  // by 0.30 s at three more starts a day; a busy line now and then.
  const auto picture_of_years = [](int years) {
    std::string log;
    char line[80];
    for (int year = 0; year < years; ++year) {
      for (int month = 1; month <= 12; ++month) {
        for (int day = 1; day <= 30; ++day) {
          if (month == 2 && day > 28) continue;
          const int yy = (80 + year) % 100;
          if (day % 3 == 1) {
            std::snprintf(line, sizeof line, "%02d/%02d/%02d 08:00:00  %+.2f SET TKZ\r\n", month, day, yy,
                          (day % 5 - 2) / 100.0);
          } else if (day % 11 == 0) {
            std::snprintf(line, sizeof line, "%02d/%02d/%02d 08:00:00  +0.30 CORRECT Host is busy.\r\n", month, day, yy);
          } else {
            std::snprintf(line, sizeof line, "%02d/%02d/%02d 08:00:00  +0.30 CORRECT\r\n", month, day, yy);
          }
          log += line;
          for (int hour : {12, 16, 20}) {
            std::snprintf(line, sizeof line, "%02d/%02d/%02d %02d:00:00  +0.20 CORRECT\r\n", month, day, yy, hour);
            log += line;
          }
        }
      }
    }
    testing::TempDir dir;
    dir.write("TKZ98.LOG", log);
    SimPlatform sim;
    EXPECT_EQ(run_tkzhist(sim, {"tkzhist", "-U", "--svg", "-", dir.file("TKZ98.LOG")}), kHistOk) << sim.errors();
    return sim.console().size();
  };
  // Four times the runs: the points and steps that are new fall on pixels
  // already drawn.
  const std::size_t twenty = picture_of_years(20);
  const std::size_t eighty = picture_of_years(80);
  EXPECT_LT(eighty, twenty * 3 / 2) << twenty << " bytes for 20 years, " << eighty << " for 80";
  EXPECT_LT(eighty, 500'000u);
}

}  // namespace
}  // namespace tkz
