// Settings kept by the machine's small commands and read by other subsystems, and the
// answers those subsystems give back to the commands once they exist.
#pragma once
#include <array>
#include <cstdint>
#include <functional>

namespace m32vn {

class Engine;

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

constexpr int kCopyPatternBytes = 64;  // 8 steps of 8 rows of 8 bits

struct CommandState {
  // While not set, the animation step only counts its phases and draws nothing.
  bool animationEnabled = false;
  WaitIconConfig waitIcon;
  int32_t verticalText = 0;  // the message display writes in columns when non-zero
  // The first copy-pattern entry as _set_copy_patterns wrote it (step 0 rows 0..7, then
  // step 1, ...). The transitions take it as their first entry, in place of the start-up
  // pattern, while copyPatternSet is true.
  std::array<uint8_t, kCopyPatternBytes> firstCopyPattern{};
  bool copyPatternSet = false;

  // --- answers of other subsystems; each keeps its default until that subsystem sets it
  // Stops every animation record (the animation engine).
  std::function<void(Engine&)> stopAllAnimations;
  // Whether the display runs in a changed full-screen mode (default: never).
  std::function<bool(Engine&)> fullScreen;
  // Whether the main window's menu bar is slid in over a full screen (default: never).
  std::function<bool(Engine&)> fullScreenMenuBarShown;
  // The surface size of a window slot; false when the slot has no surface. Default:
  // slot 0 is the main screen, other slots have none.
  std::function<bool(Engine&, int slot, int& width, int& height)> slotSurfaceSize;

  // What the wider machine reset does to these settings.
  void Reset() {
    animationEnabled = false;
    waitIcon.mode = WaitIconConfig::kNone;
    waitIcon.idleAnimation = -1;
    verticalText = 0;
    copyPatternSet = false;  // the start-up patterns come back
  }
};

}  // namespace m32vn
