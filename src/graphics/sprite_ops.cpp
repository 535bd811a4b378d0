// The sprite, chip and icon-data instructions and the icon library's own sub-commands.
#include <array>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// Looks up the instruction now running, so that messages carry the name scripts use for it; an
// opcode without a row shows as "?".
std::string CommandName(Engine& e) {
  const OpcodeInfo* row = e.opcodes().Find(e.m.currentOpcode);
  return row != nullptr ? row->name : "?";
}

// A refusal of bad input: the instruction's name and the reason; the machine stops.
Flow Refuse(Engine& e, StoreError err) { return e.FatalUtf8(CommandName(e) + ": " + StoreErrorText(err)); }

// The retrying instructions: `op` runs until it succeeds or the player cancels the
// instruction's own Retry/Cancel box (then the machine stops). `before` shows the box
// that some failures bring before it; refusals of bad numbers stop at once.
template <class Op, class Before>
Flow Retrying(Engine& e, const char* failUtf8, Op op, Before before) {
  // op may run many times for one instruction, so callers read their operands before coming here.
  // A read inside op would take further operands from the script at each retry.
  for (;;) {
    const StoreError err = op();
    if (err == StoreError::kNone) return Flow::kContinue;
    // Lack of room, a refused capacity and a wrong depth go on to the Retry/Cancel box. Every
    // other error ends in Refuse without a choice.
    if (err != StoreError::kNoRoom && err != StoreError::kCapacity && err != StoreError::kDepth) return Refuse(e, err);
    before(err);
    if (e.ReportError(Utf8ToCp932(failUtf8), BoxButtons::RetryCancel) != BoxResult::Retry) {
      e.StopMachine();
      return Flow::kStopped;
    }
  }
}

// --- allocation ----------------------------------------------------------------------

template <class Store>
StoreError Allocate(Engine& e, Store& store, int32_t size) {
  // The stores count against the memory budget with the surfaces and snapshots; a size
  // beyond what is left is refused as a capacity the engine does not give, whatever the
  // host would.
  const int64_t held = store.capacity();
  // Only growth is charged against the budget: a store holding 1000 bytes and asked for 1500 needs
  // 500 more to be allowed, and one asked for 800 skips the test. A negative size also skips it
  // and is left to the store to judge.
  if (size > held && !e.memory.Allows(static_cast<uint64_t>(size - held))) return StoreError::kCapacity;
  StoreError err = store.Allocate(size);
  // An allocation the host refuses is offered again; a size this engine refuses is not.
  while (err == StoreError::kCapacity && size >= 0 && size <= kMaxStoreCapacity &&
         e.ReportError(Utf8ToCp932("メモリーが確保できません"), BoxButtons::RetryCancel) == BoxResult::Retry)
    err = store.Allocate(size);
  // Declining the box above returns kCapacity, after which Retrying shows the instruction's own
  // box. Retry in that second box runs this whole function again, budget test included, so memory
  // freed in the meantime counts.
  return err;
}

// The empty last function means that no explanatory box comes before the Retry/Cancel one.
// ChipAlloc and IconAlloc follow the same path with their own store and message.
Flow SpriteAlloc(Engine& e) {
  const int32_t size = e.m.ReadValue();
  return Retrying(
      e, "SpriteAllocに失敗しました", [&] { return Allocate(e, e.sprites().sprites, size); }, [](StoreError) {});
}

// Differs from SpriteAlloc in the store it sizes and in the text of the final box; the budget test
// and both levels of retry are shared through Allocate and Retrying.
Flow ChipAlloc(Engine& e) {
  const int32_t size = e.m.ReadValue();
  return Retrying(
      e, "ChipAllocに失敗しました", [&] { return Allocate(e, e.sprites().chips, size); }, [](StoreError) {});
}

// --- sprites -------------------------------------------------------------------------

// The rectangle a sprite or a chip is cut from.
struct CutOperands {
  // The fields stand in the order of the operands in the GetSprite08, GetSprite24 and GetChip
  // rows. Reordering them would give operands to the wrong fields without any compile error, since
  // all are int32_t.
  int32_t slot, number, key, x, y, w, h;
};

