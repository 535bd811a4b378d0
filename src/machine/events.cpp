// Input messages between passes, and the events they and the timer enter: a registered
// handler interrupts the script with WaitMode 0 pushed over whatever it was waiting for,
// and its return pops that mode again. Also the machine reset.
#include "machine/calls.h"
#include "machine/engine.h"

namespace m32vn {

int& EventKindOf(Engine& e, EventKind k) { return k == EventKind::Timer ? e.m.timerEventKind : e.calls.event(k).kind; }

int EnterEvent(Engine& e, EventKind k) {
  if (e.stopped()) return -1;
  Machine& m = e.m;
  int& kind = EventKindOf(e, k);
  EventRegistration& r = e.calls.event(k);
  if (kind == 1) {
    // Images that can still be run are never freed; one released behind the machine's
    // back takes its registration with it.
    if (!ImageAlive(e, r.image)) {
      kind = 0;
      return 0;
    }
    if (!PushReturn(e, m.pc)) return -1;
    RunRoutine(e, r.image, r.offset);
  } else if (kind == 2) {
    if (CallScriptFile(e, m.pc, r.fileName) == Flow::kStopped) return -1;
  } else {
    return 0;
  }
  return e.PushWaitMode(wait::kRun) ? 1 : -1;
}

bool EnterInputEvent(Engine& e, const InputEvent& ev) {
  CallState& c = e.calls;
  auto enterKeyEvent = [&](int code, int state) {
    c.lastKeyEvent = {code, state};
    return EnterEvent(e, EventKind::Key) != 0;
  };
  const bool keyEvent = c.event(EventKind::Key).kind != 0;
  const bool code8 = ev.code >= 0 && ev.code < kKeyEventCodes;
  const uint8_t bits = code8 ? c.keyEventTable[static_cast<size_t>(ev.code)] : 0;
  switch (ev.kind) {
    case InputKind::Menu:
      if (ev.code == 0xFFFF) return false;  // the version item is the menus' own
      c.lastMenuId = ev.code & 0xFFFF;
      return EnterEvent(e, EventKind::Menu) != 0;
    case InputKind::KeyDown:
      if (!keyEvent || !code8) return false;
      if (bits == 1 || bits == 3) return enterKeyEvent(ev.code, 1);
      return bits == 2;  // a key that counts only on release: its press is swallowed
    case InputKind::KeyUp:
      if (!keyEvent || !code8) return false;
      if (bits == 2 || bits == 3) return enterKeyEvent(ev.code, 2);
      return bits == 1;  // a key that counts only on press: its release is swallowed
    case InputKind::MouseDown:
    case InputKind::MouseUp: {
      // While a closed box's key or click may still be held, buttons do nothing at all.
      const int mode = e.m.waits.current();
      if (mode == wait::kRelease || mode == wait::kReleaseService) return true;
      const uint8_t bit = ev.kind == InputKind::MouseDown ? 1 : 2;
      if (!keyEvent || (bits & bit) == 0) return false;
      return enterKeyEvent(ev.code, bit);
    }
    default: return false;
  }
}

void Engine::HandleInput(const InputEvent& ev) {
  if (playerInput && playerInput(ev)) return;
  if (inputHandler_ != nullptr) {
    inputHandler_->HandleInput(ev);
    return;
  }
  // A machine without windows: only the key and menu events take input.
  const bool keyOrMenu =
      ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp || (ev.kind == InputKind::Menu && ev.code != 0xFFFF);
  if (keyOrMenu) EnterInputEvent(*this, ev);
}

void MachineReset(Engine& e) {
  CallState& c = e.calls;
  e.m.socCount = 0;
  // A routine's address points into an image that is about to go; a file stays valid.
  for (int i = 0; i < kEventKindCount; ++i) {
    const auto k = static_cast<EventKind>(i);
    int& kind = EventKindOf(e, k);
    if (kind != 1) continue;
    kind = 0;
    if (k == EventKind::Key) c.savedKeyEventKind = 0;
  }
  // A put-aside routine would come back with that same address.
  if (c.savedKeyEventKind == 1) c.savedKeyEventKind = 0;
  GiveBackLentImages(e, 0);
  e.ResetWaitModes();
}

}  // namespace m32vn
