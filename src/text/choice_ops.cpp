// The choice's instructions: items added, the choice run, the keys that end it, and the
// icon library's sub-commands that read and tune it. The mechanics are choice.cpp's.
#include <algorithm>

#include "base/cp932.h"
#include "formats/cell_text.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"
#include "platform/platform.h"
#include "text/choice.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

using namespace choice;

ChoiceState& Choices(Engine& e) { return e.text().choice; }

Flow ClearSelect(Engine& e) {
  // Only the items go. The cursor, the ending keys and the warp setting stay, which is why users
  // of the cursor check it with Valid first.
  Choices(e).items.clear();
  return Flow::kContinue;
}

// Items past the table's 256 are not added: the list the player sees stays the one the
// engine always had room for.
SelectItem* NewItem(Engine& e) {
  ChoiceState& c = Choices(e);
  if (c.items.size() >= kMaxSelectItems) return nullptr;
  // The pointer returned is into the vector and holds only until the next item is added or the
  // list is cleared, so callers must not keep it.
  c.items.emplace_back();
  return &c.items.back();
}

Flow AddSelectText(Engine& e) {
  Machine& m = e.m;
  // Both operands are read before the list is checked for room, so that the script stands at the
  // next instruction even when the item is dropped.
  const int32_t value = m.ReadValue();
  const char* text = m.ReadString();
  ChoiceState& c = Choices(e);
  SelectItem* it = NewItem(e);
  if (it == nullptr) return Flow::kContinue;
  const auto n = static_cast<int32_t>(c.items.size() - 1);
  it->value = value;
  it->text = text;
  if (e.gfx().verticalText == 0) {
    // In horizontal writing, Up and Down form a ring that is closed again with each text item.
    // After three, item 0 has up 2 and down 1, item 1 has up 0 and down 2, item 2 has up 1 and
    // down 0. Left and Right stay on the item.
    it->down = 0;
    c.items[0].up = n;
    it->left = it->right = n;
    // The item before is relinked whatever its kind, so a text item added after a picture item
    // changes that picture item's Down link. The first item has none before it and links to
    // itself.
    if (n > 0) it->up = n - 1, c.items[static_cast<size_t>(n - 1)].down = n;
  } else {
    // Vertical columns run right to left, so the next item is on the left: the same ring is built
    // with Left as forward and Right as back, while Up and Down stay on the item.
    it->left = 0;
    c.items[0].right = n;
    it->up = it->down = n;
    if (n > 0) it->right = n - 1, c.items[static_cast<size_t>(n - 1)].left = n;
  }
  return Flow::kContinue;
}

// The operands of _add_select_item, in their order.
struct PictureItemOperands {
  // One field for each of the fifteen V operands in the instruction's row; a change to the row's
  // operands has to be made here too, in the same order.
  int32_t value, tabOrder, x, y, width, height;
  int32_t normalSlot, normalX, normalY, highlightSlot, highlightX, highlightY, pressedSlot, pressedX, pressedY;
};

Flow AddSelectItem(Engine& e) {
  // Read in full before the room check, so a dropped item does not leave operands unread in the
  // script.
  const auto o = ReadOperands<PictureItemOperands>(e.m);
  ChoiceState& c = Choices(e);
  SelectItem* it = NewItem(e);
  if (it == nullptr) return Flow::kContinue;
  // The item's own number becomes all four of its neighbours, so the arrows do not leave it until
  // _set_select_link, or a text item added next, changes a link. The pointer position is not given
  // below and keeps its default of -1.
  const auto n = static_cast<int32_t>(c.items.size() - 1);
  *it = SelectItem{.value = o.value,
                   .kind = 1,
                   .x = o.x,
                   .y = o.y,
                   .width = o.width,
                   .height = o.height,
                   .normalSlot = o.normalSlot,
                   .normalX = o.normalX,
                   .normalY = o.normalY,
                   .highlightSlot = o.highlightSlot,
                   .highlightX = o.highlightX,
                   .highlightY = o.highlightY,
                   .pressedSlot = o.pressedSlot,
                   .pressedX = o.pressedX,
                   .pressedY = o.pressedY,
                   .tabOrder = o.tabOrder,
                   .up = n,
                   .down = n,
                   .left = n,
                   .right = n};
  return Flow::kContinue;
}

