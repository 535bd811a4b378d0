// Instructions that load pictures into slots and save them.
#include <algorithm>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/picture.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// The limit handed to ExpandText for a file name operand.
constexpr size_t kNameBytes = 1024;

// This reads an operand, so it must be called at the file name's place in the operand order, not
// later when the name is needed.
std::string Name(Machine& m) { return ExpandText(m, m.ReadString(), false, kNameBytes); }

// The loaders stop the machine with the file name and what went wrong.
Flow FailNamed(Engine& e, const std::string& nameCp932, const char* whatUtf8) {
  // The name is already in code page 932 while the message is UTF-8, so the message is converted
  // before the two are joined into one string.
  return e.Fatal(nameCp932 + Sjis(whatUtf8));
}

// eightBitBmp chooses the wording for depth and compression errors: the 8-bit .bmp messages stand
// alone, the others begin with the file name. Errors without a case of their own are reported as a
// damaged picture.
Flow FailPicture(Engine& e, const std::string& name, PictureError error, bool eightBitBmp) {
  switch (error) {
    case PictureError::kPlanes: return e.FatalUtf8(".bmp file が 1plane 以外です");
    case PictureError::kDepth:
      if (eightBitBmp) return e.FatalUtf8(".bmp file が 8bit color 以外です");
      return FailNamed(e, name, " は1/4/8/24bit以外です。1/4/8/24bit以外のSPIはロードできません(命令:loadgrph)");
    case PictureError::kCompressed:
      if (eightBitBmp) return e.FatalUtf8(".bmp file が 圧縮されています");
      return FailNamed(e, name, "が 圧縮されています");
    case PictureError::kSize: return FailNamed(e, name, " の画像の大きさが異常です");
    default: return FailNamed(e, name, " の画像が壊れています");
  }
}

// The slot a loader writes: it must exist, have pixels and the loader's depth.
WinSlot* TargetSlot(Engine& e, int32_t n, int color, Flow& result) {
  // On refusal the function returns null and puts the flow to return into result; on success
  // result is left alone. Callers therefore start it at kContinue and return it only when they get
  // null.
  WinSlot* s = SlotAt(e, n);
  // A free slot is refused with the same message as a number that has no slot. The line
  // instructions differ here: they pass over a free slot silently.
  if (!s || !s->hasSurface()) {
    result = RefuseNumber(e, " の slot 番号が異常です", n);
    return nullptr;
  }
  if (s->surface.bitsPerPixel() != color) {
    result = RefuseNumber(e, " の slot の色数が違います", n);
    return nullptr;
  }
  return s;
}

// Both views point into the surface, so a decoder given one writes straight into the slot's
// pixels.
Pixels8 View8(Surface& s) { return {s.data(), s.stride(), s.width(), s.height()}; }
Pixels24 View24(Surface& s) { return {s.data(), s.stride(), s.width(), s.height()}; }

// A decoded picture costs its pixels.
void ChargePlaced(Engine& e, const PlacedPicture& p) {
  // Negative sides count as 0, and both are widened before the multiplication, so a large
  // picture's cost does not wrap at 32 bits.
  ChargeWork(e, static_cast<uint64_t>(std::max(p.width, 0)) * static_cast<uint64_t>(std::max(p.height, 0)));
}

// Open, read whole, close. False when the file layer failed (it has reported).
bool ReadPicture(Engine& e, const std::string& name, std::vector<uint8_t>& out) {
  const std::optional<uint32_t> size = e.files().OpenReadFile(name);
  if (!size) return false;
  // The buffer gets the file's full size before the read, because ReadOpenFile is handed the
  // buffer alone and no separate length.
  out.assign(*size, 0);
  ChargeWork(e, *size);
  // The result is kept rather than returned at once, so that the file is closed after a failed
  // read too.
  const bool ok = e.files().ReadOpenFile(out);
  e.files().CloseOpenFile();
  return ok;
}

