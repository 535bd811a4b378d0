// Showing slots: the scaled copy, the composition of the main window with the script
// windows over it, the window scale, the display mode and the palette view.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/calls.h"
#include "machine/engine.h"

namespace m32vn {

// Sorts a percentage into three modes: 0 for 100, 1 for whole multiples and 2 for the rest. Mode 2
// also gets the smallest group of at least two pixels that scales to a whole number of pixels: 150
// gives 2 (shown as 3), 125 gives 4 (shown as 5), 133 gives 100.
ScaleAxis MakeScaleAxis(int32_t percent) {
  ScaleAxis a;
  a.percent = percent;
  if (percent == 100) return a;
  if (percent % 100 == 0) {
    a.mode = 1;
    a.factor = percent / 100;
    return a;
  }
  a.mode = 2;
  int c = 2;
  while ((int64_t{c} * percent) % 100 != 0) ++c;  // ends at 100 at the latest
  a.cells = c;
  return a;
}

// The smallest rectangle around both. An empty one is passed over, since its corner would
// otherwise stretch the result towards it. The far edges are added in 64 bits.
Rect Union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int64_t x1 = std::max(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
  const int64_t y1 = std::max(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
  return {x0, y0, static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
}

Rect Intersect(const Rect& a, const Rect& b) {
  const int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const int64_t x1 = std::min(int64_t{a.x} + a.w, int64_t{b.x} + b.w);
  const int64_t y1 = std::min(int64_t{a.y} + a.h, int64_t{b.y} + b.h);
  // Rectangles that only touch share no pixel and give the empty rectangle at 0, 0.
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0)};
}

// Turns a rectangle in slot pixels into the source to read and the area it covers on screen. At a
// fractional scale both are widened to whole cells, so that no edge falls inside a screen pixel.
ScaledCopy ShowScaledRects(const ScaleAxis& ax, const ScaleAxis& ay, int32_t x, int32_t y, int32_t sx, int32_t sy,
                           int32_t w, int32_t h) {
  auto i32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  ScaledCopy c;
  if (ax.mode == 0 && ay.mode == 0) {
    c.dest = {x, y, w, h};
    c.source = {sx, sy, w, h};
  } else if (ax.mode == 2 || ay.mode == 2) {
    const int64_t cx = ax.mode == 2 ? ax.cells : 1, cy = ay.mode == 2 ? ay.cells : 1;
    // One extra cell makes up for the start being rounded down, the other for the end. At 150
    // percent, x and sx 5 with w 3 read source 4 to 10 and cover screen 6 to 15, which contains
    // the exact 7.5 to 12.
    const int64_t w2 = cx * (w / cx + 2), h2 = cy * (h / cy + 2);
    c.source = {i32(cx * (sx / cx)), i32(cy * (sy / cy)), i32(w2), i32(h2)};
    c.dest = {i32((x / cx) * ax.percent * cx / 100), i32((y / cy) * ay.percent * cy / 100), i32(w2 * ax.percent / 100),
              i32(h2 * ay.percent / 100)};
  } else {
    c.dest = {i32(int64_t{x} * ax.factor), i32(int64_t{y} * ay.factor), i32(int64_t{w} * ax.factor),
              i32(int64_t{h} * ay.factor)};
    c.source = {sx, sy, w, h};
  }
  return c;
}

namespace {

// Where a shown slot's client area lies in the composed picture.
Rect LayerRect(const WinSlot& s) { return {s.clientX, s.clientY, s.scaledWidth, s.scaledHeight}; }

Rect FrameRect(const Graphics& g) { return {0, 0, g.composedWidth, g.composedHeight}; }

// The dirty area is a single bounding rectangle, so two small changes in opposite corners mark
// everything between them. Before the first composition the frame is empty and a mark made here
// adds nothing.
void MarkDirty(Graphics& g, const Rect& r) { g.dirty = Union(g.dirty, Intersect(r, FrameRect(g))); }

// Copies a rectangle of the surface to the window's shown image; a window whose surface
// changed its size or depth starts again from the whole surface.
void TakeShown(WinSlot& s, const Rect& wanted) {
  // The window image is a second copy of the surface, and composing reads that copy. Drawing on a
  // surface therefore stays unseen until one of the Show functions brings the changed rectangle
  // over.
  const Surface& from = s.surface;
  Surface& to = s.windowImage;
  Rect r = Intersect(wanted, {0, 0, from.width(), from.height()});
  if (to.width() != from.width() || to.height() != from.height() || to.bitsPerPixel() != from.bitsPerPixel()) {
    if (!to.Create(from.width(), from.height(), from.bitsPerPixel())) {
      to.Release();
      return;
    }
    // The new image holds nothing of the old picture, so the wanted rectangle is not enough and
    // everything is copied.
    r = {0, 0, from.width(), from.height()};
  }
  if (r.empty()) return;
  const size_t bytes = static_cast<size_t>(r.w) * (from.bitsPerPixel() / 8);
  const size_t offset = static_cast<size_t>(r.x) * (from.bitsPerPixel() / 8);
  for (int32_t y = r.y; y < r.y + r.h; ++y) std::memcpy(to.row(y) + offset, from.row(y) + offset, bytes);
}

// Composes one layer over the region from the window's shown image; pixels beyond it are
// black.
void ComposeLayer(Graphics& g, const WinSlot& s, const Rect& region) {
  const Rect layer = LayerRect(s);
  const Rect r = Intersect(layer, region);
  if (r.empty()) return;
  const Surface& surf = s.windowImage;
  // With the scaled size equal to the slot's own, screen and source pixels match one to one and no
  // mapping is needed.
  const bool direct = s.scaledWidth == s.width && s.scaledHeight == s.height;
  const bool eight = surf.bitsPerPixel() == 8;
  // The palette is applied while composing, not when the pixels are shown. A palette change
  // therefore needs a recomposition but no new copy of the 8-bit images.
  const uint32_t* pal = g.shownPalette.data();
  std::vector<int32_t> columns;
  if (!direct) {
    columns.resize(static_cast<size_t>(r.w));
    // The source column for each screen column is worked out once and reused for every row. A slot
    // 320 wide shown at 640 maps offset 5 to column 2.
    for (int32_t X = 0; X < r.w; ++X)
      columns[static_cast<size_t>(X)] =
          static_cast<int32_t>(int64_t{r.x + X - layer.x} * s.width / std::max(1, s.scaledWidth));
  }
  for (int32_t Y = r.y; Y < r.y + r.h; ++Y) {
    uint32_t* out = g.composed.data() + static_cast<size_t>(Y) * g.composedWidth + r.x;
    const int64_t sy = direct ? Y - layer.y : int64_t{Y - layer.y} * s.height / std::max(1, s.scaledHeight);
    // The slot's size can exceed its image, as when the main window takes a larger size in full
    // screen; the rest is painted black.
    if (sy < 0 || sy >= surf.height()) {
      std::fill(out, out + r.w, 0u);
      continue;
    }
    const uint8_t* row = surf.row(static_cast<int>(sy));
    const int32_t x0 = r.x - layer.x;
    for (int32_t X = 0; X < r.w; ++X) {
      const int64_t sx = direct ? x0 + X : columns[static_cast<size_t>(X)];
      if (sx < 0 || sx >= surf.width()) {
        out[X] = 0;
      } else if (eight) {
        out[X] = pal[row[sx]];
      } else {
        const uint8_t* p = row + 3 * sx;
        // Composed pixels are 32-bit words with red in bits 16 to 23, green in 8 to 15 and blue in
        // 0 to 7.
        out[X] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      }
    }
  }
}

// Half the 32-bit range, so that a clamped position plus a clamped size still fits in 32 bits.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); }

// Where an overlay's picture lies in the composed picture (before clipping), and the
// part of the picture that may show: its slot's window, or the whole frame.
bool OverlayPlace(const Graphics& g, const ScreenOverlay& o, Rect& place, Rect& clip) {
  if (!o.on || o.picture.empty()) return false;
  const int64_t pw = o.picture.width(), ph = o.picture.height();
  if (o.fullScreen) {
    clip = FrameRect(g);
    const int64_t W = clip.w, H = clip.h;
    int64_t w = W, h = H;
    // The picture keeps its proportions and is centred. 640 x 480 on a 1280 x 720 frame has its
    // height as the limit: w is 640 * 720 / 480 = 960, and x is 160.
    if (pw * H > ph * W) h = std::max<int64_t>(1, ph * W / pw);
    else w = std::max<int64_t>(1, pw * H / ph);
    place = {Clamp32((W - w) / 2), Clamp32((H - h) / 2), Clamp32(w), Clamp32(h)};
    return true;
  }
  if (o.slot < 0 || o.slot >= kSlotCount) return false;
  const WinSlot& s = g.slots[static_cast<size_t>(o.slot)];
  if (!s.shown() || o.rect.empty()) return false;
  clip = LayerRect(s);
  const int64_t sw = std::max(1, s.width), sh = std::max(1, s.height);
  // The overlay's rectangle is in the slot's own pixels and follows the slot's scaling: in a slot
  // 640 wide shown at 960, an x of 100 lies 150 pixels into the window.
  place = {Clamp32(clip.x + int64_t{o.rect.x} * s.scaledWidth / sw),
           Clamp32(clip.y + int64_t{o.rect.y} * s.scaledHeight / sh), Clamp32(int64_t{o.rect.w} * s.scaledWidth / sw),
           Clamp32(int64_t{o.rect.h} * s.scaledHeight / sh)};
  return !place.empty();
}

// Composes an overlay over the region: its picture stretched over its place, and for a
// full-screen one black around it.
void ComposeOverlay(Graphics& g, const ScreenOverlay& o, const Rect& region) {
  Rect place, clip;
  if (!OverlayPlace(g, o, place, clip)) return;
  if (o.fullScreen) {
    // The whole frame is blackened first; the picture then overwrites its part and leaves the
    // bars.
    const Rect all = Intersect(clip, region);
    for (int32_t y = all.y; y < all.y + all.h; ++y) {
      uint32_t* out = g.composed.data() + static_cast<size_t>(y) * g.composedWidth + all.x;
      std::fill(out, out + all.w, 0u);
    }
  }
  // The place says how the picture is stretched and the clip how much of it shows. The mapping
  // below goes by the place, so a clipped picture is cut and not squeezed.
  const Rect r = Intersect(Intersect(place, clip), region);
  if (r.empty()) return;
  const Surface& pic = o.picture;
  if (pic.bitsPerPixel() == 32 && place.w == pic.width() && place.h == pic.height()) {
    // At its own size: the rows as they are (the unused byte goes along; nothing reads it).
    for (int32_t Y = r.y; Y < r.y + r.h; ++Y)
      std::memcpy(g.composed.data() + static_cast<size_t>(Y) * g.composedWidth + r.x,
                  pic.row(Y - place.y) + 4 * static_cast<size_t>(r.x - place.x), 4 * static_cast<size_t>(r.w));
    return;
  }
  std::vector<int32_t> columns(static_cast<size_t>(r.w));
  for (int32_t X = 0; X < r.w; ++X)
    columns[static_cast<size_t>(X)] = static_cast<int32_t>(int64_t{r.x + X - place.x} * pic.width() / place.w);
  for (int32_t Y = r.y; Y < r.y + r.h; ++Y) {
    uint32_t* out = g.composed.data() + static_cast<size_t>(Y) * g.composedWidth + r.x;
    const uint8_t* row = pic.row(static_cast<int>(int64_t{Y - place.y} * pic.height() / place.h));
    if (pic.bitsPerPixel() == 32) {
      const auto* words = reinterpret_cast<const uint32_t*>(row);
      // The unused top byte is masked off here, unlike in the copy of whole rows above.
      for (int32_t X = 0; X < r.w; ++X) out[X] = words[columns[static_cast<size_t>(X)]] & 0xFFFFFFu;
      continue;
    }
    for (int32_t X = 0; X < r.w; ++X) {
      const uint8_t* p = row + 3 * columns[static_cast<size_t>(X)];
      out[X] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
  }
}

}  // namespace

void MarkOverlayDirty(Engine& e, int i) {
  Graphics& g = e.gfx();
  if (i < 0 || i >= kOverlayCount) return;
  Rect place, clip;
  if (OverlayPlace(g, g.overlays[static_cast<size_t>(i)], place, clip)) MarkDirty(g, Intersect(place, clip));
  // The bars lie outside the picture's place, so the whole frame is marked. This also happens when
  // the overlay has been turned off with fullScreen still set, which brings the windows back.
  if (g.overlays[static_cast<size_t>(i)].fullScreen) MarkDirty(g, FrameRect(g));
}

void MarkAllDirty(Engine& e) {
  Graphics& g = e.gfx();
  g.dirty = FrameRect(g);
  if (g.dirty.empty()) g.dirty = {0, 0, 1, 1};  // the first composition sizes the picture
}

// Makes a changed part of a slot's surface visible: the pixels go to the window image, and the
// matching screen area is marked for the next composition. Nothing reaches the platform from here.
// A slot that is not shown is skipped, and its surface keeps the drawing.
void ShowRect(Engine& e, int n, int32_t x, int32_t y, int32_t w, int32_t h) {
  Graphics& g = e.gfx();
  WinSlot* s = SlotAt(e, n);
  if (s == nullptr || !s->shown() || w <= 0 || h <= 0) return;
  TakeShown(*s, {x, y, w, h});
  Rect d = ShowScaledRects(g.scaleX, g.scaleY, x, y, x, y, w, h).dest;
  // The scaled rectangle counts from the client area's corner and is moved to its place in the
  // composed picture. The clip to the layer below also cuts off the extra cells of a fractional
  // scale.
  d.x += s->clientX;
  d.y += s->clientY;
  MarkDirty(g, Intersect(d, LayerRect(*s)));
}

void ShowWholeSlot(Engine& e, int n) {
  WinSlot* s = SlotAt(e, n);
  if (s == nullptr || !s->shown()) return;
  TakeShown(*s, {0, 0, s->surface.width(), s->surface.height()});
  MarkDirty(e.gfx(), LayerRect(*s));
}

void RepaintAllWindows(Engine& e) {
  for (int n : e.gfx().stack) ShowWholeSlot(e, n);
  // The whole frame is marked as well, since areas that no window covers any more have to be
  // painted over.
  MarkAllDirty(e);
}

// Like ShowRect, but the part read from the surface and the part marked on screen have separate
// corners.
void ShowScaled(Engine& e, int n, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  Graphics& g = e.gfx();
  WinSlot* s = SlotAt(e, n);
  if (s == nullptr || !s->shown() || w <= 0 || h <= 0) return;
  const ScaledCopy c = ShowScaledRects(g.scaleX, g.scaleY, x, y, sx, sy, w, h);
  TakeShown(*s, c.source);
  Rect d = c.dest;
  d.x += s->clientX;
  d.y += s->clientY;
  MarkDirty(g, Intersect(d, LayerRect(*s)));
}

// Brings the composed picture up to date inside the dirty area and describes it in a Frame. Pixels
// outside that area are those of earlier calls. The Frame points into g.composed and owns nothing,
// so it holds until the next composition changes that buffer. Without a main surface its width is
// 0.
Frame ComposeScreen(Engine& e, bool all) {
  Graphics& g = e.gfx();
  const WinSlot& main = g.slots[0];
  Frame f;
  if (!main.hasSurface()) return f;
  const int w = std::clamp(main.scaledWidth, 1, kMaxSurfaceSide), h = std::clamp(main.scaledHeight, 1, kMaxSurfaceSide);
  if (w != g.composedWidth || h != g.composedHeight) {
    g.composedWidth = w;
    g.composedHeight = h;
    // A new buffer holds nothing of the old picture, so a change of size forces a full composition
    // whatever the caller asked for.
    g.composed.assign(static_cast<size_t>(w) * h, 0);
    all = true;
  }
  if (all) g.dirty = FrameRect(g);
  const Rect region = Intersect(g.dirty, FrameRect(g));
  // Cleared once the region is taken, so that marks made from now on count for the next
  // composition.
  g.dirty = {};
  f.width = w;
  f.height = h;
  f.bitsPerPixel = 32;
  f.stride = w * 4;
  f.pixels = reinterpret_cast<const uint8_t*>(g.composed.data());
  f.dirtyX = region.x;
  f.dirtyY = region.y;
  f.dirtyWidth = region.w;
  f.dirtyHeight = region.h;
  if (region.empty()) return f;
  // What an overlay covers the windows under it do not show: a movie's new frame (the
  // region lies inside it) composes only the movie and the windows above it, and a
  // full-screen one only itself.
  bool fullCover = false;
  // With a stack of 0, 3, 5 and an overlay on slot 3 over the whole region this becomes 2. Slots 0
  // and 3 and the overlays of slot 0 are then skipped; the overlay of slot 3 and slot 5 are
  // composed.
  size_t hiddenThrough = 0;  // stack entries below this one are hidden
  for (const ScreenOverlay& o : g.overlays) {
    Rect place, clip;
    if (!OverlayPlace(g, o, place, clip)) continue;
    if (o.fullScreen) {
      fullCover = true;
      continue;
    }
    const Rect shown = Intersect(place, clip);
    // The intersection lies inside the region, so equal width and height prove that the overlay
    // covers all of it. Anything less hides nothing.
    if (Intersect(shown, region).w != region.w || Intersect(shown, region).h != region.h) continue;
    for (size_t i = 0; i < g.stack.size(); ++i)
      if (g.stack[i] == o.slot) hiddenThrough = std::max(hiddenThrough, i + 1);
  }
  if (!fullCover) {
    // A covering overlay writes every pixel of the region itself, so the black ground is laid only
    // when there is none.
    if (hiddenThrough == 0) {
      for (int32_t y = region.y; y < region.y + region.h; ++y) {
        uint32_t* out = g.composed.data() + static_cast<size_t>(y) * w + region.x;
        std::fill(out, out + region.w, 0u);
      }
    }
    // Bottom to top: each window is followed by its own overlays, so a window higher in the stack
    // still covers them. The cover can hide a window's layer, but not its overlays.
    for (size_t i = 0; i < g.stack.size(); ++i) {
      const int n = g.stack[i];
      if (i + 1 > hiddenThrough && (g.cover == nullptr || !g.cover->HidesSlot(n)))
        ComposeLayer(g, g.slots[static_cast<size_t>(n)], region);
      if (i + 1 >= hiddenThrough)
        for (const ScreenOverlay& o : g.overlays)
          if (!o.fullScreen && o.slot == n) ComposeOverlay(g, o, region);
    }
  }
  for (const ScreenOverlay& o : g.overlays)
    if (o.fullScreen) ComposeOverlay(g, o, region);
  // Painted last, over the windows and the overlays, and limited to the same region.
  if (g.cover != nullptr) g.cover->Paint(g.composed.data(), w, h, region);
  return f;
}

int SlotAtPoint(Engine& e, int32_t x, int32_t y) {
  const Graphics& g = e.gfx();
  // The stack runs from bottom to top, so it is searched backwards and the first hit is the window
  // in front. The point is in composed, scaled pixels; -1 means no window is there.
  for (auto it = g.stack.rbegin(); it != g.stack.rend(); ++it) {
    const WinSlot& s = g.slots[static_cast<size_t>(*it)];
    const Rect r = LayerRect(s);
    if (x >= r.x && y >= r.y && x - r.x < r.w && y - r.y < r.h) return *it;
  }
  return -1;
}

// --- scale ------------------------------------------------------------------------------

bool MoveAllSlotWindows(Engine& e) {
  // Recomputes every shown slot's size for the present scale and pulls windows back that would lie
  // too far outside the main one. Callers set scaleX and scaleY first.
  Graphics& g = e.gfx();
  ++e.gfx().zOrderGuard;
  WinSlot& main = g.slots[0];
  // The main slot comes first, because its scaled size sets the limits for all the others.
  RecomputeSlotSizes(e, main);
  const int64_t screenW = main.scaledWidth, screenH = main.scaledHeight;
  for (int n = 1; n < kSlotCount; ++n) {
    WinSlot& s = g.slots[static_cast<size_t>(n)];
    if (!s.shown()) continue;
    RecomputeSlotSizes(e, s);
    const int side = g.metrics.SideFrame(s.style, s.exStyle), top = g.metrics.TopPart(s.style, s.exStyle);
    int64_t left = int64_t{s.clientX} - side, topY = int64_t{s.clientY} - top;
    // The limits apply to the outer window, frame included, so the client corner is converted
    // before and after. On a screen 640 wide, a window 200 wide may have its left edge from -158
    // to 582, which keeps at least 42 pixels inside. The lower limits are applied last and win if
    // the two cross.
    left = std::min<int64_t>(left, screenW - s.scaledOuterWidth / 4 - 8);
    topY = std::min<int64_t>(topY, screenH - s.scaledOuterHeight / 4 - 8);
    left = std::max<int64_t>(left, -(3 * int64_t{s.scaledOuterWidth} / 4) - 8);
    topY = std::max<int64_t>(topY, -(3 * int64_t{s.scaledOuterHeight} / 4) - 8);
    s.clientX = static_cast<int32_t>(left + side);
    s.clientY = static_cast<int32_t>(topY + top);
  }
  e.platform().SetMainClientSize(main.scaledWidth, main.scaledHeight);
  // Moved and resized with repaint: every window shows its whole surface again.
  RepaintAllWindows(e);
  --e.gfx().zOrderGuard;
  return true;
}

namespace {

bool AcceptableScale(const Engine& e, int32_t p, int32_t side) {
  return p >= 100 && p <= kMaxScalePercent && int64_t{side} * p / 100 <= kMaxSurfaceSide;
}

// The scale rule without boxes: false when a percentage is out of range.
bool ApplyScale(Engine& e, int32_t px, int32_t py) {
  Graphics& g = e.gfx();
  if (!AcceptableScale(e, px, g.slots[0].width)) return false;
  g.scaleX = MakeScaleAxis(px);
  if (!AcceptableScale(e, py, g.slots[0].height)) return false;
  g.scaleY = MakeScaleAxis(py);
  return MoveAllSlotWindows(e);
}

}  // namespace

// Works out the percentages that suit a given client size. They are rounded down: 1000 pixels for
// a main window 640 wide give 156. A client smaller than the main window gives 100, since scaling
// never goes below that.
void ScaleFromWindowSize(Engine& e, int w, int h) {
  const WinSlot& main = e.gfx().slots[0];
  if (main.width <= 0 || main.height <= 0) return;
  auto percent = [](int client, int side) {
    const int64_t p = int64_t{client} * 100 / side;
    return static_cast<int32_t>(
        std::clamp<int64_t>(p, 100, std::min<int64_t>(kMaxScalePercent, int64_t{kMaxSurfaceSide} * 100 / side)));
  };
  if (ApplyScale(e, percent(w, main.width), percent(h, main.height))) ApplyPalette(e);
}

bool SetScale(Engine& e, int32_t px, int32_t py) {
  // Retry tries the same percentages again; any other answer stops the machine and returns false.
  while (!ApplyScale(e, px, py)) {
    if (e.ReportError(Sjis("SetWindowParに失敗しました"), BoxButtons::RetryCancel) != BoxResult::Retry) {
      e.StopMachine();
      return false;
    }
  }
  ApplyPalette(e);
  return true;
}

// --- display mode ---------------------------------------------------------------------

int TestDisplayMode(Engine& e, int32_t width, int32_t height, int32_t color) {
  // 0 means the mode can be set, 1 that it would need a restart, and -2 that it is refused. The
  // size must be one the platform lists, while the depth is judged by number alone, so 8 and 16
  // bits ask for a restart.
  bool found = false;
  for (const DisplayMode& m : e.platform().DisplayModes())
    if (m.width == width && m.height == height) found = true;
  if (!found) return -2;
  if (color == 24 || color == 32) return 0;
  if (color == 8 || color == 16) return 1;
  return -2;
}

int32_t DeviceCaps(Engine& e, int32_t index) {
  // The index numbers are those of the Windows call GetDeviceCaps; ones not listed give 0. A
  // millimetre size comes from 25.4 / 96 in whole numbers: 1920 pixels give 1920 * 254 / 960 =
  // 508.
  const DisplayMode m = e.platform().CurrentDisplayMode();
  switch (index) {
    case 0: return 0x400;                // driver version
    case 2: return 1;                    // technology: raster display
    case 4: return m.width * 254 / 960;  // size in millimetres at 96 dots per inch
    case 6: return m.height * 254 / 960;
    case 8:
    case 118: return m.width;
    case 10:
    case 117: return m.height;
    case 12: return m.bitsPerPixel;
    case 14: return 1;   // planes
    case 24: return -1;  // colours: more than a palette holds
    case 88:
    case 90: return 96;   // dots per inch
    case 108: return 24;  // colour resolution
    case 116: return m.refreshRate > 0 ? m.refreshRate : 60;
    default: return 0;
  }
}

namespace {

void ScaleTo100(Engine& e) {
  e.gfx().scaleX = MakeScaleAxis(100);
  e.gfx().scaleY = MakeScaleAxis(100);
  MoveAllSlotWindows(e);
}

}  // namespace

// Goes to full screen with the main window at the requested size. Returns 0 when done, 1 when done
// for a depth that would need a restart, 2 when left for the next start, and 3 when the platform
// or the mode refuses.
int ChangeDisplay(Engine& e, int32_t width, int32_t height, int32_t color, int32_t restartMode, int32_t menuMode,
                  int64_t rateVar) {
  (void)rateVar;  // refresh rates are never chosen here: the monitor's mode does not change
  Graphics& g = e.gfx();
  Platform& p = e.platform();
  g.menuMode = menuMode;
  // Full screen is left first, so that the main slot saved further down is the windowed one.
  if (g.fullScreen && RestoreDisplay(e) < 0) return -1;
  ScaleTo100(e);
  const DisplayMode present = p.CurrentDisplayMode();
  int result = 0;
  if (!(width == present.width && height == present.height && color == present.bitsPerPixel)) {
    const int answer = TestDisplayMode(e, width, height, color);
    g.savedMode = {present.width, present.height, present.bitsPerPixel, present.refreshRate};
    if (answer == 0) {
      if (!p.SetFullScreen(true)) return 3;
      result = 0;
    } else if (answer == 1) {
      int mode = restartMode;
      if (mode == 1) {
        BoxResult yes = p.ShowMessageBox(
            {e.config()[kCfgCaption], Sjis("window を再スタートしてよいでしょうか"), BoxButtons::YesNo, false});
        if (yes == BoxResult::Yes) return 2;  // kept as the mode for the next start: nothing changes now
        // Any answer but Yes falls through to mode 0 and changes the display now.
        mode = 0;
      }
      if (mode == 0) {
        if (!p.SetFullScreen(true)) return 3;
        result = 1;
      } else if (mode == 2) {
        return 2;
      } else {
        result = 0;
      }
    } else {
      char text[512];
      std::snprintf(text, sizeof text,
                    "解像度の変更が出来ませんでした\nQuickResやMultiRes等のツールを終了させて下さい\n"
                    "ChangeDisplaySettings error !!: %d x %d : %d bit : status %d)",
                    width, height, color, answer);
      e.ReportError(Sjis(text));
      return 3;
    }
  }
  // The main window takes the whole requested size; its surface keeps its own.
  WinSlot& main = g.slots[0];
  g.savedMain = main;
  // The saved slot is kept for its sizes and position. Its copy of the pixels is dropped, because
  // RestoreDisplay carries the live surface over.
  g.savedMain.surface.Release();
  main.width = std::clamp(width, 1, kMaxSurfaceSide);
  main.height = std::clamp(height, 1, kMaxSurfaceSide);
  RecomputeSlotSizes(e, main);
  if (!p.SetFullScreen(true)) return 3;
  MoveAllSlotWindows(e);
  g.fullScreen = true;
  ApplyPalette(e);
  e.displayRefreshPending = true;
  return result;
}

// Returns 1 after going back to the window, and 0 when full screen was not on or the platform
// refused.
int RestoreDisplay(Engine& e) {
  Graphics& g = e.gfx();
  if (!g.fullScreen) return 0;
  g.fullScreen = false;
  WinSlot& main = g.slots[0];
  // The surface and the open state are taken out before the saved slot overwrites them, so
  // whatever was drawn during full screen survives the way back.
  Surface pixels = std::move(main.surface);
  const bool open = main.windowOpen;
  main = g.savedMain;
  main.surface = std::move(pixels);
  main.windowOpen = open;
  if (!e.platform().SetFullScreen(false)) return 0;
  ScaleTo100(e);
  return 1;
}

// --- the palette view -----------------------------------------------------------------

void TogglePaletteWindow(Engine& e) {
  // Whether the slot has a surface decides between closing and opening. Closing stores the
  // position first, so that the next opening uses it again.
  Graphics& g = e.gfx();
  WinSlot& s = g.slots[kPaletteWindowSlot];
  if (s.hasSurface()) {
    g.paletteWindowX = s.clientX;
    g.paletteWindowY = s.clientY;
    g.paletteWindowWanted = false;
    DestroySlot(e, kPaletteWindowSlot);
    return;
  }
  s.type = 1;
  s.width = s.height = 160;
  s.style = static_cast<int32_t>(0x80C00000u);
  s.exStyle = 0;
  // A stored 100000 is replaced by the default corner, 240 across and 400 down.
  const int32_t x = g.paletteWindowX == 100000 ? 240 : g.paletteWindowX;
  const int32_t y = g.paletteWindowY == 100000 ? 400 : g.paletteWindowY;
  if (!CreateSlotWindow(e, kPaletteWindowSlot, 0, x, y) || !CreateSurface(e, kPaletteWindowSlot, 8)) {
    e.FatalUtf8("palette window の初期化に失敗しました");
    return;
  }
  for (int y0 = 0; y0 < 160; ++y0) {
    uint8_t* row = s.surface.row(y0);
    // Draws 16 x 16 squares of 10 pixels, each filled with its own palette index: x 47, y 35 gives
    // 3 * 16 + 4 = 52. The pixels are indices, so the view follows later palette changes without
    // being redrawn.
    for (int x0 = 0; x0 < 160; ++x0) row[x0] = static_cast<uint8_t>((y0 / 10) * 16 + x0 / 10);
  }
  ShowWholeSlot(e, kPaletteWindowSlot);
  g.paletteWindowWanted = true;
}

// --- set-up ---------------------------------------------------------------------------

bool StartDisplay(Engine& e, int width, int height) {
  Graphics& g = e.gfx();
  InitPalette(g);
  g.scaleX = g.scaleY = MakeScaleAxis(100);
  WinSlot& main = g.slots[0];
  main.type = 1;
  main.width = width;
  main.height = height;
  main.style = 0x02CB0000;
  main.exStyle = 0;
  if (!CreateSlotWindow(e, 0, 0, 0, 0) || !CreateSurface(e, 0, 8)) return false;
  MarkAllDirty(e);
  // No palette surface exists at this point, so the toggle opens the window. It can end in a fatal
  // error, which is why the result below depends on the engine's state.
  if (g.paletteWindowWanted) TogglePaletteWindow(e);
  return !e.stopped();
}

// --- the subsystem -------------------------------------------------------------------

Graphics::Graphics(Engine& e) : Subsystem(e) { InitPalette(*this); }

void Graphics::OnTick(TickStep step) {
  if (step == TickStep::PaletteFade) StepFade(engine());
}

void Graphics::OnReset(ResetStep step) {
  if (step == ResetStep::FrameMetrics) metrics = FrameMetrics{};
  if (step == ResetStep::TextDirectionAndCursor) verticalText = 0;
}

void Graphics::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::DisplayMode) {
    // Only the display itself goes back; windows are not moved any more.
    if (fullScreen) engine().platform().SetFullScreen(false);
    fullScreen = false;
  } else if (step == ShutdownStep::Surfaces) {
    ReleaseSlots(engine());
  }
}

bool Graphics::SlotSurfaceSize(int slot, int& w, int& h) {
  const WinSlot* s = SlotAt(engine(), slot);
  if (s == nullptr || !s->hasSurface()) return false;
  // This is the slot's size, not the surface's; for the main window the two can differ in full
  // screen.
  w = s->width;
  h = s->height;
  return true;
}

void Graphics::RefreshDisplay() { ApplyPalette(engine()); }

void Graphics::Present() { PresentScreen(engine()); }

// Composes what is dirty and hands it to the platform. With no main surface or nothing dirty the
// platform is not called, so presentCount counts frames actually handed over.
void PresentScreen(Engine& e) {
  Frame f = ComposeScreen(e, false);
  if (f.width == 0 || f.dirtyWidth == 0) return;
  e.platform().Present(f);
  ++e.gfx().presentCount;
}

}  // namespace m32vn
