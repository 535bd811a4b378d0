/*
 * Turns code page 932 text into pixels on a surface. Message text goes through a shared 1-bit
 * mask: a run of glyph cells is rendered into it, then composited in the shadow colour and the
 * text colour, so the mask must stay untouched between rendering and painting. In smooth mode the
 * font and mask are twice the output size, and each 2 x 2 block of mask pixels picks a blend
 * weight by how many are set. User-defined characters come from a strip of 16 x 16 glyphs once one
 * is built, centred in a full-width space's cell. Direct text skips the mask and writes cell
 * pixels straight to the surface.
 */
#include "text/glyphs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/cp932.h"

namespace m32vn {
namespace {

// Stands in for a user-defined character when the font is asked for metrics or a cell, giving the
// strip glyph a blank full-width cell to sit in.
constexpr uint16_t kFullWidthSpace = 0x8140;

// Positions and widths are summed in 64 bits and pinned to the 32-bit range here, so a huge
// spacing or long text ends up far off the surface instead of wrapping back onto it.
int32_t Sat(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Visits every character of the text.
template <typename Fn>
void ForEachChar(std::string_view text, Fn fn) {
  // NextChar reports 0 bytes at the end of the text, which ends the loop; a nonzero count is also
  // what guarantees progress.
  for (CharCode c = NextChar(text); c.bytes > 0; c = NextChar(text)) {
    fn(c.code);
    text.remove_prefix(c.bytes);
  }
}

// Counts characters, not bytes: spacing is applied per character, and a two-byte character must
// count once.
int32_t CountChars(std::string_view text) {
  int32_t n = 0;
  ForEachChar(text, [&](uint16_t) { ++n; });
  return n;
}

// A face name kept to 31 bytes without splitting a character.
std::string FaceNameOf(std::string_view face) {
  // Fifteen two-byte characters take 30 bytes; a sixteenth would make 32, so the name stops at 30
  // rather than keeping half a character.
  size_t n = 0;
  for (CharCode c = NextChar(face); c.bytes > 0 && n + c.bytes <= 31; c = NextChar(face.substr(n))) n += c.bytes;
  return std::string(face.substr(0, n));
}

// The output pixel range [lo, hi) of a span of n pixels at x on a side of the given size.
void Clip(int32_t x, int32_t n, int32_t size, int32_t& lo, int32_t& hi) {
  const int64_t span = std::max(n, 0);
  // With n = 16 and size = 100, x = -5 gives [5, 16) and x = 90 gives [0, 10). A span wholly
  // outside gives lo >= hi, so the callers' loops do not run; a negative n counts as 0.
  lo = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{x}, 0, span));
  hi = static_cast<int32_t>(std::clamp<int64_t>(int64_t{size} - x, 0, span));
}

// An 8-bit surface stores the palette index; deeper ones get blue, green, red in that byte order
// from a 0xRRGGBB value. A fourth byte, where the pixel has one, is left as it was.
void PutColour(uint8_t* px, int bpp, int32_t index, uint32_t rgb) {
  if (bpp == 8) {
    *px = static_cast<uint8_t>(index);
    return;
  }
  px[0] = static_cast<uint8_t>(rgb);
  px[1] = static_cast<uint8_t>(rgb >> 8);
  px[2] = static_cast<uint8_t>(rgb >> 16);
}

}  // namespace

// ---- KanjiWindow

bool KanjiWindow::Create(int32_t width, int32_t height) {
  // A refused size leaves the previous mask and its contents in place.
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
  // Rows are rounded up to a multiple of 32 pixels, so a width of 100 becomes 128 with a pitch of
  // 16 bytes. width() therefore may exceed what was asked for.
  width_ = (width + 31) / 32 * 32;
  height_ = height;
  pitch_ = width_ / 8;
  bits_.assign(static_cast<size_t>(pitch_) * height_, 0);
  usedW_ = usedH_ = 0;
  return true;
}

void KanjiWindow::Clear() {
  std::fill(bits_.begin(), bits_.end(), 0);
  usedW_ = usedH_ = 0;
}