// Where a grph or 8-bit .bmp palette goes, by the instruction's palette mode.
void StorePalette(Engine& e, const FilePalette& p, int32_t mode, int64_t cell, int32_t offset) {
  // With offset 16, entry 3 of the file goes to cell + 19 in mode 0, to cell + 3 in mode -4, and
  // to palette entry 19 in the other modes. Mode -2 drops the palette.
  if (mode == -2) return;
  for (int i = 0; i < 256; ++i) {
    // An entry the file does not hold leaves its cell or palette colour unchanged.
    if (!p.present[i]) continue;
    // Positions wrap within the 256 entries: offset 250 and entry 10 give 260 & 0xFF = 4.
    const int pos = (offset + i) & 0xFF;
    if (mode == 0) e.m.vars.Set(cell + pos, static_cast<int32_t>(p.var[i]));
    else if (mode == -4) e.m.vars.Set(cell + i, static_cast<int32_t>(p.var[i]));
    else e.gfx().sourcePalette[static_cast<size_t>(pos)] = p.source[i];
  }
  // Only variables were written in these modes, so the engine's palette needs no new fade.
  if (mode == 0 || mode == -4) return;
  // The loop wrote the source palette directly, so the faded colours are out of step until this
  // runs. It runs once for the whole palette rather than per entry, and covers entries 10 to 245,
  // so the displayed end entries stay as they were.
  RecomputeFade(e);
  // In mode -3 the new colours wait in the display palette, and the windows take them up at the
  // next ApplyPalette.
  if (mode != -3) ApplyPalette(e);
}

// The size test comes first, so a file of 0 or 1 bytes is never indexed past its end.
bool IsBitmap(const std::vector<uint8_t>& f) { return f.size() >= 2 && f[0] == 'B' && f[1] == 'M'; }

enum class Grph { k256, k16 };

Flow LoadColour8(Engine& e, Grph kind, int32_t slot, int32_t paletteMode, int64_t cell, const std::string& name,
                 const GrphPlacement& where) {
  // The name is noted before any check, so it is on record even when the slot is refused or the
  // file cannot be read.
  e.NoteFileName(kind == Grph::k16 ? FileRow::kLoadGrph16 : FileRow::kLoadGrph256, name);
  Flow result = Flow::kContinue;
  // The slot is checked before the file is opened, so a wrong slot costs no reading.
  WinSlot* s = TargetSlot(e, slot, 8, result);
  if (!s) return result;
  std::vector<uint8_t> file;
  if (!ReadPicture(e, name, file)) {
    // ReadPicture fails only after the file layer has reported, so the machine stops here without
    // a second message.
    e.StopMachine();
    return Flow::kStopped;
  }
  FilePalette palette;
  // Only the 256-colour form looks for a bitmap; a file beginning with BM given to the 16-colour
  // form still goes to DecodeGrph16.
  const bool bitmap = kind == Grph::k256 && IsBitmap(file);
  PlacedPicture placed;
  // A bitmap gets the colour offset alone: the key and the position in where are not passed on.
  if (bitmap) placed = DecodeBmp8(file, &palette, View8(s->surface), where.colourOffset);
  else if (kind == Grph::k256) placed = DecodeGrph256(file, &palette, View8(s->surface), where);
  else placed = DecodeGrph16(file, &palette, View8(s->surface), where);
  // The palette is stored only after this test, so a failed decode leaves the cells and the
  // engine's palette unchanged.
  if (!placed.ok()) return FailPicture(e, name, placed.error, bitmap);
  ChargePlaced(e, placed);
  StorePalette(e, palette, paletteMode, cell, where.colourOffset);
  return Flow::kContinue;
}

