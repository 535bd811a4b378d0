// Screen buttons: rectangles of a slot that show a normal, a hover and a pressed look
// and send their identifier as a menu command when released.
#include "dialogs/dialogs.h"
#include "formats/file_layer.h"
#include "graphics/effects.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/start_options.h"

namespace m32vn {

// Tracks which screen button the pointer is on and redraws it as that changes. Hover records the
// slot and point, and PressOrRelease takes no position of its own, so the pointer must have been
// reported before a click can hit anything. Both ask HitButton for the button there and paint
// through DrawLook, while hotButton and hotState remember what was last painted. The script
// instructions at the end fill and disable the entries, and anyButtonEnabled lets both paths skip
// the search. The start, reset and shutdown hooks serve the debug windows and menus as well.
int Dialogs::HitButton() const {
  for (size_t n = 0; n < buttons.size(); ++n) {
    const ScreenButton& b = buttons[n];
    if (b.enabled() == 0 || b.slot() != pointerSlot) continue;
    // Right and bottom edges are exclusive: x 10 with width 20 takes 10 to 29, and a width of zero
    // takes nothing. The sums are 64-bit because script values near the 32-bit limit would
    // overflow. Where buttons overlap, the lowest number wins.
    if (int64_t{pointerX} >= b.x() && int64_t{pointerX} < int64_t{b.x()} + b.width() && int64_t{pointerY} >= b.y() &&
        int64_t{pointerY} < int64_t{b.y()} + b.height())
      return static_cast<int>(n);
  }
  return -1;
}

void Dialogs::DrawLook(int n, int look) {
  const ScreenButton& b = buttons[static_cast<size_t>(n)];
  // The look picks a triple of fields: look 2 reads its slot, x and y from f[13], f[14] and f[15].
  // The size is the button's own for each look.
  CopyRect(engine(), 0, -1, false, b.lookSlot(look), b.lookX(look), b.lookY(look), b.width(), b.height(), b.slot(),
           b.x(), b.y(), true);
}

void Dialogs::Forget() {
  if (hotButton >= 0) DrawLook(hotButton, 0);
  hotButton = -1;
  hotState = 0;
}

void Dialogs::Hover(int slot, int32_t x, int32_t y) {
  pointerSlot = slot;
  pointerX = x;
  pointerY = y;
  if (!anyButtonEnabled) return;
  const int hit = HitButton();
  // Staying on the same button repaints nothing, so a pressed look survives small pointer moves.
  if (hit >= 0 && hit == hotButton) return;
  Forget();
  if (hit < 0) return;
  DrawLook(hit, 1);
  hotButton = hit;
  hotState = 1;
}

bool Dialogs::PressOrRelease(bool press) {
  if (!anyButtonEnabled) return false;
  const int hit = HitButton();
  if (hit < 0) return false;
  const ScreenButton& b = buttons[static_cast<size_t>(hit)];
  // An inert button still swallows the click, so the caller sees it as taken.
  if (b.inert()) return true;
  if (press) {
    if (hotButton != hit) Forget();
    DrawLook(hit, 2);
    hotButton = hit;
    hotState = 2;
    return true;
  }
  DrawLook(hit, 0);
  // Cleared before the Hover call below, which would otherwise return early and leave the normal
  // look under a resting pointer.
  hotButton = -1;
  hotState = 0;
  link->PostMenuCommand(engine(), b.id());
  Hover(pointerSlot, pointerX, pointerY);
  return true;
}

void Dialogs::OnStart(const StartOptions& o) { LoadDebugWindows(o.gameFolder, o.writableRoot); }

void Dialogs::OnReset(ResetStep step) {
  if (step != ResetStep::ScreenButtons) return;
  // Clearing the enabled field is enough, since SetButton replaces all sixteen. Nothing is
  // repainted here.
  for (ScreenButton& b : buttons) b.f[0] = 0;
  anyButtonEnabled = false;
  hotButton = -1;
  hotState = 0;
}

void Dialogs::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::DebugWindows) {
    // The open windows keep the places the player gave them.
    for (int w = 0; w < kDebugWindowCount; ++w) {
      if (!debug.open[static_cast<size_t>(w)]) continue;
      const DebugWindows::Rect at = PlaceNow(w);
      const size_t first = kFileLocFirst[static_cast<size_t>(w)];
      debug.places.v[first + 1] = at.left;
      debug.places.v[first + 2] = at.top;
      // Only left and top are kept for the palette view; Open takes no saved size for it either.
      if (w != kPaletteWin) {
        debug.places.v[first + 3] = at.width;
        debug.places.v[first + 4] = at.height;
      }
    }
    // Save also returns an empty string when no table was loaded and nothing was written, hence
    // the check of loaded below.
    if (std::string why = debug.Save(); !why.empty()) {
      if (engine().trace.enabled && engine().trace.write) engine().trace.write("FILELOC.TXT not written: " + why);
    } else if (debug.places.loaded) {
      engine().files().overlay.NoteWritten(debug.writeTo);
    }
    return;
  }
  if (step != ShutdownStep::Menus) return;
  menus.DestroyAll();
  engine().platform().SetMenuBar({});
  OnReset(ResetStep::ScreenButtons);
}

