// Timer passes, time slices and wait modes, run headless on assembled scripts.
#include <gtest/gtest.h>

#include "asm/disassembler.h"
#include "graphics/graphics.h"
#include "support/recorder.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunImage;
using test::RunScript;
using test::RunSettings;
using test::StartScript;

TEST(DispatcherTest, WaitTimeEndsOnTheFirstPassAtOrAfterItsDeadline) {
  auto run = RunScript(R"(
      _get_time v[1]
      _wait_time 0          ; no wait at all: same slice
      _get_time v[2]
      _wait_time 110
      _get_time v[3]
      end)");
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1) / 55, 0);
  EXPECT_EQ(run.cell(2) / 55, 0);
  // Passes come every 55 ms; the wait ends on the pass at 165 ms, the first at or after
  // 110 ms plus the few microseconds the first instructions took.
  EXPECT_EQ(run.cell(3) / 55, 3);
}

TEST(DispatcherTest, SliceEndsAfter55MillisecondsUnlessContinuous) {
  const char* loop = R"(
      %s
      let v[100], 0
  top:
      inc v[100]
      if_goto top, v[100] < 20000
      end)";
  char src[512];
  std::snprintf(src, sizeof src, loop, "");
  auto sliced = RunScript(src, RunSettings{.maxTicks = 1});
  EXPECT_FALSE(sliced.stopped());
  EXPECT_GT(sliced.cell(100), 1000);
  EXPECT_LT(sliced.cell(100), 20000);

  // Under continuous run the whole loop (400 ms of virtual time) runs in the first pass.
  std::snprintf(src, sizeof src, loop, "_continuous_on");
  auto continuous = RunScript(src, RunSettings{.maxTicks = 20});
  EXPECT_TRUE(continuous.stopped());
  EXPECT_EQ(continuous.cell(100), 20000);
  EXPECT_EQ(continuous.platform->ticks(), 1u);
  // The tick limit still bounds it: the pass gives up once the virtual clock passes it.
  auto bounded = RunScript(src, RunSettings{.maxTicks = 2});
  EXPECT_FALSE(bounded.stopped());
  EXPECT_LT(bounded.cell(100), 20000);
}

TEST(DispatcherTest, UndefinedOpcodesAreReportedAndSkipped) {
  auto run = RunScript(R"(
      let v[1], 1
      .bytes 0x26, 0x00, 0x06, 0x00, 0xAA, 0xBB   ; 0x026 is undefined, length 6
      .bytes 0x00, 0x10, 0x05, 0x00, 0xCC         ; 0x1000 and above: skipped silently
      let v[2], 2
      end)");
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 2);
  ASSERT_EQ(run.boxes().size(), 1u);
  // Offset of the undefined instruction: after the 16-byte let.
  EXPECT_EQ(run.boxes()[0], "m32vn: 未定義命令です(16) (INIT.SO4)");
  EXPECT_EQ(run.engine->undefinedOpcodes.at(0x026), 1u);
  EXPECT_FALSE(run.stoppedByError());
}

// The runner's list of what it met and `m32vntool check` give one answer: a reserved
// extension, an unknown opcode and an unknown sub-command are in both; built ones in
// neither.
TEST(DispatcherTest, WhatRunsAsUndefinedIsWhatTheCheckCallsNotBuilt) {
  const std::vector<uint8_t> image = test::AssembleOrFail(R"(
      .bytes 0x05, 0x03, 0x04, 0x00               ; extend05
      .bytes 0x26, 0x00, 0x04, 0x00               ; unknown
      .bytes 0xE4, 0x00, 0x05, 0x00, 30           ; unknown sub-command of a library
      let v[1], 1
      end)");
  auto run = RunImage(image);
  EXPECT_EQ(run.cell(1), 1);
  std::map<uint16_t, uint64_t> checked;
  WalkImage(image, [&](const ImageStep& st) {
    if (st.kind == ImageStep::kInstruction &&
        !NotBuilt(run.engine->opcodes(), st.opcode, std::span(image).subspan(st.pos, st.length)).empty())
      ++checked[st.opcode];
  });
  EXPECT_EQ(checked, (std::map<uint16_t, uint64_t>{{0x026, 1}, {0x0E4, 1}, {0x305, 1}}));
  EXPECT_EQ(run.engine->undefinedOpcodes, checked);
}

