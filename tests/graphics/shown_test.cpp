// Windows keep what was shown: drawing without showing changes a surface only, a show
// copies its rectangle to the window at once, and a palette apply repaints colour-8
// windows whole and colour-24 windows not at all.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;

// The presented pixel at (x, y) as 0xRRGGBB.
uint32_t Presented(const test::ScriptRun& run, int x, int y) {
  const HeadlessPlatform& p = *run.platform;
  const uint8_t* px = p.frameRgb().data() + 3 * (static_cast<size_t>(y) * p.frameWidth() + x);
  return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
}

TEST(ShownWindows, WhatEachWindowShowsFollowsItsShows) {
  struct Point {
    int x, y;
    uint32_t rgb;
  };
  struct Case {
    const char* what;
    std::string script;
    std::vector<Point> expect;
  } cases[] = {
      {"a _nodraw change later in the same pass stays unseen",
       "_change_color 0, 24\ncls24 0, 0x0000FF, 0, 0, 0, 16, 16\ncls24_nodraw 0, 0x00FF00, 0, 0, 0, 16, 16\n",
       {{5, 5, 0xFF0000}}},
      {"two small shows reveal only themselves, not their bounding box",
       "_change_color 0, 24\ncls24 0, 0, 0, 0, 0, 64, 64\ncls24_nodraw 0, 0xFFFFFF, 0, 0, 0, 64, 64\n"
       "_show_rect 0, 0, 0, 4, 4\n_show_rect 0, 40, 40, 4, 4\n",
       {{2, 2, 0xFFFFFF}, {42, 42, 0xFFFFFF}, {20, 20, 0}, {2, 42, 0}}},
      {"a palette apply repaints colour-8 windows whole and leaves colour-24 windows alone",
       "_set_palette_rgb 20, 255, 0, 0\n_set_palette_rgb 21, 0, 0, 255\ncls 0, 20, 0, 0, 0, 64, 64\n"
       "_create_window 1, 1, 100, 100, 32, 32, 0, 0\n_change_color 1, 24\n"
       "cls24 0, 0x0000FF, 1, 0, 0, 32, 32\ncls24_nodraw 0, 0x00FF00, 1, 0, 0, 32, 32\n"
       "cls_nodraw 0, 21, 0, 0, 0, 16, 16\n_wait_time 110\n_palette_apply\n",
       {{5, 5, 0x0000FF}, {30, 30, 0xFF0000}, {110, 110, 0xFF0000}}},
      {"a line shows, its _nodraw form does not",
       "_change_color 0, 24\ncls24 0, 0, 0, 0, 0, 64, 64\n_line24_nodraw 0, 0xFFFFFF, 0, 10, 63, 10\n"
       "_line24 0, 0x0000FF, 0, 20, 63, 20\n",
       {{30, 10, 0}, {30, 20, 0xFF0000}}},
  };
  for (const Case& c : cases) {
    auto run = RunScript(c.script + "_wait_time 110\nend");
    ASSERT_FALSE(run.engine->stoppedByError()) << c.what;
    for (const Point& p : c.expect) EXPECT_EQ(Presented(run, p.x, p.y), p.rgb) << c.what << " at " << p.x << "," << p.y;
  }
}

}  // namespace
}  // namespace m32vn