template <Grph kKind, bool kOffset>
Flow LoadGrphOp(Engine& e) {
  Machine& m = e.m;
  // The reads below must follow the order in the instruction rows: six values, a variable, the
  // offset where the row has one, then the name.
  const int32_t slot = m.ReadValue();
  GrphPlacement where;
  where.key = m.ReadValue();
  where.positionMode = m.ReadValue();
  where.x = m.ReadValue();
  where.y = m.ReadValue();
  const int32_t paletteMode = m.ReadValue();
  // The cell is an operand in every palette mode, so it is read even when the mode makes no use of
  // it.
  const int32_t cell = m.ReadVarIndex();
  // Rows without an offset operand must not read one, as that would consume the file name's place;
  // colourOffset then keeps its default.
  if (kOffset) where.colourOffset = m.ReadValue();
  const std::string name = Name(m);
  return LoadColour8(e, kKind, slot, paletteMode, cell, name, where);
}

// Optional result variables: the position used and the picture's size.
struct SizeVars {
  // -1 marks a variable the instruction did not name, and Store passes over it.
  int64_t cell[4] = {-1, -1, -1, -1};
  void Read(Machine& m) {
    // The variables are filled strictly in order, so an instruction can leave out later ones but
    // not earlier ones: two operands receive x and y, and the sizes go nowhere.
    for (int64_t& c : cell)
      if (m.MoreOperands()) c = m.ReadVarIndex();
  }
  void Store(Machine& m, int32_t x, int32_t y, int32_t w, int32_t h) const {
    const int32_t v[4] = {x, y, w, h};
    for (int i = 0; i < 4; ++i)
      if (cell[i] >= 0) m.vars.Set(cell[i], v[i]);
  }
};

// ".pt1", ".bmp" or something for the readers, by the name's last extension.
enum class Route { kPt1OrBmp, kReaders };
Route RouteOf(const std::string& name) {
  // The last dot counts, so "a.b.PT1" has the extension ".pt1" once lowered. A name without a dot
  // goes to the readers.
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return Route::kReaders;
  std::string ext = name.substr(dot);
  // Only the letters A to Z are lowered, by their codes, so the result does not depend on the
  // locale.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return ext == ".pt1" || ext == ".bmp" ? Route::kPt1OrBmp : Route::kReaders;
}

Flow LoadGrph(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue(), key = m.ReadValue(), mode = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kLoadGrph24, name);
  SizeVars vars;
  // The four variables are taken before the channel mask, so a mask can be given only after all
  // four of them.
  vars.Read(m);
  PictureMemory& mem = e.gfx().pictures;
  // The requested position is recorded at once and replaced by the position used after a
  // successful load. When the load ends early, the requested values stay, beside the width and
  // height of an earlier picture.
  mem.x = x, mem.y = y;
  mem.channelMask = m.MoreOperands() ? m.ReadValue() : 7;
  Flow result = Flow::kContinue;
  WinSlot* s = TargetSlot(e, slot, 24, result);
  if (!s) return result;
  PlacedPicture placed;
  // The extension decides how the file is opened, and its content decides the decoder: under
  // ".pt1" or ".bmp" a file beginning with BM is decoded as a bitmap, and anything else as .pt1.
  if (RouteOf(name) == Route::kReaders) {
    std::unique_ptr<ImageBuffer> file;
    if (!e.LoadFileImage(name, file, 2)) {
      e.StopMachine();
      return Flow::kStopped;
    }
    DibImage dib;
    // The flag is tested first, so the readers are not tried while they count as not loaded.
    if (!mem.readersLoaded || !ReadWithPictureReaders(name, *file, dib))
      return FailNamed(e, name, " をロードすることは出来ません(命令:loadgrph)");
    // The position mode is not passed: pictures from the readers, like bitmaps below, are placed
    // at (x, y).
    placed = DecodeDib24(ViewOf(dib), View24(s->surface), key, x, y);
  } else {
    std::vector<uint8_t> file;
    if (!ReadPicture(e, name, file)) {
      e.StopMachine();
      return Flow::kStopped;
    }
    if (IsBitmap(file)) {
      // A bitmap from which no view can be made becomes a kDamaged result, so that it is reported
      // by the same FailPicture call as decoding errors.
      const std::optional<DibView> dib = DibOfBmpFile(file);
      placed = dib ? DecodeDib24(*dib, View24(s->surface), key, x, y) : PlacedPicture{.error = PictureError::kDamaged};
    } else {
      placed =
          DecodePt1(file, View24(s->surface),
                    Pt1Placement{.key = key, .positionMode = mode, .x = x, .y = y, .channelMask = mem.channelMask});
      if (placed.error == PictureError::kVersion) {
        // An unknown coding leaves the slot as it was; the script goes on.
        e.ReportError(name + Sjis(" の .pt1 version が違います"));
        // This return comes before the results are stored, so the script's result variables keep
        // their old values.
        return Flow::kContinue;
      }
    }
  }
  if (!placed.ok()) return FailPicture(e, name, placed.error, false);
  ChargePlaced(e, placed);
  // The picture memory now holds the position really used, which can differ from the operands when
  // the .pt1 file brings its own. The result variables are filled from it below.
  mem.x = placed.x, mem.y = placed.y, mem.width = placed.width, mem.height = placed.height;
  ShowRect(e, slot, placed.x, placed.y, placed.width, placed.height);
  vars.Store(m, mem.x, mem.y, mem.width, mem.height);
  return Flow::kContinue;
}

