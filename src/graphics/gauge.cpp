// The animated gauge of 0x301: eased values drawn from the pictures of slots 32 to 35.
#include <algorithm>

#include "graphics/effects.h"
#include "machine/engine.h"

namespace m32vn {

void StepGauge(Engine& e) {
  GaugeState& g = e.effects.gauge;
  if (!g.running || g.paused != 0) return;
  // The drawing of the gauge's parts is not built yet; its values still ease.
  for (GaugeValue* v : {&g.pointer, &g.bar, &g.marker}) {
    const int32_t diff = v->target - v->current;
    const int32_t mag = diff < 0 ? -diff : diff;
    const int32_t step = mag <= 15 ? 2 : mag <= 55 ? mag / 8 : 6;
    v->current += diff < 0 ? -std::min(step, mag) : std::min(step, mag);
  }
}

}  // namespace m32vn
