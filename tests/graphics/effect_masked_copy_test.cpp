// The vector path of a transition step's masked copy gives the bytes of the pixel loop
// after every step (a wrong step is hidden once later steps have copied everything), for
// every pattern row, rectangle phase, clipping and both depths, over rows wide enough for
// the widest vectors.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>

#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

namespace m32vn {
namespace {

struct Scene {
  TempFolder game;
  HeadlessPlatform platform;
  std::unique_ptr<Engine> engine_owned = AssembleEngine(platform, Configuration::Defaults());
  Engine& engine = *engine_owned;
  Scene(int bpp, uint32_t seed) {
    StartEngine(engine, game.path(), std::make_unique<ImageBuffer>(ImageBuffer{0, 0, 4, 0, 1, 0, 4, 0}));
    std::mt19937 rng(seed);
    for (int n : {1, 3}) {
      WinSlot& s = engine.gfx().slots[n];
      s.width = 181;
      s.height = 13;
      CreateSurface(engine, n, bpp);
      for (int y = 0; y < s.height; ++y)
        for (int i = 0; i < s.surface.stride(); ++i) s.surface.row(y)[i] = static_cast<uint8_t>(rng());
    }
    engine.m.vars.Set(1024, 0);
  }
  // One step of a transition of the given mode over the rectangle.
  void Step(const PendingTransition& t, int32_t step, bool simd) {
    engine.effects().useSimd = simd;
    PendingTransition s = t;
    s.step = step;
    engine.effects().copy = s;
    StepCopyTransition(engine);
  }
  const Surface& out() { return engine.gfx().slots[3].surface; }
};

TEST(EffectMaskedCopy, VectorRowsEqualPixelLoop) {
  std::mt19937 rng(11);
  for (int bpp : {8, 24}) {
    for (int round = 0; round < 60; ++round) {
      const auto pick = [&](int lo, int hi) {
        return lo + static_cast<int32_t>(rng() % static_cast<uint32_t>(hi - lo + 1));
      };
      PendingTransition t{
          true,        pick(1, 17),   0,           0,  1,     3, pick(-20, 40), pick(-5, 5), pick(-20, 40),
          pick(-5, 5), pick(84, 200), pick(1, 16), -1, false, 0};
      const uint32_t seed = rng();
      Scene scalar(bpp, seed), vector(bpp, seed);
      for (int32_t step = 0; step <= 9; ++step) {
        scalar.Step(t, step, false);
        vector.Step(t, step, true);
        for (int y = 0; y < scalar.out().height(); ++y)
          ASSERT_EQ(0,
                    std::memcmp(scalar.out().row(y), vector.out().row(y), static_cast<size_t>(scalar.out().stride())))
              << bpp << " round " << round << " step " << step << " row " << y;
      }
    }
  }
}

}  // namespace
}  // namespace m32vn
