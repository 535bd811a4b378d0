/*
 * Drives the gauge in two ways: scripts set and read it through its instructions, and C++ tests
 * change its GaugeState in the engine directly and call the reset and drawing functions. Scripts
 * start with kSetup, which creates the target window and the picture slots and must come before
 * any drawing. For the drawing tests Paint fills the pictures with pixels that name their own
 * origin, and Px read from the window is compared with From. Current and target values are pixel
 * positions up to 413, while the set instructions take permille.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/effects.h"
#include "graphics/gauge.h"
#include "graphics/graphics.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::StartScript;

// Slot 10 the 24-bit target window; slots 32 to 35 the gauge's pictures.
constexpr const char* kSetup =
    "_create_window 10, 1, 0, 0, 800, 64, 0, 0\n_change_color 10, 24\n"
    "_create_window 32, 0, 0, 0, 442, 153, 0, 0\n_change_color 32, 24\n"
    "_create_window 33, 0, 0, 0, 158, 64, 0, 0\n_change_color 33, 24\n"
    "_create_window 34, 0, 0, 0, 144, 102, 0, 0\n_change_color 34, 24\n"
    "_create_window 35, 0, 0, 0, 434, 336, 0, 0\n_change_color 35, 24\n"
    "_gauge_set_slot 10\n";

// Reads a 24-bit pixel stored blue, green, red as 0x00RRGGBB, the same packing as From.
uint32_t Px(Engine& e, int slot, int x, int y) {
  const uint8_t* p = e.gfx().slots[slot].surface.row(y) + 3 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

// Every picture pixel tells where it came from: slot in the red byte, x and y in green
// and blue (modulo 256); the mask parts are opaque (0) except slot 34's right half of
// each frame, which is transparent.
void Paint(Engine& e) {
  struct Mask {
    int slot, from;  // rows from `from` on are masks
  } masks[] = {{32, 153}, {33, 26}, {34, 51}, {35, 42}};
  for (int n = 32; n <= 35; ++n) {
    Surface& s = e.gfx().slots[n].surface;
    for (int y = 0; y < s.height(); ++y)
      for (int x = 0; x < s.width(); ++x) {
        uint8_t* p = s.row(y) + 3 * x;
        p[0] = static_cast<uint8_t>(y), p[1] = static_cast<uint8_t>(x), p[2] = static_cast<uint8_t>(n);
      }
  }
  // Runs after the pictures are painted, since the mask rows lie in the same surfaces and
  // overwrite the origin pixels there.
  for (const Mask& m : masks) {
    Surface& s = e.gfx().slots[m.slot].surface;
    const auto fill = [&](int y0, int y1, uint8_t v) {
      for (int y = y0; y < y1 && y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) {
          // Frames in slot 34 are 36 columns wide, so columns 18 to 35 of each one become
          // transparent.
          const uint8_t t = m.slot == 34 && x % 36 >= 18 ? 255 : v;
          std::fill_n(s.row(y) + 3 * x, 3, t);
        }
    };
    if (m.slot == 33) fill(26, 52, 0), fill(32, 64, 0);  // marker mask rows, pop-up masks
    else if (m.slot == 35)
      for (int y : {42, 126, 210, 294}) fill(y, y + 41, 0);
    else if (m.slot == 34) fill(51, 102, 0);
  }
}

// The value Paint gave to that picture pixel. Slots 32 and 35 are wider than 256 and slot 35 is
// higher, so positions 256 apart in one slot look alike.
uint32_t From(int slot, int x, int y) { return (slot << 16) | ((x & 255) << 8) | (y & 255); }

TEST(Gauge, PermilleAndEasing) {
  // 500 * 413 / 1000 is 206.5, cut to 206; back again, 206 * 1000 / 413 is cut to 498. A round
  // trip may therefore lose a little.
  EXPECT_EQ(GaugePixels(500, 9), 206);
  EXPECT_EQ(GaugePermille(206), 498);
  // The result is held between lo and 413. 21 permille gives 8 and 22 gives 9, the two sides of
  // the lower bound 9, and 5000000000 does not fit in 32 bits.
  struct Px {
    int64_t permille;
    int32_t lo, px;
  } px[] = {{0, 9, 9}, {0, 0, 0}, {-50, 0, 0}, {1000, 9, 413}, {5000000000, 0, 413}, {21, 0, 8}, {22, 9, 9}};
  for (const Px& c : px) EXPECT_EQ(GaugePixels(c.permille, c.lo), c.px) << c.permille;
  // The step grows with the distance but stays between 1 and 6 until the target is reached: 0 to
  // 40 moves 5, 0 to 400 moves 6. The 1 lets a distance of one still close, and moving down works
  // the same way.
  struct Ease {
    int32_t from, to, after;
  } ease[] = {{0, 1, 1},   {0, 15, 2},    {0, 16, 2},  {0, 40, 5}, {0, 55, 6},  {0, 56, 6},
              {0, 400, 6}, {400, 0, 394}, {20, 0, 18}, {7, 7, 7},  {-1, 100, 5}};
  for (const Ease& c : ease) {
    GaugeValue v{c.from, c.to};
    EaseGauge(v);
    EXPECT_EQ(v.current, c.after) << c.from << " -> " << c.to;
  }
}

TEST(Gauge, SubcommandsSetAndRead) {
  struct Case {
    const char* script;
    int32_t expect;
  } cases[] = {
      {"_gauge_set_pointer 500\n_gauge_get_pointer v[0]", 206},
      {"_gauge_set_pointer 500\n_gauge_get_pointer_permille v[0]", 498},
      {"_gauge_set_pointer 0\n_gauge_get_pointer_target v[0]", 9},
      {"_gauge_set_pointer 100\n_gauge_set_pointer_target 1000\n_gauge_get_pointer v[0]", 41},
      {"_gauge_set_pointer_target 1000\n_gauge_get_pointer_target_permille v[0]", 1000},
      {"_gauge_set_bar 0\n_gauge_get_bar v[0]", 0},
      {"_gauge_set_bar_target 2000\n_gauge_get_bar_target v[0]", 413},
      {"_gauge_set_bar 250\n_gauge_get_bar_permille v[0]", 249},
      {"_gauge_set_bar_target 250\n_gauge_get_bar_target_permille v[0]", 249},
      {"_gauge_set_running 1\n_gauge_get_running v[0]", 1},
      {"_gauge_set_running 1\n_gauge_pause 0\n_gauge_get_running v[0]", 0},
      {"_gauge_popup 500\n_gauge_get_popup_looping v[0]", 0},
      {"_gauge_popup 500\n_gauge_popup_loop\n_gauge_get_popup_looping v[0]", 1},
      {"_gauge_start_indicator\n_gauge_get_indicator_done v[0]", 0},
      {"_gauge_set_marker 100\n_gauge_get_marker_done v[0]", 1},
      {"_gauge_set_marker 100\n_gauge_set_marker_target 200\n_gauge_get_marker_done v[0]", 0},
      {"_gauge_set_marker -1\n_gauge_get_marker_done v[0]", 1},
  };
  for (const Case& c : cases) {
    // -7 is not an expected value of any case, so a get instruction that stores nothing fails the
    // check.
    auto run = RunScript(std::string(kSetup) + "let v[0], -7\n" + c.script + "\nend");
    EXPECT_FALSE(run.stoppedByError()) << c.script;
    EXPECT_EQ(run.cell(0), c.expect) << c.script;
  }
}

TEST(Gauge, RefusesBadNumbers) {
  struct Case {
    const char* script;
    const char* box;
    // A bad number stops the script, while an undefined sub-command only shows its box; cell 1
    // then tells whether the next statement ran.
    bool stopped;
  } cases[] = {
      {"_gauge_set_slot 261", "m32vn: extend01 の slot 番号が異常です(261) (INIT.SO4)", true},
      {"_gauge_set_slot -1", "m32vn: extend01 の slot 番号が異常です(-1) (INIT.SO4)", true},
      {"_gauge_set_limit -2", "m32vn: extend01 の値が異常です(-2) (INIT.SO4)", true},
      {"_gauge_set_marker -5", "m32vn: extend01 の値が異常です(-5) (INIT.SO4)", true},
      {".bytes 0x01, 0x03, 5, 0, 27", "m32vn: 未定義命令です extend01 (INIT.SO4)", false},
  };
  for (const Case& c : cases) {
    auto run = RunScript(std::string(kSetup) + c.script + "\nlet v[1], 1\nend");
    ASSERT_FALSE(run.boxes().empty()) << c.script;
    EXPECT_EQ(run.boxes().back(), c.box);
    EXPECT_EQ(run.stoppedByError(), c.stopped) << c.script;
    EXPECT_EQ(run.cell(1), c.stopped ? 0 : 1) << c.script;
  }
}

// The script sets the gauge up and waits; every timer pass then steps it.
TEST(Gauge, StepsEveryTickWhileRunningAndNotPaused) {
  // The long wait keeps the script alive, so the passes below do nothing but step the gauge.
  auto run = StartScript(std::string(kSetup) +
                         "_gauge_set_pointer 0\n_gauge_set_pointer_target 1000\n_gauge_set_running 1\n"
                         "_wait_time 100000\nend");
  run.Continue(2);
  Engine& e = *run.engine;
  GaugeState& g = e.effects().gauge;
  const int32_t start = g.pointer.current;
  run.Continue(10);
  EXPECT_EQ(g.pointer.current, start + 60);  // 6 per tick while far from the target
  // The way from 9 to 413 is 404 pixels, at 6 a pass for most of it; 100 passes leave room for the
  // slower approach at the end.
  run.Continue(100);
  EXPECT_EQ(g.pointer.current, 413);  // arrives and stays
  // The target is moved away first; with current equal to target the value would stand still even
  // without a pause.
  g.pointer.target = 9;
  g.paused = 1;
  run.Continue(10);
  EXPECT_EQ(g.pointer.current, 413);  // paused: nothing moves
  g.paused = 0;
  g.running = false;
  run.Continue(10);
  EXPECT_EQ(g.pointer.current, 413);  // stopped: nothing moves
}

TEST(Gauge, ResetOnlyWhenNotPaused) {
  auto run = StartScript(std::string(kSetup) + "end");
  run.Continue(2);
  Engine& e = *run.engine;
  GaugeState& g = e.effects().gauge;
  // Sets values that differ from those after a reset, and leaves paused alone so the test can
  // choose it.
  auto dirty = [&] {
    g.running = true, g.indicator = 5, g.frame = 2, g.popup = 100, g.limit = 50, g.marker = {30, 40};
  };
  dirty();
  g.paused = 1;
  ResetGauge(e);
  // While paused, a reset still clears running but keeps the rest of the state.
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.indicator, 5);
  g.paused = 0;
  // The first reset cleared running, so it has to be set again for the second check to mean
  // anything.
  dirty();
  ResetGauge(e);
  EXPECT_FALSE(g.running);
  EXPECT_EQ(g.indicator + g.frame + g.popup, 0);
  // -1 means no limit and no marker; 0 would be a real position.
  EXPECT_EQ(g.limit, -1);
  EXPECT_EQ(g.marker.current, -1);
  EXPECT_EQ(g.marker.target, -1);
}

TEST(Gauge, AnimationStages) {
  auto run = StartScript(std::string(kSetup) + "end");
  run.Continue(2);
  Engine& e = *run.engine;
  Paint(e);
  GaugeState& g = e.effects().gauge;
  g.popup = 200;
  g.popupStage = 0;
  g.indicator = 1;
  std::vector<int32_t> stages, frames;
  for (int i = 0; i < 14; ++i) {
    stages.push_back(g.popupStage);
    frames.push_back(g.frame);
    DrawGauge(e, true);
  }
  // Stages are noted before each drawing. After 12 the pop-up returns to 7, so 0 to 6 play once
  // and 7 to 12 repeat, while the frame counts modulo 4.
  EXPECT_EQ(stages, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 7}));
  EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1}));
  // 14 drawings from 1 would reach 15, so the indicator stops at 13.
  EXPECT_EQ(g.indicator, 13);
  DrawGauge(e, false);  // a drawing without advance keeps the stages
  EXPECT_EQ(g.popupStage, 8);
  EXPECT_EQ(g.frame, 2);
}

TEST(Gauge, DrawsItsPartsWhereTheyBelong) {
  auto run = StartScript(std::string(kSetup) + "end");
  run.Continue(2);
  Engine& e = *run.engine;
  Paint(e);
  GaugeState& g = e.effects().gauge;
  // Current equals target in the bar, pointer and marker, so their positions are fixed numbers.
  g.bar = {100, 100};
  g.limit = 40;
  g.pointer = {200, 200};
  g.frame = 1;
  g.marker = {300, 300};
  g.popup = 0;
  g.indicator = 0;
  DrawGauge(e, false);
  // The bar starts at x 348 and fills 100 + 13 = 113 columns. With the limit 40, columns 0 to 52
  // come from picture row 51 on, 53 to 112 from row 0 on, and the empty rest from row 102 on.
  struct Case {
    const char* what;
    int x, y;
    uint32_t expect;
  } cases[] = {
      {"filled up to the limit", 348 + 10, 4 + 3, From(32, 10, 51 + 3)},
      {"filled end at the limit", 348 + 52, 4, From(32, 52, 51)},
      {"over the limit", 348 + 53, 4 + 2, From(32, 53, 2)},
      {"over the limit, last column", 348 + 112, 4, From(32, 112, 0)},
      {"empty part", 100 + 361 + 5, 4 + 7, From(32, 100 + 13 + 5, 102 + 7)},
      {"pointer, opaque half of frame 1", 200 + 348 + 3, 4 + 10, From(34, 36 + 3, 10)},
      {"marker", 300 + 360 + 1, 13 + 20, From(33, 157, 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(Px(e, 10, c.x, c.y), c.expect) << c.what;
  // The pointer's transparent half keeps what the bar drew there.
  EXPECT_EQ(Px(e, 10, 200 + 348 + 20, 4 + 10), From(32, 100 + 13 + (568 - 461), 102 + 10));
  // The pop-up, then the indicator drawn over it.
  g.popup = 100;
  // Stage 9 takes its picture from column 117 of slot 33; drawing without advance leaves the stage
  // at 9.
  g.popupStage = 9;
  DrawGauge(e, false);
  EXPECT_EQ(Px(e, 10, 100 + 339 + 2, 23 + 1), From(33, 117 + 2, 1));
  EXPECT_EQ(g.popupStage, 9);
  g.indicator = 5;
  DrawGauge(e, false);
  EXPECT_EQ(Px(e, 10, 358 + 4, 4 + 6), From(35, 4, 84 + 6));
}

}  // namespace
}  // namespace m32vn
