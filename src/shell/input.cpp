// Input routing of the main window and the script windows.
#include "shell/input.h"

#include <cstdlib>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/calls.h"
#include "machine/engine.h"

namespace m32vn {
namespace {

// Gives the index used for buttonsDown and trackers; -1 for any other code, so callers check it
// before indexing. kButtons is the reverse mapping and must keep the same order.
int ButtonIndex(int b) { return b == vk::kLButton ? 0 : b == vk::kRButton ? 1 : b == vk::kMButton ? 2 : -1; }
constexpr int kButtons[3] = {vk::kLButton, vk::kRButton, vk::kMButton};

void Pop(Engine& e) { e.PopWaitMode(); }

bool AnyMode(int mode, std::initializer_list<int> modes) {
  for (int m : modes)
    if (m == mode) return true;
  return false;
}

// --- press and release ---------------------------------------------------------------

void Press(Engine& e, int b) {
  const int mode = e.m.waits.current();
  // During the two release waits a press does nothing at all: not even EnterInputEvent sees it.
  if (mode == wait::kRelease || mode == wait::kReleaseService) return;
  if (EnterInputEvent(e, {InputKind::MouseDown, b})) return;
  if (b != vk::kLButton) return;
  InputState& in = e.input();
  // Screen buttons come before the choice, so a press they take never reaches the choice below
  // them.
  if (in.menu != nullptr && in.menu->ScreenButton(true)) return;
  if (mode == wait::kChoice && in.choice != nullptr) in.choice->Press();
}

// Runs from Poll when a button comes up over the window its press began in. The order matters:
// EnterInputEvent first, then, for the left button, the screen buttons, and only then whatever the
// current wait mode expects.
void Release(Engine& e, int b) {
  const int mode = e.m.waits.current();
  if (mode == wait::kRelease || mode == wait::kReleaseService) return;
  if (EnterInputEvent(e, {InputKind::MouseUp, b})) return;
  InputState& in = e.input();
  if (b == vk::kLButton) {
    if (in.menu != nullptr && in.menu->ScreenButton(false)) return;
    if (mode == wait::kMessage) {
      if (in.message != nullptr) in.message->Click();
    } else if (mode == wait::kPage) {
      EndTextWait(e, 1);
    } else if (AnyMode(mode, {wait::kAnyInput, wait::kVideoOrClick, wait::kMovieOrClick})) {
      Pop(e);
    } else if (mode == wait::kChoice && in.choice != nullptr) {
      in.choice->Release(b);
    }
    return;
  }
  // The right and middle buttons end a page wait only if their code is set in waitKeyTable, while
  // the left button does so unconditionally. They have no effect in a message wait.
  if (mode == wait::kPage) {
    if (in.waitKeyTable[static_cast<size_t>(b)] == 1) EndTextWait(e, b);
  } else if (AnyMode(mode, {wait::kAnyInput, wait::kVideoOrClick, wait::kMovieOrClick})) {
    Pop(e);
  } else if (mode == wait::kChoice && in.choice != nullptr) {
    in.choice->Release(b);
  }
}

// --- mouse polling -------------------------------------------------------------------

// A point of the main client area in the slot's surface pixels.
void SurfacePoint(Engine& e, int slot, int32_t x, int32_t y, int32_t& sx, int32_t& sy) {
  const WinSlot& s = e.gfx().slots[static_cast<size_t>(slot)];
  // The product is taken in 64 bits so that the factor 100 cannot overflow. With clientX 100 and a
  // scale of 200 percent, x = 300 gives 200 * 100 / 200 = 100 surface pixels.
  sx = static_cast<int32_t>(int64_t{x - s.clientX} * 100 / e.gfx().scaleX.percent);
  sy = static_cast<int32_t>(int64_t{y - s.clientY} * 100 / e.gfx().scaleY.percent);
}

// Whether a press at a surface point of a script window starts a drag by a band.
bool InDragBand(const WinSlot& s, int32_t x, int32_t y) {
  // A dragLeft of -1 marks a window without bands; Poll then drags a movable one by its whole
  // area.
  if (s.dragLeft == -1) return false;
  int32_t left = s.dragLeft, right = s.dragRight, top = s.dragTop, bottom = s.dragBottom;
  // Two facing bands may cover at most half the window, or else each becomes a quarter, which
  // keeps a clickable middle. At width 100, bands of 30 and 30 exceed 50 and become 25 each, so x
  // from 25 to 74 lies outside them.
  if (int64_t{left} + right > s.width / 2) left = right = s.width / 4;
  if (int64_t{top} + bottom > s.height / 2) top = bottom = s.height / 4;
  return x < left || x >= s.width - right || y < top || y >= s.height - bottom;
}

// Stores where the pointer and the window are now. MouseMoved works from this fixed pair, so x and
// y must be in the same main client coordinates that it gets.
void StartDrag(Engine& e, int slot, bool whole, int32_t x, int32_t y) {
  InputState& in = e.input();
  const WinSlot& s = e.gfx().slots[static_cast<size_t>(slot)];
  in.dragSlot = slot;
  in.dragWhole = whole;
  in.dragFromX = x;
  in.dragFromY = y;
  in.dragWindowX = s.clientX;
  in.dragWindowY = s.clientY;
  Restack(e);
}

// Turns the button states into presses and releases. Each tracker holds kNone, kBlocked or the
// window its press began in, and a release counts only over that same window. PrepareInput must
// have updated buttonsDown before this runs.
void Poll(Engine& e, int32_t x, int32_t y) {
  InputState& in = e.input();
  if (in.activeFlag != 1) return;
  const int window = SlotAtPoint(e, x, y);
  if (window < 0) {
    // Outside all windows every button is blocked. One that is held while the pointer comes back
    // in starts no press, as only a poll that sees it up sets its tracker to kNone again.
    in.trackers = {InputState::kBlocked, InputState::kBlocked, InputState::kBlocked};
    return;
  }
  const WinSlot& s = e.gfx().slots[static_cast<size_t>(window)];
  // This has to come before the button loop, which would otherwise take the same press as a click.
  // Slot 0, the main window, is never dragged.
  if (window != 0 && in.buttonsDown[0] && in.trackers[0] == InputState::kNone && in.dragSlot < 0 && s.movable) {
    int32_t sx, sy;
    SurfacePoint(e, window, x, y, sx, sy);
    if (InDragBand(s, sx, sy)) {
      // The band drags the window; the press is no click.
      in.trackers[0] = InputState::kBlocked;
      StartDrag(e, window, false, x, y);
      return;
    }
  }
  for (int i = 0; i < 3; ++i) {
    int& t = in.trackers[static_cast<size_t>(i)];
    const int b = kButtons[i];
    if (!in.buttonsDown[static_cast<size_t>(i)]) {
      // Compared before the tracker is cleared: a press begun in window 1 and let go over window 2
      // ends without a Release, and so does a blocked one.
      const bool mine = t == window;
      t = InputState::kNone;
      if (mine) Release(e, b);
    } else if (t == InputState::kNone) {
      t = window;
      Press(e, b);
      if (i == 0 && in.clickIsRelease == 1) {
        Release(e, b);
        t = InputState::kNone;
      }
    }
    // Press and Release can stop the engine, after which neither the other buttons nor the drag
    // below may be handled.
    if (e.stopped()) return;
  }
  // Without a band the press has already been delivered above, and the drag starts as well.
  // Whether it stays a click is settled in MouseMoved by the drag tolerance.
  if (window != 0 && s.movable && s.dragLeft == -1 && in.buttonsDown[0] && in.dragSlot < 0)
    StartDrag(e, window, true, x, y);
}

// Tells the pointer's users (choices, screen buttons) where it is over a window.
void HoverAt(Engine& e, int32_t x, int32_t y) {
  InputState& in = e.input();
  const int window = SlotAtPoint(e, x, y);
  if (window < 0 || in.pointer.empty()) return;
  int32_t sx, sy;
  SurfacePoint(e, window, x, y, sx, sy);
  for (PointerInput* p : in.pointer) p->Hover(window, sx, sy);
}

// While a drag is on, moves only shift the window: the return inside keeps them from Poll and
// HoverAt, so the tracker cleared there is not set again by the button still held.
void MouseMoved(Engine& e, int32_t x, int32_t y) {
  InputState& in = e.input();
  if (in.dragSlot >= 0) {
    WinSlot& s = e.gfx().slots[static_cast<size_t>(in.dragSlot)];
    // Ends a drag whose button came up without RouteInput clearing dragSlot, as happens while
    // activeFlag is not 1, or whose window is no longer shown. The move is then handled as an
    // ordinary one.
    if (!in.buttonsDown[0] || !s.shown()) {
      in.dragSlot = -1;
    } else {
      // Measured from the start of the drag and not from the last move, so no error builds up: a
      // window at 100 grabbed at 150 stands at 120 once the pointer is at 170.
      const int32_t dx = x - in.dragFromX, dy = y - in.dragFromY;
      s.clientX = in.dragWindowX + dx;
      s.clientY = in.dragWindowY + dy;
      MarkAllDirty(e);
      // A whole-window drag that really moved is no click.
      if (in.dragWhole && (std::abs(dx) > in.dragToleranceX || std::abs(dy) > in.dragToleranceY))
        in.trackers[0] = InputState::kNone;
      return;
    }
  }
  if (in.activeFlag != 1) return;
  Poll(e, x, y);
  HoverAt(e, x, y);
}

// --- keyboard -------------------------------------------------------------------------

// `shift`: as the key's event says (-1: as the key is now).
void DebugKeyCheck(Engine& e, int k, int shift) {
  // Only a key typed with shift goes on. A negative value asks the platform for the present state,
  // while 0 means the event itself said no shift.
  if (shift < 0 ? !e.platform().IsKeyDown(vk::kShift) : shift == 0) return;
  if (e.input().debug != nullptr) e.input().debug->Toggle(k);
  else if (k == 'P') TogglePaletteWindow(e);
}

// The arrow each numeric-pad key stands for, and the flag of _set_wait_key that lets it
// end a message wait.
int PadArrow(int k, int& flag) {
  // The flag is 10 plus the digit of the key, so pad 4 gives 14 and vk::kLeft. For other keys the
  // result is 0 and flag keeps the caller's value.
  switch (k) {
    case vk::kNumpad0 + 2: flag = 12; return vk::kDown;
    case vk::kNumpad0 + 4: flag = 14; return vk::kLeft;
    case vk::kNumpad0 + 6: flag = 16; return vk::kRight;
    case vk::kNumpad0 + 8: flag = 18; return vk::kUp;
    default: return 0;
  }
}

// Acts on the current wait mode alone. A message wait has no branch here, because the message gets
// its keys from KeyUp.
void KeyDown(Engine& e, int k, int shift) {
  InputState& in = e.input();
  const int mode = e.m.waits.current();
  // The range check guards the index into the table of 256 entries.
  auto table = [&](int code) { return code >= 0 && code < 256 && in.waitKeyTable[static_cast<size_t>(code)] == 1; };
  auto choice = [&]() { return in.choice != nullptr && in.choice->Key(k); };
  int padFlag = 0;
  const int padArrow = PadArrow(k, padFlag);
  const bool debugLetter = k == 'D' || k == 'F' || k == 'P' || k == 'R' || k == 'W';
  const bool enter = k == vk::kReturn || k == vk::kSpace;
  if (mode == wait::kPage) {
    if (enter) EndTextWait(e, k);
    else if (k == vk::kNumpad0) {
      // The pad's 0 counts as escape: it ends the wait if escape is set in the table or if its own
      // flag, 10, is set.
      if (table(vk::kEscape) || in.waitKeyFlags[10]) EndTextWait(e, k);
    } else if (padArrow != 0) {
      if (table(padArrow) || in.waitKeyFlags[static_cast<size_t>(padFlag)]) EndTextWait(e, k);
    } else if (debugLetter) {
      // A letter the script waits for ends the wait; only an unclaimed one is tried as a debug
      // key.
      if (table(k)) EndTextWait(e, k);
      else DebugKeyCheck(e, k, shift);
    } else if (k != vk::kTab && table(k)) {
      EndTextWait(e, k);
    }
  } else if (mode == wait::kAnyInput) {
    // Tab ends neither this wait nor a page wait, even if the table names it.
    if (k != vk::kTab) Pop(e);
  } else if (mode == wait::kVideoOrClick || mode == wait::kMovieOrClick) {
    if (enter || k == vk::kNumpad0 || k == vk::kEscape) Pop(e);
  } else if (mode == wait::kChoice) {
    // The choice sees the key first, and a debug letter counts only if the choice did not use it.
    if (!choice() && debugLetter) DebugKeyCheck(e, k, shift);
  }
}

// Return and space act on a message when they come up, and a choice is told of both their down and
// their up.
void KeyUp(Engine& e, int k) {
  if (k != vk::kReturn && k != vk::kSpace) return;
  const int mode = e.m.waits.current();
  InputState& in = e.input();
  if (mode == wait::kMessage && in.message != nullptr) in.message->KeyUp(k);
  else if (mode == wait::kChoice && in.choice != nullptr) in.choice->KeyUp(k);
}

// --- window messages --------------------------------------------------------------

void Resized(Engine& e, int w, int h) {
  InputState& in = e.input();
  // An unchanged size must not compute the scale anew or ask for another refresh. The new size is
  // stored even in full screen, where the scale is left alone.
  if (w == in.mainWidth && h == in.mainHeight) return;
  in.mainWidth = w;
  in.mainHeight = h;
  if (e.gfx().fullScreen) return;  // the picture fills the screen; the scale stays
  ScaleFromWindowSize(e, w, h);
  e.displayRefreshPending = true;
}

void Activated(Engine& e, bool active) {
  InputState& in = e.input();
  // A marker of 2 uses up one event of either kind: the game counts as active afterwards, even on
  // a deactivation, and zOrderGuard and the focus are not touched.
  if (in.activationMarker == 2) {
    in.activationMarker = 0;
    in.activeFlag = 1;
    return;
  }
  if (in.activationHandling == 0) return;
  if (active) {
    in.activeFlag = 1;
    // Raised here and lowered in the other branch, so each handled activation needs its
    // deactivation for the count to balance.
    ++e.gfx().zOrderGuard;
    if (in.focus != nullptr) in.focus->Activated(true);
    Restack(e);
  } else {
    in.activeFlag = 0;
    --e.gfx().zOrderGuard;
    // Losing the focus in full screen restores the display first. If that fails the engine reports
    // a fatal error, and the focus user is not told.
    if (e.gfx().fullScreen && !e.stopped() && RestoreDisplay(e) < 0) {
      e.FatalUtf8("window の作り替えに失敗しました(restore_display_setting)");
      return;
    }
    if (in.focus != nullptr) in.focus->Activated(false);
  }
}

void Wheel(Engine& e, int delta) {
  InputState& in = e.input();
  if (!in.wheelMapOn) return;
  // Index 1 holds the entries for a positive delta, index 0 the rest. An entry with message 0 is
  // empty. The others go through the queue and are later handled like real input.
  for (const WheelEntry& w : in.wheelMap[delta > 0 ? 1 : 0])
    if (w.message != 0) PostToMainWindow(e, w.message, w.first, w.second);
}

// Reached by menu code 0xFFFF, which Deliver withholds from EnterInputEvent. The box runs modally,
// and the flush after it thins out input left waiting.
void VersionItem(Engine& e) {
  e.RunModal([&e] {
    if (e.input().menu != nullptr) e.input().menu->VersionBox();
  });
  FlushInput(e);
}

// The close button goes to the script, which decides. A game with no menu event cannot
// decide, and a player who closes again after the script had its time has waited long
// enough: then the engine asks itself, and quits on yes. False: the close is taken.
bool CloseGoesToScript(Engine& e) {
  InputState& in = e.input();
  const uint32_t now = e.platform().NowMs();
  const bool scriptListens = e.calls.event(EventKind::Menu).kind != 0;
  // The time is taken at the first close only, so repeated closes cannot prolong the script's
  // time. A first close at 1000 ms sends later ones to the script until 1000 + kCloseGraceMs.
  if (scriptListens && (!in.closePending || now - in.closeSentMs < kCloseGraceMs)) {
    if (!in.closePending) in.closeSentMs = now;
    in.closePending = true;
    return true;
  }
  // Cleared before asking, so after a no the next close goes to a listening script again with a
  // fresh period.
  in.closePending = false;
  BoxResult answer = BoxResult::No;
  e.RunModal([&] {
    answer = e.platform().ShowMessageBox(
        {e.config()[kCfgCaption], Sjis("ゲームを終了しますか？\nQuit the game?"), BoxButtons::YesNo, false});
  });
  FlushInput(e);
  if (answer == BoxResult::Yes) e.EndMachine();
  return false;
}

}  // namespace

// The code is stored before the wait ends, so it is in place for whatever runs next. With a
// message present the message ends the wait itself; otherwise the mode is popped directly.
void EndTextWait(Engine& e, int code) {
  e.input().lastWaitKey = code;
  if (e.input().message != nullptr) e.input().message->EndPageWait();
  else e.PopWaitMode();
}

// Removes at most one queued event per slot, the oldest, and leaves later ones of that slot.
// Moves, wheel, menu and window events stay in the queue. The platform's own input is flushed
// last.
void FlushInput(Engine& e) {
  std::deque<InputEvent>& q = e.input().posted;
  bool seen[10] = {};
  for (auto it = q.begin(); it != q.end();) {
    const int kind = static_cast<int>(it->kind);
    const bool flushable = it->kind == InputKind::KeyDown || it->kind == InputKind::KeyUp ||
                           it->kind == InputKind::MouseDown || it->kind == InputKind::MouseUp;
    const int slot =
        kind * 3 + (it->kind == InputKind::MouseDown || it->kind == InputKind::MouseUp ? ButtonIndex(it->code) : 0);
    if (flushable && slot >= 0 && slot < 10 && !seen[slot]) {
      seen[slot] = true;
      it = q.erase(it);
    } else {
      ++it;
    }
  }
  e.platform().FlushInput();
}

// Translates a window message number and its two values into an InputEvent and appends it. Nothing
// is handled here: HandleInput or DeliverPosted takes it from the queue, so this may be called in
// the middle of handling.
void PostToMainWindow(Engine& e, int32_t message, int32_t first, int32_t second) {
  InputEvent ev;
  switch (message) {
    case 0x100:
      ev.kind = InputKind::KeyDown;
      ev.code = first & 0xFF;
      break;
    case 0x101:
      ev.kind = InputKind::KeyUp;
      ev.code = first & 0xFF;
      break;
    case 0x111:
      ev.kind = InputKind::Menu;
      ev.code = first & 0xFFFF;
      break;
    case 0x201:
    case 0x204:
    case 0x207:
    case 0x202:
    case 0x205:
    case 0x208: {
      const bool down = message == 0x201 || message == 0x204 || message == 0x207;
      ev.kind = down ? InputKind::MouseDown : InputKind::MouseUp;
      ev.code = message <= 0x202 ? vk::kLButton : message <= 0x205 ? vk::kRButton : vk::kMButton;
      // The low 16 bits are x and the high ones y, both signed: 0x0010FFFF gives x = -1 and y =
      // 16. Without the cast to int16_t, points left of or above the window would come out as
      // large positive numbers.
      ev.x = static_cast<int16_t>(second & 0xFFFF);
      ev.y = static_cast<int16_t>((second >> 16) & 0xFFFF);
      break;
    }
    default: return;  // messages without a meaning here are dropped
  }
  e.input().posted.push_back(ev);
}

// False means the event is used up and Deliver drops it. The close command is decided before the
// hooks.
bool PrepareInput(Engine& e, InputEvent& ev) {
  InputState& in = e.input();
  if (ev.kind == InputKind::Menu && ev.code == kCloseCommand) return CloseGoesToScript(e);
  // Unlike the keyboard hook below, this one adds an escape key and lets the button event go on as
  // well.
  if (in.mouseHook && ev.code == vk::kRButton && (ev.kind == InputKind::MouseDown || ev.kind == InputKind::MouseUp))
    PostToMainWindow(e, ev.kind == InputKind::MouseDown ? 0x100 : 0x101, vk::kEscape, 0);
  // The posted key passes through here again, but return, escape and the arrows are not themselves
  // replaced, so it cannot go round in circles.
  if (in.keyboardHook && (ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp)) {
    int to = 0, flag = 0;
    if (ev.code == vk::kSpace) to = vk::kReturn;
    else if (ev.code == vk::kNumpad0) to = vk::kEscape;
    else to = PadArrow(ev.code, flag);
    if (to != 0) {
      // The typed key is swallowed and the replacement posted.
      PostToMainWindow(e, ev.kind == InputKind::KeyDown ? 0x100 : 0x101, to, 0);
      return false;
    }
  }
  if (ev.kind == InputKind::MouseDown || ev.kind == InputKind::MouseUp) {
    const int i = ButtonIndex(ev.code);
    if (i < 0) return false;
    // Recorded even if the event is later ignored, since Poll reads the buttons from here and not
    // from the event.
    in.buttonsDown[static_cast<size_t>(i)] = ev.kind == InputKind::MouseDown;
  }
  return true;
}

void RouteInput(Engine& e, const InputEvent& ev) {
  switch (ev.kind) {
    case InputKind::Menu:
      if (ev.code == 0xFFFF) VersionItem(e);
      return;
    case InputKind::KeyDown:
      if (ev.code >= 0 && ev.code < 256) KeyDown(e, ev.code, ev.shift);
      return;
    case InputKind::KeyUp: KeyUp(e, ev.code); return;
    case InputKind::MouseMove: MouseMoved(e, ev.x, ev.y); return;
    case InputKind::MouseDown:
    case InputKind::MouseUp: {
      if (e.input().activeFlag == 1) {
        // The drag has to end before Poll, which deals with the release in the same step.
        if (ev.kind == InputKind::MouseUp && ev.code == vk::kLButton) e.input().dragSlot = -1;
        // A click where the pointer already was (nothing moved since the choice or the
        // buttons came up) is hit-tested where it is, not where the last move left it.
        if (ev.kind == InputKind::MouseDown) HoverAt(e, ev.x, ev.y);
        Poll(e, ev.x, ev.y);
      }
      // Read after Poll, because a Release run there can already have popped the wait. A left or
      // right press ends a video or movie wait at once, wherever the pointer is and whatever
      // activeFlag says.
      const int mode = e.m.waits.current();
      if (!e.stopped() && ev.kind == InputKind::MouseDown && ev.code != vk::kMButton &&
          (mode == wait::kVideoOrClick || mode == wait::kMovieOrClick))
        Pop(e);
      return;
    }
    case InputKind::Wheel: Wheel(e, ev.delta); return;
    case InputKind::Resize: Resized(e, ev.x, ev.y); return;
    case InputKind::Activate:
    case InputKind::Deactivate: Activated(e, ev.kind == InputKind::Activate); return;
    case InputKind::Pad: return;  // the player features' own; they never reach the game as such
    case InputKind::Debug:
      // The debug windows are the engine's own: the script never sees what is done there.
      if (e.input().debug != nullptr) e.input().debug->Action(ev.code, ev.x, ev.y, ev.delta);
      return;
    case InputKind::Player: return;  // taken by the player's features before the game's routing, if they are on
  }
}

// Each reset step clears only its own part; buttons, trackers, drag and queue are not touched by
// any of them. After WaitKeys no key or button is registered to end a page wait.
void InputState::OnReset(ResetStep step) {
  switch (step) {
    case ResetStep::ScreenButtons: wheelMapOn = false; break;
    case ResetStep::WaitKeys:
      waitKeyTable.fill(0);
      waitKeyFlags.fill(0);
      lastWaitKey = 0;
      break;
    case ResetStep::TextDirectionAndCursor: clickIsRelease = 0; break;
    case ResetStep::ActivationHandling: activationHandling = 1; break;
    default: break;
  }
}

void InputState::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::InputHooks) keyboardHook = mouseHook = false;
}

