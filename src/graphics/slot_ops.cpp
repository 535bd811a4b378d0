// Instructions on window slots, surfaces, palettes and the display mode.
#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// Slot numbers, palette entries and sizes that do not fit their tables stop the machine
// with the instruction's name; nothing outside the tables is touched.
Flow BadSlot(Engine& e, int64_t n) { return RefuseNumber(e, " の slot 番号が異常です", n); }
Flow BadEntry(Engine& e, int64_t n) { return RefuseNumber(e, " の palette 番号が異常です", n); }
// The tested number is handed on with the text; CreateWindowWith passes whichever of width or
// height failed, width being tested first.
Flow BadSize(Engine& e, int64_t n) { return RefuseNumber(e, " の大きさが異常です", n); }
// Takes 64 bits so that an int32_t operand fits unchanged and negative numbers fail the first
// test. Every handler that takes a slot number from the script has to pass this before calling
// Slot().
bool SlotOk(int64_t n) { return n >= 0 && n < kSlotCount; }
bool EntryOk(int64_t n) { return n >= 0 && n < 256; }
// Zero is refused as well as negative sizes, so a slot made by CreateWindowWith has at least one
// pixel each way.
bool SizeOk(int64_t n) { return n > 0 && n <= kMaxSurfaceSide; }
// Does no range check of its own: a negative n would turn into a huge index in the cast. Callers
// test SlotOk first or use numbers they know to be in range.
WinSlot& Slot(Engine& e, int32_t n) { return e.gfx().slots[static_cast<size_t>(n)]; }

// --- slots ---------------------------------------------------------------------------

Flow CreateWindowWith(Engine& e, int32_t n, int32_t type, int32_t z, int32_t x, int32_t y, int32_t w, int32_t h,
                      int32_t style, int32_t exStyle) {
  // All three checks come before DestroySlot, so an instruction refused for a bad number or size
  // leaves the slot's present window and surface as they were.
  if (!SlotOk(n)) return BadSlot(e, n);
  if (!SizeOk(w)) return BadSize(e, w);
  if (!SizeOk(h)) return BadSize(e, h);
  WinSlot& s = Slot(e, n);
  // A slot in use is torn down before its fields are overwritten, so DestroySlot still sees the
  // old type and size. For slot 0 the function returns here and the new window is not made.
  if (s.hasSurface()) {
    DestroySlot(e, n);
    // The main window going away ends the program.
    if (n == 0) {
      e.EndMachine();
      return Flow::kStopped;
    }
  }
  // Neither creation call below is passed the type, size or style, so the slot has to hold them
  // before those calls are made.
  s.type = type;
  s.width = w;
  s.height = h;
  // Forces the top style bit, which is WS_POPUP among the Win32 window styles: a script style of 0
  // is stored as 0x80000000. The or is done unsigned because that constant does not fit a positive
  // int32_t.
  s.style = static_cast<int32_t>(static_cast<uint32_t>(style) | 0x80000000u);
  s.exStyle = exStyle;
  // The window comes first; if it fails, the || skips the surface and the machine ends with the
  // fatal message. A new surface starts at 8 bits per pixel, and ChangeColor can remake it at
  // another depth.
  if (!CreateSlotWindow(e, n, z, x, y) || !CreateSurface(e, n, 8))
    return e.FatalUtf8("初期化に失敗しました(create_window)");
  // Runs only once both window and surface exist, so the stacking takes in the new slot together
  // with its z value.
  Restack(e);
  return Flow::kContinue;
}

// Has no z operand and passes 0; otherwise it shares every check and step with CreateWindowZ
// through CreateWindowWith.
Flow CreateWindow(Engine& e) {
  Machine& m = e.m;
  const auto [slot, type, x, y, width, height, style, exStyle] = ReadValues<8>(m);
  return CreateWindowWith(e, slot, type, 0, x, y, width, height, style, exStyle);
}

Flow CreateWindowZ(Engine& e) {
  Machine& m = e.m;
  // Here z is the third operand, between type and x, so the names in this binding must keep that
  // order to match the instruction.
  const auto [slot, type, z, x, y, width, height, style, exStyle] = ReadValues<9>(m);
  return CreateWindowWith(e, slot, type, z, x, y, width, height, style, exStyle);
}

Flow DeleteWindow(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  // Tested before the slot 0 case, so deleting slot 0 ends the program only while it has a
  // surface.
  if (!Slot(e, n).hasSurface()) return Flow::kContinue;
  DestroySlot(e, n);
  if (n == 0) {
    e.EndMachine();
    return Flow::kStopped;
  }
  return Flow::kContinue;
}

// The depth is not tested here; CreateSurface decides, and a false result ends the machine with
// the same message text as a failed window creation.
Flow ChangeColor(Engine& e) {
  Machine& m = e.m;
  // The initialisers in one declaration run from left to right, so the operands are read in the
  // order they stand in the instruction. Folding such reads into the arguments of a single call
  // would lose that guarantee. The other handlers rely on the same rule.
  int32_t n = m.ReadValue(), color = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  if (!CreateSurface(e, n, color)) return e.FatalUtf8("初期化に失敗しました(create_window)");
  return Flow::kContinue;
}

Flow GetColor(Engine& e) {
  Machine& m = e.m;
  // The target variable is the first operand and is read before the slot number is checked; when
  // the slot is refused, the variable keeps its value.
  int32_t var = m.ReadVarIndex(), n = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  m.vars.Set(var, Slot(e, n).color);
  return Flow::kContinue;
}

