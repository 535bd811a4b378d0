// Bulk work is charged to the virtual clock: a time slice holds as much work as 55 ms
// of it, however few instructions that is.
#include <gtest/gtest.h>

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
                                     "loop: ") + c.body + "\ninc v[1]\nif_goto loop, v[1] < 20\n_get_time v[3]\nend\n", s);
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

}  // namespace
}  // namespace m32vn
