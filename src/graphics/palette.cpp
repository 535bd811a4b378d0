// The palette of 8-bit surfaces: the colours as set, the colours after the fade toward a
// low or a high colour, and what the windows show.
#include <algorithm>
#include <cstdlib>

#include "graphics/graphics.h"
#include "machine/engine.h"

namespace m32vn {
namespace {

// The 20 colours every palette keeps at its ends (entries 0..9 and 246..255), 0x00RRGGBB.
// They are fixed colours of ours, the classic static set of 256-colour desktops.
constexpr uint32_t kStaticLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                     0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
constexpr uint32_t kStaticHigh[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                      0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// 0x00RRGGBB as the platform palette's red, green, blue, flags bytes.
uint32_t PlatformEntry(uint32_t rgb, uint8_t flags) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | (uint32_t{flags} << 24);
}

struct FadeTarget {
  uint32_t d;
  uint32_t colour;  // 0x00BBGGRR
};

FadeTarget CurrentFade(Engine& e) {
  const int32_t level = e.m.vars.Get(1000);
  int64_t d;
  uint32_t c;
  if (level >= 256) {
    d = level < 512 ? level - 256 : 255;
    c = static_cast<uint32_t>(e.m.vars.Get(1002));
  } else {
    d = 255 - int64_t{level};
    c = static_cast<uint32_t>(e.m.vars.Get(1001));
  }
  // Levels below 0 fade no further than level 0.
  return {static_cast<uint32_t>(std::clamp<int64_t>(d, 0, 255)), c};
}

uint32_t Faded(uint32_t rgb, const FadeTarget& f) {
  const uint32_t r = FadeComponent((rgb >> 16) & 0xFF, f.d, f.colour & 0xFF);
  const uint32_t g = FadeComponent((rgb >> 8) & 0xFF, f.d, (f.colour >> 8) & 0xFF);
  const uint32_t b = FadeComponent(rgb & 0xFF, f.d, (f.colour >> 16) & 0xFF);
  return (r << 16) | (g << 8) | b;
}

void StoreShown(Graphics& g, int i, uint32_t rgb) {
  g.displayPalette[static_cast<size_t>(i)] = rgb;
  uint32_t& p = g.platformPalette[static_cast<size_t>(i)];
  p = PlatformEntry(rgb, static_cast<uint8_t>(p >> 24));
}

}  // namespace

uint8_t FadeComponent(uint32_t s, uint32_t d, uint32_t k) {
  const uint32_t toward = ((256 - s) * d * k) >> 16;
  const uint32_t kept = ((256 - (((256 - k) * d) >> 8)) * s) >> 8;
  return static_cast<uint8_t>(toward + kept);
}

void InitPalette(Graphics& g) {
  for (int i = 0; i < 256; ++i) {
    const bool fixed = i < 10 || i >= 246;
    const uint32_t rgb = i < 10 ? kStaticLow[i] : i >= 246 ? kStaticHigh[i - 246] : 0;
    const auto k = static_cast<size_t>(i);
    g.sourcePalette[k] = g.displayPalette[k] = g.shownPalette[k] = rgb;
    g.platformPalette[k] = PlatformEntry(rgb, fixed ? 0 : 1);
    g.fadeFlags[k] = fixed ? 0 : 1;
  }
}

void ApplyPalette(Engine& e) {
  Graphics& g = e.gfx();
  ++g.applyCount;
  g.shownPalette = g.displayPalette;
  // Windows of 8-bit slots show their surface again through the new colours.
  for (int n : g.stack)
    if (g.slots[static_cast<size_t>(n)].surface.bitsPerPixel() == 8) ShowWholeSlot(e, n);
}

void RecomputeFade(Engine& e) {
  Graphics& g = e.gfx();
  const FadeTarget f = CurrentFade(e);
  for (int i = 10; i <= 245; ++i) {
    const uint32_t src = g.sourcePalette[static_cast<size_t>(i)];
    StoreShown(g, i, g.fadeFlags[static_cast<size_t>(i)] ? Faded(src, f) : src);
  }
}

void StepFade(Engine& e) {
  VarArray& v = e.m.vars;
  const int64_t level = v.Get(1000), target = v.Get(1003);
  // The step is an amount: its sign never moves the level away from the target.
  const int64_t step = std::llabs(int64_t{v.Get(1004)});
  if (level == target || step == 0) return;
  const int64_t next = level < target ? std::min(level + step, target) : std::max(level - step, target);
  v.Set(1000, static_cast<int32_t>(next));
  RecomputeFade(e);
  ApplyPalette(e);
}

bool FadeFinished(Engine& e) { return e.m.vars.Get(1000) == e.m.vars.Get(1003) || e.m.vars.Get(1004) == 0; }

void SetPaletteEntry(Engine& e, int index, uint32_t rgb) {
  Graphics& g = e.gfx();
  const auto k = static_cast<size_t>(index & 0xFF);
  rgb &= 0xFFFFFF;
  g.sourcePalette[k] = rgb;
  StoreShown(g, static_cast<int>(k), g.fadeFlags[k] ? Faded(rgb, CurrentFade(e)) : rgb);
}

void ApplyUnlessPaletteFollows(Engine& e) {
  const Machine& m = e.m;
  if (static_cast<uint64_t>(m.pc) + 2 <= m.imageSize()) {
    const uint8_t* h = m.base() + m.pc;
    const int op = h[0] | (h[1] << 8);
    if (op >= 0x100 && op <= 0x10F) return;
  }
  ApplyPalette(e);
}

}  // namespace m32vn
