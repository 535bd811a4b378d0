// The engine's state as bytes and the snapshot file around it: a state put back is the
// state that was saved, a malformed state or a damaged or foreign file is refused and
// changes nothing, and the rollback ring shares what pages have in common.
#include <gtest/gtest.h>

#include "formats/snapshot_file.h"
#include "graphics/graphics.h"
#include "machine/engine_state.h"
#include "shell/player_snapshots.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

// A script that keeps changing cells, a string, a window's pixels and a pending wait.
constexpr const char* kBusy = R"(
      _create_window 1, 1, 0, 0, 64, 32, 0, 0
      _change_color 1, 24
      let v[1], 0
  top:
      inc v[1]
      cls24 0, v[1], 1, 0, 0, 64, 32
      _wait_time 110
      if_goto top, v[1] < 1000
      end)";

TEST(SnapshotTest, AStatePutBackIsTheStateSaved) {
  auto run = test::StartScript(kBusy);
  ASSERT_TRUE(run.started);
  run.Continue(20);
  const std::vector<uint8_t> saved = SaveEngineState(*run.engine);
  const int32_t count = run.cell(1);
  run.Continue(30);
  ASSERT_NE(run.cell(1), count);
  std::string why;
  ASSERT_TRUE(RestoreEngineState(*run.engine, saved, why)) << why;
  EXPECT_EQ(run.cell(1), count);
  EXPECT_EQ(SaveEngineState(*run.engine), saved);
  // And it goes on as it did the first time.
  run.Continue(30);
  auto again = test::StartScript(kBusy);
  again.Continue(50);
  EXPECT_EQ(run.cell(1), again.cell(1));
  const Surface& a = run.engine->gfx().slots[1].surface;
  const Surface& b = again.engine->gfx().slots[1].surface;
  EXPECT_EQ(std::vector<uint8_t>(a.data(), a.data() + a.stride() * a.height()),
            std::vector<uint8_t>(b.data(), b.data() + b.stride() * b.height()));
}

TEST(SnapshotTest, AMalformedStateIsRefusedAndChangesNothing) {
  auto run = test::StartScript(kBusy);
  run.Continue(20);
  const std::vector<uint8_t> good = SaveEngineState(*run.engine);
  run.Continue(10);
  const std::vector<uint8_t> now = SaveEngineState(*run.engine);
  std::vector<uint8_t> renamed = good;
  renamed[8] ^= 0x20;  // the first part's name
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  const std::vector<std::vector<uint8_t>> bad = {
      {},
      std::vector<uint8_t>(good.begin(), good.begin() + 100),
      std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
      renamed,
      longer};
  for (const auto& state : bad) {
    std::string why;
    EXPECT_FALSE(RestoreEngineState(*run.engine, state, why)) << state.size();
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(SaveEngineState(*run.engine), now) << why;
  }
}

TEST(SnapshotTest, AFileWithAnyByteChangedOrOfAnotherGameIsRefused) {
  auto run = test::StartScript(kBusy);
  run.Continue(20);
  const std::vector<uint8_t> file = SnapshotOf(*run.engine, 0x1234);
  std::string why;
  auto ok = DecodeSnapshot(file, why, 0x1234);
  ASSERT_TRUE(ok) << why;
  EXPECT_EQ(ok->info.script, "INIT.SO4");
  EXPECT_EQ(ok->info.stateBytes, ok->state.size());
  // The magic, the version, the header, the body and the check sum.
  for (size_t at : {size_t{0}, size_t{9}, size_t{20}, file.size() / 2, file.size() - 1}) {
    std::vector<uint8_t> damaged = file;
    damaged[at] ^= 0x01;
    EXPECT_FALSE(DecodeSnapshot(damaged, why, 0x1234)) << at;
  }
  EXPECT_FALSE(DecodeSnapshot(file, why, 0x4321));
  EXPECT_EQ(why, "the snapshot is of another game");
  run.Continue(10);
  const int32_t count = run.cell(1);
  std::vector<uint8_t> damaged = file;
  damaged[file.size() / 2] ^= 0x01;
  EXPECT_EQ(RestoreSnapshot(*run.engine, damaged, 0x1234), "the snapshot is damaged (its check sum does not match)");
  EXPECT_EQ(run.cell(1), count);
  EXPECT_EQ(RestoreSnapshot(*run.engine, file, 0x1234), "");
  EXPECT_NE(run.cell(1), count);
}

TEST(SnapshotTest, RollbackStepsBackAndForwardAndSharesWhatPagesHaveInCommon) {
  auto run = test::StartScript(kBusy);
  Rollback ring;
  ring.limit = 4;
  std::vector<int32_t> counts;
  for (int page = 0; page < 6; ++page) {
    run.Continue(4);
    ring.Note(*run.engine);
    counts.push_back(run.cell(1));
  }
  EXPECT_EQ(ring.pages(), 4u);
  std::string why;
  ASSERT_TRUE(ring.StepBack(*run.engine, why)) << why;
  ASSERT_TRUE(ring.StepBack(*run.engine, why)) << why;
  EXPECT_EQ(run.cell(1), counts[3]);
  ASSERT_TRUE(ring.StepForward(*run.engine, why)) << why;
  EXPECT_EQ(run.cell(1), counts[4]);
  ASSERT_TRUE(ring.StepBack(*run.engine, why));
  ASSERT_TRUE(ring.StepBack(*run.engine, why));
  EXPECT_FALSE(ring.StepBack(*run.engine, why));
  EXPECT_EQ(run.cell(1), counts[2]);
  // A new page from here drops the pages ahead.
  run.Continue(4);
  ring.Note(*run.engine);
  EXPECT_EQ(ring.pages(), 2u);
  EXPECT_FALSE(ring.StepForward(*run.engine, why));
  // The pages hold less together than their states would apart.
  EXPECT_LT(ring.bytes(), 2 * SaveEngineState(*run.engine).size() / 4);
}

}  // namespace
}  // namespace m32vn