// Wipes just the rectangle recorded by Touch, which keeps the cost of a short run small on a large
// mask. It works only as long as whatever sets bits also calls Touch; pixels set outside the
// recorded area would show up in later runs.
void KanjiWindow::ClearUsed() {
  const size_t bytes = static_cast<size_t>(usedW_ + 7) / 8;
  for (int32_t y = 0; y < usedH_; ++y) std::memset(bits_.data() + static_cast<size_t>(y) * pitch_, 0, bytes);
  usedW_ = usedH_ = 0;
}

// The used area only grows until the next clear, and is held within the mask so that ClearUsed
// cannot write past the buffer.
void KanjiWindow::Touch(int32_t w, int32_t h) {
  usedW_ = std::max(usedW_, std::clamp(w, 0, width_));
  usedH_ = std::max(usedH_, std::clamp(h, 0, height_));
}

// ORs a cell into the mask, so overlapping cells add up when the spacing is negative. Columns at
// or beyond right are dropped, as are parts outside the mask.
void KanjiWindow::Blit(const GlyphCell& cell, int32_t x, int32_t y, int32_t right) {
  right = std::min(right, width_);
  if (right <= 0 || x >= right) return;
  for (int32_t r = 0; r < cell.height; ++r) {
    const int32_t ty = y + r;
    if (ty < 0) continue;
    if (ty >= height_) break;
    const uint8_t* src = cell.bits.data() + static_cast<size_t>(r) * cell.pitch;
    uint8_t* dst = bits_.data() + static_cast<size_t>(ty) * pitch_;
    // Here the columns line up with the mask's bytes and nothing needs cutting. Since right is
    // already limited to the mask's width, the cell's bytes fit in the row.
    if (x == 0 && right >= cell.width) {  // a single character: whole bytes
      for (int32_t i = 0; i < cell.pitch; ++i) dst[i] |= src[i];
      continue;
    }
    for (int32_t i = 0; i < cell.pitch; ++i) {
      uint8_t b = src[i];
      int32_t px = x + 8 * i;
      if (b == 0) continue;
      if (px < 0) {
        if (px <= -8) continue;
        // The byte straddles the left edge: at px = -3 the three columns outside are shifted away
        // and the remaining five start at column 0.
        b = static_cast<uint8_t>(b << -px);
        px = 0;
      }
      if (px >= right) break;
      // Keeps the columns left of the limit: with 3 remaining, the mask is 0xE0.
      if (right - px < 8) b &= static_cast<uint8_t>(0xFF << (8 - (right - px)));
      // An unaligned byte lands in two mask bytes. At px = 10, j is 1 and o is 2, so b >> 2 goes
      // into byte 1 and b << 6 into byte 2, unless the row ends there.
      const int32_t j = px >> 3, o = px & 7;
      dst[j] |= static_cast<uint8_t>(b >> o);
      if (o != 0 && j + 1 < pitch_) dst[j + 1] |= static_cast<uint8_t>(b << (8 - o));
    }
  }
  Touch(std::min<int64_t>(right, int64_t{x} + cell.width), Sat(int64_t{y} + cell.height));
}

// Unlike Blit this overwrites: clear bits of the glyph erase what the mask held, so the 16 x 16
// square shows the strip glyph alone. Bit 15 of a row is its leftmost pixel.
void KanjiWindow::Put16(const GaijiStrip& strip, int position, int32_t x, int32_t y) {
  for (int32_t r = 0; r < 16; ++r) {
    const uint16_t bits = strip.Row(position, r);
    for (int32_t c = 0; c < 16; ++c) {
      const int64_t px = int64_t{x} + c, py = int64_t{y} + r;
      if (px < 0 || py < 0 || px >= width_ || py >= height_) continue;
      uint8_t& b = bits_[static_cast<size_t>(py) * pitch_ + (px >> 3)];
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (px & 7));
      b = (bits >> (15 - c) & 1) ? (b | bit) : (b & ~bit);
    }
  }
  Touch(Sat(int64_t{x} + 16), Sat(int64_t{y} + 16));
}

