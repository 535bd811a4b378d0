#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/wipes.h"
#include "platform/headless.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::StartScript;

// Slot 0 the 24-bit 800 x `height` main window (600 unless a test says otherwise), slot 1
// a hidden sheet of four layers of that height, slot 2 a hidden picture twice as tall.
std::string SetupOfHeight(int height = 600) {
  const std::string h4 = std::to_string(4 * height), h2 = std::to_string(2 * height);
  return "_change_color 0, 24\n"
         "_create_window 1, 0, 0, 0, 800, " +
         h4 +
         ", 0, 0\n_change_color 1, 24\n"
         "_create_window 2, 0, 0, 0, 800, " +
         h2 + ", 0, 0\n_change_color 2, 24\n";
}

// FNV-1a over 64-bit words (the bytes little-endian), then the bytes left over.
uint64_t HashBytes(uint64_t h, const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 1099511628211ull;
    h ^= h >> 32;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t Fnv(const Surface& s, uint64_t h = 1469598103934665603ull) {
  for (int y = 0; y < s.height(); ++y)
    h = HashBytes(h, s.row(y), static_cast<size_t>(s.width() * s.bitsPerPixel() / 8));
  return h;
}

// Deterministic pictures for a screen of 800 x `height`: the old screen, the four layers,
// with a mask that is opaque, transparent and in between in bands.
struct Pictures {
  std::vector<uint8_t> old, sheet, tall;  // slots 0, 1 and 2, rows of 2400 bytes
  explicit Pictures(int height)
      : old(2400 * size_t(height)), sheet(2400 * 4 * size_t(height)), tall(2400 * 2 * size_t(height)) {
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1103515245u + 12345u, static_cast<uint8_t>(x >> 16); };
    for (int y = 0; y < height; ++y)
      for (int i = 0; i < 2400; ++i) old[2400 * y + i] = static_cast<uint8_t>(i / 3 + y);
    for (int n : {1, 2}) {
      std::vector<uint8_t>& s = n == 1 ? sheet : tall;
      for (size_t y = 0; y < s.size() / 2400; ++y)
        for (int i = 0; i < 2400; ++i) {
          const size_t layer = y / size_t(height);
          uint8_t v = next();
          if (n == 1 && layer == 3) v = (i / 3 / 64) % 3 == 0 ? 255 : (i / 3 / 64) % 3 == 1 ? 0 : v;
          s[2400 * y + i] = v;
        }
    }
  }
};

// The pictures of the main window's height, made once for each height.
void Paint(Engine& e) {
  static const Pictures full(600), small(120);
  const Pictures& pictures = e.gfx().slots[0].surface.height() == 120 ? small : full;
  const std::vector<uint8_t>* from[] = {&pictures.old, &pictures.sheet, &pictures.tall};
  for (int n : {0, 1, 2}) {
    Surface& s = e.gfx().slots[n].surface;
    for (int y = 0; y < s.height(); ++y) std::memcpy(s.row(y), from[n]->data() + 2400 * static_cast<size_t>(y), 2400);
  }
}

struct Recorded {
  int frames = 0;
  uint32_t ms = 0;
  uint64_t hash = 1469598103934665603ull;
};

// What a frame of the wipe looks at: the engine, the frame's number, the headless platform.
using FrameCheck = std::function<void(Engine&, int, HeadlessPlatform&)>;

