// One tick's worth of sprite pastes: 500 keyed 32 x 32 sprites of 8 and 24 bits onto an
// 800 x 600 surface, beside memcpy of the same rows. "Opaque" sprites are one run a row
// (the pure cost of the run format); "disc" sprites have transparent corners, so each
// row is a leading skip, one opaque run and a left-out tail.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fastest.h"
#include "formats/sprite_store.h"

namespace m32vn {
namespace {

constexpr int kW = 800, kH = 600, kSide = 32, kCount = 500;

struct Scene {
  Surface dest;
  SpriteStore store;
  Palette palette{};
  std::vector<std::pair<int, int>> at;
  std::vector<uint8_t> source;
  explicit Scene(int bpp, bool disc, bool keyed) {
    dest.Create(kW, kH, bpp * 8);
    Surface src;
    src.Create(kSide, kSide, bpp * 8);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide * bpp; ++x) {
        const int dx = x / bpp - 16, dy = y - 16;
        const bool inside = !disc || dx * dx + dy * dy < 256;
        src.row(y)[x] = inside ? static_cast<uint8_t>(1 + (x + y) % 200) : 0;
      }
    source.assign(src.data(), src.data() + src.stride() * kSide);
    store.Allocate(1 << 20);
    if (bpp == 1) store.Cut8(src, 0, keyed ? 0 : -1, 0, 0, kSide, kSide);
    else store.Cut24(src, 0, keyed ? 0 : -1, 0, 0, kSide, kSide);
    for (int i = 0; i < kCount; ++i) at.push_back({(i * 97) % (kW - kSide), (i * 61) % (kH - kSide)});
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010101u;
  }
};

void Memcpy(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  Scene s(bpp, false, false);
  const int row = kSide * bpp, stride = kSide * bpp;
  for (auto _ : state) {
    for (auto [x, y] : s.at)
      for (int r = 0; r < kSide; ++r) std::memcpy(s.dest.row(y + r) + x * bpp, s.source.data() + r * stride, row);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * kSide * row);
}
BENCHMARK(Memcpy)->ComputeStatistics("min", Fastest)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// Arguments: bytes a pixel, disc shape, keyed.
void Paste(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  Scene s(bpp, state.range(1) != 0, state.range(2) != 0);
  for (auto _ : state) {
    for (auto [x, y] : s.at)
      benchmark::DoNotOptimize(bpp == 1 ? s.store.Paste8(0, s.dest, s.palette, x, y)
                                        : s.store.Paste24(0, s.dest, x, y));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * kSide * kSide * bpp);
}
BENCHMARK(Paste)
    ->ComputeStatistics("min", Fastest)
    ->ArgNames({"bpp", "disc", "keyed"})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 0})
    ->Args({3, 0, 1})
    ->Args({3, 1, 1})
    ->Args({3, 0, 0})
    ->Unit(benchmark::kMicrosecond);

// An 8-bit keyed sprite onto a 24-bit surface through the palette.
void Paste8On24(benchmark::State& state) {
  Scene s(1, true, true);
  s.dest.Create(kW, kH, 24);
  for (auto _ : state) {
    for (auto [x, y] : s.at) benchmark::DoNotOptimize(s.store.Paste8(0, s.dest, s.palette, x, y));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kCount * kSide * kSide);
}
BENCHMARK(Paste8On24)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace m32vn