namespace {

bool ValidButton(Engine& e, int32_t n) {
  if (n >= 0 && n < static_cast<int32_t>(kScreenButtonCount)) return true;
  RefuseNumber(e, " のボタン番号が異常です", n);
  return false;
}

Flow SetButton(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue();
  // Field 0 starts as 1, which enables the button; v1 to v15 then land at their own indexes.
  std::array<int32_t, 16> f{1};
  for (size_t i = 1; i < f.size(); ++i) f[i] = m.ReadValue();
  if (!ValidButton(e, n)) return Flow::kStopped;
  Dialogs& d = e.dialogs();
  d.buttons[static_cast<size_t>(n)].f = f;
  d.anyButtonEnabled = true;
  return Flow::kContinue;
}

void Disable(Dialogs& d, int32_t n) {
  d.buttons[static_cast<size_t>(n)].f[0] = 0;
  // A disabled button is no longer under the pointer; its picture stays as it was.
  if (d.hotButton == n) {
    d.hotButton = -1;
    d.hotState = 0;
  }
}

Flow ClearButton(Engine& e) {
  const int32_t n = e.m.ReadValue();
  if (!ValidButton(e, n)) return Flow::kStopped;
  Dialogs& d = e.dialogs();
  Disable(d, n);
  d.anyButtonEnabled = false;
  // Other buttons may still be enabled, so the flag is worked out again from the whole table.
  for (const ScreenButton& b : d.buttons) d.anyButtonEnabled = d.anyButtonEnabled || b.enabled() != 0;
  return Flow::kContinue;
}

Flow ClearButtons(Engine& e) {
  Dialogs& d = e.dialogs();
  d.anyButtonEnabled = false;
  Disable(d, 0);
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x09A, "_set_button", "VVVVVVVVVVVVVVVV", &SetButton, {"n, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15", "Defines a screen button", "n: the button's number, 0-255\nv1: the identifier its click sends, as a menu command (the menu event reads it with _get_menu_id)\nv2: the slot it lies on\nv3: x in that slot\nv4: y in that slot\nv5: width\nv6: height\nv7: the slot holding its normal look\nv8: the normal look's x there\nv9: the normal look's y there\nv10: the slot holding its look under the pointer\nv11: that look's x\nv12: that look's y\nv13: the slot holding its pressed look\nv14: the pressed look's x; -2: the button takes no clicks (greyed)\nv15: the pressed look's y"}},
    {0x09B, "_clear_button", "V", &ClearButton, {"n", "Disables a screen button", "n: the button's number, 0-255"}},
    {0x09C, "_clear_buttons", "", &ClearButtons, {"", "Disables all screen buttons"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> ScreenButtonOpcodes() { return kRows; }

}  // namespace m32vn