// Runs a transition with a pacer that presents every frame and hashes the part of the
// shown picture that changed, then the destination at the end. `endAt` > 0 reports
// input after that many frames.
Recorded Record(int32_t type, int src, const FrameCheck& check = {}, int endAt = 0, int screenHeight = 600) {
  test::RunSettings settings;
  settings.config[kCfgScreenHeight] = std::to_string(screenHeight);
  auto run = StartScript(SetupOfHeight(screenHeight), settings);
  run.Continue(2);
  Engine& e = *run.engine;
  Paint(e);
  Recorded r;
  HeadlessPlatform& p = *run.platform;
  const WipePacer pace = [&](Engine& en, uint32_t, uint32_t ms) {
    PresentScreen(en);
    const auto d = p.lastDirty();
    for (int v : {d.x, d.y, d.w, d.h}) r.hash = (r.hash ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    for (int y = d.y; y < d.y + d.h; ++y)
      r.hash = HashBytes(r.hash, p.frameRgb().data() + 3 * (800 * y + d.x), 3 * static_cast<size_t>(d.w));
    if (check) check(en, r.frames, p);
    ++r.frames;
    r.ms += ms;
    return endAt != 0 && r.frames == endAt;
  };
  PrepareScreenTransitions(e);
  RunScreenTransition(e, type, 0, src, &pace);
  r.hash = Fnv(e.gfx().slots[0].surface, r.hash);
  if (check) check(e, -1, p);  // after the end
  return r;
}

// Rows of slot 0 and of a slot's sheet compare equal (800 pixels).
bool SameRow(Engine& e, int y, int slot, int sy, int x = 0, int w = 800) {
  return std::memcmp(e.gfx().slots[0].surface.row(y) + 3 * x, e.gfx().slots[slot].surface.row(sy) + 3 * x, 3 * w) == 0;
}
bool SameArea(Engine& e, int slot, int sy) {
  for (int y = 0; y < 600; ++y)
    if (!SameRow(e, y, slot, sy + y)) return false;
  return true;
}

// Frames, their total time, and a hash of every frame's changed part and of the end, one
// test per type so that the types run side by side. The types whose frames treat every
// row alike (the scroll, whose frame count grows with the height, and the layered
// types, which work on every pixel of every frame) run on a screen a fifth as tall,
// which takes the same paths in a fraction of the time.
struct Golden {
  int type, frames;
  uint32_t ms;
  uint64_t hash;
  int height = 600;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << "type " << g.type; }

class GoldenWipe : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenWipe, FramesOfTheType) {
  const Golden& c = GetParam();
  const Recorded r = Record(c.type, c.type == 12 || c.type == 14 ? 2 : 1, {}, 0, c.height);
  EXPECT_EQ(r.frames, c.frames);
  EXPECT_EQ(r.ms, c.ms);
  EXPECT_EQ(r.hash, c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Wipes, GoldenWipe,
    ::testing::Values(Golden{1, 20, 400, 0x2a36c53885bc4dfbull}, Golden{2, 20, 400, 0xd3428e55947cf9c8ull},
                      Golden{3, 20, 400, 0x495e35f09dc44c99ull}, Golden{4, 20, 400, 0xc0eacb77f519ea47ull},
                      Golden{5, 300, 1500, 0xf598059560c16c30ull}, Golden{6, 20, 400, 0x2b76740e8fec153full},
                      Golden{7, 20, 800, 0xfa074b0e16c90df1ull},
                      Golden{8, 12, 360, 0xd3c9d5807205319full},  // the bands only: rows between them stay unshown
                      Golden{9, 16, 640, 0xfc4a0ea1333f5e8bull}, Golden{10, 48, 1200, 0x6b5551bd47c8d43dull},
                      Golden{11, 42, 1050, 0x470f1deb6b9be3f0ull}, Golden{12, 1, 10, 0x0afef243903ea8e1ull},
                      Golden{13, 60, 1200, 0x3a6fc57fa568aa23ull}, Golden{14, 96, 5280, 0x5199ca142a647ef1ull, 120},
                      Golden{15, 48, 1200, 0x6b5551bd47c8d43dull}, Golden{16, 0, 0, 0x3ef47d949e9b1145ull},
                      Golden{101, 40, 800, 0x663e17de1d39e225ull, 120},
                      Golden{102, 40, 800, 0xd99567598d60bc9dull, 120},
                      Golden{103, 16, 640, 0x98dd18e7d486e806ull, 120}, Golden{104, 8, 640, 0x68fbfcbf417286bcull, 120},
                      Golden{105, 0, 0, 0x0fdc616ca6d98354ull, 120}, Golden{106, 32, 640, 0x44e7174bf15c5833ull, 120},
                      Golden{107, 1, 20, 0xd785017ddbb65322ull, 120}, Golden{108, 32, 640, 0xeb67509c217f9f74ull, 120},
                      Golden{109, 18, 360, 0x3a30803d29ebd2e8ull, 120}, Golden{110, 0, 0, 0x4bb55edf97f53cb4ull, 120},
                      Golden{111, 46, 920, 0x2cfa9411fc1a46d4ull, 120}, Golden{112, 0, 0, 0x3ef47d949e9b1145ull}),
    [](const ::testing::TestParamInfo<Golden>& i) { return "Type" + std::to_string(i.param.type); });

TEST(Wipes, FramesDrawWhatTheirTypeSays) {
  struct Case {
    const char* what;
    int type, src;
    FrameCheck check;
  } cases[] = {
      {"type 1 copies everything, then shows 24-row strips", 1, 1,
       [](Engine& e, int f, HeadlessPlatform& p) {
         if (f < 0) return;
         EXPECT_TRUE(SameArea(e, 1, 0));
         const auto d = p.lastDirty();
         EXPECT_EQ(d.y, 24 * f);
         EXPECT_EQ(d.h, 24);
       }},
      {"type 2 copies 32-column strips", 2, 1,
       [](Engine& e, int f, HeadlessPlatform&) {
         if (f != 0) return;
         EXPECT_TRUE(SameRow(e, 100, 1, 100, 0, 32));
         EXPECT_FALSE(SameRow(e, 100, 1, 100, 32, 1));
       }},
      {"type 5 runs right along the top, then down the right edge", 5, 1,
       [](Engine&, int f, HeadlessPlatform& p) {
         const auto d = p.lastDirty();
         const std::pair<int, int> at{d.x, d.y};
         if (f == 19) {
           EXPECT_EQ(at, std::make_pair(760, 0));
         }
         if (f == 20) {
           EXPECT_EQ(at, std::make_pair(760, 40));
         }
         if (f == 33) {
           EXPECT_EQ(at, std::make_pair(760, 560));
         }
         if (f == 34) {
           EXPECT_EQ(at, std::make_pair(720, 560));
         }
       }},
      {"type 12 shows the lower half 40 rows down on black, then in place", 12, 2,
       [](Engine& e, int f, HeadlessPlatform&) {
         const Surface& s = e.gfx().slots[0].surface;
         if (f == 0) {
           EXPECT_EQ(s.row(39)[0] | s.row(0)[2399], 0);
           EXPECT_TRUE(SameRow(e, 40, 2, 600));
         } else {
           EXPECT_TRUE(SameArea(e, 2, 600));
         }
       }},
      {"type 16 is a plain copy", 16, 1, [](Engine& e, int, HeadlessPlatform&) { EXPECT_TRUE(SameArea(e, 1, 0)); }},
      {"type 109 ends with layer 0", 109, 1,
       [](Engine& e, int f, HeadlessPlatform&) {
         if (f < 0) {
           EXPECT_TRUE(SameArea(e, 1, 0));
         }
       }},
      {"type 107 shows layer 1 alone, then the overlay", 107, 1,
       [](Engine& e, int f, HeadlessPlatform&) {
         // Columns 0..63 of the mask are transparent, 64..127 opaque.
         if (f == 0) {
           EXPECT_TRUE(SameArea(e, 1, 600));
         }
         if (f < 0) {
           EXPECT_TRUE(SameRow(e, 5, 1, 605, 0, 64));
           EXPECT_TRUE(SameRow(e, 5, 1, 1205, 64, 64));
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Record(c.type, c.src, c.check);
  }
}

TEST(Wipes, InputEndsEarlyAndTheNewPictureIsShownWhole) {
  for (int type : {1, 2, 10, 101}) {
    bool whole = false;
    const Recorded r = Record(
        type, 1,
        [&](Engine& e, int f, HeadlessPlatform& p) {
          if (f >= 0) return;
          const auto d = p.lastDirty();
          whole = d.x == 0 && d.y == 0 && d.w == 800 && d.h == 600 && (type == 101 || SameArea(e, 1, 0));
        },
        3);
    EXPECT_EQ(r.frames, 3) << type;
    EXPECT_TRUE(whole) << type;
  }
  // Type 15 does not watch the input.
  EXPECT_EQ(Record(15, 1, {}, 3).frames, 48);
}

TEST(Wipes, Instructions) {
  struct Case {
    const char* script;
    const char* box;  // expected last box, or nullptr for none
    bool stopped;
    size_t boxes = 1;
  } cases[] = {
      {"_transition_init\n_transition 1, 0, 1\n_transition_scroll 0, 2, 20, 8, 1200\nend", nullptr, false},
      {"_create_window 3, 1, 0, 0, 800, 600, 0, 0\n_transition 2, 3, 1\n_transition_scroll 3, 1, 20, 8, 1200\nend",
       "m32vn: 24bit から 8bit への copy は出来ません (INIT.SO4)", false, 2},
      {".bytes 0x00, 0x03, 5, 0, 3\nend", "m32vn: 未定義命令です extend00 (INIT.SO4)", false},
      {"_transition 1, 0, 261\nend", "m32vn: extend00 の slot 番号が異常です(261) (INIT.SO4)", true},
      {"_transition_scroll 0, 2, 20, 0, 1200\nend", "m32vn: extend00 の step が異常です(0) (INIT.SO4)", true},
  };
  for (const Case& c : cases) {
    auto run = RunScript(SetupOfHeight() + c.script, {.maxTicks = 50});
    EXPECT_EQ(run.stoppedByError(), c.stopped) << c.script;
    if (c.box) {
      ASSERT_FALSE(run.boxes().empty()) << c.script;
      EXPECT_EQ(run.boxes().back(), c.box);
      EXPECT_EQ(run.boxes().size(), c.boxes) << c.script;
    } else {
      EXPECT_TRUE(run.boxes().empty()) << c.script << " " << run.boxes().front();
    }
  }
}

TEST(Wipes, ScrollEndsWithTheRowsOfItsDirection) {
  for (int step : {8, -8}) {
    auto run = StartScript(SetupOfHeight());
    run.Continue(2);
    Engine& e = *run.engine;
    Paint(e);
    int frames = 0;
    const WipePacer pace = [&](Engine&, uint32_t, uint32_t ms) {
      EXPECT_EQ(ms, 20u);
      ++frames;
      return false;
    };
    EXPECT_EQ(ScrollScreen(e, 0, 2, 0x10014, step, 1200, &pace), 0);
    EXPECT_EQ(frames, 600 / 8 + 1);
    EXPECT_TRUE(SameArea(e, 2, step > 0 ? 600 : 0)) << step;
    // A height beyond the source picture scrolls only as far as the picture goes.
    frames = 0;
    EXPECT_EQ(ScrollScreen(e, 0, 2, 20, step, 2000000000, &pace), 0);
    EXPECT_EQ(frames, 600 / 8 + 1);
  }
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// A key pressed while a wipe runs ends it early, and the press is taken from the queue
// so that it does not also end the next wait.
TEST(WipesTest, AKeyPressDuringTheWipeEndsItEarly) {
  const char* script = R"(
      _create_window 3, 0, 0, 0, 800, 600, 0, 0
      _transition_init
      _get_time v[1]
      _transition 2, 0, 3
      _get_time v[2]
      _set_key_event_mode 13, 1
      _set_key_event seen
      _wait_time 300
      end
  seen:
      inc v[3]
      _return_event_one)";
  auto whole = test::RunScript(script, test::RunSettings{.maxTicks = 40});
  auto cut = test::RunScript(script, test::RunSettings{.maxTicks = 40, .input = "2 keydown 13\n2 keyup 13\n"});
  const int32_t wholeMs = whole.cell(2) - whole.cell(1);
  const int32_t cutMs = cut.cell(2) - cut.cell(1);
  EXPECT_GE(wholeMs, 380);  // 20 frames of 20 ms
  EXPECT_LT(cutMs, 200);
  EXPECT_GT(cutMs, 100);
  EXPECT_EQ(cut.cell(3), 0);
}

}  // namespace
}  // namespace m32vn
