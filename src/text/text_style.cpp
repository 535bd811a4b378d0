/*
 * Works out how large a character, a line or a column becomes once spacing and the bold and shadow
 * extras are added, and where its glyph and shadow go inside that cell. The functions keep no
 * state: a style comes in by reference, sums run in 64 bits, and the result is clamped back to 32.
 * StyleOverride is the part with memory: it works on seven cells the caller passes in and holds
 * the values it replaced until Restore.
 */
#include "text/text_style.h"

#include <algorithm>
#include <limits>

namespace m32vn {
namespace {

// Cells hold whatever a script stored; sums saturate instead of overflowing.
int32_t Sat(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The extra columns bold and shadow add to a cell: none, bold, shadow, both.
constexpr int kExtraColumns[4] = {0, 1, 1, 2};

}  // namespace

Extent CharCell(Extent glyph, const TextStyle& st) {
  int64_t w = int64_t{glyph.w} + st.charSpacing, h = int64_t{glyph.h} + st.lineSpacing;
  if (!st.Tight()) {
    w += kExtraColumns[st.Weight()];
    h += st.Shadow() ? 1 : 0;
  }
  return {Sat(w), Sat(h)};
}

// The extra columns count once per character, the shadow row once per line: ten characters
// measuring 80x16 with flags 3 and no spacing give 100x17.
Extent LineExtent(Extent run, int32_t n, const TextStyle& st) {
  int64_t w = int64_t{run.w} + int64_t{n} * st.charSpacing, h = int64_t{run.h} + st.lineSpacing;
  if (!st.Tight()) {
    w += int64_t{n} * kExtraColumns[st.Weight()];
    h += st.Shadow() ? 1 : 0;
  }
  return {Sat(w), Sat(h)};
}

Extent ColumnExtent(int32_t widest, int32_t heights, int32_t n, const TextStyle& st) {
  int64_t w = int64_t{widest} + st.charSpacing, h = int64_t{heights} + int64_t{n} * st.lineSpacing;
  // Any weight adds a row per character, but the width grows only with a shadow. Three 16x16
  // glyphs with flags 3 give 18x51; bold alone gives 16x51.
  if (!st.Tight() && st.Weight() != 0) {
    h += n;
    w += st.Shadow() ? kExtraColumns[st.Weight()] : 0;
  }
  return {Sat(w), Sat(h)};
}

PaintPlan PlanChar(Extent glyph, const TextStyle& st) {
  const int32_t w = Sat(int64_t{glyph.w} + st.charSpacing), h = Sat(int64_t{glyph.h} + st.lineSpacing);
  PaintPlan p;
  p.cell = CharCell(glyph, st);
  if (st.Tight()) {
    // Tight cells do not grow, so the shadow loses a column and a row: moved one pixel right and
    // down, it still ends at the cell's edge.
    p.mask = {w, h};
    if (st.Shadow()) p.shadow = {Sat(int64_t{w} - 1), Sat(int64_t{h} - 1)};
    return p;
  }
  p.mask = {Sat(int64_t{w} + (st.Bold() ? 1 : 0)), h};
  if (st.Shadow()) p.shadow = p.mask;
  return p;
}

Offset GlyphPlaceInLine(int32_t x, int32_t y, const TextStyle& st) {
  // Half the spacing goes before the glyph, rounded toward zero: 5 puts 2 pixels in front and
  // leaves 3 behind.
  return {Sat(int64_t{x} + st.charSpacing / 2), Sat(int64_t{y} + st.lineSpacing / 2)};
}

Offset GlyphPlaceInColumn(int32_t x, int32_t y, int32_t glyphWidth, const TextStyle& st) {
  const int64_t left = int64_t{x} - glyphWidth - st.charSpacing / 2 - kExtraColumns[st.Weight()];
  const int64_t top = int64_t{y} + st.lineSpacing / 2 - (st.Tight() && st.Shadow() ? 1 : 0);
  return {Sat(left), Sat(top)};
}

int32_t LineRunSpacing(const TextStyle& st) {
  return Sat(int64_t{st.charSpacing} + (st.Tight() ? 0 : kExtraColumns[st.Weight()]));
}

int32_t ColumnRunSpacing(const TextStyle& st) {
  return Sat(int64_t{st.lineSpacing} + (st.Tight() || st.Weight() == 0 ? 0 : 1));
}

bool StyleOverride::Set(std::span<int32_t, 7> cells, int32_t n, int32_t value) {
  if (n < 0 || n > 6) return false;
  if (!overridden_[n]) {
    // A second Set skips this: a cell at 255 set to 10 and then 20 still goes back to 255.
    saved_[n] = cells[n];
    overridden_[n] = true;
  }
  cells[n] = value;
  return true;
}

void StyleOverride::Restore(std::span<int32_t, 7> cells) {
  for (int n = 0; n < 7; ++n)
    if (overridden_[n]) cells[n] = saved_[n];
  overridden_.fill(false);
}

}  // namespace m32vn