// The box keeps the engine's words; the log's line adds where and what in English.
TEST(DispatcherTest, ErrorBoxesAreToldInFullBesideTheBox) {
  auto run = StartScript("let v[1], 1\n.bytes 0x26, 0x00, 0x04, 0x00\n_load_game \"NONE.DAT\"\nend");
  std::vector<std::string> lines;
  run.engine->trace.errors = [&](const std::string& l) { lines.push_back(l); };
  run.Continue(3);
  ASSERT_GE(run.boxes().size(), 2u);
  EXPECT_EQ(run.boxes()[0], "m32vn: 未定義命令です(16) (INIT.SO4)");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "error in INIT.SO4 (level 0) at offset 0x10, instruction 0x026: the instruction is not "
            "defined, or not built in this engine [box: 未定義命令です(16) (INIT.SO4)]");
  EXPECT_NE(lines[1].find("at offset 0x14, instruction 0x"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" _load_game: a file could not be opened"), std::string::npos) << lines[1];
}

TEST(DispatcherTest, MalformedImagesStopWithAMessage) {
  struct Case {
    const char* source;
    const char* box;
  };
  const Case cases[] = {
      {".bytes 0x00, 0x02, 0x03, 0x00", "m32vn: 命令の長さが異常です(0) (INIT.SO4)"},
      {"goto 100000", "m32vn: スクリプトの終わりを越えました(100000) (INIT.SO4)"},
      {".bytes 0x00, 0x02, 0x08, 0x00, 0x02, 0x01, 0x00, 0x00",  // let with its expression cut off
       "m32vn: スクリプトの終わりを越えました(0) (INIT.SO4)"},
  };
  for (const Case& c : cases) {
    // The image is given whole so the final end instruction does not follow the damage.
    std::vector<uint8_t> image = test::AssembleOrFail(c.source);
    image.resize(image.size() - 4);
    auto run = RunImage(image);
    EXPECT_TRUE(run.stoppedByError()) << c.source;
    ASSERT_EQ(run.boxes().size(), 1u) << c.source;
    EXPECT_EQ(run.boxes()[0], c.box);
  }
}

TEST(DispatcherTest, TickServiceRunsItsStepsInOrderAndTheTimerEventEveryIntervalPlusTwo) {
  auto run = StartScript("_wait_time 100000\nend");
  ASSERT_TRUE(run.started);
  std::string order;
  int services = 0;
  std::vector<int> fired;
  Engine& e = *run.engine;
  // The countdown is reloaded exactly when the event is due.
  test::Recorder::AttachTo(e).tick = [&](TickStep step) {
    switch (step) {
      case TickStep::TimerEvent:
        if (e.m.timerEventCountdown == e.m.timerEventInterval + 1) fired.push_back(services), order += "T";
        break;
      case TickStep::VolumeFader: ++services, order += "v"; break;
      case TickStep::CdAndMidi: order += "c"; break;
      case TickStep::Gauge: order += "g"; break;
      case TickStep::Animation: order += "a"; break;
      case TickStep::PaletteFade: order += "p"; break;
      case TickStep::Movies: order += "m"; break;
      case TickStep::DebugWindows: order += "d"; break;
      default: order += "?";
    }
  };
  e.m.timerEventKind = 0;
  e.m.timerEventInterval = 1;
  e.m.timerEventCountdown = 2;
  run.Continue(9);
  EXPECT_EQ(order.substr(0, 21), "vcgapmdvcgapmdTvcgapm");
  EXPECT_EQ(fired, (std::vector<int>{2, 5, 8}));

  fired.clear();
  services = 0;
  e.m.timerEventInterval = 0;
  e.m.timerEventCountdown = 1;
  run.Continue(6);
  EXPECT_EQ(fired, (std::vector<int>{1, 3, 5}));
}

