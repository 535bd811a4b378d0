// Where the picture goes in a window of any size, and where a window goes on a desktop.
#include "platform/presentation.h"

#include <gtest/gtest.h>

namespace m32vn {
namespace {

TEST(Presentation, PictureKeepsItsAspectRatioInAnyWindow) {
  struct Case {
    int outW, outH;
    ScaleFilter filter;
    PixelRect want;
  } cases[] = {
      {800, 600, ScaleFilter::Nearest, {0, 0, 800, 600}},
      {1600, 600, ScaleFilter::Nearest, {400, 0, 800, 600}},  // pillar-boxed
      {800, 1000, ScaleFilter::Linear, {0, 200, 800, 600}},   // letter-boxed
      {1000, 1000, ScaleFilter::Linear, {0, 125, 1000, 750}},
      {1000, 1000, ScaleFilter::Integer, {100, 200, 800, 600}},  // only whole multiples
      {1700, 1300, ScaleFilter::Integer, {50, 50, 1600, 1200}},
      {400, 400, ScaleFilter::Integer, {0, 50, 400, 300}},    // smaller than the picture
      {1000, 1000, ScaleFilter::Sharp, {0, 125, 1000, 750}},  // fills as linear does
  };
  for (const Case& c : cases)
    EXPECT_EQ(FitPicture(800, 600, c.outW, c.outH, c.filter), c.want) << c.outW << "x" << c.outH;
  EXPECT_EQ(FitPicture(800, 600, 0, 10, ScaleFilter::Nearest), PixelRect{});
}

// Sharp scaling repeats pixels by the largest whole multiple that fits the shown size,
// then smooths the rest of the way; a picture shown smaller is smoothed from itself.
TEST(Presentation, SharpRepeatsPixelsByTheLargestWholeMultiple) {
  EXPECT_EQ(SharpMultiple(800, 600, 1040, 780), 1);
  EXPECT_EQ(SharpMultiple(800, 600, 1700, 1275), 2);
  EXPECT_EQ(SharpMultiple(320, 240, 1280, 960), 4);
  EXPECT_EQ(SharpMultiple(800, 600, 400, 300), 1);
  EXPECT_EQ(ParseScaleFilter("sharp"), ScaleFilter::Sharp);
  EXPECT_STREQ(ScaleFilterName(ScaleFilter::Sharp), "sharp");
}

TEST(Presentation, WindowsLargerThanTheDesktopAreFittedWithTheirTitleBarOnIt) {
  const FrameBorders frame{30, 2, 2, 2};
  struct Case {
    int w, h;
    PixelRect usable;
    PixelRect want;
  } cases[] = {
      // 800 x 600 at 150 % on a 1280 x 800 desktop: shrunk to fit, title bar at the top.
      {1200, 900, {0, 0, 1280, 800}, {128, 30, 1024, 768}},
      {800, 600, {0, 0, 1280, 800}, {240, 114, 800, 600}},
      // A desktop whose usable part starts below a panel.
      {1200, 900, {0, 32, 1280, 768}, {149, 62, 981, 736}},
      {640, 480, {1280, 0, 1920, 1080}, {1920, 314, 640, 480}},  // on a second monitor
  };
  for (const Case& c : cases) {
    const PixelRect r = PlaceWindow(c.w, c.h, c.usable, frame);
    EXPECT_EQ(r, c.want) << c.w << "x" << c.h;
    EXPECT_GE(r.y - frame.top, c.usable.y);
    EXPECT_LE(r.y + r.h + frame.bottom, c.usable.y + c.usable.h);
  }
}

}  // namespace
}  // namespace m32vn
