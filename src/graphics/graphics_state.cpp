// The graphics subsystems' state in a snapshot: every window slot with its surface and
// the image its window shows, the palettes and the fade, the scale and display mode,
// the overlays, the pending transitions and the gauge, the sprite, chip and icon stores
// and the animation records. The composed screen is not kept: it is composed again
// from the shown images.
#include "graphics/animation.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "machine/engine.h"
#include "machine/state_io.h"

namespace m32vn {

// Pixels are the bulk of a snapshot: the rows as they are, or nothing for no surface.
void TransferSurface(StateIO& io, Surface& s) {
  // These are the surface's own values when saving. When loading, Fields replaces them with the
  // recorded ones, and the rest of the function works from those.
  int32_t w = s.width(), h = s.height(), bpp = s.bitsPerPixel();
  io.Fields(w, h, bpp);
  if (io.loading()) {
    // A zero width or height stands for no surface, and no pixel bytes follow it, so reading on
    // here would take the next item's data.
    if (w == 0 || h == 0) {
      s.Release();
      return;
    }
    // The byte count goes through io.Check before Create is tried. A negative size, or one that
    // Create refuses, ends the load with StateError.
    io.Check(Surface::BytesFor(w, h, bpp));
    if (w < 0 || h < 0 || !s.Create(w, h, bpp)) throw StateError("a surface no engine makes");
  } else if (s.empty()) {
    return;
  }
  // The rows go as one block, padding included, since stride and not width is the factor. When
  // loading, the stride is that of the surface just created, so the same size and depth must give
  // the same stride as when the snapshot was saved.
  io.Bytes(s.data(), static_cast<size_t>(s.stride()) * static_cast<size_t>(s.height()));
}

namespace {

// One field list serves saving and loading, so its order is the snapshot's layout. The surfaces
// are left to the caller, because savedMain goes through here with its numbers alone.
void TransferSlotNumbers(StateIO& io, WinSlot& s) {
  io.Fields(s.outerWidth, s.outerHeight, s.width, s.height, s.pitchPixels, s.rows);
  io.Fields(s.scaledOuterWidth, s.scaledOuterHeight, s.scaledWidth, s.scaledHeight, s.type);
  io.Fields(s.textX, s.textY, s.textLeft, s.textTop, s.textWidth, s.textHeight, s.tabWidth, s.lineStart, s.hangMargin);
  io.Fields(s.clearMode, s.clearColor, s.backSlot, s.backX, s.backY, s.backKey, s.paletteOwner, s.movable);
  io.Fields(s.dragLeft, s.dragTop, s.dragRight, s.dragBottom, s.zorder, s.hiddenX, s.hiddenY, s.exStyle, s.style);
  io.Fields(s.window, s.surfaceHandle, s.pixelsAddress, s.indentChar, s.color, s.rowBytes, s.rowCount);
  io.Fields(s.windowOpen, s.clientX, s.clientY);
}

void TransferRect(StateIO& io, Rect& r) { io.Fields(r.x, r.y, r.w, r.h); }

void TransferAxis(StateIO& io, ScaleAxis& a) { io.Fields(a.percent, a.mode, a.factor, a.cells); }

void TransferTransition(StateIO& io, PendingTransition& t) {
  io.Fields(t.active, t.mode, t.step, t.ticks, t.src, t.dst, t.sx, t.sy, t.dx, t.dy, t.w, t.h, t.key, t.keyIsRGB,
            t.colour);
}

void TransferGaugeValue(StateIO& io, GaugeValue& v) { io.Fields(v.current, v.target); }

// A store is rebuilt on loading, not overwritten in place: its four parts are read first, then the
// block is freed, allocated and filled.
void TransferStore(StateIO& io, StoreBlock& b) {
  int32_t capacity = b.capacity();
  uint32_t base = b.base();
  io.Fields(capacity, base);
  // When loading, this value only gives the array its fixed size; the next line fills it from the
  // snapshot.
  std::array<uint8_t, kStoreHeaderBytes> header = b.Header();
  io(header);
  std::vector<uint8_t> bytes;
  if (io.saving()) bytes.assign(b.Bytes().begin(), b.Bytes().end());
  io(bytes);
  if (io.loading()) {
    // Header and bytes have been read by now even for a store of capacity 0, so the early return
    // leaves the reading position at the next item.
    b.Free();
    if (capacity == 0) return;
    if (b.Allocate(capacity, base) != StoreError::kNone || b.Load(header, bytes) != StoreError::kNone)
      throw StateError("a sprite or chip store that does not load");
  }
}

}  // namespace

void Graphics::TransferState(StateIO& io) {
  // Slots carry no number of their own: the order of the array ties each record to its slot.
  for (WinSlot& s : slots) {
    TransferSlotNumbers(io, s);
    TransferSurface(io, s.surface);
    TransferSurface(io, s.windowImage);
  }
  io.Fields(sourcePalette, displayPalette, platformPalette, fadeFlags, shownPalette, applyCount);
  TransferAxis(io, scaleX);
  TransferAxis(io, scaleY);
  io.Fields(fullScreen, menuMode, verticalText, zOrderGuard, restacking);
  TransferSlotNumbers(io, savedMain);
  io.Fields(savedMode.width, savedMode.height, savedMode.bitsPerPixel, savedMode.refreshRate);
  io.Fields(paletteWindowWanted, paletteWindowX, paletteWindowY, stack);
  // ApplyPalette indexes slots with these numbers without a test of its own, so a number outside 0
  // to kSlotCount - 1 has to be refused here.
  if (io.loading())
    for (int n : stack)
      if (n < 0 || n >= kSlotCount) throw StateError("a window stack out of range");
  for (ScreenOverlay& o : overlays) {
    io.Fields(o.on, o.fullScreen, o.slot);
    TransferRect(io, o.rect);
    TransferSurface(io, o.picture);
  }
  io.Fields(pictures.x, pictures.y, pictures.width, pictures.height, pictures.channelMask, pictures.readersLoaded);
}

void Graphics::AfterStateLoad() {
  Engine& e = engine();
  // Slot 0 must already be restored, because its scaled size becomes the size of the platform's
  // main client area.
  e.platform().SetMainClientSize(slots[0].scaledWidth, slots[0].scaledHeight);
  // The next presentation shows the whole screen as the restored windows make it.
  MarkAllDirty(e);
}

void EffectState::TransferState(StateIO& io) {
  io(patterns);
  TransferTransition(io, copy);
  TransferTransition(io, fill);
  io.Fields(gauge.running, gauge.paused, gauge.slot);
  TransferGaugeValue(io, gauge.pointer);
  TransferGaugeValue(io, gauge.bar);
  TransferGaugeValue(io, gauge.marker);
  io.Fields(gauge.limit, gauge.popup, gauge.popupStage, gauge.indicator, gauge.frame);
  io.Fields(screen.prepared, screen.width, screen.height, screen.waves, screen.ramps);
  io.Fields(firstPattern, firstPatternSet);
}

void Sprites::TransferState(StateIO& io) {
  TransferStore(io, sprites);
  TransferStore(io, chips);
  // The capacity in bytes is kept beside the cells, since Allocate takes bytes while the check
  // below compares cell counts.
  int32_t iconBytes = icons.capacity();
  io(iconBytes);
  std::vector<int32_t> cells(icons.cells().begin(), icons.cells().end());
  io(cells);
  if (io.loading()) {
    // The tests run left to right: Allocate makes the store, its cell count must equal the
    // recorded one, and only then does Set write the cells from index 0.
    if (icons.Allocate(iconBytes) != StoreError::kNone || cells.size() != icons.cells().size() || !icons.Set(0, cells))
      throw StateError("icon data that does not load");
  }
  io.Fields(cursorMode, iconValue);
}

void Animation::TransferState(StateIO& io) {
  // Records are matched by their order in records(), so that order is part of the snapshot's
  // layout.
  for (AnimRecord& r : records()) io.Fields(r.active, r.position, r.countdown, r.phaseMask, r.data);
  io.Fields(enabled, phase, recordCount, stopAllCount, stoppedByFault);
}

}  // namespace m32vn
