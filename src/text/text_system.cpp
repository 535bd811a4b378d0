#include "text/text_system.h"

#include "graphics/animation.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {

void TextSystem::OnReset(ResetStep step) {
  if (step != ResetStep::WaitIcon) return;
  waitIcon.mode = WaitIconConfig::kNone;
  waitIcon.idleAnimation = -1;
}

namespace {

Flow WaitIcon(Engine& e) {
  Machine& m = Begin(e);
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.mode = WaitIconConfig::kPlain;
  w.idleAnimation = -1;
  return Flow::kContinue;
}

Flow WaitIconFill(Engine& e) {
  Machine& m = Begin(e);
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.fillColour = m.ReadValue();
  w.x = m.ReadValue();
  w.y = m.ReadValue();
  w.width = m.ReadValue();
  w.height = m.ReadValue();
  w.mode = WaitIconConfig::kFill;
  w.idleAnimation = -1;
  return Flow::kContinue;
}

Flow WaitIconRestore(Engine& e) {
  Machine& m = Begin(e);
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.sourceSlot = m.ReadValue();
  w.sourceX = m.ReadValue();
  w.sourceY = m.ReadValue();
  w.width = m.ReadValue();
  w.height = m.ReadValue();
  w.targetSlot = m.ReadValue();
  w.x = m.ReadValue();
  w.y = m.ReadValue();
  w.mode = WaitIconConfig::kRestore;
  w.idleAnimation = -1;
  return Flow::kContinue;
}

Flow WaitIconIdle(Engine& e) {
  Machine& m = Begin(e);
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.idleAnimation = m.ReadValue();
  w.mode = WaitIconConfig::kIdle;
  return Flow::kContinue;
}

Flow WaitIconOff(Engine& e) {
  Begin(e);
  e.text().waitIcon.mode = WaitIconConfig::kNone;
  e.text().waitIcon.idleAnimation = -1;
  e.animation().StopAll();
  return Flow::kContinue;
}

// The strip of user-defined characters comes from a slot; the glyph layer reads it when
// it draws them.
Flow LoadGaiji(Engine& e) {
  Machine& m = Begin(e);
  int32_t n = m.ReadValue();
  if (SlotAt(e, n) == nullptr) return RefuseNumber(e, " の slot 番号が異常です", n);
  e.text().gaijiSlot = n;
  return Flow::kContinue;
}

const OpcodeInfo kRows[] = {
    {0x064, "_load_gaiji", "V", &LoadGaiji},
    {0x0BC, "_wait_icon", "V", &WaitIcon},
    {0x0BD, "_wait_icon_fill", "VVVVVV", &WaitIconFill},
    {0x0BE, "_wait_icon_restore", "VVVVVVVVV", &WaitIconRestore},
    {0x0BF, "_wait_icon_idle", "VV", &WaitIconIdle},
    {0x0C0, "_wait_icon_off", "", &WaitIconOff},
};

}  // namespace

std::span<const OpcodeInfo> TextOpcodes() { return kRows; }

}  // namespace m32vn
