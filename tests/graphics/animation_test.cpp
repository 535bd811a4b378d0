// The animation records, their phases and their lists, run as scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::StartScript;

uint64_t Fnv(const Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < s.height(); ++y)
    for (int i = 0; i < s.width() * s.bitsPerPixel() / 8; ++i) h = (h ^ s.row(y)[i]) * 1099511628211ull;
  return h;
}

// Slot 1 an 8-bit window 16 x 8; slot 2 holds two 4 x 4 pictures (colours 5 and 6, with
// a transparent 0 corner) cut as keyed sprites 0 and 1.
constexpr const char* kSprites =
    "_create_window 1, 1, 0, 0, 16, 8, 0, 0\n_create_window 2, 0, 0, 0, 16, 8, 0, 0\n"
    "cls_nodraw 0, 5, 2, 0, 0, 4, 4\ncls_nodraw 0, 6, 2, 4, 0, 4, 4\ncls_nodraw 0, 0, 2, 0, 0, 1, 1\n"
    "SpriteAlloc 4096\nGetSprite08 2, 0, 0, 0, 0, 4, 4\nGetSprite08 2, 1, 0, 4, 0, 4, 4\n";

// Record 3 shows the two sprites alternately, each for six ticks.
constexpr const char* kBlink =
    "_set_anime_value 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n"
    "_set_anime_data 3, 0, 0, 1, 2, 2, 1, -2, 5, 1, 1, 2, 2, 1, -2, 5, -3, 0\n";

TEST(Animation, ListFramesAtGivenTicks) {
  auto run = StartScript(std::string(kSprites) + kBlink + "_anime_on\n_anime 3, 1, 0, 0\n_wait_time 100000\nend");
  run.Continue(1);  // the script runs up to its wait
  Engine& e = *run.engine;
  const Surface& s = e.gfx().slots[1].surface;
  std::vector<uint64_t> frames;
  std::vector<uint8_t> centre;
  for (int tick = 0; tick < 14; ++tick) {
    run.Continue(1);
    frames.push_back(Fnv(s));
    centre.push_back(s.row(3)[3]);
  }
  // Frame 1 for six ticks, frame 2 for six, then frame 1 again.
  const std::vector<uint8_t> expected = {5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 5, 5};
  EXPECT_EQ(centre, expected);
  EXPECT_EQ(s.row(2)[2], 6);  // sprite 0's key corner lets the frame before show through
  EXPECT_EQ(frames[1], 0x3d9085c933af743eull) << std::hex << frames[1];
  EXPECT_EQ(frames[7], 0x3c689599c75cc683ull) << std::hex << frames[7];
  // What the window shows follows the surface.
  EXPECT_EQ(e.gfx().slots[1].windowImage.row(3)[3], s.row(3)[3]);
}

TEST(Animation, PhasesMasksAndRecordCount) {
  auto run = StartScript(std::string(kSprites) +
                         "_set_anime_value 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0\n_set_anime_max 4\n"
                         "_anime 7, 0, 3, 9\n_anime 7, -1, 5, -1\n_wait_time 100000\nend");
  run.Continue(1);
  Animation& a = run.engine->animation();
  EXPECT_EQ(a.records()[0].phaseMask, 0xAAA);
  // -1 leaves a field as it was.
  EXPECT_EQ(a.records()[7].active, 0);
  EXPECT_EQ(a.records()[7].position, 5);
  EXPECT_EQ(a.records()[7].countdown, 9);
  EXPECT_EQ(a.recordCount, 3);
  // The phase counts down through 11..0 whatever the engine does, enabled or not.
  int32_t before = a.phase;
  for (int i = 0; i < 24; ++i) {
    run.Continue(1);
    EXPECT_EQ(a.phase, before == 0 ? 11 : before - 1);
    before = a.phase;
  }
  run.engine->WiderReset();
  EXPECT_EQ(a.phase, 11);
  EXPECT_EQ(a.recordCount, 31);
}

TEST(Animation, DisabledOnlyCountsPhases) {
  auto run = StartScript(std::string(kSprites) + kBlink + "_anime 3, 1, 0, 0\n_wait_time 100000\nend");
  run.Continue(20);
  Engine& e = *run.engine;
  EXPECT_EQ(e.gfx().slots[1].surface.row(3)[3], 0);
  EXPECT_EQ(e.animation().records()[3].position, 0);
}