Flow SetSelectLink(Engine& e) {
  Machine& m = e.m;
  // Each declarator is evaluated completely before the next, so the operands are read in the order
  // written. Moving these reads into the arguments of one call would lose that guarantee.
  const int32_t i = m.ReadValue(), up = m.ReadValue(), down = m.ReadValue(), left = m.ReadValue(),
                right = m.ReadValue();
  ChoiceState& c = Choices(e);
  // Only the item itself must exist. The neighbours are stored as given, so links may name items
  // added later; MoveCursor ignores a link that is still outside the list when its key is pressed.
  if (!Valid(c, i)) return RefuseNumber(e, " の item 番号が異常です", i);
  SelectItem& it = c.items[static_cast<size_t>(i)];
  it.up = up, it.down = down, it.left = left, it.right = right;
  return Flow::kContinue;
}

Flow GetSelectSize(Engine& e) {
  Machine& m = e.m;
  // Both variable numbers are read first and written last, after all measuring is done.
  const int32_t wv = m.ReadVarIndex(), hv = m.ReadVarIndex();
  const bool vertical = e.gfx().verticalText != 0;
  LookCells cells(e);
  // Measured with the normal look's cells, as LayOut does when it places the items, so that the
  // sizes agree with the layout.
  cells.Use(kNormal);
  int64_t across = 0, along = 0;
  for (const SelectItem& it : Choices(e).items) {
    if (it.kind != 0) continue;
    const MessageGlyphs::Extent ext = e.text().glyphs().MeasureString(ItemText(e, it).c_str(), vertical);
    // Two texts of 100x20 and 140x20 give 140 by 40 in horizontal writing; two columns of 20x100
    // and 20x140 give 40 by 140 in vertical writing. An empty list gives 0 by 0.
    if (vertical) across += ext.width, along = std::max<int64_t>(along, ext.height);
    else across = std::max<int64_t>(across, ext.width), along += ext.height;
  }
  m.vars.Set(wv, Wrap(across));
  m.vars.Set(hv, Wrap(along));
  return Flow::kContinue;
}

