/*
 * Draws the items of a choice, moves its highlight and turns mouse and key input into the value
 * that ends it. The state lives in one ChoiceState held by the engine's text system. LayOut
 * renders the text items into three look slots and gives them their places, so it has to run
 * before they are drawn or hit-tested; DrawAll and DrawItem then copy from those slots to the
 * target slot. The input handlers move the cursor, redraw the item left and the item entered, and
 * finish through EndChoice, which stores the result and pops the wait mode.
 */
#include "text/choice.h"

#include <algorithm>

#include "base/cp932.h"
#include "formats/cell_text.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"
#include "platform/platform.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

ChoiceState& Choices(Engine& e) { return e.text().choice; }

}  // namespace

namespace choice {

// Saves the five cells a look overrides and zeroes 1023 for as long as the object lives. Use can
// then be called repeatedly, since the saved values are taken only here.
LookCells::LookCells(Engine& e) : e_(e) {
  for (int i = 0; i < 4; ++i) saved_[i] = e.m.vars.Get(1017 + i);
  saved_[4] = e.m.vars.Get(1023);
  e.m.vars.Set(1023, 0);
}

// Restoring in the destructor also covers LayOut's early return when a look slot cannot be made.
LookCells::~LookCells() {
  for (int i = 0; i < 4; ++i) e_.m.vars.Set(1017 + i, saved_[i]);
  e_.m.vars.Set(1023, saved_[4]);
}

// Copies the look's four cells over 1017-1020. For the pressed look (2) the source starts at 1005
// + 8 = 1013.
void LookCells::Use(int look) {
  for (int i = 0; i < 4; ++i) e_.m.vars.Set(1017 + i, e_.m.vars.Get(kLookCells + 4 * look + i));
  e_.m.vars.Set(1020, e_.m.vars.Get(1020) & ~4);  // the box is the look's background
}

std::string ItemText(Engine& e, const SelectItem& item) { return ExpandText(e.m, item.text.c_str()); }

// Shape items are hit inside any rectangle of their list in the icon data (target-slot
// coordinates, without the origin).
bool Hit(Engine& e, const ChoiceState& c, const SelectItem& item, int32_t px, int32_t py) {
  if (item.shape()) return InRectangleList(e, item.y, px, py);
  // The sums are made in 64 bits so that large script coordinates cannot overflow. Right and
  // bottom edges are outside: origin 100, x 10 and width 5 hit 110 to 114.
  const int64_t x0 = int64_t{c.originX} + item.x, y0 = int64_t{c.originY} + item.y;
  return px >= x0 && px < x0 + item.width && py >= y0 && py < y0 + item.height;
}

namespace {

// Where items overlap, the lowest index wins; -1 means that no item is hit.
int32_t FirstHit(Engine& e, const ChoiceState& c, int32_t px, int32_t py) {
  for (size_t i = 0; i < c.items.size(); ++i)
    if (Hit(e, c, c.items[i], px, py)) return static_cast<int32_t>(i);
  return -1;
}

// One look of one item copied to the target slot.
void DrawItem(Engine& e, int32_t i, Look look) {
  ChoiceState& c = Choices(e);
  // Callers pass the cursor without checking it, and it is -1 when no item is selected.
  if (!Valid(c, i)) return;
  const SelectItem& it = c.items[static_cast<size_t>(i)];
  if (it.shape()) {
    // A negative index (the pressed look's -2 of an item that cannot be chosen) names
    // no list: nothing is drawn.
    const int32_t list = look == kHighlight ? it.highlightX : look == kPressed ? it.pressedX : it.normalX;
    if (list >= 0) RunDrawingList(e, list);
    return;
  }
  if (it.kind == 1 && it.normalX == -1) return;  // never drawn, in any look
  int32_t slot = it.normalSlot, sx = it.normalX, sy = it.normalY;
  if (look == kHighlight) slot = it.highlightSlot, sx = it.highlightX, sy = it.highlightY;
  if (look == kPressed) slot = it.pressedSlot, sx = it.pressedX, sy = it.pressedY;
  // Either slot may be gone by the time input asks for a redraw; the item is then left undrawn.
  if (SlotAt(e, slot) == nullptr || SlotAt(e, c.slot) == nullptr) return;
  CopyRect(e, 0, -1, false, slot, sx, sy, it.width, it.height, c.slot, Wrap(int64_t{c.originX} + it.x),
           Wrap(int64_t{c.originY} + it.y), true);
}

void EndChoice(Engine& e, int32_t value) {
  ChoiceState& c = Choices(e);
  if (e.m.waits.current() != wait::kChoice) return;  // a choice ends once
  e.m.vars.Set(c.resultVar, value);
  c.arm = ChoiceArm::kNone;
  e.PopWaitMode();
}

bool EndsWith(Engine& e, int code) {
  ChoiceState& c = Choices(e);
  // The range test comes first because the code indexes arrays of 256 entries.
  if (code < 0 || code > 255 || !c.endingEnabled[static_cast<size_t>(code)]) return false;
  EndChoice(e, c.endingValue[static_cast<size_t>(code)]);
  return true;
}

// The item the choice starts on is drawn highlighted while nothing is armed yet, so the
// cursor item is redrawn normal whenever the highlight leaves it, armed or not: otherwise
// the first key or pointer move would leave two items lit.
void MoveCursor(Engine& e, int32_t j, bool always) {
  ChoiceState& c = Choices(e);
  // Neighbour numbers come from the script as given, so one outside the list leaves the cursor
  // where it is. With always set, the current item is highlighted and armed again.
  if (!Valid(c, j) || (j == c.cursor && !always)) return;
  if (c.cursor != j) DrawItem(e, c.cursor, kNormal);
  c.cursor = j;
  DrawItem(e, j, kHighlight);
  c.arm = ChoiceArm::kArmed;
}

// The neighbour in a direction; with no item selected the first item.
int32_t Neighbour(const ChoiceState& c, int key) {
  if (!Valid(c, c.cursor)) return c.items.empty() ? -1 : 0;
  const SelectItem& it = c.items[static_cast<size_t>(c.cursor)];
  switch (key) {
    case vk::kUp: return it.up;
    case vk::kDown: return it.down;
    case vk::kLeft: return it.left;
    default: return it.right;
  }
}

void Tab(Engine& e, bool back) {
  // Finds the nearest tab order beyond the current one and, failing that, wraps to the far end.
  // With orders 10, 30, 20, Tab goes from 10 to 20, then 30, then back to 10. Comparisons are
  // strict, so the lowest index wins among equal orders.
  ChoiceState& c = Choices(e);
  if (c.items.empty()) return;
  const bool none = c.arm == ChoiceArm::kNone || !Valid(c, c.cursor);
  // With nothing armed or highlighted by input yet, forward starts from -1 and finds the smallest
  // order from 0 up. Backward starts from 1 and finds the largest order below it, or wraps to the
  // largest of all.
  const int32_t order = none ? (back ? 1 : -1) : c.items[static_cast<size_t>(c.cursor)].tabOrder;
  int32_t best = -1, wrap = 0;
  for (size_t i = 0; i < c.items.size(); ++i) {
    const int32_t t = c.items[i].tabOrder;
    const bool beyond = back ? t < order : t > order;
    if (beyond && (best < 0 || (back ? t > c.items[static_cast<size_t>(best)].tabOrder
                                     : t < c.items[static_cast<size_t>(best)].tabOrder)))
      best = static_cast<int32_t>(i);
    const int32_t w = c.items[static_cast<size_t>(wrap)].tabOrder;
    if (back ? t > w : t < w) wrap = static_cast<int32_t>(i);
  }
  MoveCursor(e, best >= 0 ? best : wrap, true);
}

}  // namespace

bool PointerOnTarget(Engine& e, int32_t& x, int32_t& y) {
  ChoiceState& c = Choices(e);
  const WinSlot* s = SlotAt(e, c.slot);
  // A missing or hidden slot returns before x and y are written; a pointer outside the surface
  // still writes them, so callers must test the result.
  if (s == nullptr || !s->shown()) return false;
  int px = 0, py = 0;
  e.platform().GetCursorPos(px, py);
  e.platform().ScreenToClient(0, px, py);
  const Graphics& g = e.gfx();
  // Undoes the display scale: at 200 percent with clientX 50, client position 250 is surface pixel
  // 100. The lower bound of 1 prevents a division by zero.
  x = static_cast<int32_t>((int64_t{px} - s->clientX) * 100 / std::max(1, g.scaleX.percent));
  y = static_cast<int32_t>((int64_t{py} - s->clientY) * 100 / std::max(1, g.scaleY.percent));
  return x >= 0 && y >= 0 && x < s->width && y < s->height;
}

void WarpPointer(Engine& e) {
  ChoiceState& c = Choices(e);
  if (!Valid(c, c.cursor)) return;
  const SelectItem& it = c.items[static_cast<size_t>(c.cursor)];
  const WinSlot* s = SlotAt(e, c.slot);
  if (s == nullptr || !s->shown()) return;
  // A position set by the script is used as surface pixels of the target slot, without adding the
  // origin.
  int64_t x = it.pointerX, y = it.pointerY;
  if (it.pointerX == -1) {
    // A shape item's box is the first rectangle of its list, without the origin.
    Rect box{Wrap(int64_t{c.originX} + it.x), Wrap(int64_t{c.originY} + it.y), it.width, it.height};
    // Called for the rectangle it hands back through box; whether (0, 0) is inside does not matter
    // here.
    if (it.shape()) InRectangleList(e, it.y, 0, 0, &box);
    const int64_t bx = box.x, by = box.y;
    // Small boxes get a point in proportion, larger ones a point 30 pixels from the far edge:
    // width 100 gives 75, width 200 gives 170; height 60 gives 30, height 100 gives 70.
    x = bx + (box.w < 121 ? box.w * 3 / 4 : box.w - 30);
    y = by + (box.h < 61 ? box.h / 2 : box.h - 30);
  }
  const Graphics& g = e.gfx();
  // The reverse of the conversion in PointerOnTarget: surface pixel 100 at 200 percent with
  // clientX 50 becomes client position 250.
  int px = static_cast<int>(x * g.scaleX.percent / 100 + s->clientX);
  int py = static_cast<int>(y * g.scaleY.percent / 100 + s->clientY);
  e.platform().ClientToScreen(0, px, py);
  e.platform().SetCursorPos(px, py);
}

namespace {

// The look slots grow to the choice area; false (reported, machine stopped) when a look
// slot cannot be made.
bool FitLookSlot(Engine& e, int n, int32_t w, int32_t h) {
  WinSlot& s = e.gfx().slots[static_cast<size_t>(n)];
  if (s.hasSurface() && s.surface.width() >= w && s.surface.height() >= h) return true;
  // Read before the slot is destroyed, so that a replaced surface keeps its depth; a slot without
  // a surface takes lookDepth.
  const int depth = s.hasSurface() ? s.surface.bitsPerPixel() : Choices(e).lookDepth;
  DestroySlot(e, n);
  s.type = 0;
  s.width = std::max(w, s.width);
  s.height = std::max(h, s.height);
  if (CreateSlotWindow(e, n, 0, 0, 0) && CreateSurface(e, n, depth)) return true;
  e.FatalUtf8("初期化に失敗しました(Select)");
  return false;
}

}  // namespace

// Steps 1-2 of a choice: the three looks of the text items, with their places.
bool LayOut(Engine& e, int32_t w, int32_t h) {
  ChoiceState& c = Choices(e);
  MessageGlyphs& glyphs = e.text().glyphs();
  const bool vertical = e.gfx().verticalText != 0;
  // Bits 4-7 pick how wide the text items are: flags 0x13 give rule 1, the widest text's width.
  const int rule = (c.flags >> 4) & 15;
  LookCells cells(e);
  int32_t widest = 0;
  // The order of the looks matters: the normal pass sets every text item's place and finds the
  // widest, the highlight pass applies that width under rule 1, and the pressed pass reuses both.
  for (int look = kNormal; look <= kPressed; ++look) {
    const int L = kChoiceLookSlots[look];
    // With either size 0 the look slots are neither enlarged nor given a background.
    if (w != 0 && h != 0) {
      if (!FitLookSlot(e, L, w, h)) return false;
      const int32_t base = kLookCells + 4 * look;
      // Bit 2 of the look's last cell asks for a filled background; otherwise the target's own
      // area is copied, so that an item copied back brings along what was behind it.
      if ((e.m.vars.Get(base + 3) & 4) != 0) FillRect(e, 0, e.m.vars.Get(base + 2), false, L, 0, 0, w, h, false);
      else CopyRect(e, 0, -1, false, c.slot, c.originX, c.originY, w, h, L, 0, 0, false);
    }
    WinSlot& ls = e.gfx().slots[static_cast<size_t>(L)];
    ls.textLeft = ls.textTop = ls.textX = ls.textY = ls.lineStart = ls.tabWidth = ls.hangMargin = 0;
    ls.textWidth = w;
    ls.textHeight = h;
    ls.indentChar = 0;
    cells.Use(look);
    // Columns go right to left: the first item takes the rightmost one.
    int32_t total = 0;
    if (vertical)
      for (const SelectItem& it : c.items)
        if (it.kind == 0) total += glyphs.MeasureString(ItemText(e, it).c_str(), true).width;
    // Extent used so far. In vertical writing, columns 20, 30 and 20 wide total 70, and the items
    // start at 50, 20 and 0.
    int32_t run = 0;
    for (SelectItem& it : c.items) {
      if (it.kind != 0) continue;
      const std::string text = ItemText(e, it);
      const MessageGlyphs::Extent ext = glyphs.MeasureString(text.c_str(), vertical);
      if (!vertical) {
        glyphs.DrawString(L, text.c_str(), 0, run, false);
        if (look == kNormal) {
          it.x = 0, it.y = run, it.height = ext.height;
          it.width = rule == 0 ? w : ext.width;
          widest = std::max(widest, ext.width);
        } else if (look == kHighlight && rule == 1) {
          it.width = widest;
        }
        run += ext.height;
      } else {
        run += ext.width;
        const int32_t column = total - run;
        // Vertical text is drawn from the column's right edge, hence the added width.
        glyphs.DrawString(L, text.c_str(), column + ext.width, 0, true);
        if (look == kNormal) {
          it.x = column, it.y = 0, it.width = ext.width;
          it.height = rule == 0 ? h : ext.height;
          widest = std::max(widest, ext.height);
        } else if (look == kHighlight && rule == 1) {
          it.height = widest;
        }
      }
      // The text was drawn at the item's own place, so source and item coordinates are equal; the
      // origin is added only when DrawItem copies to the target.
      int32_t* src[3][3] = {{&it.normalSlot, &it.normalX, &it.normalY},
                            {&it.highlightSlot, &it.highlightX, &it.highlightY},
                            {&it.pressedSlot, &it.pressedX, &it.pressedY}};
      *src[look][0] = L;
      *src[look][1] = it.x;
      *src[look][2] = it.y;
    }
  }
  return true;
}

// Step 5: every item in its look; the flag bits leave some out in horizontal writing.
void DrawAll(Engine& e) {
  ChoiceState& c = Choices(e);
  const bool vertical = e.gfx().verticalText != 0;
  for (size_t i = 0; i < c.items.size(); ++i) {
    const SelectItem& it = c.items[i];
    const bool selected = static_cast<int32_t>(i) == c.cursor;
    if (!vertical) {
      // Shape is tested before kind because shape items also have kind 1. For example, bit 8 hides
      // the selected text item and leaves the others.
      const int bit = it.shape() ? (selected ? 12 : 15) : it.kind == 0 ? (selected ? 8 : 9) : (selected ? 10 : 13);
      if ((c.flags >> bit) & 1) continue;
    }
    DrawItem(e, static_cast<int32_t>(i), selected ? kHighlight : kNormal);
  }
}

}  // namespace choice