Flow ChangeWindow(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), to = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  // Any nonzero operand counts as 1. A false result stops the machine without a message from this
  // handler.
  return ChangeSlotType(e, n, to != 0) ? Flow::kContinue : Flow::kStopped;
}

Flow ExistWindow(Engine& e) {
  Machine& m = e.m;
  int32_t var = m.ReadVarIndex(), n = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  m.vars.Set(var, Slot(e, n).hasSurface() ? 1 : 0);
  return Flow::kContinue;
}

// Exchanges what two slots show without copying pixels. Naming the same slot twice changes nothing
// but still marks everything dirty.
Flow SwapSurface(Engine& e) {
  Machine& m = e.m;
  int32_t a = m.ReadValue(), b = m.ReadValue();
  if (!SlotOk(a)) return BadSlot(e, a);
  if (!SlotOk(b)) return BadSlot(e, b);
  WinSlot &x = Slot(e, a), &y = Slot(e, b);
  // The surface, its handle and its pixel address describe one object and must move together, or a
  // slot would draw through another slot's address. Position, text area and the other fields stay
  // with their slot number.
  std::swap(x.surface, y.surface);
  std::swap(x.surfaceHandle, y.surfaceHandle);
  std::swap(x.pixelsAddress, y.pixelsAddress);
  // Either slot may be on screen, so everything is marked for redrawing rather than working out
  // which windows changed.
  MarkAllDirty(e);
  return Flow::kContinue;
}

Flow GetSlotValue(Engine& e) {
  Machine& m = e.m;
  int32_t var = m.ReadVarIndex(), n = m.ReadValue(), field = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  // Left unset on purpose of the test below: v may be read only after GetSlotField returns true.
  // For an unknown field number the script variable is not written.
  int32_t v;
  if (GetSlotField(Slot(e, n), field, v)) m.vars.Set(var, v);
  return Flow::kContinue;
}

Flow SetSlotValue(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), field = m.ReadValue(), value = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  // A redraw is asked for only when the field number was accepted, whichever field it was; an
  // unknown number has no effect and does not stop the machine.
  if (SetSlotField(Slot(e, n), field, value)) MarkAllDirty(e);
  return Flow::kContinue;
}

Flow MoveWindow(Engine& e) {
  Machine& m = e.m;
  // All four operands are read before any early return, and x and y are plain locals, so they can
  // be converted in place below.
  int32_t relative = m.ReadValue(), n = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  WinSlot& s = Slot(e, n);
  // The main window stays where the desktop put it; hidden slots have no window.
  if (n == 0 || !s.shown()) return Flow::kContinue;
  // Turns a screen position into one relative to the main window's client area, the form clientX
  // and clientY hold. With that area's corner at screen (100, 50), a request for (300, 250) is
  // stored as (200, 200). With relative 0 the numbers are stored as given.
  if (relative != 0) e.platform().ScreenToClient(0, x, y);
  s.clientX = x;
  s.clientY = y;
  // Gets only the slot, not x and y, so the new position has to be stored before this call.
  RecomputeSlotSizes(e, s);
  MarkAllDirty(e);
  return Flow::kContinue;
}

Flow SetMovable(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), v = m.ReadValue();
  if (!SlotOk(n)) return BadSlot(e, n);
  // Stored as given, without reducing it to 0 or 1.
  Slot(e, n).movable = v;
  return Flow::kContinue;
}

// The bands of a window by which it can be dragged.
struct DragBands {
  // The members stand in the operand order of both drag-area instructions, which read the struct
  // as a whole. Reordering them would swap the bands.
  int32_t left, top, right, bottom;
};

// Shared by the one-slot and the all-slots instruction, so both write the same four fields. The
// values are not checked, which lets -1 through as a setting of its own.
void SetBands(WinSlot& s, const DragBands& b) {
  s.dragLeft = b.left;
  s.dragTop = b.top;
  s.dragRight = b.right;
  s.dragBottom = b.bottom;
}

Flow SetDragArea(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue();
  // Read ahead of the slot check; a refused slot therefore leaves every band untouched.
  const auto b = ReadOperands<DragBands>(m);
  if (!SlotOk(n)) return BadSlot(e, n);
  SetBands(Slot(e, n), b);
  return Flow::kContinue;
}

Flow SetDragAreaAll(Engine& e) {
  Machine& m = e.m;
  const auto b = ReadOperands<DragBands>(m);
  for (int n = 0; n <= 258; ++n) SetBands(Slot(e, n), b);
  return Flow::kContinue;
}

// --- scale -----------------------------------------------------------------------------

Flow SetScaleOp(Engine& e) {
  Machine& m = e.m;
  int32_t p = m.ReadValue();
  // One percentage serves both directions, so this equals SetScaleXY with the same number twice.
  // Range checking is left to SetScale, and a false result stops the machine.
  return SetScale(e, p, p) ? Flow::kContinue : Flow::kStopped;
}

Flow SetScaleXY(Engine& e) {
  Machine& m = e.m;
  int32_t px = m.ReadValue(), py = m.ReadValue();
  return SetScale(e, px, py) ? Flow::kContinue : Flow::kStopped;
}

