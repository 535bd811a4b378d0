// A record made in the window on the virtual clock (SDL's dummy drivers) replays headless
// to the same cells and screen: the clock, the passes and the input are the same.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/sdl/sdl_platform.h"
#include "shell/assembly.h"
#include "shell/input_record.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

// Each key press ends a wait; the time it came at, the count, and a colour drawn by it.
constexpr const char* kScript = R"(
      _create_window 1, 1, 0, 0, 32, 16, 0, 0
      let v[1], 0
  top:
      _wait_any_input
      inc v[1]
      _get_time v[2]
      cls 0, v[1], 1, 0, 0, 32, 16
      _wait_time 30
      _get_time v[3]
      if_goto top, v[1] < 3
      end)";

constexpr uint64_t kPasses = 40;

struct Result {
  std::vector<int32_t> cells;
  std::vector<uint32_t> screen;
};

Result Finish(Engine& e) {
  Result r;
  for (int i = 1; i <= 3; ++i) r.cells.push_back(e.m.vars.Get(i));
  ComposeScreen(e, true);
  r.screen = e.gfx().composed;
  return r;
}

TEST(SdlRecord, ARecordOnTheVirtualClockReplaysHeadlessToTheSameCellsAndScreen) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::vector<uint8_t> image = test::AssembleOrFail(kScript);
  test::TempDir dir;
  const std::filesystem::path recordFile = dir.path() / "run.rec";

  Result window;
  {
    SdlOptions o;
    o.videoDriverAsked = true;
    o.virtualClock = true;
    auto p = MakeSdlPlatform(o);
    ASSERT_NE(p, nullptr);
    auto e = AssembleEngine(*p, Configuration::Defaults());
    ASSERT_TRUE(StartEngine(*e, dir.path(), std::make_unique<ImageBuffer>(image)));
    p->StartTimer(1);  // passes come at once: their time is the virtual clock's
    InputRecorder recorder(recordFile, {"--headless"}, 0);
    uint64_t pass = 0;
    const uint32_t window_id = static_cast<uint32_t>(p->FindWindow(e->config()[kCfgCaption], ""));
    e->playerInput = [&](const InputEvent& ev) {
      recorder.Note(ev);
      return false;
    };
    e->betweenPasses = [&] {
      recorder.Pass();
      if (pass == kPasses) e->EndMachine();
      // Keys pressed in the window at three moments: read at the next pass.
      if (pass == 5 || pass == 13 || pass == 21) {
        for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
          SDL_Event ev{};
          ev.type = type;
          ev.key.windowID = window_id;
          ev.key.keysym.sym = SDLK_a;
          SDL_PushEvent(&ev);
        }
      }
      ++pass;
    };
    e->Run();
    window = Finish(*e);
    ASSERT_EQ(recorder.Save(), "");
  }
  EXPECT_EQ(window.cells[0], 3);

  std::ifstream in(recordFile);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(ReadRecordHeader(text));
  std::vector<TimedInput> input;
  ASSERT_FALSE(ParseInputScript(text, input)) << text;
  HeadlessPlatform h;
  h.SetInput(std::move(input));
  h.SetMaxTicks(kPasses);
  auto e = AssembleEngine(h, Configuration::Defaults());
  ASSERT_TRUE(StartEngine(*e, dir.path(), std::make_unique<ImageBuffer>(image)));
  e->Run();
  const Result replay = Finish(*e);
  EXPECT_EQ(replay.cells, window.cells) << text;
  EXPECT_EQ(replay.screen, window.screen);
}

}  // namespace
}  // namespace m32vn