Flow Select(Engine& e) {
  Machine& m = e.m;
  ChoiceState& c = Choices(e);
  const int32_t result = m.ReadVarIndex(), flags = m.ReadValue(), slot = m.ReadValue(), x = m.ReadValue(),
                y = m.ReadValue(), w = m.ReadValue(), h = m.ReadValue();
  // Set even when bit 0 is clear, so a call that only waits still directs the result to its own
  // variable.
  c.resultVar = result;
  if ((flags & 1) != 0) {
    // LayOut may copy its background from this slot, so it needs a surface. The check comes before
    // the stored slot, origin and flags are replaced.
    if (SlotAt(e, slot) == nullptr || !e.gfx().slots[static_cast<size_t>(slot)].hasSurface())
      return RefuseNumber(e, " の slot 番号が異常です", slot);
    c.flags = flags;
    c.slot = slot;
    c.originX = x;
    c.originY = y;
    // Has to come before any hit test below, since it gives the text items the boxes that Hit
    // reads.
    if (!LayOut(e, w, h)) return Flow::kStopped;
    // The result variable's present value picks the starting item: with items valued 10, 20 and 30
    // and the variable at 20, the cursor starts at 1. The last match wins when values repeat, and
    // without a match the first item is taken.
    const int32_t current = m.vars.Get(result);
    c.cursor = c.items.empty() ? -1 : 0;
    for (size_t i = 0; i < c.items.size(); ++i)
      if (c.items[i].value == current) c.cursor = static_cast<int32_t>(i);
    // Overrides the match above; it also keeps the pointer from selecting an item or being moved
    // below.
    if ((flags & 0x10000) != 0) c.cursor = -1;
    c.arm = ChoiceArm::kNone;
    int32_t px = 0, py = 0;
    // While the cursor mode is set, no item counts as hit when the choice starts.
    if ((flags & 0x10000) == 0 && e.sprites().cursorMode == 0 && PointerOnTarget(e, px, py)) {
      // The loop runs to its end, so the last of several overlapping items under the pointer is
      // taken.
      int32_t hit = -1;
      for (size_t i = 0; i < c.items.size(); ++i)
        if (Hit(e, c, c.items[i], px, py)) hit = static_cast<int32_t>(i);
      // Without warp the cursor follows the pointer. With warp the pointer follows the cursor
      // instead, and is left alone when it is already on that item.
      if (c.warp == 0 && hit >= 0) c.cursor = hit;
      if (c.warp != 0 && hit != c.cursor) WarpPointer(e);
    } else if ((flags & 0x10000) == 0 && c.warp != 0) {
      // Reached when the pointer is off the target or the cursor mode is set; the warp still
      // applies.
      WarpPointer(e);
    }
    // Drawn only now that the cursor is settled, so exactly the starting item gets the highlighted
    // look. The arm state stays kNone until there is input.
    DrawAll(e);
  }
  // Without bit 1 the script goes on at once and the items are merely drawn.
  if ((flags & 2) == 0) return Flow::kContinue;
  // The sink receives the expanded texts only; picture and shape items have no text to pass on.
  if (e.text().sink != nullptr) {
    std::vector<std::string> items;
    for (const SelectItem& it : c.items)
      if (it.kind == 0) items.push_back(ItemText(e, it));
    e.text().sink->Choice(items);
  }
  // The mode that EndChoice checks for and pops when a value has been stored.
  return WaitIn(e, wait::kChoice);
}

template <int kFirst, int kSecond, bool kOn>
Flow EndingPair(Engine& e) {
  Machine& m = e.m;
  // The clearing form has no operand in its row, so reading one here would eat into the next
  // instruction.
  const int32_t value = kOn ? m.ReadValue() : 0;
  ChoiceState& c = Choices(e);
  for (int code : {kFirst, kSecond}) {
    c.endingEnabled[code] = kOn;
    // Turning an ending off leaves its old value in place; EndsWith looks at the enabled flag
    // before it uses the value.
    if (kOn) c.endingValue[code] = value;
  }
  return Flow::kContinue;
}

// The input code a key type of _set_select_key stands for, or -1.
int KeyTypeCode(int32_t type) {
  // Indexed by key type 0-9, mouse buttons included. The ranges after it are computed: type 13
  // gives 99, keypad 3, and type 25 gives 117, F6.
  static constexpr int kCodes[] = {1, 2, 13, 27, 38, 40, 37, 39, 33, 34};
  if (type >= 0 && type < 10) return kCodes[type];
  if (type >= 10 && type < 20) return 96 + (type - 10);
  if (type >= 20 && type < 36) return 112 + (type - 20);
  return -1;
}

template <bool kOn>
Flow SelectKey(Engine& e) {
  Machine& m = e.m;
  const int32_t type = m.ReadValue();
  const int32_t value = kOn ? m.ReadValue() : 0;
  const int code = KeyTypeCode(type);
  // An unknown type is passed over and the script goes on; its operands have been read by then.
  if (code < 0) return Flow::kContinue;
  ChoiceState& c = Choices(e);
  c.endingEnabled[static_cast<size_t>(code)] = kOn;
  // Clearing stores 0 here, since no value was read.
  c.endingValue[static_cast<size_t>(code)] = value;
  return Flow::kContinue;
}