Flow GetScale(Engine& e) {
  Machine& m = e.m;
  // Both indexes are read before either variable is written. If the script names one variable
  // twice, it ends up with the vertical percentage, which is written last.
  int32_t vx = m.ReadVarIndex(), vy = m.ReadVarIndex();
  m.vars.Set(vx, e.gfx().scaleX.percent);
  m.vars.Set(vy, e.gfx().scaleY.percent);
  return Flow::kContinue;
}

// --- text-area fields --------------------------------------------------------------------

bool Vertical(Engine& e) { return e.gfx().verticalText != 0; }

// The setting is shared by all slots and keeps the raw number: after setting 5, GetVertical
// returns 5 while Vertical() just tests for nonzero. Existing pens and text areas are not moved,
// so an area set before the switch keeps the coordinates of the old direction.
Flow SetVertical(Engine& e) {
  Machine& m = e.m;
  e.gfx().verticalText = m.ReadValue();
  return Flow::kContinue;
}

Flow GetVertical(Engine& e) {
  Machine& m = e.m;
  m.vars.Set(m.ReadVarIndex(), e.gfx().verticalText);
  return Flow::kContinue;
}

// Reads the slot operand of a text-area instruction; nullptr after refusing it.
WinSlot* TextSlot(Engine& e, int32_t n) {
  if (!SlotOk(n)) {
    // The Flow returned here is dropped because this function returns a pointer. Callers must turn
    // nullptr into Flow::kStopped themselves.
    BadSlot(e, n);
    return nullptr;
  }
  return &Slot(e, n);
}

// Sets the area and also puts the pen at its start, dropping any indent. Which fields get which
// edge depends on the writing direction at the time of the call.
Flow SetTextArea(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), left = m.ReadValue(), top = m.ReadValue(), w = m.ReadValue(), h = m.ReadValue();
  WinSlot* s = TextSlot(e, n);
  if (s == nullptr) return Flow::kStopped;
  s->textWidth = w;
  s->textTop = s->textY = top;
  s->textHeight = h;
  if (Vertical(e)) {
    // Vertical text starts at the right edge, so textLeft holds that edge here: left 40 and width
    // 300 give 340. The sum is made in 64 bits and brought back by Wrap, which avoids signed
    // overflow in the addition.
    s->textLeft = s->textX = Wrap(int64_t{left} + w);
    // In vertical writing lineStart is a y position, in horizontal writing an x position. Code
    // that uses it must look at the direction first, as HomeTextPen and PenToLineStart do.
    s->lineStart = top;
  } else {
    s->textLeft = s->textX = s->lineStart = left;
  }
  return Flow::kContinue;
}

// The table needs a separate plain function for each instruction, so the field is a template
// argument. It serves hangMargin, clearMode and clearColor, all stored unchecked; a clearMode
// other than 0 or 1 takes effect later as no clearing.
template <int32_t WinSlot::*Field>
Flow SetOneField(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), v = m.ReadValue();
  WinSlot* s = TextSlot(e, n);
  if (s == nullptr) return Flow::kStopped;
  s->*Field = v;
  return Flow::kContinue;
}

Flow SetTab(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), v = m.ReadValue();
  WinSlot* s = TextSlot(e, n);
  if (s == nullptr) return Flow::kStopped;
  s->tabWidth = v;
  // In horizontal text lineStart is an x position, so a change of tab width also drops the indent
  // in force. The pen itself stays where it is.
  s->lineStart = s->textLeft;
  return Flow::kContinue;
}

Flow SetIndentChar(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue();
  // The string has to be read and expanded even if the slot turns out to be bad, because TextSlot
  // is asked only after all operands are in.
  std::string text = ExpandText(m, m.ReadString());
  WinSlot* s = TextSlot(e, n);
  if (s == nullptr) return Flow::kStopped;
  // Packs the first byte low and the second high: the CP932 bytes 0x81 0x75 become 0x7581, and a
  // lone "A" becomes 0x0041. Bytes after the second are ignored. The uint8_t casts matter because
  // a signed char of 0x81 would otherwise set the upper bits. Empty text stores 0, meaning no
  // indent character.
  if (text.empty()) s->indentChar = 0;
  else
    s->indentChar = static_cast<uint16_t>(static_cast<uint8_t>(text[0]) |
                                          (text.size() > 1 ? static_cast<uint8_t>(text[1]) << 8 : 0));
  return Flow::kContinue;
}

Flow SetClearBack(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue(), back = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue(), key = m.ReadValue();
  WinSlot* s = TextSlot(e, n);
  if (s == nullptr) return Flow::kStopped;
  // The back slot number is kept without a check, so it may be set before that slot is created.
  // ClearTextArea tests its range each time it is about to copy.
  s->backSlot = back;
  s->backX = x;
  s->backY = y;
  s->backKey = key;
  return Flow::kContinue;
}

}  // namespace

// Puts the pen at the first line and resets lineStart, so an indent is lost; PenToLineStart is the
// variant that keeps it. In horizontal writing lineStart takes textLeft, in vertical writing
// textTop.
void HomeTextPen(Engine& e, WinSlot& s) {
  if (Vertical(e)) {
    s.textX = s.textLeft;
    s.textY = s.lineStart = s.textTop;
  } else {
    s.textX = s.lineStart = s.textLeft;
    s.textY = s.textTop;
  }
}

