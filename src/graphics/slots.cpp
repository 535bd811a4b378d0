// The slot table: numbered fields, surfaces, windows, stacking and the change of type.
#include <algorithm>
#include <cstring>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// Field numbers in the order scripts know them; 38 (indentChar) is 16 bits wide and
// handled apart.
constexpr int32_t WinSlot::*kFields[kSlotFieldCount] = {
    &WinSlot::outerWidth,
    &WinSlot::outerHeight,
    &WinSlot::width,
    &WinSlot::height,
    &WinSlot::pitchPixels,
    &WinSlot::rows,
    &WinSlot::scaledOuterWidth,
    &WinSlot::scaledOuterHeight,
    &WinSlot::scaledWidth,
    &WinSlot::scaledHeight,
    &WinSlot::type,
    &WinSlot::textX,
    &WinSlot::textY,
    &WinSlot::textLeft,
    &WinSlot::textTop,
    &WinSlot::textWidth,
    &WinSlot::textHeight,
    &WinSlot::tabWidth,
    &WinSlot::lineStart,
    &WinSlot::hangMargin,
    &WinSlot::clearMode,
    &WinSlot::clearColor,
    &WinSlot::backSlot,
    &WinSlot::backX,
    &WinSlot::backY,
    &WinSlot::backKey,
    &WinSlot::paletteOwner,
    &WinSlot::movable,
    &WinSlot::dragLeft,
    &WinSlot::dragTop,
    &WinSlot::dragRight,
    &WinSlot::dragBottom,
    &WinSlot::zorder,
    &WinSlot::exStyle,
    &WinSlot::style,
    &WinSlot::window,
    &WinSlot::surfaceHandle,
    &WinSlot::pixelsAddress,
    nullptr,
    &WinSlot::color,
    &WinSlot::rowBytes,
    &WinSlot::rowCount,
};

// Saturates instead of wrapping, which only works because callers do their sums in 64 bits first:
// 3,000,000,000 comes out as 2,147,483,647, not as a negative size.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

// Leaves value untouched when it returns false. Field 38 has a null entry in kFields, so it has to
// be split off before the member pointer is applied.
bool GetSlotField(const WinSlot& s, int32_t n, int32_t& value) {
  if (n < 0 || n >= kSlotFieldCount) return false;
  value = n == 38 ? static_cast<int32_t>(s.indentChar) : s.*kFields[n];
  return true;
}

bool SetSlotField(WinSlot& s, int32_t n, int32_t value) {
  if (n < 0 || n >= kSlotFieldCount) return false;
  // Keeps the low 16 bits: writing 0x12345 stores 0x2345, and GetSlotField then reads back 0x2345.
  // No field write here recomputes sizes or touches the surface.
  if (n == 38) s.indentChar = static_cast<uint16_t>(value);
  else s.*kFields[n] = value;
  return true;
}

// The first matching test wins, so the order matters: a style with both 0x00400000 and 0x00800000
// gets dialogFrame, not border.
int FrameMetrics::SideFrame(int32_t style, int32_t exStyle) const {
  if (style & 0x00040000) return sizingFrame;
  if ((style & 0x00400000) || (exStyle & 0x00000001)) return dialogFrame;
  if (style & 0x00800000) return border;
  return 0;
}

// The result already contains the upper frame edge. A full outer height is therefore TopPart plus
// one SideFrame for the bottom, as RecomputeSlotSizes adds it up.
int FrameMetrics::TopPart(int32_t style, int32_t exStyle) const {
  int top = SideFrame(style, exStyle);
  if (style & 0x00C00000) top += caption;
  if (style & 0x00080000) top += menuBar;
  return top;
}

// Takes 64 bits so that a wide number is range-checked before it is narrowed. Callers must test
// for null.
WinSlot* SlotAt(Engine& e, int64_t n) {
  if (n < 0 || n >= kSlotCount) return nullptr;
  return &e.gfx().slots[static_cast<size_t>(n)];
}