// k24 selects the depth the slot must have, the cutting method and the messages; opcode 0x07A uses
// false and 0x0D3 uses true.
template <bool k24>
Flow GetSprite(Engine& e) {
  const auto a = ReadOperands<CutOperands>(e.m);
  WinSlot* s = SlotAt(e, a.slot);
  // Checked outside op because the slot number is already read and cannot change, so a retry would
  // be pointless.
  if (s == nullptr) return RefuseNumber(e, " の slot 番号が異常です", a.slot);
  SpriteStore& store = e.sprites().sprites;
  auto op = [&] {
    // The surface is looked at again on each try. A missing surface is not one of the errors
    // Retrying offers again, so it stops the machine, while a wrong depth leads to the boxes.
    if (!s->hasSurface()) return StoreError::kNoSurface;
    if ((s->surface.bitsPerPixel() == 24) != k24) return StoreError::kDepth;
    const StoreError err = k24 ? store.Cut24(s->surface, a.number, a.key, a.x, a.y, a.w, a.h)
                               : store.Cut8(s->surface, a.number, a.key, a.x, a.y, a.w, a.h);
    // Work is charged after a successful cut, by the pixels asked for: a 32 by 16 rectangle costs
    // 512. Failed tries cost nothing here.
    if (err == StoreError::kNone) ChargeWork(e, Area(a.w, a.h));
    return err;
  };
  // Called once per failed try, before the Retry/Cancel box, so the player first reads the reason
  // and then makes the choice. kCapacity passes through without a box of its own.
  auto before = [&](StoreError err) {
    if (err == StoreError::kDepth)
      e.ReportPlain(
          Utf8ToCp932(k24 ? "8bit window から GetSprite24 は出来ません" : "24bit window から GetSprite は出来ません"));
    if (err == StoreError::kNoRoom) e.ReportPlain(Utf8ToCp932("sprite memory が足らないので、GetSprite は出来ません"));
  };
  return Retrying(e, k24 ? "GetSprite24に失敗しました" : "GetSprite08に失敗しました", op, before);
}

// SlotAt serves as a range test here, since PutSprite is given the slot number and not the
// pointer. An error goes straight to Refuse; there is no Retry box as there is when cutting.
Flow PutSpriteOp(Engine& e) {
  const auto [sprite, slot, x, y] = ReadValues<4>(e.m);
  if (SlotAt(e, slot) == nullptr) return RefuseNumber(e, " の slot 番号が異常です", slot);
  const StoreError err = PutSprite(e, sprite, slot, x, y, true);
  return err == StoreError::kNone ? Flow::kContinue : Refuse(e, err);
}

Flow PutSprite24Op(Engine& e) {
  const auto [sprite, slot, x, y] = ReadValues<4>(e.m);
  WinSlot* s = SlotAt(e, slot);
  if (s == nullptr) return RefuseNumber(e, " の slot 番号が異常です", slot);
  // An 8-bit slot gets a message and the script goes on, unlike a bad slot number, which is
  // refused. The depth is asked only when there is a surface; a slot without one goes on to
  // Paste24, whose error, if any, is refused below.
  if (s->hasSurface() && s->surface.bitsPerPixel() == 8) {
    e.ReportPlain(Utf8ToCp932("8bit window から PutSprite24 は出来ません"));
    return Flow::kContinue;
  }
  const PasteResult r = e.sprites().sprites.Paste24(sprite, s->surface, x, y);
  if (!r.ok()) return Refuse(e, r.error);
  // Charges three units a pixel, where Drawn charges one: a drawn area of 10 by 20 costs 600 here
  // and 200 there.
  ChargeWork(e, 3 * Area(r.drawn.w, r.drawn.h));
  // An empty drawn area is still a success, it just leaves nothing to show.
  if (!r.drawn.empty()) ShowRect(e, slot, r.drawn.x, r.drawn.y, r.drawn.w, r.drawn.h);
  return Flow::kContinue;
}

// Each call takes one string operand from the script, so the order of the calls is the order of
// the file names.
std::string FileName(Machine& m) { return ExpandText(m, m.ReadString(), false); }