// Goes back to the first line but leaves lineStart alone. In horizontal text with textLeft 40,
// textTop 20 and lineStart 64 the pen lands at (64, 20), where HomeTextPen would put it at (40,
// 20) and set lineStart to 40.
void PenToLineStart(Engine& e, WinSlot& s) {
  if (Vertical(e)) {
    s.textX = s.textLeft;
    s.textY = s.lineStart;
  } else {
    s.textX = s.lineStart;
    s.textY = s.textTop;
  }
}

// Expects n to be a valid slot already, as TextAreaOp ensures through TextSlot. It draws only and
// moves neither pen nor lineStart. Mode 0 fills, mode 1 copies, and any other mode, or mode 1 with
// a back slot out of range, leaves the pixels alone.
void ClearTextArea(Engine& e, int n) {
  WinSlot& s = Slot(e, n);
  if (s.clearMode == 0) {
    FillSlotRect(e, n, s.textLeft, s.textTop, s.textWidth, s.textHeight, s.clearColor);
  } else if (s.clearMode == 1 && SlotOk(s.backSlot)) {
    // The source corner is backX, backY while the size is that of the text area, so the picture
    // needs to cover only the area and may lie anywhere in the back slot. backKey is passed on as
    // the colour to leave out.
    CopySlotRect(e, s.backSlot, s.backX, s.backY, n, s.textLeft, s.textTop, s.textWidth, s.textHeight, s.backKey);
  }
}