Flow GetSelectItem(Engine& e) {
  Machine& m = e.m;
  // Read before the cursor is checked, so the operand is consumed even when nothing is stored.
  // EndChoice does not reset the cursor, so after a choice this still gives the item it ended on,
  // while the list is unchanged.
  const int32_t var = m.ReadVarIndex();
  ChoiceState& c = Choices(e);
  if (Valid(c, c.cursor)) m.vars.Set(var, c.items[static_cast<size_t>(c.cursor)].value);
  return Flow::kContinue;
}

Flow SetSelectWarp(Engine& e) {
  // Any value but 0 turns the warp on. It is looked at when Select lays out and draws, so a change
  // during a running choice waits for the next one.
  Choices(e).warp = e.m.ReadValue();
  return Flow::kContinue;
}

Flow CreateSelectSurfaces(Engine& e) {
  const int32_t depth = e.m.ReadValue();
  // FitLookSlot falls back to this depth when a look slot has no surface, and otherwise keeps the
  // depth of the surface it replaces.
  Choices(e).lookDepth = depth == 24 ? 24 : 8;
  // The configured size is only a start, at least 1 by 1; LayOut enlarges a look slot when a
  // choice area does not fit.
  const int32_t w = std::max(1, e.config().Number(kCfgChoiceWidth)),
                h = std::max(1, e.config().Number(kCfgChoiceHeight));
  for (int n : kChoiceLookSlots) {
    // An existing look slot is always remade, so that the new depth takes effect even when the
    // size is the same.
    DestroySlot(e, n);
    WinSlot& s = e.gfx().slots[static_cast<size_t>(n)];
    s.type = 0;
    s.width = w;
    s.height = h;
    if (!CreateSlotWindow(e, n, 0, 0, 0) || !CreateSurface(e, n, Choices(e).lookDepth)) return Flow::kStopped;
  }
  return Flow::kContinue;
}

