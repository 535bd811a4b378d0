// The input routing's state in a snapshot: wait keys, the wheel mapping, the buttons
// held and tracked, dragging, and the messages posted but not yet delivered.
#include "machine/state_io.h"
#include "shell/input.h"

namespace m32vn {

void InputState::TransferState(StateIO& io) {
  io.Fields(activeFlag, clickIsRelease, trackers, buttonsDown, waitKeyTable, waitKeyFlags, lastWaitKey);
  for (auto& side : wheelMap)
    for (WheelEntry& w : side) io.Fields(w.message, w.first, w.second);
  io.Fields(wheelMapOn, mainWidth, mainHeight, activationHandling, activationMarker, keyboardHook, mouseHook);
  io.Fields(dragToleranceX, dragToleranceY, dragSlot, dragWhole, dragFromX, dragFromY, dragWindowX, dragWindowY);
  io.Fields(closePending, closeSentMs);
  uint64_t n = posted.size();
  io(n);
  if (io.loading()) {
    io.Check(n);
    posted.assign(static_cast<size_t>(n), InputEvent{});
  }
  for (InputEvent& ev : posted) io.Fields(ev.kind, ev.code, ev.x, ev.y, ev.delta);
}

}  // namespace m32vn
