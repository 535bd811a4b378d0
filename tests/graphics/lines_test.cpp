// Lines, chains and separate lines: the pixels they set, clipping, showing, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/lines.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunImage;
using test::RunScript;
using test::StartScript;
using Pixels = std::set<std::pair<int, int>>;

// A surface of w x h pixels in a buffer with padded rows and guard bytes around it, so
// that a write anywhere outside the picture shows.
struct Canvas {
  static constexpr int kGuard = 64;
  int w, h, bytes, rowBytes;
  std::vector<uint8_t> buffer;
  Canvas(int width, int height, int depth)
      : w(width),
        h(height),
        bytes(depth / 8),
        rowBytes((width + 7) / 8 * 8 * bytes + 5),
        buffer(static_cast<size_t>(rowBytes) * height + 2 * kGuard, 0) {}
  LineSurface view() { return {buffer.data() + kGuard, w, h, rowBytes}; }
  const uint8_t* at(int x, int y) const { return buffer.data() + kGuard + y * rowBytes + x * bytes; }
  Pixels set() const {
    Pixels p;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int b = 0; b < bytes; ++b)
          if (at(x, y)[b] != 0) p.insert({x, y});
    return p;
  }
  // True when no byte outside the w x h picture was written.
  bool outsideUntouched() const {
    for (size_t i = 0; i < buffer.size(); ++i) {
      const int64_t off = static_cast<int64_t>(i) - kGuard;
      const bool inside = off >= 0 && off < int64_t{rowBytes} * h && off % rowBytes < int64_t{w} * bytes;
      if (!inside && buffer[i] != 0) return false;
    }
    return true;
  }
};

bool Draw(Canvas& c, int x1, int y1, int x2, int y2, int32_t colour) {
  return c.bytes == 1 ? DrawLine8(c.view(), x1, y1, x2, y2, colour) : DrawLine24(c.view(), x1, y1, x2, y2, colour);
}

TEST(LinePixels, StepTable) {
  struct Case {
    int x1, y1, x2, y2;
    Pixels want;
  } cases[] = {
      {0, 0, 4, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}}},
      {4, 1, 0, 0, {{4, 1}, {3, 1}, {2, 1}, {1, 1}, {0, 0}}},  // stepped from the first point
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}}},
      {5, 2, 1, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {1, 2, 5, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
      {2, 5, 2, 1, {{2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
      {3, 3, 3, 3, {{3, 3}}},
      {-10, 0, 10, 20, {}},  // meets x = 0 at y = 10, below this 12 x 9 surface
      {-3, -1, -1, 8, {}},   // wholly left
      {12, 0, 40, 8, {}},    // wholly right
      {0, -1, 11, -9, {}},   // wholly above
      {0, 9, 11, 30, {}},    // wholly below
      {-5, 3, 3, -5, {}},    // crosses the corner outside
      {-2,
       4,
       20,
       4,
       {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 4}, {11, 4}}},
  };
  for (int depth : {8, 24}) {
    for (const Case& c : cases) {
      Canvas canvas(12, 9, depth);
      const bool drawn = Draw(canvas, c.x1, c.y1, c.x2, c.y2, 0x332211);
      EXPECT_EQ(canvas.set(), c.want) << depth << ": " << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
      EXPECT_EQ(drawn, !c.want.empty());
      EXPECT_TRUE(canvas.outsideUntouched());
    }
  }
}

TEST(LinePixels, ColourBytes) {
  Canvas c8(4, 2, 8), c24(4, 2, 24);
  DrawLine8(c8.view(), 1, 1, 1, 1, 0x1234);
  DrawLine24(c24.view(), 0, 0, 3, 0, 0x00332211);
  EXPECT_EQ(c8.at(1, 1)[0], 0x34);  // only the low byte
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(c24.at(x, 0)[0], 0x33) << x;  // blue, green, red
    EXPECT_EQ(c24.at(x, 0)[1], 0x22) << x;
    EXPECT_EQ(c24.at(x, 0)[2], 0x11) << x;
  }
}

TEST(LineClip, EveryEdge) {
  struct Case {
    int32_t x1, y1, x2, y2;
    bool visible;
    int32_t cx1, cy1, cx2, cy2;
  } cases[] = {
      {-10, 0, 10, 20, true, 0, 10, 10, 20},    // left
      {90, 0, 110, 20, true, 90, 0, 99, 9},     // right
      {0, -10, 20, 10, true, 10, 0, 20, 10},    // top
      {0, 90, 20, 110, true, 0, 90, 9, 99},     // bottom
      {10, 20, -10, 0, true, 10, 20, 0, 10},    // the second point moves just as well
      {-1, 0, 2, 1, true, 0, 0, 2, 1},          // 1/3 truncates
      {-1, 1, 2, 0, true, 0, 1, 2, 0},          // -1/3 truncates towards zero, not down
      {-10, -10, 10, 10, true, 0, 0, 10, 10},   // left, then nothing left for the top
      {-50, 50, 150, 50, true, 0, 50, 99, 50},  // both sides
      {5, 5, 5, 5, true, 5, 5, 5, 5},           // inside: untouched
      {-5, 3, 3, -5, false, 0, 0, 0, 0},        // left moves it above the top
      {-1, 0, -9, 99, false, 0, 0, 0, 0},       // wholly left
      {100, 0, 100, 0, false, 0, 0, 0, 0},      // wholly right
      {0, -1, 99, -1, false, 0, 0, 0, 0},       // wholly above
      {0, 100, 99, 200, false, 0, 0, 0, 0},     // wholly below
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, true, 0, 0, 99, 99},
      {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, false, 0, 0, 0, 0},  // y = -x - 1 passes above
      {INT32_MIN, 50, INT32_MAX, 50, true, 0, 50, 99, 50},
      {50, INT32_MAX, 50, INT32_MIN, true, 50, 99, 50, 0},
  };
  for (const Case& c : cases) {
    int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    const bool visible = ClipLine(100, 100, x1, y1, x2, y2);
    EXPECT_EQ(visible, c.visible) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    if (visible && c.visible) {
      EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{c.cx1, c.cy1, c.cx2, c.cy2}))
          << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
  }
}

