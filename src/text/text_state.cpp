// The text subsystem's state in a snapshot: the message display (its buffer, position,
// speed and style overrides), the choice being made, the wait icon, and the fonts in use
// with the user-defined characters. Fonts are kept by face name and pixel height: the
// font library opens them again on load (a face missing on the loading machine falls
// back as it would at the first use).
#include "machine/engine.h"
#include "machine/state_io.h"
#include "text/glyphs.h"
#include "text/text_system.h"

namespace m32vn {

void GaijiStrip::TransferState(StateIO& io) { io.Fields(rows_, loaded_); }

void GlyphRenderer::TransferState(StateIO& io) {
  int32_t messageHeight = font_.pixelHeight, directHeight = directFont_.pixelHeight;
  bool messageOpen = font_.face >= 0, directOpen = directFont_.face >= 0;
  io.Fields(face_, messageHeight, messageOpen, directFace_, directHeight, directOpen, lastSize_, antialias_);
  io(weights_.entries());
  gaiji_.TransferState(io);
  if (io.loading()) {
    font_ = messageOpen ? fonts_.Open(face_, messageHeight) : FontId{-1, messageHeight};
    directFont_ = directOpen ? fonts_.Open(directFace_, directHeight) : FontId{-1, directHeight};
  }
}

namespace {

void TransferItem(StateIO& io, SelectItem& i) {
  io.Fields(i.value, i.kind, i.x, i.y, i.width, i.height, i.normalSlot, i.normalX, i.normalY);
  io.Fields(i.highlightSlot, i.highlightX, i.highlightY, i.pressedSlot, i.pressedX, i.pressedY);
  io.Fields(i.pointerX, i.pointerY, i.tabOrder, i.up, i.down, i.left, i.right, i.text);
}

}  // namespace

void TextSystem::TransferState(StateIO& io) {
  MessageState& m = message;
  io.Fields(m.slot, m.buffer, m.pos, m.pageText, m.perStep, m.skipTicks, m.skipCounter, m.speedFrom);
  io.Fields(m.savedPerStep, m.savedSkipTicks, m.pageFull, m.autoAdvance, m.clickSkip, m.clickSkipDelay);
  io.Fields(m.clickSkipDeadline, m.overflowWarning, m.savedStyle, m.styleOverridden);
  if (io.loading() && (m.buffer.size() != kMessageBufferBytes || m.pos > m.buffer.size()))
    throw StateError("a message buffer of another size");

  ChoiceState& c = choice;
  uint64_t items = c.items.size();
  io(items);
  if (io.loading()) {
    if (items > kMaxSelectItems) throw StateError("more choice items than a choice has");
    c.items.resize(static_cast<size_t>(items));
  }
  for (SelectItem& i : c.items) TransferItem(io, i);
  io.Fields(c.resultVar, c.slot, c.originX, c.originY, c.flags, c.cursor, c.arm, c.lastInput);
  io.Fields(c.endingEnabled, c.endingValue, c.warp, c.lookDepth, c.pointerOver, c.pointerX, c.pointerY);

  WaitIconConfig& w = waitIcon;
  io.Fields(w.mode, w.waitAnimation, w.idleAnimation, w.targetSlot, w.x, w.y, w.width, w.height, w.fillColour);
  io.Fields(w.sourceSlot, w.sourceX, w.sourceY);

  bool fixedCells = glyphs_ == fixed_.get();
  bool rendered = renderer_ != nullptr;
  io.Fields(fixedCells, rendered);
  if (io.loading()) UseFixedCells(fixedCells);
  if (rendered) renderer().TransferState(io);
}

}  // namespace m32vn