Flow SaveSprite(Engine& e) {
  Machine& m = e.m;
  // The two declarations are evaluated from left to right, which makes the header name the first
  // operand and the data name the second. LoadSprite relies on the same order.
  const std::string header = FileName(m), data = FileName(m);
  e.NoteFileName(FileRow::kSaveSpriteHeader, header);
  e.NoteFileName(FileRow::kSaveSpriteData, data);
  // Can be asked only now that both names are read, since it tells whether a third operand
  // follows. That operand also decides how failure is handled: with a variable the script goes on
  // and looks at the result, without one the machine stops.
  const bool hasResult = m.MoreOperands();
  const int32_t var = hasResult ? m.ReadVarIndex() : 0;
  const SpriteStore& store = e.sprites().sprites;
  const auto head = store.Header();
  // The header goes first, and if it fails the data file is not attempted. If the data file fails,
  // the new header has already been written, so the two files may no longer belong together.
  const bool ok =
      e.files().SaveFileData(header, head, !hasResult) && e.files().SaveFileData(data, store.Bytes(), !hasResult);
  if (hasResult) {
    // The result is an error flag and not a truth value: 0 means both files were written, 1 that
    // one of them was not.
    m.vars.Set(var, ok ? 0 : 1);
    return Flow::kContinue;
  }
  if (ok) return Flow::kContinue;
  e.StopMachine();
  return Flow::kStopped;
}

Flow LoadSprite(Engine& e) {
  Machine& m = e.m;
  const std::string header = FileName(m), data = FileName(m);
  e.NoteFileName(FileRow::kLoadSpriteHeader, header);
  e.NoteFileName(FileRow::kLoadSpriteData, data);
  SpriteStore& store = e.sprites().sprites;
  std::array<uint8_t, kStoreHeaderBytes> head{};
  // One byte more than the block holds tells a data file that does not fit.
  std::vector<uint8_t> bytes(static_cast<size_t>(store.capacity()) + 1);
  // The two counts say how much of each buffer was really filled. The spans given to Load are cut
  // to them, so that the zeros behind a short file are not taken for its contents.
  size_t headLoaded = 0, dataLoaded = 0;
  if (!e.files().LoadFileData(header, head, 0, 0, &headLoaded) ||
      !e.files().LoadFileData(data, bytes, 0, 0, &dataLoaded)) {
    // There is no result variable as in SaveSprite, so a file that cannot be read ends the script.
    // Load has not been called by then, and the store still holds its old sprites.
    e.StopMachine();
    return Flow::kStopped;
  }
  // Header and data are handed over together, after both reads have succeeded. An error from Load
  // is refused at once, without a Retry box.
  const StoreError err = store.Load(std::span(head).first(headLoaded), std::span(bytes).first(dataLoaded));
  if (err != StoreError::kNone) return Refuse(e, err);
  ChargeWork(e, dataLoaded);
  return Flow::kContinue;
}

// --- chips -----------------------------------------------------------------------------

Flow GetChip(Engine& e) {
  // One instruction serves both depths, so there is no depth test here as in GetSprite. The
  // surface is handed to Cut as it is, and whatever error Cut returns goes through Retrying.
  const auto a = ReadOperands<CutOperands>(e.m);
  WinSlot* s = SlotAt(e, a.slot);
  if (s == nullptr) return RefuseNumber(e, " の slot 番号が異常です", a.slot);
  auto op = [&] {
    const StoreError err = e.sprites().chips.Cut(s->surface, a.number, a.key, a.x, a.y, a.w, a.h);
    if (err == StoreError::kNone) ChargeWork(e, Area(a.w, a.h));
    return err;
  };
  return Retrying(e, "GetChipに失敗しました", op, [](StoreError) {});
}

// The common end of PutChip and PutChipFrame. The drawing has already happened when this is
// called, since r is its result; show just decides whether the changed area is passed on to
// ShowRect. Work is charged either way.
Flow Drawn(Engine& e, int32_t slot, const PasteResult& r, bool show) {
  if (!r.ok()) return Refuse(e, r.error);
  ChargeWork(e, Area(r.drawn.w, r.drawn.h));
  if (show && !r.drawn.empty()) ShowRect(e, slot, r.drawn.x, r.drawn.y, r.drawn.w, r.drawn.h);
  return Flow::kContinue;
}