// Needs width, height, style and exStyle set beforehand. Only the client area is scaled, the frame
// keeps its pixels: width 640, side 3 and 150 percent give scaledWidth 960, outerWidth 646 and
// scaledOuterWidth 646 + 960 - 640 = 966.
void RecomputeSlotSizes(Engine& e, WinSlot& s) {
  const Graphics& g = e.gfx();
  const int side = g.metrics.SideFrame(s.style, s.exStyle);
  const int top = g.metrics.TopPart(s.style, s.exStyle);
  s.scaledWidth = Clamp32(int64_t{g.scaleX.percent} * s.width / 100);
  s.scaledHeight = Clamp32(int64_t{g.scaleY.percent} * s.height / 100);
  s.outerWidth = Clamp32(2 * int64_t{side} + s.width);
  s.outerHeight = Clamp32(int64_t{s.height} + side + top);
  s.scaledOuterWidth = Clamp32(int64_t{s.outerWidth} + s.scaledWidth - s.width);
  s.scaledOuterHeight = Clamp32(int64_t{side} + top + s.scaledHeight);
}

// Builds the surface from the slot's present width and height and resets its text, clear and drag
// fields, so a caller that wants to keep those must write them afterwards, as MoveSlot does.
bool CreateSurface(Engine& e, int n, int color) {
  WinSlot& s = e.gfx().slots[static_cast<size_t>(n)];
  s.surface.Release();
  s.surfaceHandle = s.pixelsAddress = 0;
  // Rounds the width up to a multiple of 8: 637 + 7 = 644, and clearing the low three bits gives
  // 640, while 640 stays 640.
  s.pitchPixels = static_cast<int32_t>((int64_t{s.width} + 7) & ~int64_t{7});
  s.rowBytes = Clamp32(int64_t{color} / 8 * s.pitchPixels);
  s.rows = s.rowCount = s.height;
  s.color = color;
  s.textX = s.textY = s.textLeft = s.textTop = 0;
  s.textWidth = s.width;
  s.textHeight = s.height;
  s.tabWidth = s.lineStart = s.hangMargin = s.clearMode = s.clearColor = 0;
  s.indentChar = 0;
  s.movable = 1;
  const int32_t band = n == 0 ? 0 : -1;
  s.dragLeft = s.dragTop = s.dragRight = s.dragBottom = band;
  // Depths other than 8 and 24, sizes outside 1..16384 and surfaces beyond the memory
  // budget are refused like a bitmap the system would not give; Retry cannot help then.
  while (!e.memory.Allows(Surface::BytesFor(s.width, s.height, color)) || !s.surface.Create(s.width, s.height, color)) {
    // Retry goes back through both the budget test and the creation. When the player gives up, the
    // handle and address are still 0 from the start of the method, so the slot does not pass for
    // one with pixels.
    if (e.ReportError(Sjis("画面が確保できません(CreateDIB)"), BoxButtons::RetryCancel) != BoxResult::Retry)
      return false;
  }
  ChargeWork(e, s.surface.byteSize());
  s.surfaceHandle = kSurfaceHandleBase + n;
  s.pixelsAddress = kPixelsAddressBase + n * 0x100000;
  if (s.type == 1) {
    Restack(e);  // a window without pixels had no place in the stack
    ShowWholeSlot(e, n);
  }
  return true;
}