// Any line, however far outside, sets only what its clipped end points say, stays in its
// surface, and sets the same pixels in both depths.
TEST(LineClip, RandomLinesMatchTheirClippedForm) {
  // Raw generator output only, so the golden sum is the same with every standard library.
  std::mt19937 rng(1234);
  auto near = [&] { return static_cast<int32_t>(rng() % 51) - 15; };
  auto far = [&] { return static_cast<int32_t>(rng()); };
  uint64_t hash = 1469598103934665603ull;
  int visible = 0;
  for (int i = 0; i < 3000; ++i) {
    auto pick = [&] { return i % 5 == 4 ? far() : near(); };
    int32_t x1 = pick(), y1 = pick(), x2 = pick(), y2 = pick();
    Canvas a(21, 13, 8), b(21, 13, 24), clipped(21, 13, 8);
    const bool drawn = Draw(a, x1, y1, x2, y2, 9);
    Draw(b, x1, y1, x2, y2, 0x010101);
    int32_t cx1 = x1, cy1 = y1, cx2 = x2, cy2 = y2;
    if (ClipLine(21, 13, cx1, cy1, cx2, cy2)) Draw(clipped, cx1, cy1, cx2, cy2, 9);
    ASSERT_TRUE(a.outsideUntouched() && b.outsideUntouched()) << x1 << "," << y1 << " " << x2 << "," << y2;
    ASSERT_EQ(a.set(), b.set());
    ASSERT_EQ(a.set(), clipped.set());
    ASSERT_EQ(drawn, !a.set().empty());
    visible += drawn ? 1 : 0;
    for (auto [x, y] : a.set()) hash = (hash ^ static_cast<uint64_t>(y * 21 + x + 1)) * 1099511628211ull;
    hash = (hash ^ 0xFF) * 1099511628211ull;
  }
  EXPECT_GT(visible, 1000);
  EXPECT_EQ(hash, 14312855756867344760u);  // golden: fixed by the clipping and stepping rules
}

TEST(LineShow, RectangleFromTheUnclippedEnds) {
  const Rect r = LineShowRect(800, 600, 900, 20, -5, 10);
  EXPECT_EQ((std::vector<int32_t>{r.x, r.y, r.w, r.h}), (std::vector<int32_t>{0, 10, 800, 11}));
  const Rect p = LineShowRect(800, 600, 7, 9, 7, 9);
  EXPECT_EQ((std::vector<int32_t>{p.x, p.y, p.w, p.h}), (std::vector<int32_t>{7, 9, 1, 1}));
  const Rect o = LineShowRect(800, 600, -50, 700, -10, 900);
  EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.w, o.h}), (std::vector<int32_t>{0, 599, 1, 1}));
}

