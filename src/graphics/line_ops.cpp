// Line, chain and separate-line drawing in 8-bit and 24-bit surfaces.
#include <array>

#include "graphics/graphics.h"
#include "graphics/lines.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// The point list of the chain and list forms: 64 points of x and y.
constexpr int kLinePointCount = 128;

// Single takes exactly four values, Chain a run of points where each line starts at the end of the
// one before, and List independent groups of four values.
enum class Shape { Single, Chain, List };

// Every line instruction is this one handler: read the slot, the colour and the values,
// draw each line, then show each drawn line's rectangle when asked to. Depth and shape
// are fixed per row, so the row reads as what the instruction does.
template <Shape kShape, int kDepth, bool kShow>
Flow DrawLines(Engine& e) {
  Machine& m = e.m;
  // Declarators in one declaration are evaluated from left to right, so the slot is read before
  // the colour, as the operands stand in the instruction.
  const int32_t slot = m.ReadValue(), colour = m.ReadValue();
  // The table starts at zero, but the loops below take only values that were read: the line count
  // is worked out from n.
  std::array<int32_t, kLinePointCount> points{};
  // The count is 64 bits wide because the chain and list forms go on counting past the table's
  // end, and the refusal reports the full number.
  int64_t n = 0;
  // The shape is a template argument, so each row's handler holds just one of the two ways of
  // reading.
  if constexpr (kShape == Shape::Single) {
    // The single forms have six operands. Two are already taken, so exactly four are left, and
    // they fill x1, y1, x2, y2.
    for (; n < 4; ++n) points[static_cast<size_t>(n)] = m.ReadValue();
  } else {
    // Values past the table are still read (their expressions run), counted and refused.
    for (; m.MoreOperands(); ++n) {
      // The read stands outside the bounds test on purpose: skipping it for surplus values would
      // leave the remaining operands unread, and MoreOperands would go on answering yes.
      const int32_t v = m.ReadValue();
      // With 130 values, numbers 128 and 129 are read but not stored, n ends at 130 and the
      // instruction is refused below.
      if (n < kLinePointCount) points[static_cast<size_t>(n)] = v;
    }
  }
  // The refusals come after all operands have been read, and before anything is drawn, so a
  // refused instruction leaves the surface as it was. The slot number is tested first, as it is
  // used as an index further down.
  if (slot < 0 || slot >= kSlotCount) return RefuseNumber(e, " の slot 番号が異常です", slot);
  // A chain needs two points, which is four values: 3 are refused, 5 are accepted and the fifth is
  // left over. The list form has no lower limit, and 0 to 3 values simply give no lines.
  if (kShape == Shape::Chain && n < 4) return RefuseNumber(e, " の点が足りません", n);
  // Exactly 128 values still fit the table; 129 is the first number refused.
  if (n > kLinePointCount) return RefuseNumber(e, " の点が多すぎます", n);
  // The range test above is what makes this index valid.
  WinSlot& s = e.gfx().slots[static_cast<size_t>(slot)];
  // A free slot has nothing to draw into.
  if (!s.hasSurface()) return Flow::kContinue;
  // No conversion between the depths is defined, and a colour-24 line in a colour-8
  // buffer would run past its rows: the forms are only for surfaces of their own depth.
  if (s.surface.bitsPerPixel() != kDepth)
    return RefuseNumber(e, " の色数が slot と合いません", s.surface.bitsPerPixel());

  // The target borrows the surface's pixel address and does not copy the rows, so the lines change
  // the slot's own surface.
  const LineSurface target = LineSurfaceOf(s.surface);
  // Whole division drops what does not make a line. Chain: 6 values give 6 / 2 - 1 = 2 lines, and
  // 7 values also give 2. List: 10 values give 10 / 4 = 2 lines, and the last two values are
  // ignored.
  const int64_t lines = kShape == Shape::Single ? 1 : kShape == Shape::Chain ? n / 2 - 1 : n / 4;
  // The step through the table is counted in values, so a chain moves on by one point and a list
  // by a whole line.
  const size_t stride = kShape == Shape::Chain ? 2 : 4;  // a chain's lines share their end points
  for (int64_t i = 0; i < lines; ++i) {
    // The four values from p on stay inside the table even when it is full. A chain of 128 values
    // has 63 lines, the last starting at 2 * 62 = 124; a list has 32, the last starting at 4 * 31
    // = 124. Both end at value 127.
    const int32_t* p = points.data() + stride * static_cast<size_t>(i);
    // The result is false when clipping leaves nothing of the line, and then there is nothing to
    // show. The test for equal depths above guarantees that the chosen function's bytes per pixel
    // match the surface.
    const bool drawn = kDepth == 8 ? DrawLine8(target, p[0], p[1], p[2], p[3], colour)
                                   : DrawLine24(target, p[0], p[1], p[2], p[3], colour);
    if (kShow && drawn) {
      // The rectangle comes from the end points as given, not from the clipped ones, so it may be
      // larger than the pixels set. On a 100 x 100 surface a line from (-100, 0) to (100, 100)
      // enters at row 50, but its rectangle is the whole surface.
      const Rect r = LineShowRect(target.width, target.height, p[0], p[1], p[2], p[3]);
      // Each drawn line is shown before the next one is drawn, so a chain of three visible lines
      // makes three calls and its lines appear one after another.
      ShowRect(e, slot, r.x, r.y, r.w, r.h);
    }
  }
  // A line that misses the surface is not an error: the script goes on with the next instruction.
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x500, "_line", "VVVVVV", DrawLines<Shape::Single, 8, true>, {"slot, colour, x1, y1, x2, y2", "Draws a line on a colour-8 slot and shows it", "slot: a colour-8 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: a palette index (its low byte)\nx1: x of the start, in surface pixels (the line is clipped to the surface)\ny1: y of the start, 0 the top row\nx2: x of the end (the end pixel is drawn too)\ny2: y of the end"}},
    {0x501, "_line_nodraw", "VVVVVV", DrawLines<Shape::Single, 8, false>, {"slot, colour, x1, y1, x2, y2", "Draws a line on a colour-8 slot without showing it", "slot: a colour-8 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: a palette index (its low byte)\nx1: x of the start, in surface pixels (the line is clipped to the surface)\ny1: y of the start, 0 the top row\nx2: x of the end (the end pixel is drawn too)\ny2: y of the end"}},
    {0x502, "_line24", "VVVVVV", DrawLines<Shape::Single, 24, true>, {"slot, colour, x1, y1, x2, y2", "Draws a line on a colour-24 slot and shows it", "slot: a colour-24 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: an RGB colour 0x00BBGGRR (red in the low byte)\nx1: x of the start, in surface pixels (the line is clipped to the surface)\ny1: y of the start, 0 the top row\nx2: x of the end (the end pixel is drawn too)\ny2: y of the end"}},
    {0x503, "_line24_nodraw", "VVVVVV", DrawLines<Shape::Single, 24, false>, {"slot, colour, x1, y1, x2, y2", "Draws a line on a colour-24 slot without showing it", "slot: a colour-24 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: an RGB colour 0x00BBGGRR (red in the low byte)\nx1: x of the start, in surface pixels (the line is clipped to the surface)\ny1: y of the start, 0 the top row\nx2: x of the end (the end pixel is drawn too)\ny2: y of the end"}},
    {0x504, "_polyline", "VVVVVVV*", DrawLines<Shape::Chain, 8, true>, {"slot, colour, x0, y0, x1, y1, x_y", "Draws connected lines on a colour-8 slot and shows them", "slot: a colour-8 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: a palette index (its low byte)\nx0: x of the first point, in surface pixels (the lines are clipped to the surface)\ny0: y of the first point, 0 the top row\nx1: x of the second point\ny1: y of the second point\nx_y: further x, y pairs to the end of the instruction, a line from each point to the next; at most 128 values in all, a lone last value is not drawn"}},
    {0x505, "_polyline_nodraw", "VVVVVVV*", DrawLines<Shape::Chain, 8, false>, {"slot, colour, x0, y0, x1, y1, x_y", "Draws connected lines on a colour-8 slot without showing it", "slot: a colour-8 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: a palette index (its low byte)\nx0: x of the first point, in surface pixels (the lines are clipped to the surface)\ny0: y of the first point, 0 the top row\nx1: x of the second point\ny1: y of the second point\nx_y: further x, y pairs to the end of the instruction, a line from each point to the next; at most 128 values in all, a lone last value is not drawn"}},
    {0x506, "_polyline24", "VVVVVVV*", DrawLines<Shape::Chain, 24, true>, {"slot, colour, x0, y0, x1, y1, x_y", "Draws connected lines on a colour-24 slot and shows them", "slot: a colour-24 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: an RGB colour 0x00BBGGRR (red in the low byte)\nx0: x of the first point, in surface pixels (the lines are clipped to the surface)\ny0: y of the first point, 0 the top row\nx1: x of the second point\ny1: y of the second point\nx_y: further x, y pairs to the end of the instruction, a line from each point to the next; at most 128 values in all, a lone last value is not drawn"}},
    {0x507, "_polyline24_nodraw", "VVVVVVV*", DrawLines<Shape::Chain, 24, false>, {"slot, colour, x0, y0, x1, y1, x_y", "Draws connected lines on a colour-24 slot without showing it", "slot: a colour-24 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: an RGB colour 0x00BBGGRR (red in the low byte)\nx0: x of the first point, in surface pixels (the lines are clipped to the surface)\ny0: y of the first point, 0 the top row\nx1: x of the second point\ny1: y of the second point\nx_y: further x, y pairs to the end of the instruction, a line from each point to the next; at most 128 values in all, a lone last value is not drawn"}},
    {0x508, "_lines", "VVV*", DrawLines<Shape::List, 8, true>, {"slot, colour, x1_y1_x2_y2", "Draws separate lines on a colour-8 slot and shows them", "slot: a colour-8 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: a palette index (its low byte)\nx1_y1_x2_y2: groups of four values to the end of the instruction, each one line from (x1, y1) to (x2, y2) in surface pixels, clipped to the surface; at most 128 values, a part group is not drawn"}},
    {0x509, "_lines_nodraw", "VVV*", DrawLines<Shape::List, 8, false>, {"slot, colour, x1_y1_x2_y2", "Draws separate lines on a colour-8 slot without showing it", "slot: a colour-8 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: a palette index (its low byte)\nx1_y1_x2_y2: groups of four values to the end of the instruction, each one line from (x1, y1) to (x2, y2) in surface pixels, clipped to the surface; at most 128 values, a part group is not drawn"}},
    {0x50A, "_lines24", "VVV*", DrawLines<Shape::List, 24, true>, {"slot, colour, x1_y1_x2_y2", "Draws separate lines on a colour-24 slot and shows them", "slot: a colour-24 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: an RGB colour 0x00BBGGRR (red in the low byte)\nx1_y1_x2_y2: groups of four values to the end of the instruction, each one line from (x1, y1) to (x2, y2) in surface pixels, clipped to the surface; at most 128 values, a part group is not drawn"}},
    {0x50B, "_lines24_nodraw", "VVV*", DrawLines<Shape::List, 24, false>, {"slot, colour, x1_y1_x2_y2", "Draws separate lines on a colour-24 slot without showing it", "slot: a colour-24 slot, 0-260 (a slot of the other depth stops the machine; a free slot draws nothing)\ncolour: an RGB colour 0x00BBGGRR (red in the low byte)\nx1_y1_x2_y2: groups of four values to the end of the instruction, each one line from (x1, y1) to (x2, y2) in surface pixels, clipped to the surface; at most 128 values, a part group is not drawn"}},
};
// clang-format on

}  // namespace

// The span points at a constant table with static lifetime, so a caller may keep it.
std::span<const OpcodeInfo> LineOpcodes() { return kRows; }

}  // namespace m32vn