namespace {

void Deliver(Engine& e, InputEvent ev) {
  // The input hooks see the message first; the key and menu events come next (buttons
  // reach them through the mouse polling); what is left belongs to the windows and the
  // wait handling.
  if (!PrepareInput(e, ev)) return;
  // Code 0xFFFF is left out so that the version item reaches RouteInput and is not offered to
  // EnterInputEvent.
  const bool keyOrMenu =
      ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp || (ev.kind == InputKind::Menu && ev.code != 0xFFFF);
  if (keyOrMenu && EnterInputEvent(e, ev)) return;
  RouteInput(e, ev);
}

}  // namespace

// The handling flag keeps deliveries from nesting: a call made while an event is being handled
// returns at once, and the outer loop picks up the queue.
void InputState::DeliverPosted() {
  if (handling || posted.empty()) return;
  Engine& e = engine();
  handling = true;
  while (!posted.empty() && !e.stopped()) {
    // Copied and removed before delivery, because Deliver can append to the queue or flush it.
    InputEvent next = posted.front();
    posted.pop_front();
    Deliver(e, next);
  }
  handling = false;
}

// The given event is delivered ahead of any already queued, then the queue is drained, including
// what the handling added. If the engine stops, the rest stays queued.
void InputState::HandleInput(const InputEvent& ev) {
  Engine& e = engine();
  if (handling) {
    // Posted while a message is being handled: it waits its turn.
    posted.push_back(ev);
    return;
  }
  handling = true;
  Deliver(e, ev);
  while (!posted.empty() && !e.stopped()) {
    InputEvent next = posted.front();
    posted.pop_front();
    Deliver(e, next);
  }
  handling = false;
}

}  // namespace m32vn
