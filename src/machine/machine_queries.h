// What the machine's own instructions and passes ask of the subsystems above it. The
// graphics subsystem answers them once attached; these defaults are what a machine
// without a display answers: no surfaces, no full screen, no menu bar, nothing to refresh
// or present.
#pragma once
#include "platform/platform.h"

namespace m32vn {

class MachineQueries {
 public:
  virtual ~MachineQueries() = default;
  // The surface size of a window slot; false when the slot has no surface.
  virtual bool SlotSurfaceSize(int slot, int& width, int& height) { return false; }
  // Whether the display runs in a changed full-screen mode.
  virtual bool FullScreen() { return false; }
  // Whether the main window's menu bar is slid in over a full screen.
  virtual bool MenuBarShownOverFullScreen() { return false; }
  // The display was resized or changed mode: re-apply the palette.
  virtual void RefreshDisplay() {}
  // End of a pass: show what changed on the screen (once per frame).
  virtual void Present() {}
};

// Where input messages between passes go: the input subsystem routes them to the
// hooks, the events, the windows and the waits.
class InputHandler {
 public:
  virtual ~InputHandler() = default;
  virtual void HandleInput(const InputEvent& ev) = 0;
  // Messages the engine posted to its own windows during the last pass (a popup menu's
  // pick), delivered before the next pass as the message loop would.
  virtual void DeliverPosted() {}
};

}  // namespace m32vn
