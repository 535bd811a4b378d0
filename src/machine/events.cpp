// Input messages between passes, and the events they and the timer enter: a registered
// handler interrupts the script with WaitMode 0 pushed over whatever it was waiting for,
// and its return pops that mode again. Also the two resets of the machine.
#include "machine/calls.h"
#include "machine/engine.h"

namespace m32vn {

void InstallCallHooks(Engine& e) {
  e.hooks.enterTimerEvent = [](Engine& engine) { return EnterEvent(engine, EventKind::Timer) >= 0; };
}

int& EventKindOf(Engine& e, EventKind k) {
  return k == EventKind::Timer ? e.m.timerEventKind : e.calls.event(k).kind;
}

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
    if (CallScriptFile(e, m.pc, r.fileName) < 0) return -1;
  } else {
    return 0;
  }
  return e.PushWaitMode(0) ? 1 : -1;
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
      if (mode == 13 || mode == 14) return true;
      const uint8_t bit = ev.kind == InputKind::MouseDown ? 1 : 2;
      if (!keyEvent || (bits & bit) == 0) return false;
      return enterKeyEvent(ev.code, bit);
    }
    default:
      return false;
  }
}

namespace {

void Deliver(Engine& e, InputEvent ev) {
  // The input hooks see the message first; the key and menu events come next (buttons
  // reach them through the mouse polling); what is left belongs to the windows and the
  // wait handling.
  if (!PrepareInput(e, ev)) return;
  const bool keyOrMenu = ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp ||
                         (ev.kind == InputKind::Menu && ev.code != 0xFFFF);
  if (keyOrMenu && EnterInputEvent(e, ev)) return;
  RouteInput(e, ev);
}

}  // namespace

void Engine::HandleInput(const InputEvent& ev) {
  if (input.handling) {
    // Posted while a message is being handled: it waits its turn.
    input.posted.push_back(ev);
    return;
  }
  input.handling = true;
  Deliver(*this, ev);
  while (!input.posted.empty() && !stopped()) {
    InputEvent next = input.posted.front();
    input.posted.pop_front();
    Deliver(*this, next);
  }
  input.handling = false;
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

void WiderReset(Engine& e) {
  const ResetHooks& h = e.calls.resetHooks;
  auto step = [&e](const std::function<void(Engine&)>& hook) {
    if (hook) hook(e);
  };
  step(h.frameMetrics);
  MachineReset(e);
  step(h.scaleBlendTables);
  step(h.messageFlags);
  step(h.copyPatterns);
  e.snapshots.ReleaseAll();
  step(h.choiceEndingKeys);
  step(h.screenButtons);
  step(h.waitKeys);
  e.m.continuousRun = false;
  step(h.animations);
  step(h.waitIcon);
  // AnimationEnabled, the wait icon and VerticalText are the machine's own settings.
  e.commands.Reset();
  e.calls.keyEventTable.fill(0);
  step(h.textDirectionAndCursor);
  step(h.showHiddenCursor);
  e.m.entryRunCount = 0;
  step(h.activationHandling);
}

}  // namespace m32vn
