// Glyph rendering: every character or run is rendered white on black into a 1-bit mask,
// and the mask's set pixels are written into a surface in a palette colour, optionally
// anti-aliased from a mask of twice the resolution. Shadows, bold and boxes therefore look
// the same on 8-bit and 24-bit surfaces. Engine-free: the message window and the choices
// call this with plain style values and a surface.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/surface.h"
#include "graphics/graphics.h"
#include "text/fonts.h"
#include "text/text_style.h"

namespace m32vn {

class StateIO;

// The 1-bit off-screen mask: rows of whole 32-bit words, bit 7 of each byte the leftmost
// pixel. Holds one glyph or run at a time, always from its top-left corner.
class KanjiWindow {
 public:
  // The width is rounded up to a multiple of 32. False when a side is not 1-16384.
  bool Create(int32_t width, int32_t height);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }  // bytes per row
  const uint8_t* row(int32_t y) const { return bits_.data() + static_cast<size_t>(y) * pitch_; }
  bool Pixel(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && (row(y)[x >> 3] >> (7 - (x & 7)) & 1);
  }

  void Clear();
  // Clears what earlier renderings left, so that nothing but the next one is set.
  void ClearUsed();
  // ORs a cell in with its top-left at (x, y), keeping only columns below right.
  void Blit(const GlyphCell& cell, int32_t x, int32_t y, int32_t right);
  // Copies a 16 x 16 glyph of the strip's position in with its top-left at (x, y).
  void Put16(const class GaijiStrip& strip, int position, int32_t x, int32_t y);
  // Thickens rows 0..h-1 to the right over columns 0..w-1: the n columns right of w are
  // cleared, then each pixel is ORed with its n left neighbours.
  void Embolden(int32_t w, int32_t h, int n);

 private:
  void Touch(int32_t w, int32_t h);
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  int32_t usedW_ = 0, usedH_ = 0;  // the part renderings may have set since the last clear
  std::vector<uint8_t> bits_;
};

// The 188 user-defined characters 0xEB9F-0xEBFC, 0xEC40-0xEC7E and 0xEC80-0xEC9E, 16 x 16
// each, built from a picture. Until it is built those codes draw through the font.
class GaijiStrip {
 public:
  static constexpr int kCount = 188;
  static bool IsUserDefined(uint16_t code) { return (code >> 8) == 0xEB || (code >> 8) == 0xEC; }
  // The strip position of a code, or nothing for codes outside the 188.
  static std::optional<int> Position(uint16_t code);

  // Cells of 16 x 16 left to right, a new row 16 pixels lower when the next cell would
  // start at or beyond the width; any non-zero pixel counts as set. Parts of cells outside
  // the surface read as unset.
  void Build(const Surface& surface);
  void Reset() { loaded_ = false; }
  bool loaded() const { return loaded_; }
  void TransferState(StateIO& io);  // text_state.cpp
  // Row y (0-15) of position k as 16 bits, the leftmost pixel in bit 15.
  uint16_t Row(int k, int y) const { return rows_[static_cast<size_t>(k) * 16 + y]; }

 private:
  std::array<uint16_t, 256 * 16> rows_{};
  bool loaded_ = false;
};

// Background weights of the 2 x 2 anti-aliasing by coverage pattern (bit 3 bottom-left,
// bit 2 bottom-right, bit 1 top-left, bit 0 top-right), in 256ths, stored times 512.
class AntialiasWeights {
 public:
  AntialiasWeights();
  // Level 1-4: every pattern with that many set bits gets value/256 of background; the
  // value is held to 0-256 (solid to background). Other levels change nothing.
  void SetLevel(int32_t level, int32_t value);
  // Level 1-4: whether patterns of that coverage blend (weight non-zero).
  std::optional<bool> LevelBlends(int32_t level) const;
  int32_t entry(int pattern) const { return entries_[pattern & 15]; }
  std::array<int32_t, 16>& entries() { return entries_; }

 private:
  std::array<int32_t, 16> entries_{};
};

// Where a drawing went: the bytes of text it consumed and the rectangle painted.
struct DrawResult {
  int bytes = 0;
  Rect painted;
};

struct CharMeasure {
  int32_t w = 0, h = 0;
  int bytes = 0;  // 0 at the end of the text
};

// The font size fitting: from size down to 1, first in the face asked for and then in
// the fallback face, the first size whose sample measures within 3 x nominal by nominal
// (nominal = size, twice that when smooth). measure(fallback, height) gives the sample's
// extent at that font height. Nothing when no size fits either face.
struct FontFit {
  bool fallback = false;
  int32_t size = 0;
};
std::optional<FontFit> FitFontSize(int32_t size, bool smooth, bool askedIsFallback,
                                   const std::function<Extent(bool fallback, int32_t height)>& measure);