template <bool kShow>
Flow PutChip(Engine& e) {
  // The nine values are bound in operand order: chip, slot, target position, key, then the part of
  // the chip. Only the slot is checked here; the other numbers go to Paste unchecked, and its
  // error comes back in the result.
  const auto [chip, slot, dx, dy, key, sx, sy, w, h] = ReadValues<9>(e.m);
  WinSlot* s = SlotAt(e, slot);
  if (s == nullptr) return RefuseNumber(e, " の slot 番号が異常です", slot);
  return Drawn(e, slot, e.sprites().chips.Paste(chip, s->surface, e.gfx().sourcePalette, dx, dy, key, sx, sy, w, h),
               kShow);
}

// A frame of chips: its place and size in cells, then nine (chip, key) pieces.
struct FrameOperands {
  // Five numbers and nine (chip, key) pairs make 23 operands. The pairs run row by row from the
  // top-left corner to the bottom-right one, with the centre as the fifth, so the order of this
  // struct is the order scripts must write.
  int32_t slot, x, y, columns, rows;
  std::array<ChipStore::Piece, 9> pieces;
};

template <bool kShow>
Flow PutChipFrame(Engine& e) {
  // For 4 columns and 3 rows the frame has 12 places: four corners, two top and two bottom pieces,
  // one left and one right piece, and the centre chip twice.
  const auto a = ReadOperands<FrameOperands>(e.m);
  WinSlot* s = SlotAt(e, a.slot);
  if (s == nullptr) return RefuseNumber(e, " の slot 番号が異常です", a.slot);
  const ChipStore& chips = e.sprites().chips;
  return Drawn(e, a.slot, chips.DrawFrame(s->surface, e.gfx().sourcePalette, a.x, a.y, a.columns, a.rows, a.pieces),
               kShow);
}

// --- icon library ------------------------------------------------------------------------

Flow IconAlloc(Engine& e) {
  // The size is in bytes, while the storing sub-commands count in cells of 4 bytes: a size of 400
  // gives the cells 0 to 99.
  const int32_t size = e.m.ReadValue();
  return Retrying(
      e, "IconAllocに失敗しました", [&] { return Allocate(e, e.sprites().icons, size); }, [](StoreError) {});
}

// Reads to the end of the instruction, so it must come after every fixed operand has been read.
// With nothing left it returns an empty vector.
std::vector<int32_t> RestValues(Machine& m) {
  std::vector<int32_t> v;
  while (m.MoreOperands()) v.push_back(m.ReadValue());
  return v;
}

// Stores values from a cell on: all of them or, when any would fall outside the
// buffer, none (the machine stops).
bool StoreIconCells(Engine& e, int64_t index, const std::vector<int32_t>& values) {
  // Charged before the attempt, so a list that is refused costs as much as one that is stored. On
  // false the error is already reported, and callers just return kStopped.
  ChargeWork(e, values.size());
  if (e.sprites().icons.Set(index, values)) return true;
  e.FatalUtf8("_set_icon_data 番号が高すぎますす (_set_icon_data)");
  return false;
}

Flow SetIconData(Engine& e) {
  // Read in a statement of its own on purpose: as an argument beside RestValues it would have no
  // fixed place in the order, and the rest could swallow the index.
  const int32_t index = e.m.ReadValue();
  return StoreIconCells(e, index, RestValues(e.m)) ? Flow::kContinue : Flow::kStopped;
}

Flow AddIconData(Engine& e) {
  // Takes the number of the variable and not its value, because the same variable is both the
  // starting index and the place for the new one.
  const int32_t var = e.m.ReadVarIndex();
  const int32_t index = e.m.vars.Get(var);
  const std::vector<int32_t> values = RestValues(e.m);
  if (!StoreIconCells(e, index, values)) return Flow::kStopped;
  // Moved on only after the cells are stored. A position of 10 with three values fills cells 10,
  // 11 and 12 and leaves 13, so the next call continues there. The sum is made in 64 bits so that
  // the addition itself cannot overflow.
  e.m.vars.Set(var, Wrap(int64_t{index} + static_cast<int64_t>(values.size())));
  return Flow::kContinue;
}

// The cursor mode and the icon value: set from a value, read into a variable.
template <int32_t Sprites::*kField>
Flow SetSpritesValue(Engine& e) {
  // The field is a template argument, so one body serves both cursorMode and iconValue; the rows
  // 16 and 18 of kIconLib choose which. Any value is accepted unchecked.
  e.sprites().*kField = e.m.ReadValue();
  return Flow::kContinue;
}