using namespace choice;

// --- input -----------------------------------------------------------------------------

void ChoicePointerMove(Engine& e, int slot, int32_t x, int32_t y) {
  ChoiceState& c = Choices(e);
  // Kept up to date even when no choice is waiting.
  c.pointerOver = slot == c.slot;
  if (!c.pointerOver || e.m.waits.current() != wait::kChoice) return;
  c.pointerX = x, c.pointerY = y;
  const int32_t i = FirstHit(e, c, x, y);
  if (i < 0) {
    // Leaving all items disarms a press: coming back and releasing the button then picks nothing,
    // until a new press.
    if (c.arm == ChoiceArm::kArmed) {
      DrawItem(e, c.cursor, kHighlight);
      c.arm = ChoiceArm::kHighlighted;
    }
    return;
  }
  // Moving within the cursor item must not redraw it, or a held button would lose its pressed
  // look.
  if (i == c.cursor && c.arm != ChoiceArm::kNone) return;
  if (i != c.cursor) DrawItem(e, c.cursor, kNormal);
  c.cursor = i;
  // An armed state is kept when the pointer slides straight onto another item, so a release there
  // picks that one.
  if (c.arm == ChoiceArm::kNone) c.arm = ChoiceArm::kHighlighted;
  DrawItem(e, i, kHighlight);
}