// Thickens the whole rendering to the right by n pixels in place. Only one neighbouring byte is
// consulted, so n must not exceed 8.
void KanjiWindow::Embolden(int32_t w, int32_t h, int n) {
  w = std::clamp(w, 0, width_);
  h = std::clamp(h, 0, height_);
  const int32_t end = std::min(width_, w + n);
  const int32_t bytes = (end + 7) / 8;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = bits_.data() + static_cast<size_t>(y) * pitch_;
    // The band the bold pixels spread into is emptied first, otherwise pixels already there would
    // survive and be thickened too.
    for (int32_t x = w; x < end; ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    // Right to left, so each byte still sees its unshifted left neighbour.
    for (int32_t j = bytes - 1; j >= 0; --j) {
      const uint8_t cur = row[j], prev = j > 0 ? row[j - 1] : 0;
      uint8_t out = cur;
      // With n = 1 the bytes 0x81 0x00 become 0xC1 0x80: each pixel gains a right neighbour, and
      // the last pixel of the first byte carries into the second.
      for (int s = 1; s <= n; ++s) out |= static_cast<uint8_t>(cur >> s | prev << (8 - s));
      row[j] = out;
    }
    // Pixels shifted past the cleared band do not belong to the rendering.
    for (int32_t x = end; x < bytes * 8 && x < width_; ++x) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  Touch(end, h);
}

// ---- GaijiStrip

std::optional<int> GaijiStrip::Position(uint16_t code) {
  // Maps three code ranges onto consecutive positions: EB9F-EBFC to 0-93, EC40-EC7E to 94-156 and
  // EC80-EC9E to 157-187. Trail byte 7F lies between the last two ranges and has no position,
  // hence the separate bases 94 and 157.
  const int lead = code >> 8, trail = code & 0xFF;
  if (lead == 0xEB && trail >= 0x9F && trail <= 0xFC) return trail - 0x9F;
  if (lead == 0xEC && trail >= 0x40 && trail <= 0x7E) return 94 + trail - 0x40;
  if (lead == 0xEC && trail >= 0x80 && trail <= 0x9E) return 157 + trail - 0x80;
  return std::nullopt;
}

// Reads the strip as 16 x 16 cells, left to right and then down, in the order Position numbers
// them. Cells beyond the image stay blank because the rows are zeroed first.
void GaijiStrip::Build(const Surface& s) {
  rows_.fill(0);
  const int bytes = s.bitsPerPixel() / 8;
  int32_t cx = 0, cy = 0;
  for (int k = 0; k < kCount; ++k) {
    for (int32_t r = 0; r < 16; ++r) {
      const int32_t y = cy + r;
      if (y >= s.height()) break;
      const uint8_t* row = s.row(y);
      uint16_t bits = 0;
      for (int32_t c = 0; c < 16 && cx + c < s.width(); ++c) {
        const uint8_t* p = row + static_cast<size_t>(cx + c) * bytes;
        // A pixel counts as set when its index is not 0 on an 8-bit surface, or when its colour is
        // not black on a deeper one.
        const bool set = bytes == 1 ? p[0] != 0 : (p[0] | p[1] | p[2]) != 0;
        if (set) bits |= static_cast<uint16_t>(0x8000 >> c);
      }
      rows_[static_cast<size_t>(k) * 16 + r] = bits;
    }
    cx += 16;
    if (cx >= s.width()) {
      cx = 0;
      cy += 16;
    }
  }
  // From here on FontCode diverts user-defined codes to the strip, which changes both measuring
  // and drawing.
  loaded_ = true;
}

// ---- AntialiasWeights

AntialiasWeights::AntialiasWeights() {
  // Weights are the background's share out of 256, by the number of set pixels in a 2 x 2 block:
  // one set pixel leaves 144/256 of the background, four leave none.
  for (int level = 1; level <= 4; ++level) SetLevel(level, level == 1 ? 144 : level == 2 ? 96 : level == 3 ? 48 : 0);
}

// Gives the same weight to each 4-bit pattern with that many bits set; level 2, for instance,
// covers 3, 5, 6, 9, 10 and 12. Entries are stored times 512, which CompositeGlyphMask divides out
// again. Levels outside 1-4 are ignored.
void AntialiasWeights::SetLevel(int32_t level, int32_t value) {
  if (level < 1 || level > 4) return;
  value = std::clamp(value, 0, 256);
  for (int p = 1; p < 16; ++p)
    if (__builtin_popcount(p) == level) entries_[p] = value * 512;
}

std::optional<bool> AntialiasWeights::LevelBlends(int32_t level) const {
  // One pattern per level is enough to probe, as SetLevel keeps patterns of equal bit count equal:
  // 1, 3, 7 and 15 have one to four bits set.
  constexpr int kProbe[5] = {0, 1, 3, 7, 15};
  if (level < 1 || level > 4) return std::nullopt;
  return entries_[kProbe[level]] != 0;
}

// ---- font fitting

std::optional<FontFit> FitFontSize(int32_t size, bool smooth, bool askedIsFallback,
                                   const std::function<Extent(bool, int32_t)>& measure) {
  // Limits are in mask pixels, doubled in smooth mode, while the size tried and returned stays in
  // output pixels. For size 24 smooth, heights 48, 46, 44 and so on are measured until the sample
  // is at most 144 wide and 48 high.
  const int64_t nominal = int64_t{size} * (smooth ? 2 : 1);
  const int32_t start = std::min(size, kMaxPixelHeight / (smooth ? 2 : 1));
  // The asked face is tried at each size down to 1 before the fallback gets its turn. When the two
  // are the same, the break below ends the search after one pass. A size below 1 tries nothing and
  // yields no fit.
  for (bool fallback : {askedIsFallback, true}) {
    for (int32_t cur = start; cur > 0; --cur) {
      const Extent e = measure(fallback, cur * (smooth ? 2 : 1));
      if (e.w <= 3 * nominal && e.h <= nominal) return FontFit{fallback, cur};
    }
    if (fallback) break;
  }
  return std::nullopt;
}

// ---- GlyphRenderer

GlyphRenderer::GlyphRenderer(FontLibrary& fonts, int32_t maskWidth, int32_t maskHeight) : fonts_(fonts) {
  // The mask comes first, then both fonts get a 16-pixel default, so drawing works before a script
  // has chosen a font.
  mask_.Create(maskWidth, maskHeight);
  CreateMessageFont(16, 0, GothicFaceName());
  CreateDirectTextFont(16, 0);
}

bool GlyphRenderer::CreateMessageFont(int32_t size, int32_t antialias, std::string_view face) {
  // Remembered so that SelectMessageFace can rebuild the font with another face at the same size
  // and smoothing.
  antialias_ = antialias;
  lastSize_ = size;
  const std::string asked = FaceNameOf(face), gothic = GothicFaceName();
  // Three full-width characters, matching the limit of three times the nominal size in
  // FitFontSize.
  const std::string sample = Sjis("亜位宇");
  const auto fit = FitFontSize(size, smooth(), asked == gothic, [&](bool fallback, int32_t height) {
    const FontId f = fonts_.Open(fallback ? gothic : asked, height);
    int32_t w = 0;
    ForEachChar(sample, [&](uint16_t c) { w += fonts_.Advance(f, c); });
    return Extent{w, fonts_.LineHeight(f)};
  });
  if (!fit) {
    // Nothing fits even the fallback face: keep that face at the size asked for, so the
    // text stays readable.
    face_ = gothic;
    // The font is usable even though false is returned; the result only tells that the size limits
    // were not met.
    font_ = fonts_.Open(gothic, std::clamp(size, 1, kMaxPixelHeight) * (smooth() ? 2 : 1));
    return false;
  }
  face_ = fit->fallback ? gothic : asked;
  font_ = fonts_.Open(face_, fit->size * (smooth() ? 2 : 1));
  return true;
}

bool GlyphRenderer::SelectMessageFace(int32_t faceCode) {
  // Codes other than 0 (gothic) and 1 (mincho) keep the current font and count as success.
  if (faceCode != 0 && faceCode != 1) return true;
  return CreateMessageFont(lastSize_, antialias_, faceCode == 0 ? GothicFaceName() : MinchoFaceName());
}

// The size goes to the library as it is: direct text is neither fitted nor smoothed, so its cells
// are in output pixels.
void GlyphRenderer::CreateDirectTextFont(int32_t size, int32_t faceCode) {
  const std::string face = faceCode == 0 ? GothicFaceName() : faceCode == 1 ? MinchoFaceName() : "";
  directFont_ = fonts_.Open(face, size);
  directFace_ = face;
}

Extent GlyphRenderer::RawExtent(uint16_t code) { return {fonts_.Advance(font_, code), fonts_.LineHeight(font_)}; }

// Measures the first character alone and reports its byte count, so a caller can step through the
// text. Empty text gives a zero result.
CharMeasure GlyphRenderer::MeasureChar(std::string_view text, const TextStyle& style) {
  const CharCode c = NextChar(text);
  if (c.bytes == 0) return {};
  const int shift = smooth() ? 1 : 0;
  // A user-defined character is laid out in the cell it is drawn in.
  const Extent raw = RawExtent(FontCode(c.code));
  const Extent cell = CharCell({raw.w >> shift, raw.h >> shift}, style);
  return {cell.w, cell.h, c.bytes};
}

Extent GlyphRenderer::MeasureString(std::string_view text, const TextStyle& style, bool vertical) {
  const int shift = smooth() ? 1 : 0;
  const int32_t n = CountChars(text);
  const int32_t lineHeight = fonts_.LineHeight(font_);
  if (!vertical) {
    int64_t w = 0;
    // A line sums the advances in mask pixels and halves once, whereas a column halves each
    // character: three lines of 33 mask pixels come to 3 x 16 = 48, not 49.
    ForEachChar(text, [&](uint16_t c) { w += fonts_.Advance(font_, FontCode(c)); });
    return LineExtent({Sat(w) >> shift, lineHeight >> shift}, n, style);
  }
  int32_t widest = 0;
  int64_t heights = 0;
  ForEachChar(text, [&](uint16_t c) {
    widest = std::max(widest, fonts_.Advance(font_, FontCode(c)) >> shift);
    heights += lineHeight >> shift;
  });
  return ColumnExtent(widest, Sat(heights), n, style);
}

// Replaces the mask's contents with the run and returns its size in output pixels. The extra
// spacing follows each character, the last included; bold columns are not part of the returned
// size.
Extent GlyphRenderer::RenderGlyphRun(std::string_view text, int32_t extra, bool bold, bool vertical) {
  const int shift = smooth() ? 1 : 0;
  // Spacing is given in output pixels and has to be scaled to the mask.
  const int32_t ex = Sat(int64_t{extra} << shift);
  const int boldColumns = bold ? (smooth() ? 3 : 1) : 0;
  const int32_t lineHeight = fonts_.LineHeight(font_);
  mask_.ClearUsed();
  // A single character takes its cached bold cell as it is.
  const CharCode first = NextChar(text);
  // A character drawn from the strip does not qualify: its glyph is written over the font's cell,
  // so a cached bold cell would not thicken it and Embolden has to.
  const bool single =
      first.bytes > 0 && static_cast<size_t>(first.bytes) == text.size() && FontCode(first.code) == first.code;
  // Places one character's cell at (x, y): a user-defined one from the strip, in the middle
  // of a full-width space's cell, once the strip is built.
  const auto place = [&](uint16_t code, int64_t x, int64_t y, int32_t right) {
    const bool user = FontCode(code) != code;
    // In a longer run the plain cell is taken, because Embolden thickens the finished run and a
    // bold cell would be thickened twice.
    const GlyphCell& cell = fonts_.Glyph(font_, FontCode(code), single ? boldColumns : 0);
    const int32_t cx = Sat(x), cy = Sat(y);
    mask_.Blit(cell, cx, cy, right);
    const auto pos = user ? GaijiStrip::Position(code) : std::nullopt;
    // In a cell 32 wide the glyph starts 8 pixels in. A cell smaller than 16 either way stays
    // blank but still advances the pen.
    if (pos && cell.advance >= 16 && cell.height >= 16)
      mask_.Put16(gaiji_, *pos, Sat(x + (cell.advance - 16) / 2), Sat(y + (cell.height - 16) / 2));
    return cell.advance;
  };
  if (single) {
    const int32_t w = place(first.code, 0, 0, Sat(int64_t{fonts_.Advance(font_, first.code)} + ex + boldColumns));
    return {Sat(int64_t{w} + ex) >> shift, lineHeight >> shift};
  }
  int64_t w = 0, h = 0;
  if (!vertical) {
    // The total is needed before placing, since it is the right limit for each cell: with negative
    // spacing the last glyph is cut at the end of the run.
    ForEachChar(text, [&](uint16_t c) { w += int64_t{fonts_.Advance(font_, FontCode(c))} + ex; });
    int64_t pen = 0;
    ForEachChar(text, [&](uint16_t c) { pen += place(c, pen, 0, Sat(w)) + int64_t{ex}; });
    h = lineHeight;
  } else {
    // The widest cell is not known until the column is done, so cells are limited by the mask
    // instead.
    ForEachChar(text, [&](uint16_t c) {
      w = std::max<int64_t>(w, place(c, 0, h, mask_.width()));
      h += int64_t{lineHeight} + ex;
    });
  }
  if (boldColumns > 0) mask_.Embolden(Sat(w), Sat(h), boldColumns);
  return {Sat(w) >> shift, Sat(h) >> shift};
}

// Paints the mask's set pixels in one palette colour and leaves the rest of the surface alone.
// Width and height are in output pixels and may cut the run short; they are also limited to the
// mask and the surface.
void GlyphRenderer::CompositeGlyphMask(Surface& surface, const Palette& palette, int32_t colour, int32_t x, int32_t y,
                                       int32_t width, int32_t height) const {
  if (surface.empty() || mask_.width() == 0) return;
  const int32_t index = colour & 0xFF;
  const uint32_t rgb = palette[index];
  const uint8_t bgr[3] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)};
  const int bpp = surface.bitsPerPixel();
  const int step = bpp / 8;
  const int shift = smooth() ? 1 : 0;
  int32_t i0, i1, j0, j1;
  Clip(x, std::min(width, mask_.width() >> shift), surface.width(), i0, i1);
  Clip(y, std::min(height, mask_.height() >> shift), surface.height(), j0, j1);
  int32_t weight[16];
  // Undoes the scale of 512, leaving weights from 0 to 256.
  for (int p = 0; p < 16; ++p) weight[p] = weights_.entry(p) / 512;
  for (int32_t j = j0; j < j1; ++j) {
    uint8_t* out = surface.row(y + j);
    const auto at = [&](int32_t i) { return out + static_cast<size_t>(int64_t{x} + i) * step; };
    // The mask is walked a byte at a time so that empty stretches cost one test.
    if (!smooth() || bpp == 8) {
      // One mask pixel decides; in smooth mode on a palette surface the top-left one.
      const int per = 8 >> shift;  // output pixels per mask byte
      // In smooth mode a mask byte covers four output pixels, so the bits tested are 7, 5, 3 and 1
      // of the even row.
      const uint8_t* m = mask_.row(j << shift);
      for (int32_t b = i0 / per; b * per < i1; ++b) {
        const uint8_t v = m[b];
        if (v == 0) continue;
        for (int k = 0; k < per; ++k) {
          const int32_t i = b * per + k;
          if (i >= i0 && i < i1 && (v >> (7 - (k << shift)) & 1)) PutColour(at(i), bpp, index, rgb);
        }
      }
      continue;
    }
    const uint8_t* top = mask_.row(2 * j);
    const uint8_t* bottom = mask_.row(2 * j + 1);
    // Starts at the byte holding the first visible pixel; the bounds on k trim the partial blocks
    // at both ends.
    for (int32_t b = i0 / 4; b * 4 < i1; ++b) {
      const uint8_t t = top[b], u = bottom[b];
      if ((t | u) == 0) continue;
      const int kEnd = std::min(4, i1 - b * 4);
      for (int k = std::max(0, i0 - b * 4); k < kEnd; ++k) {
        // The lower row supplies the high two bits. If the upper pair is 01 and the lower pair 10,
        // p is 2 << 2 | 1 = 9: two pixels set, so the level 2 weight applies.
        const int p = (u >> (6 - 2 * k) & 3) << 2 | (t >> (6 - 2 * k) & 3);
        if (p == 0) continue;
        uint8_t* px = at(b * 4 + k);
        // Zero copies the text colour, and 255 or more leaves the background as it is. At 144,
        // white text on black gives 255 - 255 * 144 / 256 = 112 per channel.
        const int32_t w = weight[p];
        if (w == 0) {
          std::memcpy(px, bgr, 3);
        } else if (w < 255) {
          // Blend (text, background, w), inline: this loop is the hot path of all text.
          for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(bgr[c] + (px[c] - bgr[c]) * w / 256);
        }
      }
    }
  }
}

