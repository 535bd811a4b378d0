// The text style as plain values, and the rules that turn a glyph's measured extent into
// the cell the pen advances by and the rectangles painted for it. The message window
// reads the style from its cells and passes it in; nothing here knows where it is kept.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace m32vn {

struct TextStyle {
  int32_t colour = 255;      // palette index of the text
  int32_t shadowColour = 0;  // palette index of the shadow
  int32_t boxColour = 0;     // palette index of the box behind each cell
  int32_t flags = 3;         // bit 0 bold, bit 1 shadow, bit 2 box, bit 3 tight cells
  int32_t charSpacing = 0;   // extra pixels on every character's advance
  int32_t lineSpacing = 0;   // extra pixels on every line's height

  // Bold and shadow together: 0 plain, 1 bold, 2 shadow, 3 both.
  int Weight() const { return flags & 3; }
  bool Bold() const { return (flags & 1) != 0; }
  bool Shadow() const { return (flags & 2) != 0; }
  bool Box() const { return (flags & 4) != 0; }
  bool Tight() const { return (flags & 8) != 0; }

  // From the six cells that hold colour, shadow colour, box colour, flags, character
  // spacing and line spacing, in that order.
  static TextStyle FromCells(std::span<const int32_t, 6> cells) {
    return {cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]};
  }
};

struct Extent {
  int32_t w = 0, h = 0;
  bool operator==(const Extent&) const = default;
};

// The cell of one character whose bare glyph measures glyph: spacing added, then the
// bold and shadow extras unless the cells are tight.
Extent CharCell(Extent glyph, const TextStyle& style);
// A line of n characters whose bare run measures run.
Extent LineExtent(Extent run, int32_t n, const TextStyle& style);
// A column of n characters: the widest bare glyph and the sum of the bare heights.
Extent ColumnExtent(int32_t widest, int32_t heights, int32_t n, const TextStyle& style);

// What one character paints, relative to where its glyph is placed: the glyph mask, the
// shadow mask one pixel right and down (empty without shadow), and the cell (the box).
struct PaintPlan {
  Extent mask, shadow, cell;
};
PaintPlan PlanChar(Extent glyph, const TextStyle& style);

struct Offset {
  int32_t x = 0, y = 0;
  bool operator==(const Offset&) const = default;
};
// Where a character's glyph goes when its cell starts at (x, y) in a line.
Offset GlyphPlaceInLine(int32_t x, int32_t y, const TextStyle& style);
// Where it goes in a column whose right edge is x, the glyph being glyphWidth wide: left
// of the edge, one pixel further for bold or shadow and two for both, and with tight cells
// a shadowed glyph one pixel up so that its shadow keeps the cell's top.
Offset GlyphPlaceInColumn(int32_t x, int32_t y, int32_t glyphWidth, const TextStyle& style);
// The spacing a whole line is drawn with (the bold and shadow extras folded in), and the
// extra step between the characters of a whole column.
int32_t LineRunSpacing(const TextStyle& style);
int32_t ColumnRunSpacing(const TextStyle& style);

// Temporary values for the seven style cells (the six above and the message speed) that
// last until the end of a message: the first override of a cell saves its value.
class StyleOverride {
 public:
  // False (and nothing written) when n is not 0-6.
  bool Set(std::span<int32_t, 7> cells, int32_t n, int32_t value);
  // Puts every saved value back and forgets the overrides.
  void Restore(std::span<int32_t, 7> cells);
  void Reset() { overridden_.fill(false); }
  bool Overridden(int n) const { return n >= 0 && n < 7 && overridden_[n]; }

 private:
  std::array<int32_t, 7> saved_{};
  std::array<bool, 7> overridden_{};
};

}  // namespace m32vn