// The message font, the direct-text font, the mask, the gaiji strip and the weights.
class GlyphRenderer {
 public:
  static constexpr int32_t kDefaultMaskWidth = 1632, kDefaultMaskHeight = 1204;
  explicit GlyphRenderer(FontLibrary& fonts, int32_t maskWidth = kDefaultMaskWidth,
                         int32_t maskHeight = kDefaultMaskHeight);
  bool maskReady() const { return mask_.width() > 0; }

  // The message font: the largest size from the requested one down whose sample "亜位宇"
  // fits 3 x size by size (twice that in anti-aliasing mode), in the face asked for, then
  // in the gothic face. False when neither fits at any size: the gothic face then stays at
  // the requested size. The face name is kept to 31 bytes.
  bool CreateMessageFont(int32_t size, int32_t antialias, std::string_view face);
  // Face code 0 gothic, 1 mincho, at the last size and mode; other codes change nothing.
  bool SelectMessageFace(int32_t faceCode);
  // Changes the mode only, without a new font.
  void SetAntialias(int32_t mode) { antialias_ = mode; }
  int32_t antialias() const { return antialias_; }
  bool smooth() const { return antialias_ != 0; }
  int32_t lastSize() const { return lastSize_; }
  const std::string& faceName() const { return face_; }
  FontId messageFont() const { return font_; }
  // The direct-text font; face code 0 gothic, 1 mincho, others the default face.
  void CreateDirectTextFont(int32_t size, int32_t faceCode);

  void ClearKanjiWindow() { mask_.Clear(); }

  // One character's cell, style extras included.
  CharMeasure MeasureChar(std::string_view text, const TextStyle& style);
  // A whole string as one line, or as one column.
  Extent MeasureString(std::string_view text, const TextStyle& style, bool vertical);

  // Renders the text into the mask (extra spacing between characters, bold) and returns
  // its extent at output resolution.
  Extent RenderGlyphRun(std::string_view text, int32_t extra, bool bold, bool vertical);
  // Writes the mask's set pixels into the surface at (x, y) over width x height output
  // pixels, in palette colour colour (its low byte); pixels outside the surface are skipped.
  void CompositeGlyphMask(Surface& surface, const Palette& palette, int32_t colour, int32_t x, int32_t y, int32_t width,
                          int32_t height) const;

  // The character at text with its cell's top-left at (x, y); in a column x is the
  // column's right edge.
  DrawResult DrawChar(Surface& surface, const Palette& palette, std::string_view text, int32_t x, int32_t y,
                      const TextStyle& style, bool vertical);
  // A whole string, one line or one column, its cell's top-left at (x, y).
  DrawResult DrawString(Surface& surface, const Palette& palette, std::string_view text, int32_t x, int32_t y,
                        const TextStyle& style, bool vertical);
  // The direct text output: the direct-text font, transparent background, an RGB colour
  // (0x00BBGGRR; the nearest palette entry on 8-bit surfaces). Returns the text's extent.
  Extent DrawDirectText(Surface& surface, const Palette& palette, std::string_view text, int32_t x, int32_t y,
                        uint32_t colour);
  Extent MeasureDirectText(std::string_view text);

  KanjiWindow& mask() { return mask_; }
  const KanjiWindow& mask() const { return mask_; }
  GaijiStrip& gaiji() { return gaiji_; }
  AntialiasWeights& weights() { return weights_; }
  FontLibrary& fonts() { return fonts_; }
  // The fonts in use, the strip and the weights (text_state.cpp); fonts are kept by
  // face name and height and opened again on load.
  void TransferState(StateIO& io);

 private:
  // Draws the mask (and its shadow and box) for a glyph placed at origin.
  Rect Paint(Surface& surface, const Palette& palette, Offset origin, const PaintPlan& plan, const TextStyle& style);
  Extent RawExtent(uint16_t code);
  // The code the font draws for a character: a full-width space for a user-defined one
  // once the strip is built.
  uint16_t FontCode(uint16_t code) const;

  FontLibrary& fonts_;
  KanjiWindow mask_;
  GaijiStrip gaiji_;
  AntialiasWeights weights_;
  FontId font_;
  FontId directFont_;
  std::string directFace_;
  std::string face_;
  int32_t lastSize_ = 16;
  int32_t antialias_ = 0;
};

// Fills a rectangle of a surface with a palette colour, clipped to the surface.
void FillSurfaceRect(Surface& surface, const Palette& palette, int32_t colour, Rect r);

}  // namespace m32vn