void FillSurfaceRect(Surface& surface, const Palette& palette, int32_t colour, Rect r) {
  if (surface.empty()) return;
  int32_t i0, i1, j0, j1;
  Clip(r.x, r.w, surface.width(), i0, i1);
  Clip(r.y, r.h, surface.height(), j0, j1);
  const int step = surface.bitsPerPixel() / 8;
  for (int32_t j = j0; j < j1; ++j) {
    uint8_t* out = surface.row(r.y + j);
    for (int32_t i = i0; i < i1; ++i)
      PutColour(out + static_cast<size_t>(int64_t{r.x} + i) * step, surface.bitsPerPixel(), colour & 0xFF,
                palette[colour & 0xFF]);
  }
}

// The order matters: the box goes under the shadow and the shadow under the text, both of the
// latter from the same mask. The returned rectangle is the area covered, not clipped to the
// surface.
Rect GlyphRenderer::Paint(Surface& surface, const Palette& palette, Offset o, const PaintPlan& plan,
                          const TextStyle& style) {
  const Rect cell{o.x, o.y, plan.cell.w, plan.cell.h};
  if (style.Box()) FillSurfaceRect(surface, palette, style.boxColour, cell);
  if (plan.shadow.w > 0 && plan.shadow.h > 0)
    CompositeGlyphMask(surface, palette, style.shadowColour, Sat(int64_t{o.x} + 1), Sat(int64_t{o.y} + 1),
                       plan.shadow.w, plan.shadow.h);
  CompositeGlyphMask(surface, palette, style.colour, o.x, o.y, plan.mask.w, plan.mask.h);
  // Everything starts at the origin, the shadow one pixel further.
  const bool shadow = plan.shadow.w > 0 && plan.shadow.h > 0;
  const int64_t w = std::max({int64_t{cell.w}, int64_t{plan.mask.w}, shadow ? int64_t{plan.shadow.w} + 1 : 0});
  const int64_t h = std::max({int64_t{cell.h}, int64_t{plan.mask.h}, shadow ? int64_t{plan.shadow.h} + 1 : 0});
  return {o.x, o.y, Sat(w), Sat(h)};
}

