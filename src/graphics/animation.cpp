#include "graphics/animation.h"

#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {

void Animation::OnReset(ResetStep step) {
  if (step == ResetStep::Animations) {
    StopAll();
    enabled = false;
  }
}

namespace {

template <bool kOn>
Flow AnimeSwitch(Engine& e) {
  Begin(e);
  e.animation().enabled = kOn;
  return Flow::kContinue;
}

const OpcodeInfo kRows[] = {
    {0x0B4, "_anime_on", "", &AnimeSwitch<true>},
    {0x0B5, "_anime_off", "", &AnimeSwitch<false>},
};

}  // namespace

std::span<const OpcodeInfo> AnimationOpcodes() { return kRows; }

}  // namespace m32vn