namespace {

// One body for the five cursor and clearing instructions; Steps is fixed in kRows, so each table
// entry gets its own function. 0 and 3 drop the indent, 1 and 4 keep it, and 2 leaves the pen
// alone.
template <int Steps>
Flow TextAreaOp(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue();
  WinSlot* s = TextSlot(e, n);
  if (s == nullptr) return Flow::kStopped;
  switch (Steps) {
    case 0: HomeTextPen(e, *s); break;
    case 1: PenToLineStart(e, *s); break;
    case 2: ClearTextArea(e, n); break;
    case 3:
      // Moving the pen before clearing does not alter what is cleared, since ClearTextArea works
      // from the area's fields and not from textX or textY.
      HomeTextPen(e, *s);
      ClearTextArea(e, n);
      break;
    case 4:
      ClearTextArea(e, n);
      PenToLineStart(e, *s);
      break;
  }
  return Flow::kContinue;
}

// --- display mode ------------------------------------------------------------------------

Flow ChangeDisplayOp(Engine& e) {
  Machine& m = e.m;
  int32_t w = m.ReadValue(), h = m.ReadValue(), color = m.ReadValue(), restart = m.ReadValue(), menu = m.ReadValue();
  // The last operand is optional and may be read only when MoreOperands says it is there. The
  // 64-bit type leaves room for -1 as "no variable".
  int64_t rateVar = m.MoreOperands() ? m.ReadVarIndex() : -1;
  // A yield resumes at whatever pc holds, which WaitPalette uses to repeat itself. Without this
  // step, the display change would be carried out again in the next slice.
  m.pc = m.InstructionEnd();
  int r = ChangeDisplay(e, w, h, color, restart, menu, rateVar);
  // The machine may have been stopped during the call even when the result is not negative, so
  // both are tested.
  if (r < 0 || e.stopped()) return Flow::kStopped;
  // Results 0 and 1 give up the rest of the slice, while higher results go straight on to the next
  // instruction.
  return r <= 1 ? Flow::kYield : Flow::kContinue;
}

Flow RestoreDisplaySetting(Engine& e) {
  // Only a negative result is a failure; zero and positive results are treated alike.
  if (RestoreDisplay(e) < 0) return e.FatalUtf8("window の作り替えに失敗しました(restore_display_setting)");
  return Flow::kContinue;
}

Flow TestDisplay(Engine& e) {
  Machine& m = e.m;
  int32_t var = m.ReadVarIndex(), w = m.ReadValue(), h = m.ReadValue(), color = m.ReadValue();
  m.vars.Set(var, TestDisplayMode(e, w, h, color));
  return Flow::kContinue;
}

Flow EnumDisplay(Engine& e) {
  Machine& m = e.m;
  int32_t ok = m.ReadVarIndex(), wv = m.ReadVarIndex(), hv = m.ReadVarIndex(), cv = m.ReadVarIndex();
  int32_t mode = m.ReadValue();
  // The list is fetched afresh on each call, so a script can count mode up from 0 until the first
  // variable receives 1.
  const std::vector<DisplayMode> modes = e.platform().DisplayModes();
  DisplayMode d{0, 0, 0, 0};
  // With 12 modes the last valid number is 11; 12 or -1 leaves d at its zeros. The sign is tested
  // before the cast, which would turn a negative number into a huge one.
  const bool exists = mode >= 0 && static_cast<size_t>(mode) < modes.size();
  if (exists) d = modes[static_cast<size_t>(mode)];
  // Zero means found here, the reverse of ExistWindow, where 1 means yes.
  m.vars.Set(ok, exists ? 0 : 1);
  m.vars.Set(wv, d.width);
  m.vars.Set(hv, d.height);
  m.vars.Set(cv, d.bitsPerPixel);
  return Flow::kContinue;
}

Flow GetDeviceCaps(Engine& e) {
  Machine& m = e.m;
  int32_t var = m.ReadVarIndex(), index = m.ReadValue();
  m.vars.Set(var, DeviceCaps(e, index));
  return Flow::kContinue;
}

// --- palette ---------------------------------------------------------------------------

uint32_t SwapRedBlue(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Calls ApplyPalette directly, whereas the setting instructions go through
// ApplyUnlessPaletteFollows. It is the way to show a batch of entries made with the _nodraw forms.
Flow PaletteApply(Engine& e) {
  ApplyPalette(e);
  return Flow::kContinue;
}

template <bool Apply>
Flow SetPaletteRgb(Engine& e) {
  Machine& m = e.m;
  int32_t i = m.ReadValue(), r = m.ReadValue(), g = m.ReadValue(), b = m.ReadValue();
  if (!EntryOk(i)) return BadEntry(e, i);
  // Stored as 0x00RRGGBB: red 255, green 128, blue 0 give 0xFF8000. Each part must be within 0-255
  // for the bit fields not to overlap. The casts keep the shifts unsigned.
  SetPaletteEntry(e, i, (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b));
  if (Apply) ApplyUnlessPaletteFollows(e);
  return Flow::kContinue;
}

template <bool Apply>
Flow SetPaletteRef(Engine& e) {
  Machine& m = e.m;
  int32_t i = m.ReadValue(), c = m.ReadValue();
  if (!EntryOk(i)) return BadEntry(e, i);
  // Script colours carry red in the low byte and the palette carries blue there, so the two are
  // exchanged: 0x00FF8000 becomes 0x000080FF. The top byte is dropped. The swap is its own
  // inverse, so the reading instructions use the same function.
  SetPaletteEntry(e, i, SwapRedBlue(static_cast<uint32_t>(c)));
  if (Apply) ApplyUnlessPaletteFollows(e);
  return Flow::kContinue;
}

Flow SetPaletteLevel(Engine& e) {
  Machine& m = e.m;
  // The level lives in variable 1000, which scripts can also reach as an ordinary variable. It
  // must be written before RecomputeFade, which is given only the engine and no level.
  m.vars.Set(1000, m.ReadValue());
  RecomputeFade(e);
  ApplyUnlessPaletteFollows(e);
  return Flow::kContinue;
}

// Until the fade is over the instruction stays where it is and runs again next slice.
Flow WaitPalette(Engine& e) {
  Machine& m = e.m;
  if (!FadeFinished(e)) {
    // Puts pc back over anything read so far, so the whole instruction is met again after the
    // yield and the test is repeated.
    m.pc = m.instructionStart;
    return Flow::kYield;
  }
  // Once the fade is over pc has to be moved by hand, since this path yields too. The final
  // colours are applied, and the next instruction runs in the following slice.
  m.pc = m.InstructionEnd();
  ApplyUnlessPaletteFollows(e);
  return Flow::kYield;
}

Flow GetPaletteRgb(Engine& e) {
  Machine& m = e.m;
  int32_t r = m.ReadVarIndex(), g = m.ReadVarIndex(), b = m.ReadVarIndex(), i = m.ReadValue();
  if (!EntryOk(i)) return BadEntry(e, i);
  // Read from sourcePalette, so a fade in progress does not show in the result. An entry of
  // 0xFF8000 gives 255, 128 and 0.
  const uint32_t c = e.gfx().sourcePalette[static_cast<size_t>(i)];
  m.vars.Set(r, static_cast<int32_t>((c >> 16) & 0xFF));
  m.vars.Set(g, static_cast<int32_t>((c >> 8) & 0xFF));
  m.vars.Set(b, static_cast<int32_t>(c & 0xFF));
  return Flow::kContinue;
}

Flow GetPaletteRef(Engine& e) {
  Machine& m = e.m;
  int32_t var = m.ReadVarIndex(), i = m.ReadValue();
  if (!EntryOk(i)) return BadEntry(e, i);
  m.vars.Set(var, static_cast<int32_t>(SwapRedBlue(e.gfx().sourcePalette[static_cast<size_t>(i)])));
  return Flow::kContinue;
}

Flow SetPaletteFlag(Engine& e) {
  Machine& m = e.m;
  int32_t i = m.ReadValue(), flag = m.ReadValue();
  if (!EntryOk(i)) return BadEntry(e, i);
  // Only the low byte is kept, so 256 is stored as 0. The palette is not recomputed or applied
  // here.
  e.gfx().fadeFlags[static_cast<size_t>(i)] = static_cast<uint8_t>(flag);
  return Flow::kContinue;
}

Flow GetPaletteFlag(Engine& e) {
  Machine& m = e.m;
  int32_t var = m.ReadVarIndex(), i = m.ReadValue();
  if (!EntryOk(i)) return BadEntry(e, i);
  // The byte is read back as signed: a flag set as 255 returns as -1, while 0 to 127 return
  // unchanged.
  m.vars.Set(var, static_cast<int8_t>(e.gfx().fadeFlags[static_cast<size_t>(i)]));
  return Flow::kContinue;
}

// A run of entries must lie inside the palette; an empty run does nothing.
bool RunOk(int64_t first, int64_t count) { return count <= 0 || (EntryOk(first) && first + count <= 256); }

template <bool Apply>
Flow SetPaletteArray(Engine& e) {
  Machine& m = e.m;
  int32_t first = m.ReadValue(), cell = m.ReadValue(), count = m.ReadValue();
  // The whole run is checked before the first entry is written, so a refused run changes nothing.
  // From entry 250 a count of 6 just fits (250 + 6 = 256) and 7 is refused. RunOk adds in 64 bits,
  // so a huge count cannot wrap round and pass.
  if (!RunOk(first, count)) return BadEntry(e, first);
  // The cell number is widened before i is added, so a cell near the top of the int32_t range does
  // not overflow in the addition.
  for (int32_t i = 0; i < count; ++i)
    SetPaletteEntry(e, first + i, SwapRedBlue(static_cast<uint32_t>(m.vars.Get(int64_t{cell} + i))));
  // Applied once after the loop rather than for each entry, and also when count is 0 or less and
  // no entry was set.
  if (Apply) ApplyUnlessPaletteFollows(e);
  return Flow::kContinue;
}

Flow GetPaletteArray(Engine& e) {
  Machine& m = e.m;
  // The cell comes first here, whereas SetPaletteArray takes the palette entry first; both orders
  // are fixed by the instructions' operands.
  int32_t cell = m.ReadValue(), first = m.ReadValue(), count = m.ReadValue();
  if (!RunOk(first, count)) return BadEntry(e, first);
  // Each colour goes out in the script's byte order with red low, so cells filled here can be
  // handed back to SetPaletteArray unchanged.
  for (int32_t i = 0; i < count; ++i)
    m.vars.Set(int64_t{cell} + i,
               static_cast<int32_t>(SwapRedBlue(e.gfx().sourcePalette[static_cast<size_t>(first + i)])));
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x002, "_create_window", "VVVVVVVV", &CreateWindow, {"slot, type, x, y, width, height, style, exstyle", "Creates a window slot with its surface", "slot: 1-255 for scripts (0-260 taken; a slot with a surface is made anew, and remaking slot 0 ends the program)\ntype: 1 a window of its own over the main one, other values (0) a hidden surface\nx: left of its client area, from the main window's client area (kept as the place of a hidden slot)\ny: top of its client area, likewise\nwidth: in pixels, 1-16384\nheight: in pixels, 1-16384\nstyle: window style bits (0 a plain window)\nexstyle: extended style bits (0)"}},
    {0x003, "_delete_window", "V", &DeleteWindow, {"slot", "Destroys a window slot", "slot: the slot destroyed, 0-260; a free slot is left alone; 0 ends the program"}},
    {0x00A, "_set_text_area", "VVVVV", &SetTextArea, {"slot, left, top, width, height", "Sets a slot's text area", "slot: the slot, 0-260\nleft: the area's left edge in pixels (in vertical writing the text starts at left + width)\ntop: the area's top edge\nwidth: the area's width in pixels\nheight: the area's height in pixels"}},
    {0x00B, "_set_hang_margin", "VV", &SetOneField<&WinSlot::hangMargin>, {"slot, value", "Sets the text area's hanging margin", "slot: the slot, 0-260\nvalue: width in pixels at the right end of a line that only punctuation may take"}},
    {0x00C, "_set_tab", "VV", &SetTab, {"slot, value", "Sets the tab width", "slot: the slot, 0-260\nvalue: the tab step in pixels, 0 no tab stops; the line start goes back to the area's left"}},
    {0x00D, "_set_indent_char", "VS", &SetIndentChar, {"slot, text", "Sets the character that starts an indent", "slot: the slot, 0-260\ntext: its first two-byte character becomes the indent character (a line after it starts just behind it); empty: none"}},
    {0x00E, "_text_home", "V", &TextAreaOp<0>, {"slot", "Puts the text cursor at the start of the area", "slot: the slot, 0-260"}},
    {0x00F, "_clear_text_area", "V", &TextAreaOp<2>, {"slot", "Clears the text area", "slot: the slot, 0-260; its clear mode says how (0 fill with the clear colour, 1 copy from the clear-back picture)"}},
    {0x010, "_text_home_clear", "V", &TextAreaOp<3>, {"slot", "Clears the text area and puts the cursor at its start", "slot: the slot, 0-260"}},
    {0x034, "_exist_window", "RV", &ExistWindow, {"var, slot", "Tells whether a slot has a surface", "var: receives 1 when the slot has a surface, else 0\nslot: the slot asked about, 0-260"}},
    {0x05C, "_set_scale", "V", &SetScaleOp, {"percent", "Sets the main window's display scale", "percent: the main window's size against its surface, at least 100 (150 is one and a half times); both directions"}},
    {0x05D, "_set_clear_mode", "VV", &SetOneField<&WinSlot::clearMode>, {"slot, value", "Sets how the text area is cleared", "slot: the slot, 0-260\nvalue: 0 clear by filling with the clear colour, 1 by copying from the clear-back picture, other values do not clear"}},
    {0x05E, "_set_clear_color", "VV", &SetOneField<&WinSlot::clearColor>, {"slot, value", "Sets the text area's clear colour", "slot: the slot, 0-260\nvalue: the fill colour: a palette index in an 8-bit slot, 0x00BBGGRR in a 24-bit one"}},
    {0x05F, "_set_clear_back", "VVVVV", &SetClearBack, {"slot, backslot, x, y, key", "Sets the picture the text area is cleared from", "slot: the slot, 0-260\nbackslot: the slot the text area is copied from when it is cleared\nx: left of the copied rectangle in backslot\ny: top of the copied rectangle in backslot\nkey: the colour not copied (transparent), -1 none"}},
    {0x070, "_set_drag_area_all", "VVVV", &SetDragAreaAll, {"left, top, right, bottom", "Sets the drag area of every slot", "left: width in pixels of the left band that drags the window; -1 the whole client area drags\ntop: height of the top band\nright: width of the right band\nbottom: height of the bottom band"}},
    {0x071, "_set_scale_xy", "VV", &SetScaleXY, {"px, py", "Sets the main window's horizontal and vertical scale", "px: horizontal size in percent of the surface, at least 100\npy: vertical size in percent, at least 100"}},
    {0x073, "_move_window", "VVVV", &MoveWindow, {"relative, slot, x, y", "Moves a slot's window", "relative: 0 x and y are relative to the main window's client area, otherwise screen positions\nslot: the slot whose window moves, 0-260; the main window and hidden slots stay\nx: left of the window's client area\ny: top of the window's client area"}},
    {0x074, "_set_movable", "VV", &SetMovable, {"slot, value", "Sets whether a slot's window can be dragged", "slot: the slot, 0-260\nvalue: 1 the window may be dragged, 0 not"}},
    {0x075, "_get_scale", "RR", &GetScale, {"varx, vary", "Reads the main window's scale", "varx: receives the horizontal scale in percent\nvary: receives the vertical scale in percent"}},
    {0x07C, "_text_home_indent", "V", &TextAreaOp<1>, {"slot", "Puts the text cursor home, keeping the indent", "slot: the slot, 0-260"}},
    {0x07D, "_clear_text_area_indent", "V", &TextAreaOp<4>, {"slot", "Clears the text area, keeping the indent", "slot: the slot, 0-260"}},
    {0x07E, "_change_display", "VVVVVr", &ChangeDisplayOp, {"width, height, color, restartmode, menumode, ratevar", "Changes the display mode or full screen", "width: screen width in pixels; the main window takes this size, the surface keeps its own\nheight: screen height in pixels\ncolor: bits per pixel: 24 or 32 go full screen at once, 8 or 16 count as needing a restart, others cannot be set\nrestartmode: when the mode needs a restart: 1 asks (yes leaves the display as it is, no as 0), 2 leaves the display as it is, other values go full screen at the present depth\nmenumode: 0 the menu bar stays visible, 2 it slides in at the top edge, other values hide it\nratevar: optional; read and not used (the refresh rate is never chosen)"}},
    {0x07F, "_restore_display_setting", "", &RestoreDisplaySetting, {"", "Restores the display mode"}},
    {0x080, "_test_display", "RVVV", &TestDisplay, {"var, width, height, color", "Tells whether a display mode could be set", "var: receives 0 when the mode can be set (24 or 32 bits), 1 when it needs a restart (8 or 16 bits), -2 when it cannot\nwidth: screen width in pixels, one of the display's modes\nheight: screen height in pixels\ncolor: bits per pixel"}},
    {0x081, "_enum_display", "RRRRV", &EnumDisplay, {"okvar, widthvar, heightvar, colorvar, mode", "Reads one of the display modes", "okvar: receives 0 when the mode exists, 1 when not\nwidthvar: receives its width (0 when it does not exist)\nheightvar: receives its height (0 when it does not exist)\ncolorvar: receives its bits per pixel (0 when it does not exist)\nmode: the number of the display mode, from 0"}},
    {0x082, "_get_device_caps", "RV", &GetDeviceCaps, {"var, index", "Reads a display capability", "var: receives the value: 8 and 118 width, 10 and 117 height, 12 bits per pixel, 116 refresh rate, 88 and 90 dots per inch; unknown numbers 0\nindex: the device capability number asked for"}},
    {0x097, "_swap_surface", "VV", &SwapSurface, {"slota, slotb", "Exchanges the surfaces of two slots", "slota: one slot, 0-260\nslotb: the other slot, 0-260; only the surfaces change places"}},
    {0x099, "_set_drag_area", "VVVVV", &SetDragArea, {"slot, left, top, right, bottom", "Sets the area that drags a slot's window", "slot: the slot, 0-260\nleft: width in pixels of the left band that drags the window; -1 the whole client area drags\ntop: height of the top band\nright: width of the right band\nbottom: height of the bottom band"}},
    {0x09D, "_get_slot_value", "RVV", &GetSlotValue, {"var, slot, number", "Reads a field of a slot", "var: receives the field (field 38, the indent character, as 0-65535); left unchanged for an unknown number\nslot: the slot, 0-260\nnumber: the field number, 0-41 (0-1 outer size, 2-3 size, 10 type, 11-16 text pen and area, 20-25 clearing, 27-32 dragging and z-order, 39 colour depth)"}},
    {0x09E, "_set_slot_value", "VVV", &SetSlotValue, {"slot, number, value", "Sets a field of a slot", "slot: the slot, 0-260\nnumber: the field number, 0-41, as _get_slot_value reads them; other numbers do nothing\nvalue: the new value (field 38 takes its low 16 bits)"}},
    {0x0A0, "_create_window_z", "VVVVVVVVV", &CreateWindowZ, {"slot, type, zorder, x, y, width, height, style, exstyle", "Creates a window slot with a z-order", "slot: 1-255 for scripts (0-260 taken; a slot with a surface is made anew, and remaking slot 0 ends the program)\ntype: 1 a window of its own over the main one, other values (0) a hidden surface\nzorder: its place among the script windows (higher over lower)\nx: left of its client area, from the main window's client area (kept as the place of a hidden slot)\ny: top of its client area, likewise\nwidth: in pixels, 1-16384\nheight: in pixels, 1-16384\nstyle: window style bits (0)\nexstyle: extended style bits (0)"}},
    {0x0A4, "_change_color", "VV", &ChangeColor, {"slot, color", "Changes a slot's colour depth", "slot: the slot whose surface is made again, cleared\ncolor: its colour depth: 8 (palette) or 24 (0x00BBGGRR colours)"}},
    {0x0A5, "_get_color", "RV", &GetColor, {"var, slot", "Reads a slot's colour depth", "var: receives the slot's colour depth, 8 or 24\nslot: the slot, 0-260"}},
    {0x0B1, "_change_window", "VV", &ChangeWindow, {"slot, towindow", "Changes a slot's window type", "slot: the slot, 0-260; a free slot is left alone\ntowindow: nonzero the slot gets a window of its own, 0 it becomes a hidden surface (its pixels are kept)"}},
    {0x0CE, "_set_vertical", "V", &SetVertical, {"a", "Sets vertical text layout on or off", "a: nonzero text is laid out vertically, 0 horizontally"}},
    {0x0CF, "_get_vertical", "R", &GetVertical, {"x", "Reads whether text is laid out vertically", "x: receives the vertical-layout setting as last set"}},
    {0x100, "_palette_apply", "", &PaletteApply, {"", "Applies the palette"}},
    {0x101, "_set_palette_rgb", "VVVV", &SetPaletteRgb<true>, {"index, red, green, blue", "Sets a palette entry from red, green, blue and applies it", "index: the palette entry, 0-255\nred: 0-255\ngreen: 0-255\nblue: 0-255"}},
    {0x102, "_set_palette_ref", "VV", &SetPaletteRef<true>, {"index, colour", "Sets a palette entry from a colour value and applies it", "index: the palette entry, 0-255\ncolour: the colour 0x00BBGGRR (red in the low byte)"}},
    {0x103, "_set_palette_level", "V", &SetPaletteLevel, {"level", "Sets the palette fade level", "level: the fade level (cell 1000): 255 and 256 the colours unchanged, 0 fully the low colour (cell 1001), 511 and above fully the high colour (cell 1002)"}},
    {0x110, "_wait_palette", "", &WaitPalette, {"", "Waits until the palette fade ends"}},
    {0x111, "_set_palette_rgb_nodraw", "VVVV", &SetPaletteRgb<false>, {"index, red, green, blue", "Sets a palette entry from red, green, blue without applying it", "index: the palette entry, 0-255\nred: 0-255\ngreen: 0-255\nblue: 0-255"}},
    {0x112, "_set_palette_ref_nodraw", "VV", &SetPaletteRef<false>, {"index, colour", "Sets a palette entry from a colour value without applying it", "index: the palette entry, 0-255\ncolour: the colour 0x00BBGGRR (red in the low byte)"}},
    {0x113, "_get_palette_rgb", "RRRV", &GetPaletteRgb, {"redvar, greenvar, bluevar, index", "Reads a palette entry as red, green, blue", "redvar: receives the entry's red, 0-255\ngreenvar: receives its green\nbluevar: receives its blue\nindex: the palette entry, 0-255 (its colour before the fade)"}},
    {0x114, "_get_palette_ref", "RV", &GetPaletteRef, {"var, index", "Reads a palette entry as a colour value", "var: receives the entry's colour before the fade as 0x00BBGGRR\nindex: the palette entry, 0-255"}},
    {0x115, "_set_palette_flag", "VV", &SetPaletteFlag, {"index, flag", "Sets whether a palette entry fades", "index: the palette entry, 0-255\nflag: 1 the entry takes part in the fade, 0 it keeps its colour (low byte kept)"}},
    {0x116, "_get_palette_flag", "RV", &GetPaletteFlag, {"var, index", "Reads whether a palette entry fades", "var: receives the entry's fade flag (1 fades, 0 not)\nindex: the palette entry, 0-255"}},
    {0x117, "_set_palette_array", "VVV", &SetPaletteArray<true>, {"first, cell, count", "Sets palette entries from cells and applies them", "first: the first palette entry set, 0-255\ncell: the first cell; each cell holds one colour 0x00BBGGRR\ncount: how many entries; first + count at most 256, 0 or less sets none"}},
    {0x118, "_set_palette_array_nodraw", "VVV", &SetPaletteArray<false>, {"first, cell, count", "Sets palette entries from cells without applying them", "first: the first palette entry set, 0-255\ncell: the first cell; each cell holds one colour 0x00BBGGRR\ncount: how many entries; first + count at most 256, 0 or less sets none"}},
    {0x119, "_get_palette_array", "VVV", &GetPaletteArray, {"cell, first, count", "Reads palette entries into cells", "cell: the first cell; each receives one colour 0x00BBGGRR\nfirst: the first palette entry read, 0-255\ncount: how many entries; first + count at most 256, 0 or less reads none"}},
};
// clang-format on

}  // namespace

// The span points into kRows, which has static storage, so it stays valid for the whole run. In
// each row the operand letters must match the handler's reads in order: V goes with ReadValue, R
// with ReadVarIndex, S with ReadString, and the small r with an optional variable. Changing a
// handler's reads means changing its row too.
std::span<const OpcodeInfo> SlotOpcodes() { return kRows; }

}  // namespace m32vn