Flow SaveGrph(Engine& e) {
  Machine& m = e.m;
  // The sub-command is tested before the other operands are read. For an unknown one the program
  // counter is moved to the instruction's end, as the unread operands would otherwise be taken for
  // the next instruction.
  if (m.ReadDword() != 0) {
    e.ReportError(Sjis("save grph:未定義命令です"));
    m.pc = m.InstructionEnd();
    return Flow::kContinue;
  }
  const int32_t slot = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue(), w = m.ReadValue(), h = m.ReadValue();
  const std::string name = Name(m);
  e.NoteFileName(FileRow::kSaveGrph, name);
  const int64_t resultVar = m.MoreOperands() ? m.ReadVarIndex() : -1;
  // Naming a result variable changes how failure ends: the script gets 1 and goes on, where
  // without it the machine is stopped.
  const bool quiet = resultVar >= 0;
  WinSlot* s = SlotAt(e, slot);
  // A slot that does not exist or is free is refused even when a result variable is given; only
  // range and file errors are turned into a result.
  if (!s || !s->hasSurface()) return RefuseNumber(e, " の slot 番号が異常です", slot);
  const Surface& sf = s->surface;
  // The rectangle must lie inside the surface: a file of part of it would not be the
  // picture the script asked for.
  const bool inside =
      w > 0 && h > 0 && x >= 0 && y >= 0 && int64_t{x} + w <= sf.width() && int64_t{y} + h <= sf.height();
  // This stays false unless the file was created, written and closed without error, so a rectangle
  // outside the surface also gives 1 in the quiet case.
  bool ok = false;
  if (inside) {
    const int bpp = sf.bitsPerPixel();
    // The source starts at row y, x pixels in: x = 10 on a 24-bit surface is 10 * 3 = 30 bytes.
    // The surface's stride leads from row to row. The palette handed over is the source palette,
    // so a fade in progress does not alter the saved colours.
    const std::vector<uint8_t> bytes =
        EncodeBmp(bpp, w, h, sf.row(y) + int64_t{x} * (bpp / 8), sf.stride(), &e.gfx().sourcePalette);
    if (e.files().CreateWriteFile(name, !quiet)) {
      ok = e.files().WriteOpenFile(bytes, nullptr, !quiet);
      // The close call stands left of && so that it runs after a failed write too; with the
      // operands swapped the file would stay open.
      ok = e.files().CloseWrittenFile() && ok;
    }
  } else if (!quiet) {
    // The message carries the width alone, whichever of the four values was out of range.
    return RefuseNumber(e, " の範囲が異常です", w);
  }
  if (quiet) {
    m.vars.Set(resultVar, ok ? 0 : 1);
    return Flow::kContinue;
  }
  if (ok) return Flow::kContinue;
  e.StopMachine();
  return Flow::kStopped;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x004, "load_grph256", "VVVVVVRS", &LoadGrphOp<Grph::k256, false>, {"slot, key, position_mode, x, y, palette_mode, cell, file", "Loads a 256-colour picture into a colour-8 slot", "slot: a colour-8 slot, 0-260\nkey: the palette index left unwritten (low 16 bits; 0xFFFF none); -1 the file's own, -2 none; an 8-bit .bmp takes no key\nposition_mode: -1 the position in the file, 0 (x, y), other values (x, y) plus the file's position; an 8-bit .bmp goes to (0, 0)\nx: left in the slot\ny: top in the slot\npalette_mode: where the file's palette goes: 0 cells from cell (entry i at cell + i), -4 the same, -2 nowhere, -3 the palette without applying it, other values the palette, applied at once\ncell: the first cell for palette modes 0 and -4; each gets a colour 0x00BBGGRR (0x00RRGGBB from an 8-bit .bmp)\nfile: a grph256 picture, or an 8-bit .bmp (a file beginning BM); loose or in the archive"}},
    {0x005, "load_grph16", "VVVVVVRVS", &LoadGrphOp<Grph::k16, true>, {"slot, key, position_mode, x, y, palette_mode, cell, colour_offset, file", "Loads a 16-colour picture into a colour-8 slot", "slot: a colour-8 slot, 0-260\nkey: the colour index left unwritten, before the offset (low byte; 0xFF none); -1 the file's own, -2 none\nposition_mode: -1 the position in the file, 0 (x, y), other values (x, y) plus the file's position\nx: left in the slot\ny: top in the slot\npalette_mode: where the file's 16 colours go: 0 cells from cell (entry i at cell + offset + i), -4 cells from cell not moved by the offset, -2 nowhere, -3 the palette without applying it, other values the palette, applied at once\ncell: the first cell for palette modes 0 and -4; each gets a colour 0x00BBGGRR\ncolour_offset: added to every pixel and palette position, modulo 256\nfile: a grph16 picture; loose or in the archive"}},
    {0x096, "load_grph256_offset", "VVVVVVRVS", &LoadGrphOp<Grph::k256, true>, {"slot, key, position_mode, x, y, palette_mode, cell, colour_offset, file", "Loads a 256-colour picture with a colour offset", "slot: a colour-8 slot, 0-260\nkey: the palette index left unwritten, before the offset (low 16 bits; 0xFFFF none); -1 the file's own, -2 none; an 8-bit .bmp takes no key\nposition_mode: -1 the position in the file, 0 (x, y), other values (x, y) plus the file's position; an 8-bit .bmp goes to (0, 0)\nx: left in the slot\ny: top in the slot\npalette_mode: where the file's palette goes: 0 cells from cell (entry i at cell + offset + i), -4 cells from cell not moved by the offset, -2 nowhere, -3 the palette without applying it, other values the palette, applied at once\ncell: the first cell for palette modes 0 and -4; each gets a colour 0x00BBGGRR (0x00RRGGBB from an 8-bit .bmp)\ncolour_offset: added to every pixel and palette position, modulo 256\nfile: a grph256 picture, or an 8-bit .bmp (a file beginning BM); loose or in the archive"}},
    {0x0A3, "loadgrph", "VVVVVSrrrrv", &LoadGrph, {"slot, key, position_mode, x, y, file, x_var, y_var, width_var, height_var, channel_mask", "Loads a .pt1, .bmp or other picture into a colour-24 slot", "slot: a colour-24 slot, 0-260 (a slot of another depth stops the machine)\nkey: the colour left unwritten: 0x00RRGGBB for .pt1 and 24-bit pictures, 0x00BBGGRR for pictures with a colour table; -1 the file's own (.pt1), -2 none\nposition_mode: .pt1 files: -1 the position in the file, 1 (x, y) plus the file's position, other values (x, y); other pictures go to (x, y)\nx: left in the slot\ny: top in the slot\nfile: .pt1, .bmp, PNG or JPEG (by content); loose or in the archive\nx_var: optional: receives the position used, x\ny_var: optional: receives the position used, y\nwidth_var: optional: receives the picture's full width (also when clipped)\nheight_var: optional: receives its full height\nchannel_mask: optional, .pt1 coding 1 only: 1 blue, 2 green, 4 red, other values all three (grey); default 7"}},
    {0x0D0, "save_grph", "DVVVVVSr", &SaveGrph, {"sub_command, slot, x, y, width, height, file, resultvar", "Writes a rectangle as a .bmp file", "sub_command: must be 0; other values report and skip the instruction\nslot: the slot written out, 0-260 (8 or 24 bits; 8 bits with the palette)\nx: left of the rectangle, inside the surface\ny: top of the rectangle\nwidth: width in pixels, at least 1\nheight: height in rows, at least 1\nfile: the .bmp file written, in the game's folder\nresultvar: optional: receives 0 when written, 1 when not (then nothing is shown and the machine goes on)"}},
};
// clang-format on

}  // namespace

