// Instructions that copy, fill, scale and blend surfaces, the timed transitions and the gauge.
#include <array>
#include <initializer_list>

#include "base/cp932.h"
#include "formats/picture.h"
#include "graphics/effects.h"
#include "graphics/gauge.h"
#include "graphics/wipes.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"

namespace m32vn {
namespace {

// Slot numbers among the operands must name a slot; other numbers stop the machine.
bool SlotsOk(Engine& e, std::initializer_list<int32_t> slots) {
  // Checking ends at the first bad number, so a single refusal is reported even when several are
  // wrong. With {src, dst} both out of range, the message names src and dst is not looked at.
  for (int32_t slot : slots)
    if (slot < 0 || slot >= kSlotCount) {
      // The value RefuseNumber returns is dropped here, because this helper answers with a bool.
      // The calling instruction turns that false into Flow::kStopped itself.
      RefuseNumber(e, " の slot 番号が異常です", slot);
      return false;
    }
  // An accepted number lies in 0 to kSlotCount - 1. That says nothing about the slot having a
  // surface, which PatternArea and PixelRect test separately.
  return true;
}

// A channel number is the place of a byte inside a 24-bit pixel: 0 blue, 1 green, 2 red. The check
// comes before any pixel work because a 3 would already point at the first byte of the next pixel.
// As in SlotsOk, the first bad number ends the check.
bool ChannelsOk(Engine& e, std::initializer_list<int32_t> channels) {
  for (int32_t channel : channels)
    if (channel < 0 || channel > 2) {
      RefuseNumber(e, " の channel 番号が異常です", channel);
      return false;
    }
  return true;
}

// A started transition waits in its mode and ends the slice.
Flow Started(Engine& e, int result, int mode) {
  // The drawing call's result has three outcomes. Exactly 1 means a transition has begun and must
  // be waited for, a negative number stops the machine, and anything else, such as 0 for work
  // finished at once, lets the next instruction run.
  if (result != 1) return result < 0 ? Flow::kStopped : Flow::kContinue;
  // Waiting is what gives the transition time to proceed step by step. Returning kContinue here
  // instead would run the following instructions while the picture is still half drawn.
  return WaitIn(e, mode);
}

// One body serves four instructions. kRgb says whether the colour operand is an RGB value or a
// palette index, and kShow whether the result is shown: cls is <false, true>, cls24 <true, true>,
// cls_nodraw <false, false> and cls24_nodraw <true, false>.
template <bool kRgb, bool kShow>
Flow Cls(Engine& e) {
  // The names are bound in the order the operands stand in the instruction. All seven are plain
  // int32_t, so swapping two names compiles without complaint and silently changes the meaning.
  // The count must also agree with the seven letters in this instruction's rows in kRows.
  const auto [mode, colour, slot, x, y, w, h] = ReadValues<7>(e.m);
  if (!SlotsOk(e, {slot})) return Flow::kStopped;
  // The final 2 is the engine mode a fill transition waits in; Copy uses 3. FillRect runs first,
  // as an argument, and Started then only judges its result.
  return Started(e, FillRect(e, mode, colour, kRgb, slot, x, y, w, h, kShow), 2);
}

// The same two switches as in Cls, here for copy, copy24, copy_nodraw and copy24_nodraw. kRgb
// changes how the key colour is understood, not the colours that are copied.
template <bool kRgb, bool kShow>
Flow Copy(Engine& e) {
  // The size w, h stands once, between the source corner and the destination slot, because both
  // rectangles have the same size. StretchCopyOp is the form with two sizes.
  const auto [mode, key, src, sx, sy, w, h, dst, dx, dy] = ReadValues<10>(e.m);
  // Both slots are checked before CopyRect is called, so a bad destination number leaves every
  // surface as it was.
  if (!SlotsOk(e, {src, dst})) return Flow::kStopped;
  // Mode 3 is the waiting mode for copies. It applies only when CopyRect returns 1; a copy
  // finished at once goes straight on to the next instruction.
  return Started(e, CopyRect(e, mode, key, kRgb, src, sx, sy, w, h, dst, dx, dy, kShow), 3);
}

// Changes no pixels; it brings an area of the slot's surface to the screen. This is the partner of
// the nodraw instructions: a script can draw several times unseen and then show the finished area
// once.
Flow ShowRectOp(Engine& e) {
  const auto [slot, x, y, w, h] = ReadValues<5>(e.m);
  if (!SlotsOk(e, {slot})) return Flow::kStopped;
  ShowRect(e, slot, x, y, w, h);
  return Flow::kContinue;
}

// The 64 x 8 area of 8 patterns side by side in an 8-bit surface, or nullptr.
Surface* PatternArea(Engine& e, int32_t slot, int32_t mode, int32_t x, int32_t y) {
  // The slot number may come straight from an operand, as neither GetCopyPat nor SetCopyPat calls
  // SlotsOk first. A null slot is therefore one of the cases that have to be handled here.
  WinSlot* s = SlotAt(e, slot);
  // The mode is tested along with the surface because both callers use it to choose a pattern set.
  // Modes 2 to 17 are the 16 pattern transitions and become index mode - 2, that is 0 to 15; mode
  // 0 and mode 1 have no replaceable patterns.
  if (s == nullptr || !s->hasSurface() || mode < 2 || mode > 17) return nullptr;
  Surface& surf = s->surface;
  // The area has to fit completely, since the callers index pixels without clipping. On a surface
  // 320 pixels wide, x may be at most 256, because 256 + 64 = 320. The sums are made in 64 bits: x
  // = 2147483600 plus 64 would overflow an int32_t and could slip past the test.
  if (surf.bitsPerPixel() != 8 || x < 0 || y < 0 || int64_t{x} + 64 > surf.width() || int64_t{y} + 8 > surf.height())
    return nullptr;
  return &surf;
}

// Turns a drawn picture into transition patterns, so that a script can prepare them as an ordinary
// 8-bit image. SetCopyPat goes the other way and uses the same layout of 8 patterns side by side.
Flow GetCopyPat(Engine& e) {
  const auto [slot, background, mode, x, y] = ReadValues<5>(e.m);
  Surface* surf = PatternArea(e, slot, mode, x, y);
  // Every reason PatternArea has for refusing ends in this one message: no surface, wrong depth,
  // mode outside 2 to 17, or an area that sticks out of the surface. Unlike a bad slot number
  // elsewhere, it is reported through FatalUtf8 and not through RefuseNumber.
  if (surf == nullptr) return e.FatalUtf8("GetCopyPat に失敗しました");
  // The braces clear all the bytes. That is needed because the loop below only sets bits and never
  // clears one.
  CopyPattern p{};
  // s counts the patterns, r the rows and c the columns. Each row becomes one byte with its left
  // column in bit 7. For s = 2, r = 3, c = 1 the pixel at (x + 17, y + 3) decides bit 0x40 of byte
  // 8 * 2 + 3 = 19. The background is compared by its low byte, so -1 means index 255.
  for (int s = 0; s < 8; ++s)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (surf->row(y + r)[x + 8 * s + c] != static_cast<uint8_t>(background)) p[8 * s + r] |= 0x80 >> c;
  // The set is built in a local and stored in one step, after all checks have passed. A failed
  // call therefore leaves the earlier patterns of that mode in place. Mode 2 lands in entry 0 and
  // mode 17 in entry 15.
  e.effects().patterns[static_cast<size_t>(mode - 2)] = p;
  // The newest setting of the first entry wins over an earlier _set_copy_patterns.
  if (mode == 2) e.effects().firstPatternSet = false;
  return Flow::kContinue;
}

// Makes a mode's patterns visible as pixels. It adds to what the area already holds instead of
// overwriting it, so the result depends on the earlier contents, and running it twice adds twice.
Flow SetCopyPat(Engine& e) {
  const auto [slot, base, mode, x, y] = ReadValues<5>(e.m);
  Surface* surf = PatternArea(e, slot, mode, x, y);
  if (surf == nullptr) return e.FatalUtf8("SetCopyPat に失敗しました");
  // The set is fetched through CopyPatternFor and not straight from the patterns array, because
  // mode 2 has two possible sources: entry 0 of the array and the separate firstPattern that
  // SetCopyPatterns fills. firstPatternSet records which of them was set last.
  const CopyPattern& p = CopyPatternFor(e, mode);
  for (int s = 0; s < 8; ++s)
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        // A reference into the surface, so the assignment below writes the pixel in place.
        // PatternArea has already made sure that x + 63 and y + 7 are still inside.
        uint8_t& px = surf->row(y + r)[x + 8 * s + c];
        // Shifting by 7 - c matches the 0x80 >> c of GetCopyPat, with column 0 in bit 7. On an
        // area of zeros, base 16 gives 16 for a clear bit and 17 for a set one, which GetCopyPat
        // reads back with background 16. The sum is cut to a byte: 250 + 10 + 1 = 261 becomes 5.
        px = static_cast<uint8_t>(px + base + ((p[8 * s + r] >> (7 - c)) & 1));
      }
  // Shown once after the loops, for exactly the 64 x 8 pixels that were changed.
  ShowRect(e, slot, x, y, 64, 8);
  return Flow::kContinue;
}

// --- graphics library ------------------------------------------------------------------

Factors Bgr(int32_t b, int32_t g, int32_t r) {
  // The casts keep the low byte of each operand and do not clamp: 256 becomes 0 and -1 becomes
  // 255. Scripts have to stay within 0 to 255 to get the factor they wrote.
  return {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
}

// The operands of the packed-factor and three-factor forms end the same way; kBgr says
// which form the instruction has, and the factors come first.
template <size_t kRest, bool kBgr>
struct FactorOperands {
  // The factors in their unpacked form. Both instruction forms end up with the same type here, so
  // the drawing routines need not know which form was used.
  Factors k;
  // The operands after the factors, in instruction order. Each handler gives them names with a
  // structured binding, whose number of names must equal kRest or it does not compile.
  std::array<int32_t, kRest> a;
};
// Reads a whole instruction that begins with factors. The packed form takes kRest + 1 values and
// the three-factor form kRest + 3: with kRest = 8, _scale_copy has 9 operands and _scale_copy_bgr
// has 11. The operand letters in kGraphicsLib have to agree with these sums.
template <size_t kRest, bool kBgr>
FactorOperands<kRest, kBgr> ReadFactors(Machine& m) {
  FactorOperands<kRest, kBgr> f;
  // Decided at compile time, so each instantiation reads a fixed number of values. Taking the
  // wrong branch would shift every operand that follows.
  if constexpr (kBgr) {
    // The separate factors stand in the order blue, green, red, the same order in which Bgr takes
    // them.
    const auto [blue, green, red] = ReadValues<3>(m);
    f.k = Bgr(blue, green, red);
  } else {
    // A single word holds all three factors, with the red one in the low byte as in 0x00BBGGRR.
    // For 0x00804020 that is blue 0x80, green 0x40 and red 0x20.
    f.k = PackedFactors(m.ReadValue());
  }
  // This has to follow the factor reads, because each read takes the next operand of the
  // instruction. Moving it up would take factors for slots and coordinates.
  f.a = ReadValues<kRest>(m);
  return f;
}

// Sub-commands 0 to 3 of the graphics library. kBgr selects the operand form and kShow whether the
// result is shown; the work itself is the same for all four.
template <bool kBgr, bool kShow>
Flow ScaleCopyOp(Engine& e) {
  const auto f = ReadFactors<8, kBgr>(e.m);
  // These eight names use up kRest = 8 exactly. The factors are not among them, as ReadFactors has
  // already put them in f.k.
  const auto [src, sx, sy, w, h, dst, dx, dy] = f.a;
  if (!SlotsOk(e, {src, dst})) return Flow::kStopped;
  // Each braced triple joins a slot number with the left and top of its rectangle. The size is
  // passed once and holds for source and destination alike.
  ScaleCopy(e, f.k, {src, sx, sy}, w, h, {dst, dx, dy}, kShow);
  // The handlers of this library that draw through such a call finish within the instruction and
  // go on. None of them starts a transition, so Started and its waiting modes are not involved.
  return Flow::kContinue;
}

// Sub-commands 4 to 7. They differ from the scaling copy by one operand, the tint key, which
// stands directly after the factors; that makes kRest 9.
template <bool kBgr, bool kShow>
Flow TintKeyCopyOp(Engine& e) {
  const auto f = ReadFactors<9, kBgr>(e.m);
  const auto [tintKey, src, sx, sy, w, h, dst, dx, dy] = f.a;
  // The key is left out of this check on purpose: it is a colour, not a slot, and -1 is a valid
  // value that stands for no key.
  if (!SlotsOk(e, {src, dst})) return Flow::kStopped;
  TintKeyCopy(e, f.k, tintKey, {src, sx, sy}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 8 to 11. With two keys kRest is 10, so the packed form has 11 operands and the
// three-factor form 13.
template <bool kBgr, bool kShow>
Flow TwoKeyCopyOp(Engine& e) {
  const auto f = ReadFactors<10, kBgr>(e.m);
  // The tint key comes before the transparent key. Both are colours of the same type, so an
  // exchange would compile and make the wrong pixels disappear.
  const auto [tintKey, transparentKey, src, sx, sy, w, h, dst, dx, dy] = f.a;
  if (!SlotsOk(e, {src, dst})) return Flow::kStopped;
  TwoKeyCopy(e, f.k, tintKey, transparentKey, {src, sx, sy}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 12 to 15, the longest of the factor forms: kRest is 13, which gives 14 operands
// with packed factors and 16 with separate ones. The decision for each pixel comes from the
// selector picture, which also supplies the pixels that match neither key.
template <bool kBgr, bool kShow>
Flow SelectCopyOp(Engine& e) {
  const auto f = ReadFactors<13, kBgr>(e.m);
  const auto [tintKey, transparentKey, base, bx, by, selector, sx, sy, w, h, dst, dx, dy] = f.a;
  // Three surfaces take part, so three numbers are checked. The keys are colours and stay out of
  // the list.
  if (!SlotsOk(e, {base, selector, dst})) return Flow::kStopped;
  SelectCopy(e, f.k, tintKey, transparentKey, {base, bx, by}, {selector, sx, sy}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 16 and 17. There are no factors, so the operands are read directly and kShow is the
// only switch.
template <bool kShow>
Flow CmpCopyOp(Engine& e) {
  // Three rectangles of one size: the source, the picture it is compared with, and the
  // destination. The size follows the two that are read, and the destination comes last, as in the
  // other copies here.
  const auto [src, sx, sy, cmp, cx, cy, w, h, dst, dx, dy] = ReadValues<11>(e.m);
  if (!SlotsOk(e, {src, cmp, dst})) return Flow::kStopped;
  CmpCopy(e, {src, sx, sy}, {cmp, cx, cy}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 18 to 21. The factors are read like those of the scaling copies but mean something
// else: they are mixing weights, where 0 gives the first picture and 255 the second. A 128, which
// leaves a scaled copy unchanged, is about an even mix here.
template <bool kBgr, bool kShow>
Flow BlendCopyOp(Engine& e) {
  const auto f = ReadFactors<11, kBgr>(e.m);
  // Operands come in the order first picture, second picture, size, destination. Exchanging the
  // two pictures reverses the meaning of the factors.
  const auto [first, ax, ay, second, bx, by, w, h, dst, dx, dy] = f.a;
  if (!SlotsOk(e, {first, second, dst})) return Flow::kStopped;
  BlendCopy(e, f.k, {first, ax, ay}, {second, bx, by}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 22 and 23. The weights come from the mask picture, pixel by pixel and channel by
// channel, so no factor operands are read.
template <bool kShow>
Flow MaskBlendCopyOp(Engine& e) {
  const auto [first, ax, ay, second, bx, by, mask, mx, my, w, h, dst, dx, dy] = ReadValues<14>(e.m);
  // Four slots take part, and the mask is checked like the pictures, because its surface is read
  // too.
  if (!SlotsOk(e, {first, second, mask, dst})) return Flow::kStopped;
  MaskBlendCopy(e, {first, ax, ay}, {second, bx, by}, {mask, mx, my}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 24 and 25. One chosen byte of each mask pixel weighs all three channels, which lets
// one 24-bit picture carry three independent masks.
template <bool kShow>
Flow MaskChannelBlendCopyOp(Engine& e) {
  const auto [maskChannel, first, ax, ay, second, bx, by, mask, mx, my, w, h, dst, dx, dy] = ReadValues<15>(e.m);
  // The || stops at the first failure. If the channel is refused, the slots are not tested and a
  // single message is reported, which is why the two checks are joined in one condition.
  if (!ChannelsOk(e, {maskChannel}) || !SlotsOk(e, {first, second, mask, dst})) return Flow::kStopped;
  MaskChannelBlendCopy(e, maskChannel, {first, ax, ay}, {second, bx, by}, {mask, mx, my}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 26 and 27. For each pixel the smaller of two bytes goes into one byte of the
// destination: with 200 in the first and 90 in the second, 90 is written. The other two
// destination bytes stay as they are.
template <bool kShow>
Flow ChannelMinCopyOp(Engine& e) {
  // Each channel number stands directly before the slot it belongs to, so bChannel is in the
  // middle and dstChannel comes after the size. Take care to keep this interleaving when changing
  // the list.
  const auto [aChannel, first, ax, ay, bChannel, second, bx, by, w, h, dstChannel, dst, dx, dy] = ReadValues<14>(e.m);
  if (!ChannelsOk(e, {aChannel, bChannel, dstChannel}) || !SlotsOk(e, {first, second, dst})) return Flow::kStopped;
  ChannelMinCopy(e, aChannel, {first, ax, ay}, bChannel, {second, bx, by}, w, h, dstChannel, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 28 and 29. The destination is both the second value compared and the place written,
// so a channel can only fall or stay: a 50 stays 50 against a source byte of 80 and becomes 30
// against 30.
template <bool kShow>
Flow ChannelMinInPlaceOp(Engine& e) {
  const auto [srcChannel, src, sx, sy, w, h, dstChannel, dst, dx, dy] = ReadValues<10>(e.m);
  if (!ChannelsOk(e, {srcChannel, dstChannel}) || !SlotsOk(e, {src, dst})) return Flow::kStopped;
  ChannelMinInPlace(e, srcChannel, {src, sx, sy}, w, h, dstChannel, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

Flow ShowInWindowOp(Engine& e) {
  const auto [src, sx, sy, w, h, window, dx, dy] = ReadValues<8>(e.m);
  if (!SlotsOk(e, {src, window})) return Flow::kStopped;
  // Windows show their slot's surface here; the picture goes to the window through the
  // next presentation of that area.
  ShowRect(e, window, dx, dy, w, h);
  return Flow::kContinue;
}

// Sub-commands 31 and 32. The first picture supplies both its colours and the weights of the mix,
// so there is no factor operand and no mask slot.
template <bool kShow>
Flow SelfBlendCopyOp(Engine& e) {
  const auto [first, ax, ay, second, bx, by, w, h, dst, dx, dy] = ReadValues<11>(e.m);
  if (!SlotsOk(e, {first, second, dst})) return Flow::kStopped;
  SelfBlendCopy(e, {first, ax, ay}, {second, bx, by}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// Sub-commands 33 and 34. The destination takes the part of the second picture, so its old pixels
// are an input. Running the instruction again blends into the earlier result and does not repeat
// it.
template <bool kShow>
Flow SelfBlendInPlaceOp(Engine& e) {
  const auto [src, ax, ay, w, h, dst, dx, dy] = ReadValues<8>(e.m);
  if (!SlotsOk(e, {src, dst})) return Flow::kStopped;
  SelfBlendInPlace(e, {src, ax, ay}, w, h, {dst, dx, dy}, kShow);
  return Flow::kContinue;
}

// The 24-bit rectangle of a slot, or nullptr (with the box of the family for 8 bits).
Surface* PixelRect(Engine& e, int32_t slot, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Three cases give nullptr: no surface, a depth other than 24 bits, and a rectangle with no
  // pixel inside the surface. The caller treats them alike and continues with the next
  // instruction; only the wrong depth is also reported.
  WinSlot* s = SlotAt(e, slot);
  if (s == nullptr || !s->hasSurface()) return nullptr;
  // The callers count three bytes per pixel. On an 8-bit surface that would run past the end of
  // the rows, so the depth is settled before any row is touched.
  if (s->surface.bitsPerPixel() != 24) {
    e.ReportError(Sjis("8 bit window へ gradationt copy を実行しようとしました。"));
    return nullptr;
  }
  // ClipCorners is used here only to learn whether anything is left. The caller computes the same
  // clip again to get the visible part.
  return ClipCorners({{&s->surface, x, y}}, w, h).empty() ? nullptr : &s->surface;
}

// The rectangle of a pixel-and-cell copy.
struct PixelArea {
  // The order of the fields is the order of the operands slot, x, y, w, h. x and y may lie outside
  // the surface. w has a second role as the length of a row in cell memory, so the clipped width
  // must not be stored back into it.
  int32_t slot, x, y, w, h;
};

// Moves bytes in either direction with one loop, so that both directions share the same layout and
// clipping. Data written by _pixels_to_vars can be put back by _vars_to_pixels with the same
// rectangle and first cell.
template <bool kToCells, bool kShow>
Flow PixelsAndCellsDo(Engine& e, const PixelArea& a, int64_t first) {
  if (!SlotsOk(e, {a.slot})) return Flow::kStopped;
  Surface* s = PixelRect(e, a.slot, a.x, a.y, a.w, a.h);
  // Having nothing to copy is no reason to stop: the machine goes on, and neither the cells nor
  // the surface have changed.
  if (s == nullptr) return Flow::kContinue;
  // v is relative to the rectangle, not to the surface. With a.x = -2 and a.w = 10 on a wide
  // surface, v.x is 2 and v.w is 8: the first two columns fall outside and are skipped.
  const Rect v = ClipCorners({{s, a.x, a.y}}, a.w, a.h);
  // The charge is the number of bytes moved, counted after clipping, so a huge rectangle over a
  // small surface costs only its visible part. A visible part of 100 x 50 pixels costs 15000. The
  // factors are widened before the multiplication so that it is not done in 32 bits.
  ChargeWork(e, 3 * static_cast<uint64_t>(v.w) * static_cast<uint64_t>(v.h));
  VarArray& cells = e.m.vars;
  // r counts from the top of the rectangle, as the position in cell memory needs it; a.y is added
  // where the surface row is looked up.
  for (int32_t r = v.y; r < v.y + v.h; ++r) {
    uint8_t* row = s->row(a.y + r) + 3 * static_cast<size_t>(a.x);
    // i counts bytes from the left edge of the rectangle, three for each pixel, and starts at the
    // first visible one. The same i serves for the surface and for cell memory, which keeps the
    // two in step.
    for (int32_t i = 3 * v.x; i < 3 * (v.x + v.w); ++i) {
      // A cell has four bytes, hence first * 4. Rows are packed with no padding and use the full
      // a.w, so clipping does not shift the layout. With first = 10, a.w = 5, r = 2 and i = 4 the
      // byte is 40 + 30 + 4 = 74, which is byte 2 of cell 18. The sum is made in 64 bits.
      const int64_t at = first * 4 + (int64_t{r} * a.w) * 3 + i;
      // The direction is fixed at compile time. Bytes are copied unchanged in the surface's order
      // of blue, green, red, without any colour conversion.
      if constexpr (kToCells) cells.SetByte(at, row[i]);
      else row[i] = cells.GetByte(at);
    }
  }
  // Copying into cells changes no pixels, so there is nothing to show then, whatever kShow says.
  // Otherwise just the visible part is shown, moved back from rectangle to surface coordinates by
  // adding a.x and a.y.
  if (kShow && !kToCells) ShowRect(e, a.slot, a.x + v.x, a.y + v.y, v.w, v.h);
  return Flow::kContinue;
}

// Cell memory as bytes from the first cell: 3w bytes per row, rows one after another.
// Only the rectangle's part inside the surface moves; bytes beyond the cells are kept.
template <bool kToCells, bool kShow>
Flow PixelsAndCells(Engine& e) {
  Machine& m = e.m;
  // This is a cell number, not a byte position; PixelsAndCellsDo multiplies it by four.
  int64_t first = 0;
  // The two directions have their operands in different order: source first, then destination.
  // _pixels_to_vars is "VVVVVR", with the cell last, while _vars_to_pixels is "RVVVVV", with the
  // cell first.
  if constexpr (kToCells) {
    const PixelArea area = ReadOperands<PixelArea>(m);
    // ReadVarIndex fetches which cell is meant, not the value in it, because the cell is the start
    // of a buffer.
    first = m.ReadVarIndex();
    return PixelsAndCellsDo<kToCells, kShow>(e, area, first);
  } else {
    // The cell is read in a statement of its own, before the call below. C++ does not fix the
    // order in which arguments are evaluated, so reading both inside the call could take the
    // operands in the wrong order.
    first = m.ReadVarIndex();
    return PixelsAndCellsDo<kToCells, kShow>(e, ReadOperands<PixelArea>(m), first);
  }
}

// Sub-commands 40 and 41, the one copy of this library with separate sizes for source and
// destination.
template <bool kShow>
Flow StretchCopyOp(Engine& e) {
  // Each size follows the corner it belongs to: sw, sh after the source and dw, dh after the
  // destination. The other copies have one shared size before the destination slot.
  const auto [src, sx, sy, sw, sh, dst, dx, dy, dw, dh] = ReadValues<10>(e.m);
  if (!SlotsOk(e, {src, dst})) return Flow::kStopped;
  StretchCopy(e, {src, sx, sy}, sw, sh, {dst, dx, dy}, dw, dh, kShow);
  return Flow::kContinue;
}

// --- screen transitions ------------------------------------------------------------------

Flow TransitionInit(Engine& e) {
  // Takes no operands, which matches the empty operand string in kScreenTransitions. The
  // preparation has an instruction of its own, separate from running a transition.
  PrepareScreenTransitions(e);
  return Flow::kContinue;
}

// Full-screen transitions do not go through Started: the handler calls the routine, ignores any
// result and returns kContinue, without a waiting mode as in Cls and Copy.
Flow Transition(Engine& e) {
  // The destination comes before the source here, the reverse of the copy instructions. The type
  // is passed on unchecked, since numbers without an effect of their own are meant to give a plain
  // copy.
  const auto [type, dst, src] = ReadValues<3>(e.m);
  if (!SlotsOk(e, {dst, src})) return Flow::kStopped;
  RunScreenTransition(e, type, dst, src);
  return Flow::kContinue;
}

// Like Transition, it names the destination first. The sign of step sets the direction: above 0 it
// scrolls from the top of the picture down, below 0 from the bottom up.
Flow TransitionScroll(Engine& e) {
  const auto [dst, src, frameTime, step, height] = ReadValues<5>(e.m);
  if (!SlotsOk(e, {dst, src})) return Flow::kStopped;
  // A step of 0 rows per frame would never bring the scroll to its end, so it is refused before
  // scrolling starts. RefuseNumber returns a Flow, which can be handed on directly here.
  if (step == 0) return RefuseNumber(e, " の step が異常です", step);
  ScrollScreen(e, dst, src, frameTime, step, height);
  return Flow::kContinue;
}

// --- gauge -------------------------------------------------------------------------------

GaugeState& Gauge(Engine& e) { return e.effects().gauge; }

// Pausing and running are two separate states. This clears running whatever the operand is, so a
// pause of 0 lifts the pause but does not start the gauge again; _gauge_set_running has to do
// that.
Flow GaugePause(Engine& e) {
  const int32_t paused = e.m.ReadValue();
  Gauge(e).running = false;
  // The operand is kept as it is and not reduced to 0 or 1. GaugeDraw compares it with 0, so 5 or
  // -1 pause the gauge just as 1 does.
  Gauge(e).paused = paused;
  return Flow::kContinue;
}

// The handler does not look at the paused state itself; it leaves the whole decision of what to
// reset to ResetGauge.
Flow GaugeReset(Engine& e) {
  ResetGauge(e);
  return Flow::kContinue;
}

// Any nonzero value counts as true, including negative ones. The paused state is not touched, so
// the two can be set independently.
Flow GaugeSetRunning(Engine& e) {
  Gauge(e).running = e.m.ReadValue() != 0;
  return Flow::kContinue;
}

// The number is checked before it is stored. A refused one therefore leaves the gauge with the
// slot it had.
Flow GaugeSetSlot(Engine& e) {
  const int32_t slot = e.m.ReadValue();
  if (!SlotsOk(e, {slot})) return Flow::kStopped;
  Gauge(e).slot = slot;
  return Flow::kContinue;
}

// Draws on request, independent of the running flag, which is not consulted here. A pause does
// suppress it.
Flow GaugeDraw(Engine& e) {
  // The operand is read before the pause is tested. If it were skipped while paused, it would be
  // left over and taken for the start of the next instruction.
  const int32_t advance = e.m.ReadValue();
  // Only an advance of exactly 1 moves the animation; 0, 2 or -1 draw the present state. This
  // differs from _gauge_set_running, where every nonzero value counts.
  if (Gauge(e).paused == 0) DrawGauge(e, advance == 1);
  return Flow::kContinue;
}

// Which value of the gauge a sub-command sets or reads.
enum class Part { kPointer, kBar, kMarker };
// Returns a reference into the engine's gauge state, so GaugeSet changes the real value through
// it. The marker is the last case of the chain: a new Part would be treated as the marker until it
// gets a test of its own.
GaugeValue& ValueOf(Engine& e, Part p) {
  GaugeState& g = Gauge(e);
  return p == Part::kPointer ? g.pointer : p == Part::kBar ? g.bar : g.marker;
}

// Sets a value from permille; kBoth moves the current value there too. The marker takes
// -1 for none; other negative values name no place and stop the machine.
template <Part kPart, bool kBoth>
Flow GaugeSet(Engine& e) {
  // Scripts speak in permille, but the gauge keeps pixels. The conversion happens here, when a
  // value is set, and GaugeGet converts back only when asked for permille.
  const int32_t v = e.m.ReadValue();
  GaugeValue& g = ValueOf(e, kPart);
  int32_t px = 0;
  if constexpr (kPart == Part::kMarker) {
    // For the marker, -1 is a value of its own and must pass, so the test is v < -1 and not v < 0.
    // The refusal comes before anything is stored, so the marker stays where it was.
    if (v < -1) return RefuseNumber(e, " の値が異常です", v);
    // -1 is stored without conversion so that it cannot be mistaken for pixel 0, which is a real
    // place at the left end.
    px = v == -1 ? -1 : GaugePixels(v, 0);
  } else {
    // The second argument is the smallest pixel position the value may take. The pointer cannot go
    // below 9, so 0 permille puts it at 9, while the bar may shrink to 0.
    px = GaugePixels(v, kPart == Part::kPointer ? 9 : 0);
  }
  // The target is set in both forms. With kBoth the current value follows at once and there is
  // nothing left to animate; without it the two differ, and the drawing steps that advance the
  // gauge close the distance. For the marker, the first form makes MarkerArrived true immediately.
  g.target = px;
  if (kBoth) g.current = px;
  return Flow::kContinue;
}

// Reads a value into a cell: the current or target, in pixels or permille.
template <Part kPart, bool kTarget, bool kPermille>
Flow GaugeGet(Engine& e) {
  // The operand names the cell that receives the answer, so its index is read, not its content.
  const int64_t var = e.m.ReadVarIndex();
  const GaugeValue& g = ValueOf(e, kPart);
  const int32_t px = kTarget ? g.target : g.current;
  // Permille is worked out from the stored pixels, not from the number once set. About 400 pixel
  // places stand for 1001 permille values, so several of those share a pixel and a script may read
  // back a slightly different number. Only the pointer and the bar are read this way in kGauge;
  // the marker, which can be -1, is not.
  e.m.vars.Set(var, kPermille ? GaugePermille(px) : px);
  return Flow::kContinue;
}

// Stores a flag of the gauge into a cell.
template <bool (*kFlag)(const GaugeState&)>
Flow GaugeFlag(Engine& e) {
  // kFlag is a template argument, so each question about the gauge becomes a handler of its own
  // from one small predicate. A new flag needs a function taking const GaugeState& and a row in
  // kGauge.
  const int64_t var = e.m.ReadVarIndex();
  // The cell receives exactly 1 or 0, so scripts can compare it with either.
  e.m.vars.Set(var, kFlag(Gauge(e)) ? 1 : 0);
  return Flow::kContinue;
}
// These predicates are the questions GaugeFlag can answer. The pop-up loops from stage 6 on, so
// stage 5 still reads as 0. The indicator is done at 13 and starts from 1. The marker also counts
// as arrived when there is none, since current and target are then both -1.
bool IsRunning(const GaugeState& g) { return g.running; }
bool PopupLooping(const GaugeState& g) { return g.popupStage > 5; }
bool IndicatorDone(const GaugeState& g) { return g.indicator >= 13; }
bool MarkerArrived(const GaugeState& g) { return g.marker.current == g.marker.target; }

// Setting a place also restarts the pop-up from stage 0, so PopupLooping reads as 0 straight
// afterwards, even if the pop-up was looping before.
Flow GaugePopup(Engine& e) {
  const int32_t v = e.m.ReadValue();
  // 0 is kept apart as the sign for no pop-up and is not converted. A small place such as 1 is
  // raised to at least 9 pixels, so it cannot be confused with that sign.
  Gauge(e).popup = v == 0 ? 0 : GaugePixels(v, 9);
  Gauge(e).popupStage = 0;
  return Flow::kContinue;
}

Flow GaugePopupLoop(Engine& e) {
  // 6 is the first stage that PopupLooping accepts, so the opening stages are skipped. The place
  // set by _gauge_popup is kept.
  Gauge(e).popupStage = 6;
  return Flow::kContinue;
}

// The limit follows the marker's rules: -1 for none, stored unconverted, and smaller numbers
// refused. It has no current and target pair, so a new limit takes effect without moving there.
Flow GaugeSetLimit(Engine& e) {
  const int32_t v = e.m.ReadValue();
  if (v < -1) return RefuseNumber(e, " の値が異常です", v);
  Gauge(e).limit = v == -1 ? -1 : GaugePixels(v, 0);
  return Flow::kContinue;
}

Flow GaugeStartIndicator(Engine& e) {
  // 1 is the first step of the count that IndicatorDone watches until it reaches 13. Calling this
  // again while the indicator runs starts it over.
  Gauge(e).indicator = 1;
  return Flow::kContinue;
}

// Copy, blend and pixel-variable operations of the graphics library.
Flow SetCopyPatterns(Engine& e) {
  // The direct way to set the patterns of transition mode 2, from numbers instead of a picture.
  // The 64 bytes have the layout GetCopyPat builds: eight patterns of eight rows, one byte for
  // each row.
  Machine& m = e.m;
  // A reference to the engine's own array, so the bytes are written in place as the operands are
  // read.
  auto& bytes = e.effects().firstPattern;
  // The number of operands read follows from the size of the array: 64 bytes in steps of four make
  // the 16 values the instruction has in kRows. The two must agree, or the reads would run into
  // the next instruction or stop short of it.
  for (size_t i = 0; i < bytes.size(); i += 4) {
    // Made unsigned so that the shifts below work on the plain bit pattern of a negative operand
    // too.
    const auto v = static_cast<uint32_t>(m.ReadValue());
    // The low byte goes first, whatever the byte order of the host. 0x80402010 gives the rows
    // 0x10, 0x20, 0x40, 0x80, a diagonal from the fourth column back to the first.
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  // Marks firstPattern as the newest setting for mode 2. GetCopyPat clears the flag again when it
  // stores a set for that mode, so the later of the two instructions wins.
  e.effects().firstPatternSet = true;
  return Flow::kContinue;
}

// clang-format off
const SubcommandInfo kGraphicsLib[] = {
    {0, "_scale_copy", "VVVVVVVVV", &ScaleCopyOp<false, true>, {"packed_factors, src_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies a rectangle scaling its colours and shows it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {1, "_scale_copy_nodraw", "VVVVVVVVV", &ScaleCopyOp<false, false>, {"packed_factors, src_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies a rectangle scaling its colours without showing it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {2, "_scale_copy_bgr", "VVVVVVVVVVV", &ScaleCopyOp<true, true>, {"blue_factor, green_factor, red_factor, src_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies a rectangle scaling blue, green and red apart and shows it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {3, "_scale_copy_bgr_nodraw", "VVVVVVVVVVV", &ScaleCopyOp<true, false>, {"blue_factor, green_factor, red_factor, src_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies a rectangle scaling blue, green and red apart without showing it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {4, "_tint_key_copy", "VVVVVVVVVV", &TintKeyCopyOp<false, true>, {"packed_factors, tint_key, src_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies a rectangle, scaling the key colour's pixels, and shows it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then every pixel is copied scaled)\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {5, "_tint_key_copy_nodraw", "VVVVVVVVVV", &TintKeyCopyOp<false, false>, {"packed_factors, tint_key, src_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies a rectangle, scaling the key colour's pixels without showing it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then every pixel is copied scaled)\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {6, "_tint_key_copy_bgr", "VVVVVVVVVVVV", &TintKeyCopyOp<true, true>, {"blue_factor, green_factor, red_factor, tint_key, src, sx, sy, w, h, dst, dx, dy", "Copies a rectangle, scaling the key colour's pixels by channel, and shows it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then every pixel is copied scaled)\nsrc: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {7, "_tint_key_copy_bgr_nodraw", "VVVVVVVVVVVV", &TintKeyCopyOp<true, false>, {"blue_factor, green_factor, red_factor, tint_key, src, sx, sy, w, h, dst, dx, dy", "Copies a rectangle, scaling the key colour's pixels by channel without showing it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then every pixel is copied scaled)\nsrc: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {8, "_two_key_copy", "VVVVVVVVVVV", &TwoKeyCopyOp<false, true>, {"packed_factors, tint_key, transparent_key, src, sx, sy, w, h, dst, dx, dy", "Copies a rectangle with a tint key and a transparent key and shows it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then the transparent key alone is used, as a plain keyed copy)\ntransparent_key: an RGB colour 0x00BBGGRR the source leaves uncopied; -1 none (then the tint key alone)\nsrc: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {9, "_two_key_copy_nodraw", "VVVVVVVVVVV", &TwoKeyCopyOp<false, false>, {"packed_factors, tint_key, transparent_key, src, sx, sy, w, h, dst, dx, dy", "Copies a rectangle with a tint key and a transparent key without showing it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then the transparent key alone is used, as a plain keyed copy)\ntransparent_key: an RGB colour 0x00BBGGRR the source leaves uncopied; -1 none (then the tint key alone)\nsrc: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {10, "_two_key_copy_bgr", "VVVVVVVVVVVVV", &TwoKeyCopyOp<true, true>, {"blue_factor, green_factor, red_factor, tint_key, transparent_key, src, sx, sy, w, h, dst, dx, dy", "Copies a rectangle with two keys, factors by channel, and shows it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then the transparent key alone is used, as a plain keyed copy)\ntransparent_key: an RGB colour 0x00BBGGRR the source leaves uncopied; -1 none (then the tint key alone)\nsrc: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {11, "_two_key_copy_bgr_nodraw", "VVVVVVVVVVVVV", &TwoKeyCopyOp<true, false>, {"blue_factor, green_factor, red_factor, tint_key, transparent_key, src, sx, sy, w, h, dst, dx, dy", "Copies a rectangle with two keys, factors by channel without showing it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\ntint_key: an RGB colour 0x00BBGGRR: where the source has it, the destination pixel is scaled by the factors instead of copied; -1 none (then the transparent key alone is used, as a plain keyed copy)\ntransparent_key: an RGB colour 0x00BBGGRR the source leaves uncopied; -1 none (then the tint key alone)\nsrc: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {12, "_select_copy", "VVVVVVVVVVVVVV", &SelectCopyOp<false, true>, {"packed_factors, tint_key, transparent_key, base_slot, bx, by, selector_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies from one of two pictures as a selector picture says and shows it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ntint_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is scaled by the factors\ntransparent_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is copied\nbase_slot: the base picture (24-bit), copied scaled where the selector shows the tint key and plain where it shows the transparent key\nbx: left of the rectangle there\nby: top of the rectangle there\nselector_slot: the selector picture (24-bit); its other pixels are copied as they are\nsx: left of the selector rectangle\nsy: top of the selector rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {13, "_select_copy_nodraw", "VVVVVVVVVVVVVV", &SelectCopyOp<false, false>, {"packed_factors, tint_key, transparent_key, base_slot, bx, by, selector_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies from one of two pictures as a selector picture says without showing it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ntint_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is scaled by the factors\ntransparent_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is copied\nbase_slot: the base picture (24-bit), copied scaled where the selector shows the tint key and plain where it shows the transparent key\nbx: left of the rectangle there\nby: top of the rectangle there\nselector_slot: the selector picture (24-bit); its other pixels are copied as they are\nsx: left of the selector rectangle\nsy: top of the selector rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {14, "_select_copy_bgr", "VVVVVVVVVVVVVVVV", &SelectCopyOp<true, true>, {"blue_factor, green_factor, red_factor, tint_key, transparent_key, base_slot, bx, by, selector_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies through a selector picture, factors by channel, and shows it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\ntint_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is scaled by the factors\ntransparent_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is copied\nbase_slot: the base picture (24-bit), copied scaled where the selector shows the tint key and plain where it shows the transparent key\nbx: left of the rectangle there\nby: top of the rectangle there\nselector_slot: the selector picture (24-bit); its other pixels are copied as they are\nsx: left of the selector rectangle\nsy: top of the selector rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {15, "_select_copy_bgr_nodraw", "VVVVVVVVVVVVVVVV", &SelectCopyOp<true, false>, {"blue_factor, green_factor, red_factor, tint_key, transparent_key, base_slot, bx, by, selector_slot, sx, sy, w, h, dst_slot, dx, dy", "Copies through a selector picture, factors by channel without showing it", "blue_factor: the blue factor, 0-255: below 128 darkens (0 black), 128 keeps, above brightens toward white (255 white)\ngreen_factor: the green factor, 0-255, as blue_factor\nred_factor: the red factor, 0-255, as blue_factor\ntint_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is scaled by the factors\ntransparent_key: an RGB colour 0x00BBGGRR: where the selector has it, the base pixel is copied\nbase_slot: the base picture (24-bit), copied scaled where the selector shows the tint key and plain where it shows the transparent key\nbx: left of the rectangle there\nby: top of the rectangle there\nselector_slot: the selector picture (24-bit); its other pixels are copied as they are\nsx: left of the selector rectangle\nsy: top of the selector rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {16, "_cmp_copy", "VVVVVVVVVVV", &CmpCopyOp<true>, {"src_slot, sx, sy, cmp_slot, cx, cy, w, h, dst_slot, dx, dy", "Copies the pixels that differ from a comparison picture and shows them", "src_slot: the slot copied from\nsx: left of the rectangle there\nsy: top of the rectangle there\ncmp_slot: the comparison slot, of the source's depth; only the pixels that differ from it are copied\ncx: left of the comparison rectangle\ncy: top of the comparison rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into; a 24-bit source needs a 24-bit one\ndx: left there\ndy: top there"}},
    {17, "_cmp_copy_nodraw", "VVVVVVVVVVV", &CmpCopyOp<false>, {"src_slot, sx, sy, cmp_slot, cx, cy, w, h, dst_slot, dx, dy", "Copies the pixels that differ from a comparison picture without showing it", "src_slot: the slot copied from\nsx: left of the rectangle there\nsy: top of the rectangle there\ncmp_slot: the comparison slot, of the source's depth; only the pixels that differ from it are copied\ncx: left of the comparison rectangle\ncy: top of the comparison rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into; a 24-bit source needs a 24-bit one\ndx: left there\ndy: top there"}},
    {18, "_blend_copy", "VVVVVVVVVVVV", &BlendCopyOp<false, true>, {"packed_factors, a_slot, ax, ay, b_slot, bx, by, w, h, dst_slot, dx, dy", "Blends two rectangles by a factor and shows the result", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): 0 the first picture, 255 the second, between a mix\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {19, "_blend_copy_nodraw", "VVVVVVVVVVVV", &BlendCopyOp<false, false>, {"packed_factors, a_slot, ax, ay, b_slot, bx, by, w, h, dst_slot, dx, dy", "Blends two rectangles by a factor without showing it", "packed_factors: three factors 0-255 packed like 0x00BBGGRR (red factor in the low byte): 0 the first picture, 255 the second, between a mix\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {20, "_blend_copy_bgr", "VVVVVVVVVVVVVV", &BlendCopyOp<true, true>, {"blue_factor, green_factor, red_factor, a_slot, ax, ay, b_slot, bx, by, w, h, dst_slot, dx, dy", "Blends two rectangles, factors by channel, and shows the result", "blue_factor: the blue factor, 0-255: 0 the first picture, 255 the second, between a mix\ngreen_factor: the green factor, as blue_factor\nred_factor: the red factor, as blue_factor\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {21, "_blend_copy_bgr_nodraw", "VVVVVVVVVVVVVV", &BlendCopyOp<true, false>, {"blue_factor, green_factor, red_factor, a_slot, ax, ay, b_slot, bx, by, w, h, dst_slot, dx, dy", "Blends two rectangles, factors by channel without showing it", "blue_factor: the blue factor, 0-255: 0 the first picture, 255 the second, between a mix\ngreen_factor: the green factor, as blue_factor\nred_factor: the red factor, as blue_factor\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {22, "_mask_blend_copy", "VVVVVVVVVVVVVV", &MaskBlendCopyOp<true>, {"a_slot, ax, ay, b_slot, bx, by, mask_slot, mx, my, w, h, dst_slot, dx, dy", "Blends two rectangles through a mask picture and shows the result", "a_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nmask_slot: the mask slot (24-bit): each channel byte is that channel's blend factor, 0 the first picture, 255 the second\nmx: left of the mask rectangle\nmy: top of the mask rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {23, "_mask_blend_copy_nodraw", "VVVVVVVVVVVVVV", &MaskBlendCopyOp<false>, {"a_slot, ax, ay, b_slot, bx, by, mask_slot, mx, my, w, h, dst_slot, dx, dy", "Blends two rectangles through a mask picture without showing it", "a_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nmask_slot: the mask slot (24-bit): each channel byte is that channel's blend factor, 0 the first picture, 255 the second\nmx: left of the mask rectangle\nmy: top of the mask rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {24, "_mask_channel_blend_copy", "VVVVVVVVVVVVVVV", &MaskChannelBlendCopyOp<true>, {"mask_channel, a_slot, ax, ay, b_slot, bx, by, mask_slot, mx, my, w, h, dst_slot, dx, dy", "Blends two rectangles through one channel of a mask and shows the result", "mask_channel: which byte of the mask pixel is the blend factor for all three channels: 0 blue, 1 green, 2 red\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nmask_slot: the mask slot (24-bit); its chosen byte is the blend factor, 0 the first picture, 255 the second\nmx: left of the mask rectangle\nmy: top of the mask rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {25, "_mask_channel_blend_copy_nodraw", "VVVVVVVVVVVVVVV", &MaskChannelBlendCopyOp<false>, {"mask_channel, a_slot, ax, ay, b_slot, bx, by, mask_slot, mx, my, w, h, dst_slot, dx, dy", "Blends two rectangles through one channel of a mask without showing it", "mask_channel: which byte of the mask pixel is the blend factor for all three channels: 0 blue, 1 green, 2 red\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nmask_slot: the mask slot (24-bit); its chosen byte is the blend factor, 0 the first picture, 255 the second\nmx: left of the mask rectangle\nmy: top of the mask rectangle\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {26, "_channel_min_copy", "VVVVVVVVVVVVVV", &ChannelMinCopyOp<true>, {"a_channel, a_slot, ax, ay, b_channel, b_slot, bx, by, w, h, dst_channel, dst_slot, dx, dy", "Takes the smaller of two channels into a channel and shows it", "a_channel: the byte of the first picture compared: 0 blue, 1 green, 2 red\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_channel: the byte of the second picture compared: 0 blue, 1 green, 2 red\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_channel: the destination byte written: 0 blue, 1 green, 2 red; the other bytes stay\ndst_slot: the slot written (24-bit)\ndx: left there\ndy: top there"}},
    {27, "_channel_min_copy_nodraw", "VVVVVVVVVVVVVV", &ChannelMinCopyOp<false>, {"a_channel, a_slot, ax, ay, b_channel, b_slot, bx, by, w, h, dst_channel, dst_slot, dx, dy", "Takes the smaller of two channels into a channel without showing it", "a_channel: the byte of the first picture compared: 0 blue, 1 green, 2 red\na_slot: the first slot blended (24-bit)\nax: left of the rectangle there\nay: top of the rectangle there\nb_channel: the byte of the second picture compared: 0 blue, 1 green, 2 red\nb_slot: the second slot blended (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_channel: the destination byte written: 0 blue, 1 green, 2 red; the other bytes stay\ndst_slot: the slot written (24-bit)\ndx: left there\ndy: top there"}},
    {28, "_channel_min_in_place", "VVVVVVVVVV", &ChannelMinInPlaceOp<true>, {"src_channel, src_slot, sx, sy, w, h, dst_channel, dst_slot, dx, dy", "Lowers a channel to another channel's value and shows it", "src_channel: the source byte compared: 0 blue, 1 green, 2 red\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_channel: the destination byte lowered to the source byte where that is smaller: 0 blue, 1 green, 2 red\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {29, "_channel_min_in_place_nodraw", "VVVVVVVVVV", &ChannelMinInPlaceOp<false>, {"src_channel, src_slot, sx, sy, w, h, dst_channel, dst_slot, dx, dy", "Lowers a channel to another channel's value without showing it", "src_channel: the source byte compared: 0 blue, 1 green, 2 red\nsrc_slot: the slot copied from (24-bit)\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_channel: the destination byte lowered to the source byte where that is smaller: 0 blue, 1 green, 2 red\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {30, "_show_rect_in_window", "VVVVVVVV", &ShowInWindowOp, {"src_slot, sx, sy, w, h, window_slot, dx, dy", "Shows a rectangle of a slot in another slot's window", "src_slot: the slot whose pixels are shown\nsx: left of the rectangle there\nsy: top of the rectangle there\nw: width in pixels\nh: height in pixels\nwindow_slot: the slot whose window shows it (its surface does not change)\ndx: left in that window\ndy: top in that window"}},
    {31, "_self_blend_copy", "VVVVVVVVVVV", &SelfBlendCopyOp<true>, {"a_slot, ax, ay, b_slot, bx, by, w, h, dst_slot, dx, dy", "Blends two rectangles, each pixel by the first picture's own channel values, and shows the result", "a_slot: the first slot (24-bit); its own channel values are the blend factors\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the slot blended toward (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {32, "_self_blend_copy_nodraw", "VVVVVVVVVVV", &SelfBlendCopyOp<false>, {"a_slot, ax, ay, b_slot, bx, by, w, h, dst_slot, dx, dy", "Blends two rectangles by the first picture's own channel values without showing it", "a_slot: the first slot (24-bit); its own channel values are the blend factors\nax: left of the rectangle there\nay: top of the rectangle there\nb_slot: the slot blended toward (24-bit)\nbx: left of the rectangle there\nby: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot drawn into (24-bit)\ndx: left there\ndy: top there"}},
    {33, "_self_blend_in_place", "VVVVVVVV", &SelfBlendInPlaceOp<true>, {"a_slot, ax, ay, w, h, dst_slot, dx, dy", "Blends a rectangle into place by its own channel values and shows it", "a_slot: the slot blended in (24-bit); its own channel values are the blend factors toward the destination\nax: left of the rectangle there\nay: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot blended into (24-bit)\ndx: left there\ndy: top there"}},
    {34, "_self_blend_in_place_nodraw", "VVVVVVVV", &SelfBlendInPlaceOp<false>, {"a_slot, ax, ay, w, h, dst_slot, dx, dy", "Blends a rectangle into place by its own channel values without showing it", "a_slot: the slot blended in (24-bit); its own channel values are the blend factors toward the destination\nax: left of the rectangle there\nay: top of the rectangle there\nw: width in pixels\nh: height in pixels\ndst_slot: the slot blended into (24-bit)\ndx: left there\ndy: top there"}},
    {37, "_pixels_to_vars", "VVVVVR", &PixelsAndCells<true, false>, {"slot, x, y, w, h, r_first_cell", "Copies pixels into cells", "slot: the 24-bit slot, 0-260\nx: left of the rectangle\ny: top of the rectangle\nw: width in pixels\nh: height in pixels\nr_first_cell: the first cell of the byte buffer: 3w bytes per row (blue, green, red per pixel), rows one after another"}},
    {38, "_vars_to_pixels", "RVVVVV", &PixelsAndCells<false, true>, {"r_first_cell, slot, x, y, w, h", "Copies cells into pixels and shows them", "r_first_cell: the first cell of the byte buffer: 3w bytes per row (blue, green, red per pixel), rows one after another\nslot: the 24-bit slot, 0-260\nx: left of the rectangle\ny: top of the rectangle\nw: width in pixels\nh: height in pixels"}},
    {39, "_vars_to_pixels_nodraw", "RVVVVV", &PixelsAndCells<false, false>, {"r_first_cell, slot, x, y, w, h", "Copies cells into pixels without showing it", "r_first_cell: the first cell of the byte buffer: 3w bytes per row (blue, green, red per pixel), rows one after another\nslot: the 24-bit slot, 0-260\nx: left of the rectangle\ny: top of the rectangle\nw: width in pixels\nh: height in pixels"}},
    {40, "_stretch_copy", "VVVVVVVVVV", &StretchCopyOp<true>, {"src_slot, sx, sy, sw, sh, dst_slot, dx, dy, dw, dh", "Copies a rectangle stretched to another size and shows it", "src_slot: the slot copied from (8 or 24 bits)\nsx: left of the source rectangle\nsy: top of the source rectangle\nsw: source width\nsh: source height\ndst_slot: the slot drawn into\ndx: left of the destination rectangle\ndy: top of the destination rectangle\ndw: destination width (rows and columns are repeated or dropped)\ndh: destination height"}},
    {41, "_stretch_copy_nodraw", "VVVVVVVVVV", &StretchCopyOp<false>, {"src_slot, sx, sy, sw, sh, dst_slot, dx, dy, dw, dh", "Copies a rectangle stretched to another size without showing it", "src_slot: the slot copied from (8 or 24 bits)\nsx: left of the source rectangle\nsy: top of the source rectangle\nsw: source width\nsh: source height\ndst_slot: the slot drawn into\ndx: left of the destination rectangle\ndy: top of the destination rectangle\ndw: destination width (rows and columns are repeated or dropped)\ndh: destination height"}},
};
// clang-format on

// clang-format off
const SubcommandInfo kScreenTransitions[] = {
    {0, "_transition_init", "", &TransitionInit, {"", "Prepares the full-screen transitions"}},
    {1, "_transition", "VVV", &Transition, {"type, dst, src", "Runs a full-screen transition to a new picture", "type: 1-15 strips, blocks, sweeps and scrolls; 101-109 and 111 crossfades over a four-layer 24-bit source; other values a plain copy\ndst: the slot the new picture goes to\nsrc: the slot holding the new picture (for types 12 and 14 twice as tall; for 101-111 four layers stacked)"}},
    {2, "_transition_scroll", "VVVVV", &TransitionScroll, {"dst, src, frame_time, step, scroll_height", "Scrolls a new picture in", "dst: the slot scrolled into\nsrc: the slot holding the picture scrolled through\nframe_time: milliseconds per frame (the low 16 bits)\nstep: rows moved per frame, not 0: above 0 scrolls from the top of the picture down, below 0 from its bottom up\nscroll_height: the height of the picture scrolled through in rows (at most the source's height)"}},
};
// clang-format on

// clang-format off
const SubcommandInfo kGauge[] = {
    {0, "_gauge_pause", "V", &GaugePause, {"paused", "Stops the gauge and sets whether it is paused", "paused: nonzero the gauge neither draws nor resets, 0 it may; the gauge stops running either way"}},
    {1, "_gauge_reset", "", &GaugeReset, {"", "Stops the gauge and resets its values"}},
    {2, "_gauge_set_running", "V", &GaugeSetRunning, {"running", "Sets whether the gauge runs", "running: nonzero the gauge draws on every tick, 0 it stands"}},
    {3, "_gauge_get_running", "R", &GaugeFlag<&IsRunning>, {"var", "Reads whether the gauge runs", "var: receives 1 when the gauge runs, else 0"}},
    {4, "_gauge_set_slot", "V", &GaugeSetSlot, {"slot", "Sets the slot the gauge draws into", "slot: the slot the gauge draws into, 0-260 (its pictures come from slots 32-35)"}},
    {5, "_gauge_draw", "V", &GaugeDraw, {"advance", "Draws the gauge once", "advance: 1 also moves the values and animations one step, other values draw them as they are"}},
    {6, "_gauge_set_pointer", "V", &GaugeSet<Part::kPointer, true>, {"permille", "Sets the gauge pointer", "permille: the pointer's place, 0-1000 (kept in pixels, at least 9)"}},
    {7, "_gauge_set_pointer_target", "V", &GaugeSet<Part::kPointer, false>, {"permille", "Sets where the gauge pointer moves", "permille: where the pointer moves to, 0-1000"}},
    {8, "_gauge_get_pointer", "R", &GaugeGet<Part::kPointer, false, false>, {"var", "Reads the gauge pointer in pixels", "var: receives the pointer's place in pixels, 9-413"}},
    {9, "_gauge_get_pointer_target", "R", &GaugeGet<Part::kPointer, true, false>, {"var", "Reads the gauge pointer's target in pixels", "var: receives the pointer's target in pixels, 9-413"}},
    {10, "_gauge_get_pointer_permille", "R", &GaugeGet<Part::kPointer, false, true>, {"var", "Reads the gauge pointer in permille", "var: receives the pointer's place in permille"}},
    {11, "_gauge_get_pointer_target_permille", "R", &GaugeGet<Part::kPointer, true, true>, {"var", "Reads the gauge pointer's target in permille", "var: receives the pointer's target in permille"}},
    {12, "_gauge_popup", "V", &GaugePopup, {"permille", "Sets and starts the gauge pop-up", "permille: the pop-up's place, 0-1000; 0 no pop-up"}},
    {13, "_gauge_popup_loop", "", &GaugePopupLoop, {"", "Puts the gauge pop-up into its loop"}},
    {14, "_gauge_get_popup_looping", "R", &GaugeFlag<&PopupLooping>, {"var", "Reads whether the gauge pop-up loops", "var: receives 1 when the pop-up has reached its loop, else 0"}},
    {15, "_gauge_set_bar", "V", &GaugeSet<Part::kBar, true>, {"permille", "Sets the gauge bar", "permille: the bar's length, 0-1000"}},
    {16, "_gauge_set_bar_target", "V", &GaugeSet<Part::kBar, false>, {"permille", "Sets where the gauge bar moves", "permille: the length the bar moves to, 0-1000"}},
    {17, "_gauge_set_limit", "V", &GaugeSetLimit, {"permille", "Sets the gauge limit", "permille: where the bar's filled part changes look, 0-1000; -1 no limit"}},
    {18, "_gauge_get_bar", "R", &GaugeGet<Part::kBar, false, false>, {"var", "Reads the gauge bar in pixels", "var: receives the bar's length in pixels, 0-413"}},
    {19, "_gauge_get_bar_target", "R", &GaugeGet<Part::kBar, true, false>, {"var", "Reads the gauge bar's target in pixels", "var: receives the bar's target length in pixels, 0-413"}},
    {20, "_gauge_get_bar_permille", "R", &GaugeGet<Part::kBar, false, true>, {"var", "Reads the gauge bar in permille", "var: receives the bar's length in permille"}},
    {21, "_gauge_get_bar_target_permille", "R", &GaugeGet<Part::kBar, true, true>, {"var", "Reads the gauge bar's target in permille", "var: receives the bar's target length in permille"}},
    {22, "_gauge_start_indicator", "", &GaugeStartIndicator, {"", "Starts the gauge indicator"}},
    {23, "_gauge_get_indicator_done", "R", &GaugeFlag<&IndicatorDone>, {"var", "Reads whether the gauge indicator is done", "var: receives 1 when the indicator has shown all its frames, else 0"}},
    {24, "_gauge_set_marker", "V", &GaugeSet<Part::kMarker, true>, {"permille", "Sets the gauge marker", "permille: the marker's place, 0-1000, at once; -1 no marker"}},
    {25, "_gauge_set_marker_target", "V", &GaugeSet<Part::kMarker, false>, {"permille", "Sets where the gauge marker moves", "permille: where the marker moves to, 0-1000; -1 no marker"}},
    {26, "_gauge_get_marker_done", "R", &GaugeFlag<&MarkerArrived>, {"var", "Reads whether the gauge marker has arrived", "var: receives 1 when the marker has reached its target, else 0"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x006, "cls", "VVVVVVV", &Cls<false, true>, {"mode, colour_index, slot, x, y, w, h", "Fills a rectangle with a colour and shows it", "mode: 0 at once; 1-17 a transition step by step (1 a fixed dither, 2-17 the copy patterns) when the slot is a shown window slot, other values there stop the machine; a hidden slot is drawn at once\ncolour_index: a palette index (low byte); a 24-bit slot takes that entry's colour\nslot: the slot filled, 0-260\nx: left\ny: top\nw: width\nh: height"}},
    {0x007, "copy", "VVVVVVVVVV", &Copy<false, true>, {"mode, key, source_slot, sx, sy, w, h, destination_slot, dx, dy", "Copies a rectangle between slots and shows it", "mode: 0 at once; 1-17 a transition step by step (1 a fixed dither, 2-17 the copy patterns) when the destination is a shown window slot, other values there stop the machine; a hidden slot is drawn at once\nkey: the colour not copied: from an 8-bit source a palette index (low byte), from a 24-bit one the colour of palette entry key (0-63; 64 and above no key); -1 every pixel\nsource_slot: copied from, 0-260\nsx: its left\nsy: its top\nw: width\nh: height\ndestination_slot: copied to, 0-260; an 8-bit one refuses a 24-bit source\ndx: left there\ndy: top there"}},
    {0x098, "_show_rect", "VVVVV", &ShowRectOp, {"slot, x, y, w, h", "Shows a rectangle of a slot in its window", "slot: a slot shown in a window (0 the main one)\nx: left\ny: top\nw: width\nh: height"}},
    {0x0A2, "cls24", "VVVVVVV", &Cls<true, true>, {"mode, colour_index, slot, x, y, w, h", "Fills a rectangle with an RGB colour and shows it", "mode: 0 at once; 1-17 a transition step by step (1 a fixed dither, 2-17 the copy patterns) when the slot is a shown window slot, other values there stop the machine; a hidden slot is drawn at once\ncolour_index: an RGB colour 0x00BBGGRR (red in the low byte); an 8-bit slot is warned and takes the low byte as an index\nslot: the slot filled, 0-260\nx: left\ny: top\nw: width\nh: height"}},
    {0x0A6, "copy24", "VVVVVVVVVV", &Copy<true, true>, {"mode, key, source_slot, sx, sy, w, h, destination_slot, dx, dy", "Copies a rectangle with an RGB key and shows it", "mode: 0 at once; 1-17 a transition step by step (1 a fixed dither, 2-17 the copy patterns) when the destination is a shown window slot, other values there stop the machine; a hidden slot is drawn at once\nkey: the colour not copied: 0x00BBGGRR from a 24-bit source (0x01000000 and above none), a palette index from an 8-bit one; -1 every pixel\nsource_slot: copied from, 0-260\nsx: its left\nsy: its top\nw: width\nh: height\ndestination_slot: copied to, 0-260; an 8-bit one refuses a 24-bit source\ndx: left there\ndy: top there"}},
    {0x06E, "_set_copy_patterns", "VVVVVVVVVVVVVVVV", &SetCopyPatterns, {"pattern0, pattern1, pattern2, pattern3, pattern4, pattern5, pattern6, pattern7, pattern8, pattern9, pattern10, pattern11, pattern12, pattern13, pattern14, pattern15", "Sets the 16 words of the first copy-transition pattern", "pattern0: bytes 0-3 of transition mode 2's patterns, low byte first: 8 steps of 8 rows, one byte a row, bit 7 the left column\npattern1: bytes 4-7, as pattern0\npattern2: bytes 8-11\npattern3: bytes 12-15\npattern4: bytes 16-19\npattern5: bytes 20-23\npattern6: bytes 24-27\npattern7: bytes 28-31\npattern8: bytes 32-35\npattern9: bytes 36-39\npattern10: bytes 40-43\npattern11: bytes 44-47\npattern12: bytes 48-51\npattern13: bytes 52-55\npattern14: bytes 56-59\npattern15: bytes 60-63"}},
    {0x0B2, "GetCopyPat", "VVVVV", &GetCopyPat, {"slot, background_index, mode, x, y", "Reads a transition's patterns from a slot", "slot: an 8-bit slot holding the 64 x 8 area of 8 patterns side by side, 8 x 8 each\nbackground_index: the palette index of pixels outside the pattern; every other index sets its bit\nmode: the transition mode whose patterns are replaced, 2-17\nx: left of the area\ny: top of the area"}},
    {0x0B3, "SetCopyPat", "VVVVV", &SetCopyPat, {"slot, base, mode, x, y", "Draws a transition's patterns into a slot", "slot: an 8-bit slot; its 64 x 8 area gets the 8 patterns side by side\nbase: added to every pixel of the area, plus 1 where the pattern bit is set (modulo 256)\nmode: the transition mode whose patterns are drawn, 2-17\nx: left of the area\ny: top of the area"}},
    {0x0CA, "cls_nodraw", "VVVVVVV", &Cls<false, false>, {"mode, colour_index, slot, x, y, w, h", "Fills a rectangle with a colour without showing it", "mode: 0, or any mode into a hidden slot, draws at once; a mode other than 0 into a window slot draws nothing\ncolour_index: a palette index (low byte); a 24-bit slot takes that entry's colour\nslot: the slot filled, 0-260\nx: left\ny: top\nw: width\nh: height"}},
    {0x0CB, "copy_nodraw", "VVVVVVVVVV", &Copy<false, false>, {"mode, key, source_slot, sx, sy, w, h, destination_slot, dx, dy", "Copies a rectangle between slots without showing it", "mode: 0, or any mode into a hidden slot, draws at once; a mode other than 0 into a window slot draws nothing\nkey: the colour not copied: from an 8-bit source a palette index (low byte), from a 24-bit one the colour of palette entry key (0-63; 64 and above no key); -1 every pixel\nsource_slot: copied from\nsx: its left\nsy: its top\nw: width\nh: height\ndestination_slot: copied to, 0-260; an 8-bit one refuses a 24-bit source\ndx: left there\ndy: top there"}},
    {0x0CC, "cls24_nodraw", "VVVVVVV", &Cls<true, false>, {"mode, colour_index, slot, x, y, w, h", "Fills a rectangle with an RGB colour without showing it", "mode: 0, or any mode into a hidden slot, draws at once; a mode other than 0 into a window slot draws nothing\ncolour_index: an RGB colour 0x00BBGGRR (red in the low byte); an 8-bit slot is warned and takes the low byte as an index\nslot: the slot filled, 0-260\nx: left\ny: top\nw: width\nh: height"}},
    {0x0CD, "copy24_nodraw", "VVVVVVVVVV", &Copy<true, false>, {"mode, key, source_slot, sx, sy, w, h, destination_slot, dx, dy", "Copies a rectangle with an RGB key without showing it", "mode: 0, or any mode into a hidden slot, draws at once; a mode other than 0 into a window slot draws nothing\nkey: the colour not copied: 0x00BBGGRR from a 24-bit source (0x01000000 and above none), a palette index from an 8-bit one; -1 every pixel\nsource_slot: copied from, 0-260\nsx: its left\nsy: its top\nw: width\nh: height\ndestination_slot: copied to, 0-260; an 8-bit one refuses a 24-bit source\ndx: left there\ndy: top there"}},
    {0x0D1, "_graphics_lib", "", &RunLibraryAs<UnknownSubcommand::kSilent>, {"", "Library of scaling, keyed, blended and stretched copies"}, kGraphicsLib, nullptr},
    {0x300, "extend00", "", &RunLibraryAs<UnknownSubcommand::kNameLast>, {"", "Library of full-screen transitions"}, kScreenTransitions, "extend00"},
    {0x301, "extend01", "", &RunLibraryAs<UnknownSubcommand::kNameLast>, {"", "Library of the gauge meter"}, kGauge, "extend01"},
};
// clang-format on

}  // namespace

// The one function here that is visible outside; handlers and tables are reached through its rows.
// The span refers to a constant with static storage, so it stays valid for the whole run. The
// library rows carry their sub-command tables along. Each row states its own number, and a
// position is no substitute for it: in kGraphicsLib 34 is followed by 37.
std::span<const OpcodeInfo> EffectOpcodes() { return kRows; }

}  // namespace m32vn