TEST(DispatcherTest, ModalReleaseWaitEndsOnThePassAfterNothingIsHeld) {
  auto run = StartScript("_get_time v[1]\nend", RunSettings{.input = "0 keydown 13\n3 keyup 13\n"});
  ASSERT_TRUE(run.started);
  ASSERT_TRUE(run.engine->PushWaitMode(13));
  run.engine->m.releaseBits = 0;
  run.Continue(10);
  // Held on passes 0-2, released before pass 3 (bit set), popped on pass 4; the script
  // runs on pass 5.
  EXPECT_EQ(run.cell(1) / 55, 5);
}

TEST(DispatcherTest, WaitStackOverflowStopsInsteadOfCorrupting) {
  auto run = StartScript("end");
  ASSERT_TRUE(run.started);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(run.engine->PushWaitMode(7));
  EXPECT_FALSE(run.engine->PushWaitMode(7));
  EXPECT_TRUE(run.stoppedByError());
  auto run2 = StartScript("end");
  EXPECT_FALSE(run2.engine->PopWaitMode());
  EXPECT_TRUE(run2.stoppedByError());
  EXPECT_EQ(run2.engine->m.waits.top(), 0);
}

TEST(DispatcherTest, EnginesRunSideBySide) {
  auto a = StartScript("let v[1], 11\n_wait_time 55\nlet v[2], 12\nend");
  auto b = StartScript("let v[1], 21\n_wait_time 550\nlet v[2], 22\nend");
  a.Continue(3);
  b.Continue(3);
  EXPECT_EQ(a.cell(2), 12);
  EXPECT_EQ(b.cell(1), 21);
  EXPECT_EQ(b.cell(2), 0);
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

TEST(DispatcherTest, TimerEventOnEveryPassStillLetsTheInterruptedWaitEnd) {
  auto run = test::RunScript(R"(
      _set_timer_event_interval 0
      _set_timer_event tick
      _wait_time 550
      let v[6], v[5]
      end
  tick:
      inc v[5]
      _return_event_one)",
                             test::RunSettings{.maxTicks = 40});
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  // The event came on every second pass of the wait, and the wait ended on time.
  EXPECT_GE(run.cell(6), 4);
  EXPECT_LE(run.platform->ticks(), 14u);
}

}  // namespace
}  // namespace m32vn

namespace m32vn::test {
namespace {

TEST(DispatcherTest, EveryWaitHasItsOwnerAndOneWithoutEnds) {
  auto run = StartScript("_get_time v[1]\nend");
  ASSERT_TRUE(run.started);
  Engine& e = *run.engine;
  std::vector<WaitOwner*> owners;
  for (int mode = 0; mode < wait::kCount; ++mode) owners.push_back(e.waitOwner(mode));
  // An engine assembled without the movies: their wait has the absent owner.
  e.SetWaitOwner(wait::kVideo, nullptr);
  WaitOwner* standIn = e.waitOwner(wait::kVideo);
  // The time slice (0) is the dispatcher itself.
  for (int mode = 1; mode < wait::kCount; ++mode) EXPECT_NE(owners[static_cast<size_t>(mode)], standIn) << mode;
  ASSERT_TRUE(e.PushWaitMode(wait::kVideo));
  run.Continue(1);
  EXPECT_EQ(e.m.waits.current(), wait::kRun);
}

TEST(DispatcherTest, ShutDownRunsItsStepsInOrderWithTheMachinesOwnInPlace) {
  auto run = StartScript("end");
  ASSERT_TRUE(run.started);
  Engine& e = *run.engine;
  std::vector<int> steps;
  bool cellsAtSurfaces = false, cellsAtMedia = true;
  Recorder::AttachTo(e).shutdown = [&](ShutdownStep s) {
    steps.push_back(static_cast<int>(s));
    if (s == ShutdownStep::Surfaces) cellsAtSurfaces = e.m.vars.size() > 0;
    if (s == ShutdownStep::MediaDevices) cellsAtMedia = e.m.vars.size() > 0;
  };
  e.ShutDown();
  ASSERT_EQ(steps.size(), static_cast<size_t>(ShutdownStep::Count));
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i], static_cast<int>(i));
  EXPECT_TRUE(cellsAtSurfaces);
  EXPECT_FALSE(cellsAtMedia);
  EXPECT_TRUE(e.gfx().slots[0].surface.empty());
}

}  // namespace
}  // namespace m32vn::test