namespace {
// The file is decoded into an 8-bit work picture, which is then copied colour by colour into the
// 24-bit slot. Unlike LoadGrph this leaves the engine's picture memory alone: position and size go
// only to the result variables.
Flow LoadGrph256To24(Engine& e) {
  Machine& m = e.m;  // the library has stepped past the sub-command byte
  const int32_t slot = m.ReadValue(), key = m.ReadValue(), mode = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue();
  const std::string name = Name(m);
  // The file is a grph256 (or 8-bit .bmp) picture, whatever the slot's depth.
  e.NoteFileName(FileRow::kLoadGrph256, name);
  SizeVars vars;
  vars.Read(m);
  Flow result = Flow::kContinue;
  WinSlot* s = TargetSlot(e, slot, 24, result);
  if (!s) return result;
  std::vector<uint8_t> file;
  if (!ReadPicture(e, name, file)) {
    e.StopMachine();
    return Flow::kStopped;
  }
  Surface& sf = s->surface;
  // An 8-bit work picture the size of the slot, converted through the file's own
  // palette; the engine's palette stays as it is. The work picture takes every pixel,
  // key pixels too, so that the conversion (not a zero left in the work picture) is what
  // leaves them out.
  const int32_t pitch = (sf.width() + 7) & ~7;
  // The pitch is the slot's width rounded up to a multiple of 8, so a width of 13 gives 16. Pixels
  // outside the picture stay 0 and are not copied, because the loops below keep to the placed
  // rectangle.
  std::vector<uint8_t> work(size_t(pitch) * size_t(sf.height()), 0);
  // The view has the slot's width and height, so positions in the work picture are also positions
  // in the slot.
  const Pixels8 view{work.data(), pitch, sf.width(), sf.height()};
  FilePalette palette;
  const bool bitmap = IsBitmap(file);
  PlacedPicture placed = bitmap ? DecodeBmp8(file, &palette, view, 0)
                                : DecodeGrph256(file, &palette, view, GrphPlacement{kNoKey, mode, x, y, 0});
  if (!placed.ok()) return FailPicture(e, name, placed.error, bitmap);
  // The charge is twice the slot's area, whatever the picture's size: a 640 x 480 slot costs
  // 614400.
  ChargeWork(e, 2 * static_cast<uint64_t>(sf.width()) * static_cast<uint64_t>(sf.height()));
  // An index the file gives no colour for stays 0 and is drawn black.
  std::array<uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i)
    if (palette.present[i]) colours[i] = palette.source[i];
  // The work pixels are 0 to 255, so -1 matches none of them and means that nothing is left out. A
  // key above 255 has the same effect.
  int64_t skip = key;
  if (key == kNoKey || bitmap) skip = -1;
  // The file's own key has to be looked up separately, since the decoder was told to use no key. A
  // missing key is treated like 0xFFFF, which means none.
  if (key == kFileKey && !bitmap) {
    const int32_t fileKey = Grph256FileKey(file).value_or(0xFFFF);
    skip = fileKey == 0xFFFF ? -1 : fileKey;
  }
  // These four bounds are the part of the placed picture that lies on the slot. Placed at x = -20
  // with a width of 100 on a slot 640 wide, columns 0 to 79 are copied.
  const int32_t c0 = std::max(0, placed.x), r0 = std::max(0, placed.y);
  // The sum is taken in 64 bits so that it cannot overflow before it is cut to the slot's width. A
  // picture wholly outside gives an end at or before the start, and the loops do nothing.
  const int32_t c1 = static_cast<int32_t>(std::min<int64_t>(int64_t{placed.x} + placed.width, sf.width()));
  const int32_t r1 = static_cast<int32_t>(std::min<int64_t>(int64_t{placed.y} + placed.height, sf.height()));
  for (int32_t r = r0; r < r1; ++r) {
    // Work rows are pitch bytes apart, while the slot's rows come from its surface; the same r
    // names the same row in both.
    const uint8_t* src = work.data() + size_t(r) * pitch;
    uint8_t* out = sf.row(r);
    for (int32_t c = c0; c < c1; ++c) {
      if (src[c] == skip) continue;
      const uint32_t rgb = colours[src[c]];
      // The file's source colours are 0x00RRGGBB and the slot's bytes run blue, green, red, so the
      // low byte goes first: 0x112233 is written as 33, 22, 11.
      out[3 * c] = static_cast<uint8_t>(rgb), out[3 * c + 1] = static_cast<uint8_t>(rgb >> 8),
              out[3 * c + 2] = static_cast<uint8_t>(rgb >> 16);
    }
  }
  ShowRect(e, slot, placed.x, placed.y, placed.width, placed.height);
  vars.Store(m, placed.x, placed.y, placed.width, placed.height);
  return Flow::kContinue;
}

