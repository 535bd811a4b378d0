// The animated gauge of 0x301: values in pixels, eased toward their targets and drawn
// from the pictures of slots 32 to 35.
#pragma once
#include <cstdint>

namespace m32vn {

class Engine;
struct GaugeValue;

constexpr int32_t kGaugeLength = 413;  // pixels for 1000 permille

// Permille as pixels (truncated), clamped to lo..413.
int32_t GaugePixels(int64_t permille, int32_t lo);
// Pixels as permille (truncated).
int32_t GaugePermille(int32_t pixels);
// One tick of easing: by 2 when at most 15 apart, by a eighth of the distance up to 55,
// by 6 beyond; never past the target.
void EaseGauge(GaugeValue& v);
// One drawing into the target slot (easing the values); `advance` also moves the
// pointer frame, the pop-up stage and the indicator on.
void DrawGauge(Engine& e, bool advance);
// Sub-command 1: stop, and unless paused put the animations and marks back.
void ResetGauge(Engine& e);

}  // namespace m32vn