void ChoiceLeftDown(Engine& e) {
  ChoiceState& c = Choices(e);
  c.lastInput = 1;
  // When the left button has its own ending, a press shows nothing; the release ends the choice in
  // ChoiceButtonUp.
  if (c.endingEnabled[1] || !c.pointerOver) return;
  const int32_t i = FirstHit(e, c, c.pointerX, c.pointerY);
  if (i < 0 || !c.items[static_cast<size_t>(i)].choosable()) return;
  if (i != c.cursor) DrawItem(e, c.cursor, kNormal);
  c.cursor = i;
  DrawItem(e, i, kPressed);
  c.arm = ChoiceArm::kArmed;
}

void ChoiceButtonUp(Engine& e, int button) {
  ChoiceState& c = Choices(e);
  c.lastInput = button;
  // An enabled ending comes before the items and works wherever the pointer is.
  if (EndsWith(e, button)) return;
  if (button != 1 || c.arm != ChoiceArm::kArmed || !c.pointerOver) return;
  const int32_t i = FirstHit(e, c, c.pointerX, c.pointerY);
  if (i >= 0 && c.items[static_cast<size_t>(i)].choosable()) EndChoice(e, c.items[static_cast<size_t>(i)].value);
}

bool ChoiceKeyDown(Engine& e, int key) {
  ChoiceState& c = Choices(e);
  c.lastInput = key;
  switch (key) {
    case vk::kReturn:
    case vk::kSpace:
      // Space shares Enter's ending. Without one, the press only shows the pressed look, and the
      // value is stored on release by ChoiceKeyUp.
      if (EndsWith(e, vk::kReturn)) return true;
      if (Valid(c, c.cursor) && c.items[static_cast<size_t>(c.cursor)].choosable()) {
        DrawItem(e, c.cursor, kPressed);
        c.arm = ChoiceArm::kArmed;
      }
      return true;
    case vk::kUp:
    case vk::kDown:
    case vk::kLeft:
    case vk::kRight:
      if (!EndsWith(e, key)) MoveCursor(e, Neighbour(c, key), false);
      return true;
    case vk::kNumpad0 + 8:
    case vk::kNumpad0 + 2:
    case vk::kNumpad0 + 4:
    case vk::kNumpad0 + 6: {
      const int arrow = key == vk::kNumpad0 + 8   ? vk::kUp
                        : key == vk::kNumpad0 + 2 ? vk::kDown
                        : key == vk::kNumpad0 + 4 ? vk::kLeft
                                                  : vk::kRight;
      // The keypad key's own ending is tried first, then that of the arrow it stands for; only
      // when neither is enabled does the cursor move.
      if (!EndsWith(e, key) && !EndsWith(e, arrow)) MoveCursor(e, Neighbour(c, arrow), false);
      return true;
    }
    case vk::kNumpad0:
      // Keypad 0 acts as Escape unless it has an ending of its own.
      if (!EndsWith(e, key)) EndsWith(e, vk::kEscape);
      return true;
    case vk::kTab: Tab(e, e.platform().IsKeyDown(vk::kShift)); return true;
    default: return EndsWith(e, key);
  }
}

void ChoiceKeyUp(Engine& e, int key) {
  ChoiceState& c = Choices(e);
  if (key != vk::kReturn && key != vk::kSpace) return;
  c.lastInput = key;
  // With Enter's ending enabled, ChoiceKeyDown has already dealt with both keys, so the release
  // must not pick an item.
  if (c.endingEnabled[vk::kReturn]) return;
  if (Valid(c, c.cursor) && c.items[static_cast<size_t>(c.cursor)].choosable())
    EndChoice(e, c.items[static_cast<size_t>(c.cursor)].value);
}

}  // namespace m32vn