Flow LoadPlugins(Engine& e) {
  // Release, then find the readers again: the built-in ones are always there.
  e.gfx().pictures.readersLoaded = false;
  // LoadGrph tests this flag before it uses the readers; while it is false, pictures other than
  // .pt1 and .bmp are refused.
  e.gfx().pictures.readersLoaded = !BuiltInPictureReaders().empty();
  return Flow::kContinue;
}

// The graphics library's picture sub-commands.
// clang-format off
const SubcommandInfo kGraphicsLibRows[] = {
    {35, "load_grph256_24", "VVVVVSrrrr", &LoadGrph256To24, {"slot, key, position_mode, x, y, file, x_var, y_var, width_var, height_var", "Loads a 256-colour picture into a colour-24 slot", "slot: a colour-24 slot, 0-260\nkey: the palette index left unwritten; -1 the file's own, -2 none; an 8-bit .bmp takes no key\nposition_mode: -1 the position in the file, 0 (x, y), other values (x, y) plus the file's position\nx: left in the slot\ny: top in the slot\nfile: a grph256 picture or an 8-bit .bmp, converted through its own palette (the engine's palette is untouched)\nx_var: optional: receives the picture's x\ny_var: optional: receives its y\nwidth_var: optional: receives its width\nheight_var: optional: receives its height"}},
    {36, "load_plugins", "", &LoadPlugins, {"", "Loads the picture plug-ins again"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> PictureOpcodes() { return kRows; }
// The sub-command rows are returned together with 0x0D1, the instruction they belong to.
SubcommandRows PictureGraphicsLibRows() { return {0x0D1, kGraphicsLibRows}; }

}  // namespace m32vn