// Reads type, size and styles from the slot, so they must be filled in first. For a type other
// than 1 it just records the position in hiddenX and hiddenY, where ChangeSlotType finds it when
// the slot becomes a window.
bool CreateSlotWindow(Engine& e, int n, int32_t zorder, int32_t x, int32_t y) {
  Graphics& g = e.gfx();
  WinSlot& s = g.slots[static_cast<size_t>(n)];
  s.zorder = zorder;
  if (s.type != 1) {
    s.window = kMainWindowHandle;
    s.windowOpen = false;
    s.hiddenX = x;
    s.hiddenY = y;
    return true;
  }
  RecomputeSlotSizes(e, s);
  if (n != 0) {
    // Script windows live inside the main window's client area, which is their screen.
    const WinSlot& main = g.slots[0];
    const int64_t screenW = main.scaledWidth, screenH = main.scaledHeight;
    const int side = g.metrics.SideFrame(s.style, s.exStyle), top = g.metrics.TopPart(s.style, s.exStyle);
    // x and y name the client corner, but the limits apply to the outer corner. The frame is taken
    // off here and added back below, so a window within the limits lands exactly at (x, y).
    int64_t left = int64_t{x} - side, topY = int64_t{y} - top;
    if (g.fullScreen) {
      // With screenW 640 and an outer width of 200, left is held between -(150) - 8 = -158 and 640
      // - 50 - 8 = 582, which keeps roughly a quarter of the window in view. The lower limit is
      // applied last and wins if the two conflict.
      left = std::min<int64_t>(left, screenW - s.scaledOuterWidth / 4 - 8);
      topY = std::min<int64_t>(topY, screenH - s.scaledOuterHeight / 4 - 8);
      left = std::max<int64_t>(left, -(3 * int64_t{s.scaledOuterWidth} / 4) - 8);
      topY = std::max<int64_t>(topY, -(3 * int64_t{s.scaledOuterHeight} / 4) - 8);
    } else {
      // Here just the right and bottom are limited, leaving 8 pixels of the outer window inside; a
      // position far to the left or above is kept.
      left = std::min<int64_t>(left, screenW - 8);
      topY = std::min<int64_t>(topY, screenH - 8);
    }
    s.clientX = Clamp32(left + side);
    s.clientY = Clamp32(topY + top);
  } else {
    s.clientX = s.clientY = 0;
  }
  s.window = n == 0 ? kMainWindowHandle : kSubWindowHandleBase + n;
  s.windowOpen = true;
  Restack(e);
  return true;
}

// Type, size, styles and zorder stay in the slot. Restack comes last, once the window flag and the
// pixels are gone, so that the rebuilt stack leaves this slot out.
void DestroySlot(Engine& e, int n) {
  WinSlot& s = e.gfx().slots[static_cast<size_t>(n)];
  if (s.type == 1 && s.windowOpen) MarkAllDirty(e);
  s.windowOpen = false;
  s.surface.Release();
  s.windowImage.Release();
  s.window = s.surfaceHandle = s.pixelsAddress = 0;
  Restack(e);
}

void Restack(Engine& e) {
  Graphics& g = e.gfx();
  // Both guards are counters, not flags, so a nested raise and lower leaves the outer one
  // standing. An early return added below would have to lower them too.
  ++g.restacking;
  ++e.gfx().zOrderGuard;  // our own placement: stacking changes go through
  g.stack.clear();
  // The palette view is drawn by the dialog layer, over the picture rather than in it.
  for (int i = 0; i < kSlotCount; ++i)
    if (g.slots[static_cast<size_t>(i)].shown() && i != kPaletteWindowSlot) g.stack.push_back(i);
  // Equal zorders keep slot-number order, so the higher number ends on top.
  std::stable_sort(g.stack.begin(), g.stack.end(), [&](int a, int b) {
    // Ascending order puts the topmost slot at the end: slots 1, 2 and 3 with zorders 5, 1 and 5
    // stack as 2, 1, 3.
    return g.slots[static_cast<size_t>(a)].zorder < g.slots[static_cast<size_t>(b)].zorder;
  });
  MarkAllDirty(e);
  --e.gfx().zOrderGuard;
  --g.restacking;
}