Flow GetChoiceInput(Engine& e) {
  Machine& m = e.m;
  // The last input is not reset when a choice starts or ends, so the variable gets the previous
  // choice's input until there is a new one.
  m.vars.Set(m.ReadVarIndex(), Choices(e).lastInput);
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x014, "_clear_select", "", &ClearSelect, {"", "Empties the choice list"}},
    {0x015, "_add_select_text", "VS", &AddSelectText, {"value, text", "Adds a text item to the choice list", "value: what the choice's result variable gets when this item is chosen\ntext: expanded each time it is drawn (no line breaks)"}},
    {0x016, "Select", "RVVVVVV", &Select, {"result, flags, slot, x, y, width, height", "Shows the choice list and waits for the player's choice", "result: a variable: the chosen item's value; the cursor starts on the item with the value it holds\nflags: bit 0 lay out and draw (must be 1); bit 1 wait for the player (else only drawn); bits 4-7 the text items' width: 0 the area's, 1 the widest text's, 2 each its own; bit 8 hide the selected text item, bit 9 the others; bit 10 hide the selected graphic item, bit 13 the others; bit 12 hide the selected shape item, bit 15 the others; bit 16 start with no item selected. 3 is a plain choice\nslot: the slot drawn on\nx: the choice area's left\ny: its top\nwidth: its width (0 with height 0: no background copy)\nheight: its height"}},
    {0x019, "_get_select_size", "RR", &GetSelectSize, {"width_var, height_var", "Measures the choice list", "width_var: a variable: gets the text items' width (vertical writing: the sum of their widths)\nheight_var: a variable: gets the sum of their heights (vertical writing: the largest); picture items do not count"}},
    {0x01A, "_add_select_item", "VVVVVVVVVVVVVVV", &AddSelectItem, {"value, tab_order, x, y, width, height, normal_slot, normal_x, normal_y, highlight_slot, highlight_x, highlight_y, pressed_slot, pressed_x, pressed_y", "Adds a picture item to the choice list", "value: what the choice's result variable gets when this item is chosen\ntab_order: Tab goes to the next larger order, Shift+Tab to the next smaller\nx: the item's left from the choice area's left; -3 makes a shape item drawn from icon data\ny: its top from the area's top; for a shape item, the icon cell of its rectangle list\nwidth: its width, where clicks hit\nheight: its height\nnormal_slot: the slot holding its normal look\nnormal_x: the normal look's x there; -1 the item is never drawn; for a shape item, the icon cell of its normal drawing list\nnormal_y: the normal look's y there\nhighlight_slot: the slot holding its look under the cursor\nhighlight_x: that look's x; for a shape item, the icon cell of its highlighted drawing list\nhighlight_y: that look's y\npressed_slot: the slot holding its pressed look\npressed_x: the pressed look's x; -2 the item can be highlighted but never chosen; for a shape item, the icon cell of its pressed drawing list\npressed_y: the pressed look's y"}},
    {0x01B, "_set_select_cancel", "V", &EndingPair<2, 27, true>, {"value", "Lets the right button and Escape end a choice", "value: what the result variable gets when the right button or Escape ends the choice"}},
    {0x01C, "_clear_select_cancel", "", &EndingPair<2, 27, false>, {"", "Stops the right button and Escape from ending a choice"}},
    {0x06D, "_set_select_link", "VVVVV", &SetSelectLink, {"item, up, down, left, right", "Sets the neighbours of a choice item", "item: the item's number in the list, from 0\nup: the item the Up key goes to\ndown: the item the Down key goes to\nleft: the item the Left key goes to\nright: the item the Right key goes to"}},
    {0x088, "_set_select_confirm", "V", &EndingPair<1, 13, true>, {"value", "Lets the left button and Enter end a choice", "value: what the result variable gets when any left click or Enter ends the choice"}},
    {0x089, "_clear_select_confirm", "", &EndingPair<1, 13, false>, {"", "Stops the left button and Enter from ending a choice"}},
    {0x08A, "_set_select_key", "VV", &SelectKey<true>, {"key_type, value", "Makes a key end a choice with a value", "key_type: 0 left button, 1 right button, 2 Enter, 3 Escape, 4 Up, 5 Down, 6 Left, 7 Right, 8 Page Up, 9 Page Down, 10-19 keypad 0-9, 20-35 F1-F16; other types do nothing\nvalue: what the result variable gets when that key ends the choice"}},
    {0x08B, "_clear_select_key", "V", &SelectKey<false>, {"key_type", "Stops a key from ending a choice", "key_type: 0 left button, 1 right button, 2 Enter, 3 Escape, 4 Up, 5 Down, 6 Left, 7 Right, 8 Page Up, 9 Page Down, 10-19 keypad 0-9, 20-35 F1-F16; other types do nothing"}},
    {0x08C, "_get_select_item", "R", &GetSelectItem, {"var", "Reads the value of the highlighted choice item", "var: a variable: gets the highlighted item's value; left unchanged when no item is highlighted"}},
    {0x08D, "_set_select_warp", "V", &SetSelectWarp, {"flag", "Sets whether the pointer jumps to the highlighted item", "flag: 1 the pointer is moved onto the highlighted item when a choice starts, 0 it stays"}},
    {0x0C9, "_create_select_surfaces", "V", &CreateSelectSurfaces, {"depth", "Creates the surfaces of the choice looks", "depth: 24 makes the three look slots (256-258) 24-bit, any other value 8-bit"}},
    {0x0DA, "_get_choice_input", "R", &GetChoiceInput, {"x", "Reads the last input of a choice", "x: a variable: gets the input that acted last in a choice: 1 left button, 2 right button, 4 middle button, else the key's virtual-key code"}},
};
// clang-format on

// --- the icon library's choice sub-commands --------------------------------------------

