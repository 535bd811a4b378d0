// A record made in the window on the virtual clock (SDL's dummy drivers) replays headless
// to the same cells and screen: the clock, the passes and the input are the same.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <optional>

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

// A run in the window (dummy drivers, virtual clock) to pass kPasses: with `record`, the
// keys pressed at three moments are recorded to it; with `replay`, a record plays back.
Result RunInWindow(const std::vector<uint8_t>& image, const std::filesystem::path& dir, InputRecorder* record,
                   std::optional<std::vector<TimedInput>> replay = std::nullopt) {
  SdlOptions o;
  o.videoDriverAsked = true;
  o.virtualClock = true;
  o.replay = std::move(replay);
  auto p = MakeSdlPlatform(o);
  if (p == nullptr) return {};
  auto e = AssembleEngine(*p, Configuration::Defaults());
  if (!StartEngine(*e, dir, std::make_unique<ImageBuffer>(image))) return {};
  p->StartTimer(1);  // passes come at once: their time is the virtual clock's
  uint64_t pass = 0;
  const uint32_t window_id = static_cast<uint32_t>(p->FindWindow(e->config()[kCfgCaption], ""));
  e->playerInput = [&](const InputEvent& ev) {
    if (record) record->Note(ev);
    return false;
  };
  e->betweenPasses = [&] {
    if (record) record->Pass();
    if (pass == kPasses) e->EndMachine();
    // Keys pressed in the window at three moments, read at the next pass (and, while a
    // record plays, ignored).
    if (pass == 5 || pass == 13 || pass == 21 || (!record && pass == 8)) {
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
  return Finish(*e);
}

std::vector<TimedInput> InputOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TimedInput> input;
  EXPECT_TRUE(ReadRecordHeader(text));
  EXPECT_FALSE(ParseInputScript(text, input)) << text;
  return input;
}

TEST(SdlRecord, ARecordOnTheVirtualClockReplaysHeadlessAndInTheWindowToTheSameCellsAndScreen) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::vector<uint8_t> image = test::AssembleOrFail(kScript);
  test::TempDir dir;
  const std::filesystem::path recordFile = dir.path() / "run.rec";

  InputRecorder recorder(recordFile, {"--headless"}, 0);
  const Result window = RunInWindow(image, dir.path(), &recorder);
  ASSERT_EQ(recorder.Save(), "");
  ASSERT_EQ(window.cells.size(), 3u);
  EXPECT_EQ(window.cells[0], 3);

  HeadlessPlatform h;
  h.SetInput(InputOf(recordFile));
  h.SetMaxTicks(kPasses);
  auto e = AssembleEngine(h, Configuration::Defaults());
  ASSERT_TRUE(StartEngine(*e, dir.path(), std::make_unique<ImageBuffer>(image)));
  e->Run();
  const Result replay = Finish(*e);
  EXPECT_EQ(replay.cells, window.cells);
  EXPECT_EQ(replay.screen, window.screen);

  // Played back in the window, with a key of the player's among the record's (pass 8):
  // the same again.
  const Result windowReplay = RunInWindow(image, dir.path(), nullptr, InputOf(recordFile));
  EXPECT_EQ(windowReplay.cells, window.cells);
  EXPECT_EQ(windowReplay.screen, window.screen);
}

}  // namespace
}  // namespace m32vn
