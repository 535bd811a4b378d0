#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/wipes.h"
#include "platform/headless.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::StartScript;

// Slot 0 the 24-bit 800 x 600 main window, slot 1 a hidden sheet of four 600-row layers,
// slot 2 a hidden picture twice the screen's height.
constexpr const char* kSetup =
    "_change_color 0, 24\n"
    "_create_window 1, 0, 0, 0, 800, 2400, 0, 0\n_change_color 1, 24\n"
    "_create_window 2, 0, 0, 0, 800, 1200, 0, 0\n_change_color 2, 24\n";

uint64_t Fnv(const Surface& s, uint64_t h = 1469598103934665603ull) {
  for (int y = 0; y < s.height(); ++y)
    for (int i = 0; i < s.width() * s.bitsPerPixel() / 8; ++i) h = (h ^ s.row(y)[i]) * 1099511628211ull;
  return h;
}

// Deterministic pictures: the old screen, the four layers, with a mask that is opaque,
// transparent and in between in bands.
void Paint(Engine& e) {
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u, static_cast<uint8_t>(x >> 16); };
  Surface& old = e.gfx().slots[0].surface;
  for (int y = 0; y < old.height(); ++y)
    for (int i = 0; i < 3 * old.width(); ++i) old.row(y)[i] = static_cast<uint8_t>(i / 3 + y);
  for (int n : {1, 2}) {
    Surface& s = e.gfx().slots[n].surface;
    for (int y = 0; y < s.height(); ++y)
      for (int i = 0; i < 3 * s.width(); ++i) {
        const int layer = y / 600;
        uint8_t v = next();
        if (n == 1 && layer == 3) v = (i / 3 / 64) % 3 == 0 ? 255 : (i / 3 / 64) % 3 == 1 ? 0 : v;
        s.row(y)[i] = v;
      }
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
Recorded Record(int32_t type, int src, const FrameCheck& check = {}, int endAt = 0) {
  auto run = StartScript(kSetup);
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
      for (int i = 3 * d.x; i < 3 * (d.x + d.w); ++i)
        r.hash = (r.hash ^ p.frameRgb()[3 * 800 * y + i]) * 1099511628211ull;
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

TEST(Wipes, GoldenFramesOfEachType) {
  // Frames, their total time, and a hash of every frame's changed part and of the end.
  struct Case {
    int type, frames;
    uint32_t ms;
    uint64_t hash;
  } cases[] = {
      {1, 20, 400, 0x0d5817fd876518f4ull},
      {2, 20, 400, 0x9a2b3ebe769c714aull},
      {3, 20, 400, 0x31e8604d2bfd10b5ull},
      {4, 20, 400, 0x7015fc4b682351faull},
      {5, 300, 1500, 0xeab53efeaa92f5bfull},
      {6, 20, 400, 0x8a3584eb2fa6d589ull},
      {7, 20, 800, 0x74bdc80e99ec7384ull},
      {8, 12, 360, 0xe4cdcb3c93142e17ull},  // the bands only: rows between them stay unshown
      {9, 16, 640, 0xc61466130e708e21ull},
      {10, 48, 1200, 0xc13af7dc70d04e67ull},
      {11, 42, 1050, 0x56733db17d11e9f6ull},
      {12, 1, 10, 0x8c8142f5f4ea9025ull},
      {13, 60, 1200, 0x59cc9eafbbdd5b61ull},
      {14, 396, 21780, 0x5c8a294321c42dffull},
      {15, 48, 1200, 0xc13af7dc70d04e67ull},
      {16, 0, 0, 0x4e74d5f1dc80188cull},
      {101, 40, 800, 0xf968ed1d4bc8d3fbull},
      {102, 40, 800, 0xfc359e5eedaec061ull},
      {103, 16, 640, 0x35e880964a4c459full},
      {104, 8, 640, 0xc25f3df94775cb26ull},
      {105, 0, 0, 0x1b20cfadad869067ull},
      {106, 32, 640, 0x2c29c5f1242c253dull},
      {107, 1, 20, 0x38bada268dcbe599ull},
      {108, 32, 640, 0xbb56d3c03dad772dull},
      {109, 18, 360, 0x117752fcacc865a6ull},
      {110, 0, 0, 0x4e74d5f1dc80188cull},
      {111, 46, 920, 0x1de1074b82daa32eull},
      {112, 0, 0, 0x4e74d5f1dc80188cull},
  };
  for (const Case& c : cases) {
    const Recorded r = Record(c.type, c.type == 12 || c.type == 14 ? 2 : 1);
    EXPECT_EQ(r.frames, c.frames) << c.type;
    EXPECT_EQ(r.ms, c.ms) << c.type;
    EXPECT_EQ(r.hash, c.hash) << c.type;
  }
}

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
         if (f == 19) { EXPECT_EQ(at, std::make_pair(760, 0)); }
         if (f == 20) { EXPECT_EQ(at, std::make_pair(760, 40)); }
         if (f == 33) { EXPECT_EQ(at, std::make_pair(760, 560)); }
         if (f == 34) { EXPECT_EQ(at, std::make_pair(720, 560)); }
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
         if (f < 0) { EXPECT_TRUE(SameArea(e, 1, 0)); }
       }},
      {"type 107 shows layer 1 alone, then the overlay", 107, 1,
       [](Engine& e, int f, HeadlessPlatform&) {
         // Columns 0..63 of the mask are transparent, 64..127 opaque.
         if (f == 0) { EXPECT_TRUE(SameArea(e, 1, 600)); }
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
    const Recorded r = Record(type, 1,
                              [&](Engine& e, int f, HeadlessPlatform& p) {
                                if (f >= 0) return;
                                const auto d = p.lastDirty();
                                whole = d.x == 0 && d.y == 0 && d.w == 800 && d.h == 600 &&
                                        (type == 101 || SameArea(e, 1, 0));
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
    auto run = RunScript(std::string(kSetup) + c.script, {.maxTicks = 50});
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
    auto run = StartScript(kSetup);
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
