// One animation tick with all 32 records running: each pastes a keyed 32 x 32 sprite
// onto an 800 x 600 window, shows it and waits no tick, so every tick draws 32 frames.
#include <benchmark/benchmark.h>

#include <memory>

#include "graphics/animation.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

namespace m32vn {
namespace {

void AnimationTick32Records(benchmark::State& state) {
  TempFolder game;
  HeadlessPlatform platform;
  std::unique_ptr<Engine> owned = AssembleEngine(platform, Configuration::Defaults());
  Engine& e = *owned;
  StartEngine(e, game.path(), std::make_unique<ImageBuffer>(ImageBuffer{0, 0, 4, 0, 1, 0, 4, 0}));
  for (int n : {1, 2}) {
    WinSlot& s = e.gfx().slots[n];
    s.width = 800, s.height = 600;
    CreateSurface(e, n, 8);
  }
  Surface& src = e.gfx().slots[2].surface;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) src.row(y)[x] = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 256 ? 9 : 0;
  Sprites& sp = e.sprites();
  sp.sprites.Allocate(1 << 16);
  sp.sprites.Cut8(src, 0, 0, 0, 0, 32, 32);
  Animation& a = e.animation();
  a.enabled = true;
  a.recordCount = kAnimRecords;  // every record, beyond what _set_anime_max allows
  for (int r = 0; r < kAnimRecords; ++r) {
    AnimRecord& rec = a.records()[static_cast<size_t>(r)];
    const int32_t list[] = {0, 1, 24 * r, 16 * r, 1, -2, 0, -3, 0};
    std::copy(std::begin(list), std::end(list), rec.data.begin());
    rec.phaseMask = 0xFFF;
    a.Start(r);
  }
  for (auto _ : state) {
    a.Step();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kAnimRecords);
}
BENCHMARK(AnimationTick32Records)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace m32vn
