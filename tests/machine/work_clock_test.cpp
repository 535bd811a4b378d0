// Bulk work is charged to the virtual clock: a time slice holds as much work as 55 ms
// of it, however few instructions that is.
#include <gtest/gtest.h>

#include "platform/headless.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;

struct Case {
  const char* name;
  const char* body;  // one bulk instruction
  int64_t units;     // the work it does
};

// Twenty runs of each bulk instruction take the virtual time of their work: 20 x 250,000
// units are 5 ms, where the instructions alone would take 0.6 ms.
TEST(WorkClock, BulkInstructionsCostTheirWork) {
  const Case cases[] = {
      {"fill", "fill v[2000], 250000, 7", 250000},
      {"clear", "clear v[2000], v[251999]", 250000},
      {"copy_cells", "copy_cells v[2000], v[100000], 150000", 150000},
      {"cls", "cls 0, 5, 1, 0, 0, 500, 500", 250000},
      {"copy", "copy 0, -1, 1, 0, 0, 500, 500, 2, 0, 0", 250000},
      {"_clear_text_area", "_clear_text_area 1", 250000},
  };
  for (const Case& c : cases) {
    RunSettings s;
    s.config[kCfgExtraCells] = "300000";
    auto run = RunScript(std::string("_create_window 1, 0, 0, 0, 500, 500, 0, 0\n"
                                     "_create_window 2, 0, 0, 0, 500, 500, 0, 0\n"
                                     "_get_time v[2]\n"
                                     "loop: ") +
                             c.body + "\ninc v[1]\nif_goto loop, v[1] < 20\n_get_time v[3]\nend\n",
                         s);
    ASSERT_FALSE(run.stoppedByError()) << c.name;
    ASSERT_EQ(run.cell(1), 20) << c.name;
    const int64_t workMs = 20 * c.units / 1000000;
    EXPECT_GE(run.cell(3) - run.cell(2), workMs) << c.name;
    EXPECT_LE(run.cell(3) - run.cell(2), workMs + 2) << c.name;
  }
}

TEST(WorkClock, WorkBelowAMicrosecondAddsUp) {
  HeadlessPlatform p;
  for (int i = 0; i < 1000; ++i) p.ChargeWork(2999);  // 2.999 us each
  EXPECT_EQ(p.NowMs(), 2u);
  p.ChargeWork(1000);
  EXPECT_EQ(p.NowMs(), 3u);
}

// A slice ends at the instruction after which the clock shows its deadline, as if every
// instruction were charged and compared one by one, also when work, clock reads and a
// wait land in the middle of the count-down (a table of slices against that reference).
TEST(WorkClock, SliceEndsWhereEachInstructionChargedWould) {
  struct Slice {
    const char* name;
    uint64_t workEvery, workUnits;  // ChargeWork(workUnits) before every workEvery-th instruction
    uint64_t readEvery;             // a NowMs() read before every readEvery-th instruction
    uint32_t waitAt, waitMs;        // BusyWaitUntil(now + waitMs) before instruction waitAt
  };
  const Slice slices[] = {
      {"instructions only", 0, 0, 0, 0, 0},        {"work now and then", 777, 123456, 0, 0, 0},
      {"work every instruction", 1, 999, 0, 0, 0}, {"clock reads", 0, 0, 13, 0, 0},
      {"a wait in the middle", 0, 0, 0, 2000, 20}, {"a wait past the deadline", 0, 0, 0, 10, 80},
      {"all at once", 5, 40000, 7, 300, 3},
  };
  for (const Slice& sl : slices)
    for (const uint64_t startUs : {3000, 3456}) {  // on a millisecond and between two
      HeadlessPlatform p;
      p.ChargeWork(startUs * 1000);
      uint64_t refUs = startUs, refWork = 0;
      for (int slice = 0; slice < 3; ++slice) {
        const uint32_t deadline = p.NowMs() + 55;
        ASSERT_EQ(p.NowMs(), refUs / 1000) << sl.name;
        uint64_t n = 0, expected = 0;
        bool over = false;
        while (!over && n < 100000) {
          ++n;
          if (sl.workEvery != 0 && n % sl.workEvery == 0) {
            p.ChargeWork(sl.workUnits);
            refWork += sl.workUnits;
            refUs += refWork / 1000;
            refWork %= 1000;
          }
          if (sl.readEvery != 0 && n % sl.readEvery == 0) {
            ASSERT_EQ(p.NowMs(), refUs / 1000) << sl.name << " " << n;
          }
          if (n == sl.waitAt) {
            p.BusyWaitUntil(static_cast<uint32_t>(refUs / 1000) + sl.waitMs);
            refUs += uint64_t{sl.waitMs} * 1000;  // whole milliseconds, as the wait counts them
          }
          refUs += HeadlessPlatform::kInstructionCostUs;
          if (expected == 0 && static_cast<int32_t>(static_cast<uint32_t>(refUs / 1000) - deadline) >= 0) expected = n;
          over = p.ChargeInstruction(deadline);
        }
        EXPECT_EQ(n, expected) << sl.name << " from " << startUs << " us, slice " << slice;
        EXPECT_EQ(p.NowMs(), refUs / 1000) << sl.name << " from " << startUs << " us, slice " << slice;
      }
    }
}

}  // namespace
}  // namespace m32vn
