// How a run ends when an operation fails: a failure answered Cancel stops the machine as
// an error, and a Retry answer is never given so often that an instruction cannot end.
#include <gtest/gtest.h>

#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;

// Instructions that fail on missing files or numbers they cannot use, each followed by a
// line that must not run.
constexpr const char* kFailing[] = {
    "_load_reg v[100], \"NONE.DAT\"",
    "_load_game \"NO.SAV\"",
    "_load_file_part v[100], 0, 4, \"NONE.DAT\"",
    "_set_scale 99",
    "_get_file_time v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], \"NONE.TXT\"",
    "_set_file_time 2001, 1, 1, 1, 0, 0, 0, 0, \"NONE.TXT\"",
    "_copy_file_pkv_to_file \"NONE.TXT\", \"OUT.TXT\"",
    "_open_pkv_multi 1, \"A.DAT\", \"A.LST\"",
    "_copy_file_meter \"NONE.BIN\", \"DST.BIN\", 3, 1, 0, 0, 30, 4, 0, 10, 10",
    "_copy_file_keep_time \"NONE.TXT\", \"D.TXT\"",
    "_text_load \"NONE.TXT\"",
    "_copy_file_lzss \"NONE.SO4\", \"E.BIN\"",
    "_load_game_packed \"NO.SAV\"",
};

TEST(FailureStop, CancelledFailuresAreErrorStops) {
  for (BoxPolicy policy : {BoxPolicy::Cancel, BoxPolicy::Retry}) {
    for (const char* line : kFailing) {
      RunSettings s;
      s.boxes = policy;
      s.maxTicks = 20;
      auto run = RunScript(std::string(line) + "\nlet v[1], 1\nend\n", s);
      ASSERT_TRUE(run.started) << line;
      EXPECT_TRUE(run.stopped()) << line;
      EXPECT_TRUE(run.stoppedByError()) << line;
      EXPECT_EQ(run.cell(1), 0) << line;
      // Three Retry answers per instruction and the Cancel boxes after them; the
      // instruction's own boxes alternating must not restart the count.
      if (policy == BoxPolicy::Retry) {
        EXPECT_GE(run.boxes().size(), 2u) << line;
        EXPECT_LE(run.boxes().size(), 12u) << line;
      }
    }
  }
}

TEST(FailureStop, TheScriptsOwnEndIsNoError) {
  for (const char* source : {"end\n", "end_script\n", "_delete_window 0\nlet v[1], 1\nend\n"}) {
    auto run = RunScript(source);
    EXPECT_TRUE(run.stopped()) << source;
    EXPECT_FALSE(run.stoppedByError()) << source;
    EXPECT_EQ(run.cell(1), 0) << source;
  }
}

// Each instruction gets its own Retry answers, whatever the texts of its boxes.
TEST(FailureStop, RetriesAreCountedPerInstruction) {
  HeadlessPlatform p;
  p.SetBoxPolicy(BoxPolicy::Retry);
  p.SetBoxEcho([](const std::string&) {});
  auto ask = [&p](const char* text) { return p.ShowMessageBox({"t", text, BoxButtons::RetryCancel, true}); };
  EXPECT_EQ(ask("a"), BoxResult::Retry);
  EXPECT_EQ(ask("b"), BoxResult::Retry);
  EXPECT_EQ(ask("a"), BoxResult::Retry);
  EXPECT_EQ(ask("b"), BoxResult::Cancel);
  EXPECT_EQ(ask("c"), BoxResult::Cancel);
  p.ChargeInstruction(0);
  EXPECT_EQ(ask("b"), BoxResult::Retry);
}

}  // namespace
}  // namespace m32vn
