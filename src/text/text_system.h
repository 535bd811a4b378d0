// The text subsystem: fonts and glyphs, the message display and choices. Until the
// message display lands it keeps the settings its instructions set: the wait icon and
// the user-defined character strip's slot.
#pragma once
#include <cstdint>
#include <span>

#include "machine/opcode_table.h"
#include "machine/subsystem.h"

namespace m32vn {

// What the message display does with its wait icon while it waits for the player.
struct WaitIconConfig {
  enum Mode : int32_t { kNone = -1, kPlain = 0, kFill = 1, kRestore = 2, kIdle = 3 };
  int32_t mode = kNone;
  int32_t waitAnimation = 0;   // animation record run while waiting
  int32_t idleAnimation = -1;  // record restarted when the wait ends (mode 3), -1 none
  // Modes 1 and 2: the rectangle of the target slot that the wait ends by repainting.
  // The target slot is shared by both modes and set only by _wait_icon_restore.
  int32_t targetSlot = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t fillColour = 0;                        // mode 1
  int32_t sourceSlot = 0, sourceX = 0, sourceY = 0;  // mode 2
};

class TextSystem final : public Subsystem {
 public:
  explicit TextSystem(Engine& e) : Subsystem(e) {}
  const char* name() const override { return "text"; }
  void OnReset(ResetStep step) override;

  WaitIconConfig waitIcon;
  int32_t gaijiSlot = -1;  // the slot _load_gaiji named last, -1 none
};

std::span<const OpcodeInfo> TextOpcodes();

}  // namespace m32vn