// --- instructions --------------------------------------------------------------------

Pixels SlotPixels(const test::ScriptRun& run, int slot) {
  const Surface& s = run.engine->gfx().slots[static_cast<size_t>(slot)].surface;
  const int bytes = s.bitsPerPixel() / 8;
  Pixels p;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      for (int b = 0; b < bytes; ++b)
        if (s.row(y)[x * bytes + b] != 0) p.insert({x, y});
  return p;
}

// The same lines drawn straight into a surface of the slot's size.
Pixels Expected(int w, int h, const std::vector<std::vector<int32_t>>& lines) {
  Canvas c(w, h, 8);
  for (const auto& l : lines) Draw(c, l[0], l[1], l[2], l[3], 1);
  return c.set();
}

constexpr const char* kWindow24 = "_create_window 1, 0, 0, 0, 40, 30, 0, 0\n_change_color 1, 24\n";
constexpr const char* kWindow8 = "_create_window 1, 0, 0, 0, 40, 30, 0, 0\n";

TEST(LineOps, EveryFormDrawsItsLines) {
  using L = std::vector<std::vector<int32_t>>;
  const L square = {{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}};
  const L chainOff = {{5, 5, 5, -20}, {5, -20, 10, 5}};  // the second line starts off the surface
  struct Case {
    const char* setup;
    std::string body;
    L lines;
  } cases[] = {
      {kWindow8, "_line 1, 7, -10, 0, 10, 20", {{-10, 0, 10, 20}}},
      {kWindow8, "_line_nodraw 1, 7, 0, 0, 4, 1", {{0, 0, 4, 1}}},
      {kWindow24, "_line24 1, 0x332211, 39, 29, 0, 0", {{39, 29, 0, 0}}},
      {kWindow24, "_line24_nodraw 1, 0x332211, 3, 3, 3, 3", {{3, 3, 3, 3}}},
      {kWindow8, "_polyline 1, 7, 0, 0, 10, 0, 10, 10, 0, 10", square},
      {kWindow8, "_polyline_nodraw 1, 7, 0, 0, 10, 0, 10, 10, 0, 10, 5", square},
      {kWindow24, "_polyline24 1, 0x10, 0, 0, 10, 0, 10, 10, 0, 10", square},
      {kWindow24, "_polyline24_nodraw 1, 0x10, 5, 5, 5, -20, 10, 5", chainOff},
      {kWindow8, "_polyline 1, 7, 1, 1, 9, 9", {{1, 1, 9, 9}}},
      {kWindow8, "_lines 1, 7, 0, 0, 4, 1, 20, 2, 20, 9", {{0, 0, 4, 1}, {20, 2, 20, 9}}},
      {kWindow8, "_lines_nodraw 1, 7, 0, 0, 4, 1, 20, 2, 20, 9, 1, 2, 3", {{0, 0, 4, 1}, {20, 2, 20, 9}}},
      {kWindow24, "_lines24 1, 0x1, 0, 0, 4, 1, 20, 2, 20, 9", {{0, 0, 4, 1}, {20, 2, 20, 9}}},
      {kWindow24, "_lines24_nodraw 1, 0x1, 9, 9, 1", {}},
      {kWindow8, "_lines 1, 7", {}},
      {kWindow8, "_polyline 1, 7, 1, 1, 9, 9, 3", {{1, 1, 9, 9}}},
      {kWindow8, "_line 2, 7, 0, 0, 9, 9", {}},  // a free slot: nothing to draw into
  };
  for (const Case& c : cases) {
    auto run = RunScript(std::string(c.setup) + c.body + "\nend");
    EXPECT_FALSE(run.stoppedByError()) << c.body;
    EXPECT_EQ(SlotPixels(run, 1), Expected(40, 30, c.lines)) << c.body;
  }
  // The open square: top, right and bottom sides, no left side.
  EXPECT_EQ(Expected(40, 30, square).size(), 31u);
  EXPECT_EQ(Expected(40, 30, square).count({0, 5}), 0u);
}

