// The per-pixel effects beside memcpy of the same bytes: one dissolve step, a crossfade
// Blend of 800 x 600 x 24 and a keyed 24-bit copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

namespace m32vn {
namespace {

constexpr int kW = 800, kH = 600;

struct Scene {
  TempFolder game;
  HeadlessPlatform platform;
  std::unique_ptr<Engine> engine_owned = AssembleEngine(platform, Configuration::Defaults());
  Engine& engine = *engine_owned;
  Scene() {
    StartEngine(engine, game.path(), std::make_unique<ImageBuffer>(ImageBuffer{0, 0, 4, 0, 1, 0, 4, 0}));
    for (int n : {1, 2, 3}) {
      WinSlot& s = engine.gfx().slots[n];
      s.width = kW;
      s.height = kH;
      CreateSurface(engine, n, 24);
      for (int y = 0; y < kH; ++y)
        for (int i = 0; i < 3 * kW; ++i) s.surface.row(y)[i] = static_cast<uint8_t>((i * 7 + y * n) % 5 ? i + y : 0);
    }
  }
  Surface& surface(int n) { return engine.gfx().slots[n].surface; }
};

void MemcpyFrame(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) std::memcpy(s.surface(3).row(y), s.surface(1).row(y), 3 * kW);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(MemcpyFrame)->Unit(benchmark::kMicrosecond);

void DissolveStep(benchmark::State& state) {
  Scene s;
  s.engine.m.vars.Set(1024, 0);
  PendingTransition t{true, 2, 0, 0, 1, 3, 0, 0, 0, 0, kW, kH, -1, false, 0};
  for (auto _ : state) {
    t.step = 4;
    s.engine.effects().copy = t;
    StepCopyTransition(s.engine);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(DissolveStep)->Unit(benchmark::kMicrosecond);

void CrossfadeBlend(benchmark::State& state) {
  Scene s;
  s.engine.effects().useSimd = state.range(0) != 0;
  for (auto _ : state) {
    BlendCopy(s.engine, PackedFactors(0x808080), {1, 0, 0}, {2, 0, 0}, kW, kH, {3, 0, 0}, false);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(CrossfadeBlend)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void KeyedCopy24(benchmark::State& state) {
  Scene s;
  s.engine.effects().useSimd = state.range(0) != 0;
  for (auto _ : state) {
    CopyRect(s.engine, 0, 0, true, 1, 0, 0, kW, kH, 3, 0, 0, false);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(KeyedCopy24)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace m32vn
