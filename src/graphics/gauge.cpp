// The animated gauge of 0x301: eased values drawn from the pictures of slots 32 to 35.
// Slot 32 holds the bar (three 51-row strips: over the limit, filled, empty), slot 33
// the marker and the pop-up, slot 34 the four pointer frames and slot 35 the indicator;
// every masked part has its mask directly below it.
#include "graphics/gauge.h"

#include <algorithm>

#include "graphics/effects.h"
#include "machine/engine.h"

namespace m32vn {

int32_t GaugePixels(int64_t permille, int32_t lo) {
  return static_cast<int32_t>(std::clamp<int64_t>(permille * kGaugeLength / 1000, lo, kGaugeLength));
}

int32_t GaugePermille(int32_t pixels) { return static_cast<int32_t>(int64_t{pixels} * 1000 / kGaugeLength); }

void EaseGauge(GaugeValue& v) {
  const int32_t diff = v.target - v.current;
  const int32_t mag = diff < 0 ? -diff : diff;
  const int32_t step = std::min(mag <= 15 ? 2 : mag <= 55 ? mag / 8 : 6, mag);
  v.current += diff < 0 ? -step : step;
}

void ResetGauge(Engine& e) {
  GaugeState& g = e.effects().gauge;
  g.running = false;
  if (g.paused != 0) return;
  g.indicator = 0;
  g.frame = 0;
  g.popup = 0;
  g.limit = -1;
  g.marker = {-1, -1};
}

namespace {

constexpr int kBarSlot = 32, kMarkSlot = 33, kPointerSlot = 34, kIndicatorSlot = 35;

struct PopupPart {
  int32_t x, y, rows, dy;
};
PopupPart PopupStage(int32_t stage) {
  switch (stage) {
    case 0: return {39, 29, 3, 4};
    case 1: return {39, 22, 10, 4};
    case 2: return {39, 14, 18, 4};
    case 3: return {39, 2, 30, 4};
    case 4: return {39, 0, 32, 9};
    case 5: return {39, 0, 32, 16};
    case 7:
    case 11: return {39, 0, 32, 23};
    case 8:
    case 10: return {78, 0, 32, 23};
    case 9: return {117, 0, 32, 23};
    default: return {0, 0, 32, 23};  // 6 and above 11
  }
}

// The parts need 24-bit pictures for their masks; without them only the values move.
bool CanDraw(Engine& e, int target) {
  for (int n : {target, kBarSlot, kMarkSlot, kPointerSlot, kIndicatorSlot}) {
    const WinSlot* s = SlotAt(e, n);
    if (s == nullptr || !s->hasSurface() || s->surface.bitsPerPixel() != 24) return false;
  }
  return true;
}

}  // namespace

void DrawGauge(Engine& e, bool advance) {
  GaugeState& g = e.effects().gauge;
  const int t = g.slot;
  const bool draw = CanDraw(e, t);
  auto copy = [&](int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    if (draw && w > 0) CopyRect(e, 0, -1, false, kBarSlot, sx, sy, w, h, t, dx, dy, false);
  };
  // The image at (sx, sy) of `slot` over the target, its mask `maskRows` lower.
  auto masked = [&](int slot, int32_t sx, int32_t sy, int32_t maskRows, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    if (draw) MaskBlendCopy(e, {slot, sx, sy}, {t, dx, dy}, {slot, sx, sy + maskRows}, w, h, {t, dx, dy}, false);
  };

  // 1. The bar: filled up to the limit, the part over the limit, then the empty part.
  EaseGauge(g.bar);
  const int32_t bar = g.bar.current;
  if (g.limit >= 0 && g.limit < bar) {
    copy(0, 51, g.limit + 13, 51, 348, 4);
    copy(g.limit + 13, 0, bar - g.limit, 51, g.limit + 361, 4);
  } else {
    copy(0, 51, bar + 13, 51, 348, 4);
  }
  copy(bar + 13, 102, 429 - bar, 51, bar + 361, 4);

  // 2. The marker.
  if (g.marker.current != -1) {
    EaseGauge(g.marker);
    masked(kMarkSlot, 156, 0, 26, 2, 26, g.marker.current + 360, 13);
  }

  // 3. The pointer and its four frames.
  EaseGauge(g.pointer);
  masked(kPointerSlot, 36 * g.frame, 0, 51, 36, 51, g.pointer.current + 348, 4);
  if (advance) g.frame = (g.frame + 1) % 4;

  // 4. The pop-up: it opens in stages 0..6, then loops through 7..12.
  if (g.popup != 0) {
    const PopupPart p = PopupStage(g.popupStage);
    masked(kMarkSlot, p.x, p.y, 32, 39, p.rows, g.popup + 339, p.dy);
    if (advance) g.popupStage = (g.popupStage == 6 || g.popupStage > 11) ? 7 : g.popupStage + 1;
  }

  // 5. The indicator: 13 counts over four pictures.
  if (g.indicator >= 1 && g.indicator <= 13) {
    const int32_t y = 84 * std::min((g.indicator - 1) / 4, 3);
    masked(kIndicatorSlot, 0, y, 42, 434, 41, 358, 4);
    if (advance && g.indicator < 13) ++g.indicator;
  }

  // 6. The target's window shows the gauge's area.
  if (draw) ShowScaled(e, t, 348, 4, 348, 4, 452, 51);
}

void StepGauge(Engine& e) {
  const GaugeState& g = e.effects().gauge;
  if (g.running && g.paused == 0) DrawGauge(e, true);
}

}  // namespace m32vn