template <int32_t Sprites::*kField>
Flow GetSpritesValue(Engine& e) {
  // The operand names the variable that receives the field. The other argument reads nothing from
  // the script, so the order in which the two are evaluated does not matter.
  e.m.vars.Set(e.m.ReadVarIndex(), e.sprites().*kField);
  return Flow::kContinue;
}

// Sub-commands that only read their operands. The colour text buffer of the kanji-colour
// family is never created, so its drawing sub-commands have nothing to draw.
Flow ReadOperands(Engine& e) {
  // The operands have to be read even though they are not used, or the machine would not stand at
  // the end of the instruction. It takes any number of them, none included. The ReadOperands with
  // a struct type, used by the cutting and frame handlers, is a different function.
  RestValues(e.m);
  return Flow::kContinue;
}

// Consumes its operands first, then reports. The answer to the box is ignored and the script goes
// on, so this sub-command is a message and not a stop.
Flow CreateBackupKanjiWindow(Engine& e) {
  RestValues(e.m);
  e.ReportError(Utf8ToCp932("USE_KANJICOLORが定義されていないので、_create_backup_kanji_windowは使用できません"));
  return Flow::kContinue;
}

// Sub-commands 25 to 27 have no names of their own: _icon_noop25, _icon_noop26, _icon_noop27.
// clang-format off
const SubcommandInfo kIconLib[] = {
    {1, "IconAlloc", "V", &IconAlloc, {"size", "Allocates the icon data", "size: bytes of the new icon data buffer, all cells 0 (4 bytes a cell); 0 none; the old cells are lost"}},
    {2, "_set_icon_data", "VV*", &SetIconData, {"index, values", "Stores values into the icon data", "index: the first cell written (cells count from 0)\nvalues: the values stored into the cells from index on, to the end of the instruction; all must fit in the buffer"}},
    {3, "_add_icon_data", "RV*", &AddIconData, {"position, values", "Stores values into the icon data at a moving index", "position: a variable holding the first cell written; afterwards the cell after the last value\nvalues: the values stored from that cell on, to the end of the instruction"}},
    {16, "_set_cursor_mode", "V", &SetSpritesValue<&Sprites::cursorMode>, {"value", "Sets the cursor mode of choices", "value: nonzero a starting choice does not look where the pointer is; 0 it does"}},
    {17, "_get_cursor_mode", "R", &GetSpritesValue<&Sprites::cursorMode>, {"var", "Reads the cursor mode of choices", "var: receives the cursor mode"}},
    {18, "_set_icon_value", "V", &SetSpritesValue<&Sprites::iconValue>, {"value", "Sets the icon value", "value: kept for _get_icon_value; nothing else uses it"}},
    {19, "_get_icon_value", "R", &GetSpritesValue<&Sprites::iconValue>, {"var", "Reads the icon value", "var: receives the icon value"}},
    {20, "_set_icon_table", "VV*", &ReadOperands, {"index, values", "Reads its operands and does nothing", "index: read and not used\nvalues: read and not used"}},
    {21, "_create_backup_kanji_window", "VV", &CreateBackupKanjiWindow, {"value, value", "Not available in this engine: says so", "value: read and not used\nvalue: read and not used"}},
    {22, "_set_kanji_color", "V", &ReadOperands, {"value", "Reads its operand and does nothing", "value: read and not used"}},
    {23, "_put_kanji_color", "VVVVVVV", &ReadOperands, {"sx, sy, w, h, slot, dx, dy", "Colour text drawing, not available in this engine", "sx: read and not used\nsy: read and not used\nw: read and not used\nh: read and not used\nslot: read and not used\ndx: read and not used\ndy: read and not used"}},
    {24, "_put_kanji_color_nodraw", "VVVVVVV", &ReadOperands, {"sx, sy, w, h, slot, dx, dy", "Colour text drawing without showing, not available in this engine", "sx: read and not used\nsy: read and not used\nw: read and not used\nh: read and not used\nslot: read and not used\ndx: read and not used\ndy: read and not used"}},
    {25, "_icon_noop25", "", &ReadOperands, {"", "Does nothing"}},
    {26, "_icon_noop26", "V", &ReadOperands, {"ignored", "Reads its operand and does nothing", "ignored: read and not used"}},
    {27, "_icon_noop27", "VV", &ReadOperands, {"ignored1, ignored2", "Reads its operands and does nothing", "ignored1: read and not used\nignored2: read and not used"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x076, "ChipAlloc", "V", &ChipAlloc, {"size", "Allocates the chip store", "size: bytes of the new chip store; 0 none; the old chips are lost"}},
    {0x077, "GetChip", "VVVVVVV", &GetChip, {"slot, chip, key, x, y, w, h", "Stores a rectangle of a slot as a chip", "slot: the slot cut from, 0-260; the chip takes its depth\nchip: the chip number, from 0 (a number past the table adds empty chips up to it)\nkey: the chip's own transparent colour: a palette index in 8 bits, 0x00BBGGRR in 24 bits; -1 none\nx: left of the rectangle\ny: top of the rectangle\nw: width in pixels\nh: height in rows"}},
    {0x078, "_put_chip", "VVVVVVVVV", &PutChip<true>, {"chip, slot, dx, dy, key, sx, sy, w, h", "Draws a chip and shows it", "chip: the chip number\nslot: the slot drawn into, 0-260 (a 24-bit chip needs a 24-bit slot)\ndx: left there\ndy: top there\nkey: the transparent colour: -1 the chip's own, -2 none, else a palette index (8-bit chip) or 0x00BBGGRR (24-bit chip)\nsx: left of the part of the chip drawn\nsy: top of that part\nw: its width; -1 to the chip's right edge\nh: its height; -1 to the chip's bottom edge"}},
    {0x079, "SpriteAlloc", "V", &SpriteAlloc, {"size", "Allocates the sprite store", "size: bytes of the new sprite store; 0 none; the old sprites are lost"}},
    {0x07A, "GetSprite08", "VVVVVVV", &GetSprite<false>, {"slot, sprite, key, x, y, w, h", "Stores a rectangle of a colour-8 slot as a sprite", "slot: a colour-8 slot, 0-260\nsprite: the sprite number, from 0 (a number past the table adds empty sprites up to it)\nkey: the transparent palette index (low byte), the sprite is stored run-coded; -1 none (stored raw)\nx: left of the rectangle\ny: top of the rectangle\nw: width in pixels\nh: height in rows"}},
    {0x07B, "_put_sprite", "VVVV", &PutSpriteOp, {"sprite, slot, x, y", "Draws a sprite and shows it", "sprite: the number of a sprite cut with GetSprite08\nslot: the slot drawn into, 0-260 (a 24-bit one gets the palette colours)\nx: left there\ny: top there"}},
    {0x0A1, "_put_chip_frame", "VVVVVVVVVVVVVVVVVVVVVVV", &PutChipFrame<true>, {"slot, x, y, columns, rows, top_left_chip, top_left_key, top_chip, top_key, top_right_chip, top_right_key, left_chip, left_key, centre_chip, centre_key, right_chip, right_key, bottom_left_chip, bottom_left_key, bottom_chip, bottom_key, bottom_right_chip, bottom_right_key", "Draws a frame of chips and shows it", "slot: the slot drawn into, 0-260\nx: left of the frame\ny: top of the frame\ncolumns: pieces across, corners included (1 only the left-hand pieces)\nrows: pieces down, corners included (1 only the top row)\ntop_left_chip: the chip of the top-left corner\ntop_left_key: its transparent colour: -1 the chip's own, -2 none, else the colour\ntop_chip: the chip of the top edge, repeated columns - 2 times\ntop_key: its transparent colour: -1 the chip's own, -2 none, else the colour\ntop_right_chip: the chip of the top-right corner\ntop_right_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nleft_chip: the chip of the left edge, repeated rows - 2 times\nleft_key: its transparent colour: -1 the chip's own, -2 none, else the colour\ncentre_chip: the chip of the inside, repeated\ncentre_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nright_chip: the chip of the right edge\nright_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nbottom_left_chip: the chip of the bottom-left corner\nbottom_left_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nbottom_chip: the chip of the bottom edge\nbottom_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nbottom_right_chip: the chip of the bottom-right corner\nbottom_right_key: its transparent colour: -1 the chip's own, -2 none, else the colour"}},
    {0x0C3, "save_sprite", "SSr", &SaveSprite, {"header_file, data_file, result", "Writes the sprite store to files", "header_file: the 16-byte header file written (count, used, capacity, base)\ndata_file: the file of the store's used bytes, written after the header\nresult: optional: receives 0 when both were written, 1 when not (then nothing is shown and the machine goes on)"}},
    {0x0C4, "load_sprite", "SS", &LoadSprite, {"header_file, data_file", "Reads the sprite store from files", "header_file: the header file save_sprite wrote\ndata_file: the data file save_sprite wrote; it must fit in the present sprite store"}},
    {0x0D3, "GetSprite24", "VVVVVVV", &GetSprite<true>, {"slot, sprite, key, x, y, w, h", "Stores a rectangle of a colour-24 slot as a sprite", "slot: a colour-24 slot, 0-260\nsprite: the sprite number, from 0 (a number past the table adds empty sprites up to it)\nkey: the transparent colour 0x00BBGGRR; -1 none (stored raw)\nx: left of the rectangle\ny: top of the rectangle\nw: width in pixels\nh: height in rows"}},
    {0x0D4, "PutSprite24", "VVVV", &PutSprite24Op, {"sprite, slot, x, y", "Draws a 24-bit sprite and shows it", "sprite: the number of a sprite cut with GetSprite24\nslot: a colour-24 slot, 0-260 (an 8-bit one is reported and left alone)\nx: left there\ny: top there"}},
    {0x0DE, "_put_chip_nodraw", "VVVVVVVVV", &PutChip<false>, {"chip, slot, dx, dy, key, sx, sy, w, h", "Draws a chip without showing it", "chip: the chip number\nslot: the slot drawn into, 0-260 (a 24-bit chip needs a 24-bit slot)\ndx: left there\ndy: top there\nkey: the transparent colour: -1 the chip's own, -2 none, else a palette index (8-bit chip) or 0x00BBGGRR (24-bit chip)\nsx: left of the part of the chip drawn\nsy: top of that part\nw: its width; -1 to the chip's right edge\nh: its height; -1 to the chip's bottom edge"}},
    {0x0DF, "_put_chip_frame_nodraw", "VVVVVVVVVVVVVVVVVVVVVVV", &PutChipFrame<false>, {"slot, x, y, columns, rows, top_left_chip, top_left_key, top_chip, top_key, top_right_chip, top_right_key, left_chip, left_key, centre_chip, centre_key, right_chip, right_key, bottom_left_chip, bottom_left_key, bottom_chip, bottom_key, bottom_right_chip, bottom_right_key", "Draws a frame of chips without showing it", "slot: the slot drawn into, 0-260\nx: left of the frame\ny: top of the frame\ncolumns: pieces across, corners included (1 only the left-hand pieces)\nrows: pieces down, corners included (1 only the top row)\ntop_left_chip: the chip of the top-left corner\ntop_left_key: its transparent colour: -1 the chip's own, -2 none, else the colour\ntop_chip: the chip of the top edge, repeated columns - 2 times\ntop_key: its transparent colour: -1 the chip's own, -2 none, else the colour\ntop_right_chip: the chip of the top-right corner\ntop_right_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nleft_chip: the chip of the left edge, repeated rows - 2 times\nleft_key: its transparent colour: -1 the chip's own, -2 none, else the colour\ncentre_chip: the chip of the inside, repeated\ncentre_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nright_chip: the chip of the right edge\nright_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nbottom_left_chip: the chip of the bottom-left corner\nbottom_left_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nbottom_chip: the chip of the bottom edge\nbottom_key: its transparent colour: -1 the chip's own, -2 none, else the colour\nbottom_right_chip: the chip of the bottom-right corner\nbottom_right_key: its transparent colour: -1 the chip's own, -2 none, else the colour"}},
    {0x0E0, "_icon_lib", "", &RunLibrary, {"", "Library of choice, icon and wait-key commands"}, kIconLib, "icon lib"},
};
// clang-format on

}  // namespace

// The span refers to a constant table that lives as long as the program, so it may be kept. The
// row 0x0E0 carries kIconLib with it, and RunLibrary is its handler; a new sub-command therefore
// belongs in kIconLib, a new instruction in kRows.
std::span<const OpcodeInfo> SpriteOpcodes() { return kRows; }

}  // namespace m32vn