DrawResult GlyphRenderer::DrawChar(Surface& surface, const Palette& palette, std::string_view text, int32_t x,
                                   int32_t y, const TextStyle& style, bool vertical) {
  const CharCode c = NextChar(text);
  if (c.bytes == 0) return {};
  // One character has no run direction, so it is rendered as a line in both modes; vertical
  // affects only where the cell is placed.
  const Extent glyph = RenderGlyphRun(text.substr(0, c.bytes), 0, style.Bold(), false);
  const Offset o = vertical ? GlyphPlaceInColumn(x, y, glyph.w, style) : GlyphPlaceInLine(x, y, style);
  return {c.bytes, Paint(surface, palette, o, PlanChar(glyph, style), style)};
}

DrawResult GlyphRenderer::DrawString(Surface& surface, const Palette& palette, std::string_view text, int32_t x,
                                     int32_t y, const TextStyle& style, bool vertical) {
  if (text.empty()) return {};
  const Extent run = vertical ? RenderGlyphRun(text, ColumnRunSpacing(style), style.Bold(), true)
                              : RenderGlyphRun(text, LineRunSpacing(style), style.Bold(), false);
  // The run already carries the spacing along its direction; the other one is added here.
  const int32_t boldColumn = style.Bold() && !style.Tight() ? 1 : 0;
  PaintPlan plan;
  // These extents cut the mask when compositing, so negative spacing trims the run across its
  // direction, while positive spacing merely takes in blank mask.
  plan.mask = vertical ? Extent{Sat(int64_t{run.w} + style.charSpacing + boldColumn), run.h}
                       : Extent{run.w, Sat(int64_t{run.h} + style.lineSpacing)};
  // The shadow is painted one pixel right and down, so in tight style it is made one smaller each
  // way: for a mask 20 wide, 19 columns from offset 1 end at the same edge as the text.
  if (style.Shadow())
    plan.shadow = style.Tight() ? Extent{Sat(int64_t{plan.mask.w} - 1), Sat(int64_t{plan.mask.h} - 1)} : plan.mask;
  plan.cell = MeasureString(text, style, vertical);
  // MeasureString renders nothing, so the mask still holds the run.
  return {static_cast<int>(text.size()), Paint(surface, palette, GlyphPlaceInLine(x, y, style), plan, style)};
}

