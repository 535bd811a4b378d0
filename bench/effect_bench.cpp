// The per-pixel effects beside memcpy of the same bytes: one dissolve step, a crossfade
// Blend of 800 x 600 x 24 and a keyed 24-bit copy.
#include <benchmark/benchmark.h>

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

#include "fastest.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

namespace m32vn {
namespace {

constexpr int kW = 800, kH = 600;

// Members are built in the order they are declared and destroyed in reverse, so the engine is made
// after the platform it takes and is gone before it. Each benchmark makes its Scene ahead of the
// timing loop, which keeps start-up and filling out of the figures.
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
      // The fill works on bytes, not pixels: a byte is zeroed when i * 7 + y * n divides by 5 and
      // otherwise takes the low eight bits of i + y. The slot number shifts the zeros, so in row 1
      // they start at byte 2 in slot 1, byte 4 in slot 2 and byte 1 in slot 3.
      for (int y = 0; y < kH; ++y)
        for (int i = 0; i < 3 * kW; ++i) s.surface.row(y)[i] = static_cast<uint8_t>((i * 7 + y * n) % 5 ? i + y : 0);
    }
  }
  Surface& surface(int n) { return engine.gfx().slots[n].surface; }
};

void MemcpyFrame(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    // Copying goes row by row through row(y), 2,400 bytes at a time, so it assumes nothing about
    // how rows lie next to each other.
    for (int y = 0; y < kH; ++y) std::memcpy(s.surface(3).row(y), s.surface(1).row(y), 3 * kW);
    benchmark::ClobberMemory();
  }
  // Only the bytes written count, 1,440,000 a frame, so passes that read one source and passes
  // that read two share one scale.
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(MemcpyFrame)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMicrosecond);

// A bare three-stream pass over the frame: two rows read and ORed into a third with the
// widest vectors there are, no arithmetic. The crossfade runs about as fast: on a frame
// this size memory, not the blend's arithmetic, sets the pace.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx512bw"))) void OrRowWide(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes) {
  int i = 0;
  // A 2,400-byte row takes nine rounds here, up to byte 2,304. One 64-byte vector then reaches
  // 2,368, and the last 32 bytes go singly.
  for (; i + 256 <= bytes; i += 256)
    for (int v = 0; v < 256; v += 64)
      _mm512_storeu_si512(d + i + v, _mm512_or_si512(_mm512_loadu_si512(a + i + v), _mm512_loadu_si512(b + i + v)));
  for (; i + 64 <= bytes; i += 64)
    _mm512_storeu_si512(d + i, _mm512_or_si512(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)));
  for (; i < bytes; ++i) d[i] = a[i] | b[i];
}
#endif
void OrRow(const uint8_t* a, const uint8_t* b, uint8_t* d, int bytes) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Only OrRowWide is compiled for AVX-512, so the processor must be asked at run time: without
  // the instructions, calling it would end in an illegal instruction.
  if (__builtin_cpu_supports("avx512bw")) return OrRowWide(a, b, d, bytes);
#endif
  for (int i = 0; i < bytes; ++i) d[i] = a[i] | b[i];
}

void ThreeStreamPass(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) OrRow(s.surface(1).row(y), s.surface(2).row(y), s.surface(3).row(y), 3 * kW);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(ThreeStreamPass)->ComputeStatistics("min", Fastest)->Unit(benchmark::kMicrosecond);

void DissolveStep(benchmark::State& state) {
  Scene s;
  s.engine.m.vars.Set(1024, 0);
  PendingTransition t{true, 2, 0, 0, 1, 3, 0, 0, 0, 0, kW, kH, -1, false, 0};
  for (auto _ : state) {
    t.step = 4;
    // The step takes its state from the engine and may change it there, so a fresh copy of t goes
    // in before each step and every iteration measures the same one.
    s.engine.effects().copy = t;
    StepCopyTransition(s.engine);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(DissolveStep)->Unit(benchmark::kMicrosecond);

void CrossfadeBlend(benchmark::State& state) {
  Scene s;
  // The first argument switches SIMD, the second is the factor word given to PackedFactors.
  s.engine.effects().useSimd = state.range(0) != 0;
  for (auto _ : state) {
    BlendCopy(s.engine, PackedFactors(static_cast<int32_t>(state.range(1))), {1, 0, 0}, {2, 0, 0}, kW, kH, {3, 0, 0},
              false);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
// The first two pairs differ only in SIMD, so their ratio is its gain. The later ones keep SIMD on
// and vary the factors: three equal bytes of 95, then three different ones.
BENCHMARK(CrossfadeBlend)
    ->ComputeStatistics("min", Fastest)
    ->Args({0, 0x808080})
    ->Args({1, 0x808080})
    ->Args({1, 0x5f5f5f})
    ->Args({1, 0x20a0ff})
    ->Unit(benchmark::kMicrosecond);

void KeyedCopy24(benchmark::State& state) {
  Scene s;
  s.engine.effects().useSimd = state.range(0) != 0;
  for (auto _ : state) {
    CopyRect(s.engine, 0, 0, true, 1, 0, 0, kW, kH, 3, 0, 0, false);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 3 * kW * kH);
}
BENCHMARK(KeyedCopy24)->ComputeStatistics("min", Fastest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The blend's arithmetic alone: 32 rows that stay in the cache, beside memcpy of them.
void BlendRowsInCache(benchmark::State& state) {
  // Each buffer is 76,800 bytes, 230,400 for the three together.
  constexpr size_t kRow = 3 * kW, kRows = 32;
  std::vector<uint8_t> a(kRow * kRows, 9), b(kRow * kRows), d(kRow * kRows);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13);
  // 128 is 0x80, the factor in each byte of the crossfade's 0x808080, so the two figures can be
  // compared.
  const uint8_t f[3] = {128, 128, 128};
  const RowBlender blender(f, true);
  for (auto _ : state) {
    for (size_t r = 0; r < kRows; ++r) {
      // Argument 0 copies and 1 blends. Row counts its length in pixels, memcpy in bytes.
      if (state.range(0) != 0) blender.Row(&a[r * kRow], &b[r * kRow], &d[r * kRow], kW);
      else std::memcpy(&d[r * kRow], &a[r * kRow], kRow);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRow * kRows));
}
BENCHMARK(BlendRowsInCache)->ComputeStatistics("min", Fastest)->Arg(0)->Arg(1);

}  // namespace
}  // namespace m32vn