// The item operand; numbers outside the list are refused naming the instruction.
SelectItem* ItemOperand(Engine& e, int32_t i) {
  ChoiceState& c = Choices(e);
  if (Valid(c, i)) return &c.items[static_cast<size_t>(i)];
  // The refusal is made here and its result dropped, so callers must return Flow::kStopped
  // themselves when they get null.
  RefuseNumber(e, " の item 番号が異常です", i);
  return nullptr;
}

Flow SetSelectPointer(Engine& e) {
  Machine& m = e.m;
  const int32_t i = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue();
  SelectItem* it = ItemOperand(e, i);
  if (it == nullptr) return Flow::kStopped;
  // Surface pixels of the target slot, not relative to the choice area. The setting belongs to the
  // item and goes when the list is cleared.
  it->pointerX = x, it->pointerY = y;
  return Flow::kContinue;
}

Flow GetSelectCount(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(Choices(e).items.size()));
  return Flow::kContinue;
}

Flow GetSelectCursor(Engine& e) {
  const ChoiceState& c = Choices(e);
  // The list may have been emptied since the cursor was set, so a number that no longer names an
  // item is given as -1.
  e.m.vars.Set(e.m.ReadVarIndex(), Valid(c, c.cursor) ? c.cursor : -1);
  return Flow::kContinue;
}

// An item's text into a string variable at a byte offset (kAppend: after its text),
// expanded or as stored; cut to the variable's 256 bytes, never inside a character.
template <bool kExpand, bool kAppend>
Flow SelectTextTo(Engine& e) {
  Machine& m = e.m;
  // The appending form has no offset operand, matching its shorter row. The reads stay in the
  // order of the operands because each declarator is complete before the next.
  const int32_t sv = m.ReadValue(), offset = kAppend ? 0 : m.ReadValue(), i = m.ReadValue();
  const auto start = StrVarStart(e, sv);
  if (!start) return Flow::kStopped;
  SelectItem* it = ItemOperand(e, i);
  if (it == nullptr) return Flow::kStopped;
  CellText cells(m.vars);
  // Appending starts at the byte length of the text already there: after a text of 10 bytes it
  // writes from offset 10.
  const int64_t at = kAppend ? static_cast<int64_t>(cells.TextAt(*start, kStrVarBytes).size()) : offset;
  if (at < 0 || at >= kStrVarBytes) return RefuseNumber(e, " の offset が異常です", at);
  std::string text = kExpand ? ItemText(e, *it) : it->text;
  // One byte of the variable is held back: from offset 250 there is room for 5 bytes, and from
  // offset 255 for none.
  const size_t room = static_cast<size_t>(kStrVarBytes - 1 - at);
  if (text.size() > room) {
    text.resize(room);
    // The cut may fall between the two bytes of a character. With room for 5, three two-byte
    // characters are cut to 5 bytes, and the lone lead byte is then dropped, leaving two whole
    // characters.
    if (!text.empty() && IsLeadAt(text, text.size() - 1)) text.pop_back();
  }
  cells.PutText(*start + at, text);
  return Flow::kContinue;
}

Flow ClearSelectKeys(Engine& e) {
  ChoiceState& c = Choices(e);
  // Covers every input code, including the pairs set by _set_select_cancel and
  // _set_select_confirm. Items can still be picked in the usual way.
  c.endingEnabled.fill(false);
  c.endingValue.fill(0);
  return Flow::kContinue;
}

Flow GetSelectBox(Engine& e) {
  Machine& m = e.m;
  const int32_t i = m.ReadValue();
  int32_t vars[4];
  // All four variable numbers are read before the item is checked, following the operand order of
  // the row.
  for (int32_t& v : vars) v = m.ReadVarIndex();
  SelectItem* it = ItemOperand(e, i);
  if (it == nullptr) return Flow::kStopped;
  // A text item's box is filled in by LayOut, so it reads as zeros until Select has laid the list
  // out. A picture item has the numbers it was added with.
  const int32_t box[4] = {it->x, it->y, it->width, it->height};
  for (int k = 0; k < 4; ++k) m.vars.Set(vars[k], box[k]);
  return Flow::kContinue;
}