// Measuring and drawing both go through this, which keeps their widths equal. Until a strip is
// built, user-defined codes go to the font unchanged.
uint16_t GlyphRenderer::FontCode(uint16_t code) const {
  return gaiji_.loaded() && GaijiStrip::IsUserDefined(code) ? kFullWidthSpace : code;
}

Extent GlyphRenderer::MeasureDirectText(std::string_view text) {
  int64_t w = 0;
  ForEachChar(text, [&](uint16_t c) { w += fonts_.Advance(directFont_, FontCode(c)); });
  return {Sat(w), fonts_.LineHeight(directFont_)};
}

// Leaves the mask alone and returns the full extent of the text, including parts clipped away.
Extent GlyphRenderer::DrawDirectText(Surface& surface, const Palette& palette, std::string_view text, int32_t x,
                                     int32_t y, uint32_t colour) {
  // The colour has red in its low byte, the reverse of the palette's order: 0x0000FF is red and
  // becomes 0xFF0000.
  const uint8_t r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
  const uint32_t rgb = uint32_t{r} << 16 | uint32_t{g} << 8 | b;
  int32_t index = 0;
  if (surface.bitsPerPixel() == 8) {
    // The palette entry nearest the colour.
    int64_t best = std::numeric_limits<int64_t>::max();
    // Compares squared distances over the three channels; on a tie the lowest index wins, as only
    // a strictly smaller distance replaces the best.
    for (int32_t k = 0; k < 256; ++k) {
      const int32_t dr = int32_t(palette[k] >> 16 & 0xFF) - r, dg = int32_t(palette[k] >> 8 & 0xFF) - g,
                    db = int32_t(palette[k] & 0xFF) - b;
      const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
      if (d < best) best = d, index = k;
    }
  }
  const int step = surface.bitsPerPixel() / 8;
  int64_t pen = x;
  const auto put = [&](int64_t px, int64_t py) {
    if (px >= 0 && py >= 0 && px < surface.width() && py < surface.height())
      PutColour(surface.row(static_cast<int32_t>(py)) + static_cast<size_t>(px) * step, surface.bitsPerPixel(), index,
                rgb);
  };
  ForEachChar(text, [&](uint16_t c) {
    // A user-defined character takes a full-width space's cell with its 16 x 16 glyph in
    // the middle; the background stays, as around every glyph here.
    const GlyphCell& cell = fonts_.Glyph(directFont_, FontCode(c));
    const auto pos = FontCode(c) != c ? GaijiStrip::Position(c) : std::nullopt;
    if (pos) {
      // A cell too small for the strip glyph is skipped, yet the pen still moves on, so the result
      // agrees with MeasureDirectText.
      if (cell.advance >= 16 && cell.height >= 16) {
        const int64_t gx = pen + (cell.advance - 16) / 2, gy = int64_t{y} + (cell.height - 16) / 2;
        for (int32_t r = 0; r < 16; ++r)
          for (int32_t k = 0; k < 16; ++k)
            if (gaiji_.Row(*pos, r) >> (15 - k) & 1) put(gx + k, gy + r);
      }
    } else {
      int32_t i0, i1, j0, j1;
      // Clipping first keeps the pixel loops within the visible part, however large the cell or
      // far off the pen.
      Clip(Sat(pen), cell.width, surface.width(), i0, i1);
      Clip(y, cell.height, surface.height(), j0, j1);
      for (int32_t j = j0; j < j1; ++j)
        for (int32_t i = i0; i < i1; ++i)
          if (cell.Pixel(i, j)) put(pen + i, int64_t{y} + j);
    }
    pen += cell.advance;
  });
  return MeasureDirectText(text);
}

}  // namespace m32vn
