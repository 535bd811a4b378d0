// What the engine refuses instead of running out of room: cell counts that do not fit a
// cell number, and surfaces, snapshots and stores beyond the memory budget.
#include <gtest/gtest.h>

#include "formats/snapshot_table.h"
#include "graphics/sprites.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;

TEST(Limits, CellCountsMustFitACellNumber) {
  struct Case {
    int64_t saved, extra;
    bool fits;
  };
  // The 2000 cells that come on top of both counts set the edge: INT32_MAX - 2000 saved cells
  // reach exactly INT32_MAX and fit, one more does not. The pair 2^32 and -2^32 sums to 0 but is
  // still refused, so one count cannot cancel the other, and two INT64_MAX must be refused
  // although their plain sum would overflow int64_t.
  const Case cases[] = {
      {42000, 30096, true},
      {INT32_MAX - 2000, 0, true},
      {INT32_MAX - 1999, 0, false},
      {0, INT32_MAX - 1999, false},
      {INT32_MAX, INT32_MAX, false},
      {int64_t{1} << 32, -(int64_t{1} << 32), false},
      {-5, -7, true},
      {INT64_MAX, INT64_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(VarArray::Fits(c.saved, c.extra), c.fits) << c.saved << " " << c.extra;
  // A negative count is taken as 0: 0 + 7 + 2000 = 2007. Letting it subtract would give 2002.
  EXPECT_EQ(VarArray::CellCount(-5, 7), 2007);
}

TEST(Limits, AGameWithTooManyCellsIsRefusedAtStartUp) {
  // Three ways over the edge: a count that fits int32_t but leaves no room for the 2000, one
  // beyond int32_t by itself, and two harmless halves that add up to 2^31.
  for (auto [saved, extra] : {std::pair{"2147483647", "0"}, {"2147483648", "0"}, {"1073741824", "1073741824"}}) {
    RunSettings s;
    s.config[kCfgSavedCells] = saved;
    s.config[kCfgExtraCells] = extra;
    auto run = RunScript("let v[1], 1\nend\n", s);
    EXPECT_FALSE(run.started) << saved << " " << extra;
    ASSERT_FALSE(run.boxes().empty());
    EXPECT_NE(run.boxes()[0].find("変数の数が多すぎます"), std::string::npos) << run.boxes()[0];
    // Still 0, so the refusal came before the variable array was allocated.
    EXPECT_EQ(run.engine->m.vars.size(), 0);
  }
}

TEST(Limits, SnapshotsBeyondTheBudgetFail) {
  RunSettings s;
  s.boxes = BoxPolicy::Cancel;
  auto run = test::StartScript("SetGame3 0\nSetGame3 0\nlet v[1], 1\nSetGame3 1\nlet v[2], 1\nend\n", s);
  ASSERT_TRUE(run.started);
  const uint64_t snapshot = SnapshotTable::ImageSize(run.engine->m.vars.savedCellCount());
  // Room for the screen and one snapshot: storing into it again takes nothing more.
  run.engine->memory.limitBytes = run.engine->memory.inUse() + snapshot + snapshot / 2;
  // Slot 0 takes one of the one and a half snapshots of room; the half left over cannot hold slot
  // 1, so the script stops between v[1] and v[2].
  run.Continue(5);
  EXPECT_TRUE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 0);
  ASSERT_FALSE(run.boxes().empty());
  EXPECT_EQ(run.boxes().back(), "m32vn: SetGame3に失敗しました (INIT.SO4)");
  EXPECT_EQ(run.engine->snapshots().Image(1), nullptr);
}

TEST(Limits, SurfacesBeyondTheBudgetFail) {
  RunSettings s;
  auto run = test::StartScript(
      "_create_window 1, 0, 0, 0, 1000, 1000, 0, 0\nlet v[1], 1\n_create_window 1, 0, 0, 0, 1000, 1000, 0, 0\n"
      "let v[2], 1\n_create_window 2, 0, 0, 0, 1000, 1000, 0, 0\nlet v[3], 1\nend\n",
      s);
  ASSERT_TRUE(run.started);
  // The screen and one surface of a million pixels; recreating it frees the old one first.
  run.engine->memory.limitBytes = run.engine->memory.inUse() + 1500000;
  // If recreating window 1 held both surfaces at once, it would already fail here and v[2] would
  // stay 0.
  run.Continue(5);
  EXPECT_TRUE(run.stoppedByError());
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 0);
  bool refused = false;
  for (const std::string& b : run.boxes()) refused |= b.find("画面が確保できません(CreateDIB)") != std::string::npos;
  EXPECT_TRUE(refused);
}

TEST(Limits, SpriteAndChipStoresBeyondTheBudgetFail) {
  RunSettings s;
  s.boxes = BoxPolicy::Cancel;
  auto run = test::StartScript(
      "SpriteAlloc 4000000\nlet v[1], 1\nSpriteAlloc 4000000\nlet v[2], 1\nChipAlloc 4000000\nlet v[3], 1\nend\n", s);
  ASSERT_TRUE(run.started);
  // Room for one store of four million bytes; taking it again takes nothing more.
  run.engine->memory.limitBytes = run.engine->memory.inUse() + 6000000;
  // Sprites and chips draw on the same budget: 4,000,000 bytes are taken, and another 4,000,000
  // for the chips would pass the 6,000,000 of room.
  run.Continue(5);
  EXPECT_TRUE(run.stoppedByError());
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 0);
  ASSERT_FALSE(run.boxes().empty());
  EXPECT_EQ(run.boxes().back(), "m32vn: ChipAllocに失敗しました (INIT.SO4)");
  EXPECT_EQ(run.engine->sprites().chips.capacity(), 0);
}

TEST(Limits, AScreenNoSurfaceCanHoldIsRefusedBeforeAllocating) {
  HeadlessPlatform p;
  EXPECT_FALSE(p.OpenMainWindow("", 100000, 100000));
  // One side alone is enough to refuse: 16385 x 10 has fewer pixels than the 640 x 480 accepted
  // next.
  EXPECT_FALSE(p.OpenMainWindow("", 16385, 10));
  EXPECT_TRUE(p.OpenMainWindow("", 640, 480));
  RunSettings s;
  s.config[kCfgScreenWidth] = "100000";
  s.config[kCfgScreenHeight] = "100000";
  auto run = RunScript("end\n", s);
  EXPECT_FALSE(run.started);
  ASSERT_FALSE(run.boxes().empty());
  EXPECT_EQ(run.boxes().back(), "m32vn: 初期化に失敗しました(InitNext)");
}

}  // namespace
}  // namespace m32vn