// Key codes outside 0..255 are refused naming the instruction.
template <bool kOn>
Flow SelectVkey(Engine& e) {
  Machine& m = e.m;
  const int32_t code = m.ReadValue(), value = kOn ? m.ReadValue() : 0;
  // The code indexes the ending arrays directly, so it must be in range. Code 27 here sets the
  // same entry as key type 3 of _set_select_key.
  if (code < 0 || code > 255) return RefuseNumber(e, " の key 番号が異常です", code);
  ChoiceState& c = Choices(e);
  c.endingEnabled[static_cast<size_t>(code)] = kOn;
  c.endingValue[static_cast<size_t>(code)] = value;
  return Flow::kContinue;
}

// clang-format off
const SubcommandInfo kIconLibChoiceRows[] = {
    {0, "_set_select_pointer", "VVV", &SetSelectPointer, {"item, x, y", "Sets where the pointer goes for a choice item", "item: the item's number in the list, from 0 (others are refused)\nx: where the pointer is put when the item starts highlighted; -1 a point worked out from its box\ny: the same for y"}},
    {4, "_get_select_count", "R", &GetSelectCount, {"var", "Reads the number of choice items", "var: a variable: gets the number of items in the choice list"}},
    {5, "_get_select_cursor", "R", &GetSelectCursor, {"var", "Reads the highlighted choice item", "var: a variable: gets the highlighted item's number, -1 none"}},
    {6, "_get_select_text", "VVV", &SelectTextTo<true, false>, {"string, offset, item", "Copies a choice item's text, expanded, into a string variable", "string: the string variable written (the text cut to its 256 bytes)\noffset: the byte in it where the text starts, 0-255 (others are refused)\nitem: the item's number in the list, from 0"}},
    {7, "_get_select_text_raw", "VVV", &SelectTextTo<false, false>, {"string, offset, item", "Copies a choice item's text as stored into a string variable", "string: the string variable written (the text cut to its 256 bytes)\noffset: the byte in it where the text starts, 0-255 (others are refused)\nitem: the item's number in the list, from 0"}},
    {8, "_cat_select_text", "VV", &SelectTextTo<true, true>, {"string, item", "Appends a choice item's expanded text to a string variable", "string: the string variable whose text it is appended to (cut to its 256 bytes)\nitem: the item's number in the list, from 0"}},
    {9, "_cat_select_text_raw", "VV", &SelectTextTo<false, true>, {"string, item", "Appends a choice item's stored text to a string variable", "string: the string variable whose text it is appended to (cut to its 256 bytes)\nitem: the item's number in the list, from 0"}},
    {10, "_clear_select_keys", "", &ClearSelectKeys, {"", "Disables every key that ends a choice"}},
    {11, "_get_select_box", "VRRRR", &GetSelectBox, {"item, x, y, w, h", "Reads a choice item's rectangle", "item: the item's number in the list, from 0\nx: a variable: gets the item's left from the choice area's left (-3 a shape item)\ny: a variable: gets its top from the area's top\nw: a variable: gets its width\nh: a variable: gets its height"}},
    {12, "_set_select_vkey", "VV", &SelectVkey<true>, {"code, value", "Makes a key end a choice with a value", "code: the virtual-key code, 0-255 (1 left, 2 right and 4 middle button)\nvalue: what the result variable gets when that key ends the choice"}},
    {13, "_clear_select_vkey", "V", &SelectVkey<false>, {"code", "Stops a key from ending a choice", "code: the virtual-key code, 0-255 (1 left, 2 right and 4 middle button)"}},
};
// clang-format on

}  // namespace

// The span refers to the table itself, which lives as long as the program, so callers may keep it.
std::span<const OpcodeInfo> ChoiceOpcodes() { return kRows; }
SubcommandRows ChoiceIconLibRows() { return {0x0E0, kIconLibChoiceRows}; }

}  // namespace m32vn