TEST(Animation, OnceEveryOtherTickAndRecordsBeyondTheCount) {
  // Record 0: every second phase, a one-frame list that ends; record 5 is past the count.
  auto run = StartScript(std::string(kSprites) +
                         "_set_anime_value 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0\n"
                         "_set_anime_data 0, 0, 0, 1, 0, 0, 1, -1\n"
                         "_set_anime_value 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n"
                         "_set_anime_data 5, 0, 1, 1, 8, 0, 1, -1\n_set_anime_max 3\n"
                         "_anime_on\n_anime 0, 1, 0, 0\n_anime 5, 1, 0, 0\n_wait_time 100000\nend");
  run.Continue(4);
  Engine& e = *run.engine;
  EXPECT_EQ(e.gfx().slots[1].surface.row(3)[3], 5);
  EXPECT_EQ(e.animation().records()[0].active, 0);
  EXPECT_EQ(e.animation().records()[0].position, 0);
  EXPECT_EQ(e.gfx().slots[1].surface.row(3)[11], 0);
  EXPECT_EQ(e.animation().records()[5].active, 1);
}

TEST(Animation, CopiesWithATransitionModeDrawAtOnce) {
  auto run = StartScript(std::string(kSprites) +
                         "_set_anime_value 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n"
                         "_set_anime_data 0, 0, -8, 5, -1, 2, 0, 0, 4, 4, 1, 12, 4, -1\n"
                         "_anime_on\n_anime 0, 1, 0, 0\n_wait_time 100000\nend");
  run.Continue(3);
  EXPECT_EQ(run.engine->gfx().slots[1].surface.row(5)[13], 5);
  EXPECT_FALSE(run.engine->effects().copy.active);
}

TEST(Animation, BadNumbersAndListsAreRefused) {
  struct Case {
    const char* script;
    const char* box;
  } cases[] = {
      {"_anime 32, 1, 0, 0", "anime 番号が高すぎますす (_anime)"},
      {"_anime -1, 1, 0, 0", "anime 番号が高すぎますす (_anime)"},
      {"_set_anime_value 40, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1", "anime 番号が高すぎますす (_set_anime_value)"},
      {"_set_anime_data 0, 2047, 1, 2", "anime data が多すぎます (_set_anime_dataa)"},
      {"_set_anime_data 0, 2049", "anime data が多すぎます (_set_anime_dataa)"},
      {"_set_anime_max 0", "anime 番号が高すぎますす (_set_anime_max)"},
  };
  for (const Case& c : cases) {
    auto run = RunScript(std::string(c.script) + "\nlet v[1], 1\nend");
    ASSERT_FALSE(run.boxes().empty()) << c.script;
    EXPECT_NE(run.boxes().back().find(c.box), std::string::npos) << run.boxes().back();
    EXPECT_TRUE(run.stoppedByError()) << c.script;
  }
}

TEST(Animation, ListsThatNeverYieldOrRunOffTheirCellsStop) {
  const char* lists[] = {
      "_set_anime_data 1, 0, -3, 0",                                 // a loop without a wait
      "_set_anime_data 1, 0, -3, 2047\n_set_anime_data 1, 2047, 0",  // a record past the last cell
      "_set_anime_data 1, 0, -3, 5000",                              // a jump outside the cells
      "_set_anime_data 1, 0, -50",                                   // a command no list has
      "_set_anime_data 1, 0, 9, 1, 0, 0, 1, -2, 0, -3, 0",           // a sprite the store does not have
  };
  for (const char* list : lists) {
    auto run = StartScript(std::string(list) +
                           "\n_set_anime_value 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n_anime_on\n_anime 1, 1, 0, 0\n"
                           "_wait_time 100000\nend");
    run.Continue(4);
    Animation& a = run.engine->animation();
    EXPECT_EQ(a.records()[1].active, 0) << list;
    EXPECT_EQ(a.stoppedByFault, 1u) << list;
    EXPECT_EQ(run.boxes().size(), 1u) << list;
    EXPECT_FALSE(run.stopped()) << list;
  }
}

TEST(Animation, WaitIconAnimates) {
  // The message window's wait icon is record 2: the page wait starts it, the key stops it.
  auto run = StartScript(std::string(kSprites) +
                             "_set_anime_data 2, 0, 0, 1, 8, 2, 1, -2, 1, 1, 1, 8, 2, 1, -2, 1, -3, 0\n"
                             "_set_anime_value 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1\n"
                             "_anime_on\n_wait_icon 2\n_mes_wait 0\nlet v[5], 1\n_wait_time 100000\nend",
                         test::RunSettings{.input = "8 keydown 13\n"});
  run.Continue(5);
  Engine& e = *run.engine;
  EXPECT_EQ(e.animation().records()[2].active, 1);
  std::vector<uint8_t> seen;
  for (int i = 0; i < 2; ++i, run.Continue(2)) seen.push_back(e.gfx().slots[1].surface.row(3)[11]);
  EXPECT_NE(seen[0], seen[1]) << "the icon blinks";
  EXPECT_NE(seen[0], 0);
  run.Continue(6);
  EXPECT_EQ(run.cell(5), 1);
  EXPECT_EQ(e.animation().records()[2].active, 0);
}

}  // namespace
}  // namespace m32vn
