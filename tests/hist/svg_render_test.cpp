// The picture of a month of calls, drawn by the viewer and rendered by an
// ordinary SVG renderer: it renders, it is not blank, its series are there
// in their colours, and its axes carry their labels.  The month's picture
// is also left in the build directory, for the README (see
// scripts/update_month_picture.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "hist/run_hist.h"
#include "month_of_calls.h"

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
  EXPECT_NE(svg.find(">seconds</text>"), std::string::npos);
  for (const char* tick : {">03-01</text>", ">03-31</text>", ">0</text>", ">+1</text>", ">+5</text>"}) {
    EXPECT_NE(svg.find(tick), std::string::npos) << tick;
  }
  for (const char* legend : {"drift found by a setting", "corrections since the setting", "drift learnt", "failed call"}) {
    EXPECT_NE(svg.find(legend), std::string::npos) << legend;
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

}  // namespace
}  // namespace tkz
