// Presenting the main window: a whole 800 x 600 frame through the palette and in true
// colour, and 200 small shows in one tick (one presentation of their union).
#include <benchmark/benchmark.h>

#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

namespace m32vn {
namespace {

struct Display {
  TempFolder game;
  HeadlessPlatform platform;
  std::unique_ptr<Engine> engine_owned = AssembleEngine(platform, Configuration::Defaults());
  Engine& engine = *engine_owned;
  explicit Display(int color) {
    StartEngine(engine, game.path(), std::make_unique<ImageBuffer>(ImageBuffer{0, 0, 4, 0, 1, 0, 4, 0}));
    if (color == 24) CreateSurface(engine, 0, 24);
    PresentScreen(engine);
  }
};

void FullFrame(benchmark::State& state) {
  Display d(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MarkAllDirty(d.engine);
    PresentScreen(d.engine);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FullFrame)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond);

void SmallShowsInOneTick(benchmark::State& state) {
  Display d(8);
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) ShowRect(d.engine, 0, (i * 37) % 780, (i * 53) % 580, 16, 16);
    PresentScreen(d.engine);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SmallShowsInOneTick)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace m32vn