// Copies the common top-left area. Going from 8 to 24 bits looks each index up in the source
// palette; a 24-bit source leaves an 8-bit target as it was.
void CopyAllPixels(Engine& e, const WinSlot& from, WinSlot& to) {
  const Surface& a = from.surface;
  Surface& b = to.surface;
  if (a.empty() || b.empty()) return;
  const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
  ChargeWork(e, static_cast<uint64_t>(w) * static_cast<uint64_t>(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = a.row(y);
    uint8_t* dst = b.row(y);
    if (a.bitsPerPixel() == b.bitsPerPixel()) {
      std::memcpy(dst, src, static_cast<size_t>(w) * (a.bitsPerPixel() / 8));
    } else if (a.bitsPerPixel() == 8) {
      for (int x = 0; x < w; ++x) {
        uint32_t c = e.gfx().sourcePalette[src[x]];
        dst[3 * x] = static_cast<uint8_t>(c);
        dst[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        dst[3 * x + 2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }
}

namespace {

// Moves slot `from` into slot `to` with type t, its window (or hidden place) at (x, y).
bool MoveSlot(Engine& e, int from, int to, int32_t t, int32_t x, int32_t y) {
  Graphics& g = e.gfx();
  WinSlot& S = g.slots[static_cast<size_t>(from)];
  WinSlot& D = g.slots[static_cast<size_t>(to)];
  // These five fields come first because CreateSlotWindow and CreateSurface work from them.
  D.type = t;
  D.width = S.width;
  D.height = S.height;
  D.style = S.style;
  D.exStyle = S.exStyle;
  if (!CreateSlotWindow(e, to, S.zorder, x, y) || !CreateSurface(e, to, S.color == 24 ? 24 : 8)) {
    e.FatalUtf8("初期化に失敗しました(change_window)");
    return false;
  }
  // Copied after CreateSurface, which has just reset most of these fields; done earlier, the
  // values would be lost. The source is destroyed at the very end because its pixels are still
  // needed.
  D.clearMode = S.clearMode;
  D.backSlot = S.backSlot;
  D.backX = S.backX;
  D.backY = S.backY;
  D.backKey = S.backKey;
  D.dragLeft = S.dragLeft;
  D.dragTop = S.dragTop;
  D.dragRight = S.dragRight;
  D.dragBottom = S.dragBottom;
  D.hangMargin = S.hangMargin;
  D.tabWidth = S.tabWidth;
  D.lineStart = S.lineStart;
  D.indentChar = S.indentChar;
  D.textLeft = S.textLeft;
  D.textTop = S.textTop;
  D.textX = S.textX;
  D.textY = S.textY;
  D.textWidth = S.textWidth;
  D.textHeight = S.textHeight;
  CopyAllPixels(e, S, D);
  ShowWholeSlot(e, to);
  DestroySlot(e, from);
  return true;
}

}  // namespace

// Goes through the scratch slot because CreateSurface releases a slot's old pixels before making
// new ones, so a slot cannot be rebuilt in place from itself. Returns true when there is nothing
// to change, and false once MoveSlot has reported a fatal error.
bool ChangeSlotType(Engine& e, int n, bool toWindow) {
  Graphics& g = e.gfx();
  WinSlot& s = g.slots[static_cast<size_t>(n)];
  if (!s.hasSurface() || (toWindow && s.type == 1) || (!toWindow && s.type == 0)) return true;
  // The main window and the scratch slot itself cannot take part in the exchange.
  if (n == 0 || n == kScratchSlot) return true;
  if (g.slots[kScratchSlot].hasSurface()) DestroySlot(e, kScratchSlot);
  // The client position of a window becomes the hidden position and the other way round, so a
  // window at (100, 50) that is hidden and reopened asks for (100, 50) again.
  int32_t x, y;
  if (toWindow) {
    x = s.hiddenX;
    y = s.hiddenY;
  } else {
    x = s.clientX;
    y = s.clientY;
  }
  if (!MoveSlot(e, n, kScratchSlot, 0, x, y)) return false;
  return MoveSlot(e, kScratchSlot, n, toWindow ? 1 : 0, x, y);
}

uint64_t SurfaceBytes(const Graphics& g) {
  uint64_t n = 0;
  for (const WinSlot& s : g.slots) n += s.surface.byteSize();
  return n;
}

// Empties the stack by hand instead of calling Restack, so nothing is marked for redrawing. clear
// alone would keep the memory of the composed picture, hence shrink_to_fit.
void ReleaseSlots(Engine& e) {
  for (WinSlot& s : e.gfx().slots) {
    s.surface.Release();
    s.windowOpen = false;
  }
  e.gfx().stack.clear();
  e.gfx().composed.clear();
  e.gfx().composed.shrink_to_fit();
}

}  // namespace m32vn

namespace m32vn {

void FillSlotRect(Engine& e, int n, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  WinSlot* s = SlotAt(e, n);
  if (s == nullptr || !s->hasSurface()) return;
  Surface& surf = s->surface;
  const Rect r = Intersect({x, y, w, h}, {0, 0, surf.width(), surf.height()});
  if (r.empty()) return;
  ChargeWork(e, static_cast<uint64_t>(r.w) * static_cast<uint64_t>(r.h));
  const auto c = static_cast<uint32_t>(colour);
  for (int32_t yy = r.y; yy < r.y + r.h; ++yy) {
    uint8_t* row = surf.row(yy);
    if (surf.bitsPerPixel() == 8) {
      std::memset(row + r.x, static_cast<int>(c & 0xFF), static_cast<size_t>(r.w));
    } else {
      for (int32_t xx = r.x; xx < r.x + r.w; ++xx) {
        // The colour is 0x00BBGGRR and the pixel bytes run blue, green, red: 0x00112233 is stored
        // as 11 22 33. Palette entries have blue in the low byte, so CopySlotRect takes their
        // bytes in the opposite order.
        row[3 * xx] = static_cast<uint8_t>(c >> 16);
        row[3 * xx + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * xx + 2] = static_cast<uint8_t>(c);
      }
    }
  }
  ShowRect(e, n, r.x, r.y, r.w, r.h);
}

void CopySlotRect(Engine& e, int from, int32_t sx, int32_t sy, int to, int32_t x, int32_t y, int32_t w, int32_t h,
                  int32_t key) {
  WinSlot* a = SlotAt(e, from);
  WinSlot* b = SlotAt(e, to);
  if (a == nullptr || b == nullptr || !a->hasSurface() || !b->hasSurface()) return;
  const Surface& src = a->surface;
  Surface& dst = b->surface;
  // Clip against both surfaces at once, moving source and destination together.
  Rect d = Intersect({x, y, w, h}, {0, 0, dst.width(), dst.height()});
  // Expresses the source surface in target coordinates, where its corner lies at (x - sx, y - sy).
  // With x 10, sx -5 and w 20 the corner is at 15, so columns 15 to 29 are drawn and the first one
  // reads source column 0.
  d = Intersect(
      d, {static_cast<int32_t>(int64_t{x} - sx), static_cast<int32_t>(int64_t{y} - sy), src.width(), src.height()});
  if (d.empty()) return;
  ChargeWork(e, static_cast<uint64_t>(d.w) * static_cast<uint64_t>(d.h));
  const int64_t ox = int64_t{sx} - x, oy = int64_t{sy} - y;
  const bool same = src.bitsPerPixel() == dst.bitsPerPixel();
  if (!same && src.bitsPerPixel() == 24) return;  // true colour does not go back into indices
  for (int32_t yy = d.y; yy < d.y + d.h; ++yy) {
    const uint8_t* in = src.row(static_cast<int>(yy + oy));
    uint8_t* out = dst.row(yy);
    for (int32_t xx = d.x; xx < d.x + d.w; ++xx) {
      const int64_t from8 = xx + ox;
      if (src.bitsPerPixel() == 8) {
        const uint8_t v = in[from8];
        // A negative key copies every pixel, while 0 is a real key. The test is made on the index
        // before the palette lookup, so another index with the same colour is still drawn.
        if (key >= 0 && v == (key & 0xFF)) continue;
        if (same) {
          out[xx] = v;
        } else {
          const uint32_t c = e.gfx().sourcePalette[v];
          out[3 * xx] = static_cast<uint8_t>(c);
          out[3 * xx + 1] = static_cast<uint8_t>(c >> 8);
          out[3 * xx + 2] = static_cast<uint8_t>(c >> 16);
        }
      } else {
        const uint8_t* p = in + 3 * from8;
        // Puts the bytes together as 0x00BBGGRR, the form in which the key is given and
        // FillSlotRect takes its colour.
        const int32_t bgr = p[2] | (p[1] << 8) | (p[0] << 16);
        if (key >= 0 && bgr == (key & 0xFFFFFF)) continue;
        std::memcpy(out + 3 * xx, p, 3);
      }
    }
  }
  ShowRect(e, to, d.x, d.y, d.w, d.h);
}

}  // namespace m32vn