TEST(LineOps, FullTablesAndLongerLists) {
  auto values = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += ", " + std::to_string(i % 2 == 0 ? i % 40 : (i * 7) % 30);
    return s;
  };
  struct Case {
    const char* setup;
    std::string body;
    const char* box;  // nullptr: runs without a refusal
  } cases[] = {
      {kWindow8, "_lines 1, 7" + values(128), nullptr},
      {kWindow24, "_polyline24 1, 7" + values(128), nullptr},
      {kWindow8, "_lines 1, 7" + values(129), "m32vn: _lines の点が多すぎます(129) (INIT.SO4)"},
      {kWindow24, "_polyline24 1, 7" + values(200), "m32vn: _polyline24 の点が多すぎます(200) (INIT.SO4)"},
  };
  for (const Case& c : cases) {
    auto run = RunScript(std::string(c.setup) + c.body + "\nlet v[1], 1\nend");
    if (c.box == nullptr) {
      EXPECT_FALSE(run.stoppedByError());
      EXPECT_EQ(run.cell(1), 1);
      EXPECT_FALSE(SlotPixels(run, 1).empty());
    } else {
      EXPECT_TRUE(run.stoppedByError());
      EXPECT_EQ(run.cell(1), 0);
      EXPECT_EQ(run.boxes(), std::vector<std::string>{c.box});
      EXPECT_TRUE(SlotPixels(run, 1).empty());  // refused before drawing
    }
  }
}

TEST(LineOps, Refusals) {
  struct Case {
    std::string script;
    const char* box;
  } cases[] = {
      {"_line 261, 7, 0, 0, 1, 1", "m32vn: _line の slot 番号が異常です(261) (INIT.SO4)"},
      {"_lines24_nodraw -1, 7", "m32vn: _lines24_nodraw の slot 番号が異常です(-1) (INIT.SO4)"},
      {"_line24 0, 7, 0, 0, 1, 1", "m32vn: _line24 の色数が slot と合いません(8) (INIT.SO4)"},
      {std::string(kWindow24) + "_polyline_nodraw 1, 7, 0, 0, 1, 1",
       "m32vn: _polyline_nodraw の色数が slot と合いません(24) (INIT.SO4)"},
  };
  for (const Case& c : cases) {
    auto run = RunScript(c.script + "\nlet v[1], 1\nend");
    EXPECT_TRUE(run.stoppedByError()) << c.script;
    EXPECT_EQ(run.cell(1), 0);
    EXPECT_EQ(run.boxes(), std::vector<std::string>{c.box});
  }
}

// A chain needs its first two points; one built with fewer values is refused rather than
// reading on into the next instruction.
TEST(LineOps, ShortChainIsRefused) {
  for (int values : {0, 2, 3}) {
    std::string body = "_lines_nodraw 0, 7";
    for (int i = 0; i < values; ++i) body += ", 1";
    std::vector<uint8_t> image = test::AssembleOrFail(body + "\nlet v[1], 1\nend");
    image[0] = 0x05;  // the same operands under _polyline_nodraw (0x505)
    image[1] = 0x05;
    auto run = RunImage(image);
    EXPECT_TRUE(run.stoppedByError()) << values;
    EXPECT_EQ(run.boxes(), std::vector<std::string>{"m32vn: _polyline_nodraw の点が足りません(" +
                                                    std::to_string(values) + ") (INIT.SO4)"});
  }
}

// The shown forms mark each drawn line's rectangle for the next presentation; the
// _nodraw forms change the surface only.
TEST(LineOps, ShowingAndNodraw) {
  struct Case {
    const char* body;
    uint64_t presents;
    HeadlessPlatform::DirtyRect dirty;
  } cases[] = {
      {"_line 0, 7, 900, 20, -5, 10", 1, {0, 10, 800, 11}},
      {"_line_nodraw 0, 7, 900, 20, -5, 10", 0, {}},
      {"_lines 0, 7, 10, 10, 12, 14, 30, 5, 31, 5", 1, {10, 5, 22, 10}},
      {"_polyline 0, 7, 100, 100, 100, -50, 120, 40", 1, {100, 0, 21, 101}},
      {"_line 0, 7, -5, -5, -1, -9", 0, {}},  // nothing drawn, nothing shown
  };
  for (const Case& c : cases) {
    auto run = StartScript(std::string("_wait_time 1\n") + c.body + "\nend");
    run.Continue(1);
    const uint64_t before = run.platform->presents();
    run.Continue(3);
    EXPECT_EQ(run.platform->presents() - before, c.presents) << c.body;
    if (c.presents == 0) continue;
    const HeadlessPlatform::DirtyRect d = run.platform->lastDirty();
    EXPECT_EQ((std::vector<int>{d.x, d.y, d.w, d.h}), (std::vector<int>{c.dirty.x, c.dirty.y, c.dirty.w, c.dirty.h}))
        << c.body;
  }
}

}  // namespace
}  // namespace m32vn
