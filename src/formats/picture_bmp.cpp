// .bmp files: the 8-bit reader of the colour-8 loaders, the 1/4/8/24-bit reader of
// loadgrph (also used for the built-in readers' results) and the writer of save_grph.
#include <algorithm>
#include <cstring>

#include "formats/picture.h"
#include "formats/picture_bits.h"

namespace m32vn {

// Checks the whole layout before it touches the palette or a pixel, so a refused file leaves both
// as they were. Width and height are reported in full even when the view clips the picture.
PlacedPicture DecodeBmp8(std::span<const uint8_t> f, FilePalette* palette, Pixels8 d, int32_t colourOffset) {
  PlacedPicture out;
  if (f.size() < 14 + 40 || f[0] != 'B' || f[1] != 'M') return out.error = PictureError::kDamaged, out;
  const uint8_t* info = &f[14];
  if (Le16(info + 12) != 1) return out.error = PictureError::kPlanes, out;
  if (Le16(info + 14) != 8) return out.error = PictureError::kDepth, out;
  if (Le32(info + 16) != 0) return out.error = PictureError::kCompressed, out;
  const int64_t headerSize = Le32(info);
  const int32_t w = static_cast<int32_t>(Le32(info + 4)), h = static_cast<int32_t>(Le32(info + 8));
  // Top-down files store a negative height and are refused here. The upper limit keeps the size
  // arithmetic below far from overflow.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return out.error = PictureError::kSize, out;
  out.width = w, out.height = h;
  const int64_t table = 14 + headerSize;
  // The colour count is taken from the gap between header and pixels, not from the header's own
  // count field. With pixels at 1078 and a 40-byte header, (1078 - 54) / 4 = 256.
  const int64_t entries = (int64_t{Le32(&f[10])} - table) / 4;
  if (headerSize < 40 || entries < 0) return out.error = PictureError::kDamaged, out;
  const int64_t stored = std::min<int64_t>(entries, 256);
  // Rows are padded to 4 bytes: a width of 5 takes 8.
  const int64_t stride = (int64_t{w} + 3) & ~int64_t{3};
  const int64_t start = table + 4 * entries;
  // The last row needs only its w pixels, so a file without the final padding is accepted. As the
  // pixels follow the table, this also proves that the table lies inside the file.
  if (start + stride * (h - 1) + w > static_cast<int64_t>(f.size())) return out.error = PictureError::kDamaged, out;
  if (palette) {
    // Entries the file does not store keep what the caller had in them.
    for (int64_t i = 0; i < stored; ++i) {
      palette->present[i] = true;
      palette->source[i] = palette->var[i] = Le32(&f[static_cast<size_t>(table + 4 * i)]);
    }
  }
  const int32_t cols = std::min(w, d.width);
  for (int32_t r = 0; r < h; ++r) {
    const int32_t dy = h - 1 - r;  // the file's first row is the bottom one
    // Rows come bottom first, so those below the view are met before the visible ones; the loop
    // must go on instead of stopping.
    if (dy >= d.rows || cols <= 0) continue;
    const uint8_t* src = &f[static_cast<size_t>(start + stride * r)];
    uint8_t* o = d.data + int64_t{dy} * d.pitch;
    // The sum wraps at 256: index 250 with an offset of 10 becomes 4.
    for (int32_t i = 0; i < cols; ++i) o[i] = static_cast<uint8_t>(src[i] + colourOffset);
  }
  return out;
}

// Splits the file into two views without copying, so the file bytes must outlive the result. Only
// the offsets are checked here; DecodeDib24 judges the header and the amount of pixel data.
std::optional<DibView> DibOfBmpFile(std::span<const uint8_t> f) {
  if (f.size() < 14 + 40 || f[0] != 'B' || f[1] != 'M') return std::nullopt;
  const uint32_t bitsAt = Le32(&f[10]);
  if (bitsAt < 14 + 40 || bitsAt > f.size()) return std::nullopt;
  return DibView{f.subspan(14, bitsAt - 14), f.subspan(bitsAt)};
}

// Draws onto what is already in the view: pixels that match the key are skipped and the
// destination shows through. The header, size and data checks all come before the first write.
PlacedPicture DecodeDib24(const DibView& dib, Pixels24 d, int32_t key, int32_t x, int32_t y) {
  PlacedPicture out;
  out.x = x, out.y = y;
  if (dib.info.size() < 40) return out.error = PictureError::kDamaged, out;
  const uint8_t* info = dib.info.data();
  if (Le32(info + 16) != 0) return out.error = PictureError::kCompressed, out;
  const int bpp = static_cast<int>(Le16(info + 14));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return out.error = PictureError::kDepth, out;
  const int32_t w = static_cast<int32_t>(Le32(info + 4)), h = static_cast<int32_t>(Le32(info + 8));
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return out.error = PictureError::kSize, out;
  out.width = w, out.height = h;
  // Rows are padded to 32 bits: 5 pixels of 4 bits are 20 bits and take 4 bytes. The check below
  // asks for just the packed bytes of the last row, here 3.
  const int64_t stride = (int64_t{w} * bpp + 31) / 32 * 4;
  if (stride * (h - 1) + (int64_t{w} * bpp + 7) / 8 > static_cast<int64_t>(dib.bits.size()))
    return out.error = PictureError::kDamaged, out;
  // The colour table: what the header's room holds, at most 2^bpp entries. Indices past
  // it read as black.
  uint32_t table[256] = {};
  int tableSize = 0;
  if (bpp <= 8) tableSize = static_cast<int>(std::min<size_t>((dib.info.size() - 40) / 4, size_t{1} << bpp));
  for (int i = 0; i < tableSize; ++i) table[i] = Le32(info + 40 + 4 * i);
  // 24 bits: the pixel as 0x00RRGGBB; a table: the index of the first entry that is the
  // key's colour with a zero fourth byte.
  int64_t pixelKey = -1;
  // Both special values leave pixelKey at -1, which no pixel value or index equals, so everything
  // is drawn. A key colour missing from the table ends the same way.
  if (key != kFileKey && key != kNoKey) {
    const uint32_t k = static_cast<uint32_t>(key);
    if (bpp == 24) {
      pixelKey = k & 0xFFFFFF;
    } else {
      const uint32_t want = (k >> 16 & 0xFF) | (k & 0xFF00) | (k & 0xFF) << 16;  // blue, green, red, 0
      for (int i = 0; i < tableSize && pixelKey < 0; ++i)
        if (table[i] == want) pixelKey = i;
    }
  }
  // With x = -10, a picture 100 wide and a view 50 wide, columns 10 to 59 remain and land on view
  // columns 0 to 49.
  const PictureClip clip(x, y, w, h, d.width, d.rows);
  const int32_t c0 = clip.c0, c1 = clip.c1, r0 = clip.r0, r1 = clip.r1;
  for (int32_t r = r0; r < r1 && c0 < c1; ++r) {
    const uint8_t* src = dib.bits.data() + stride * (h - 1 - r);
    // c0 and r start at the first visible column and row, so the pointer stays inside the view
    // even for a negative x or y.
    uint8_t* o = d.data + (int64_t{y} + r) * d.pitch + (int64_t{x} + c0) * 3;
    for (int32_t i = c0; i < c1; ++i, o += 3) {
      if (bpp == 24) {
        const uint8_t* p = src + 3 * i;
        if ((uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16) == pixelKey) continue;
        o[0] = p[0], o[1] = p[1], o[2] = p[2];
        continue;
      }
      int index;
      if (bpp == 8) index = src[i];
      else if (bpp == 4) index = (src[i / 2] >> ((i & 1) ? 0 : 4)) & 15;
      else index = (src[i / 8] >> (7 - (i & 7))) & 1;
      if (index == pixelKey) continue;
      const uint32_t c = index < tableSize ? table[index] : 0;
      o[0] = static_cast<uint8_t>(c), o[1] = static_cast<uint8_t>(c >> 8), o[2] = static_cast<uint8_t>(c >> 16);
    }
  }
  return out;
}

// topRow is the first byte of the top row and rowBytes the distance to the next, independent of
// the file's own padding.
std::vector<uint8_t> EncodeBmp(int bpp, int32_t w, int32_t h, const uint8_t* topRow, int32_t rowBytes,
                               const std::array<uint32_t, 256>* palette) {
  // 14 + 40 = 54 bytes of headers, plus 256 * 4 = 1024 for the palette at 8 bits.
  const uint32_t pixelsAt = bpp == 8 ? 1078 : 54;
  const size_t stride = (size_t(w) * (bpp / 8) + 3) & ~size_t{3};
  const size_t size = stride * size_t(h) + pixelsAt + 2;  // two zero bytes close the file
  // Starting from zeros matters: the row padding, the compression field and the other header
  // fields not set below rely on it.
  std::vector<uint8_t> f(size, 0);
  f[0] = 'B', f[1] = 'M';
  PutLe32At(&f[2], static_cast<uint32_t>(size));
  PutLe32At(&f[10], pixelsAt);
  PutLe32At(&f[14], 40);
  PutLe32At(&f[18], static_cast<uint32_t>(w));
  PutLe32At(&f[22], static_cast<uint32_t>(h));
  PutLe16At(&f[26], 1);
  PutLe16At(&f[28], static_cast<uint32_t>(bpp));
  // The table takes its full room even without a palette, with black entries, as pixelsAt already
  // counts it.
  if (bpp == 8)
    for (int i = 0; i < 256; ++i) PutLe32At(&f[54 + 4 * i], palette ? (*palette)[i] : 0);
  // Turns the rows over, since the file stores the bottom one first: with h = 3, source row 0 goes
  // to file row 2.
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(&f[pixelsAt + stride * size_t(h - 1 - r)], topRow + int64_t{r} * rowBytes, size_t(w) * (bpp / 8));
  return f;
}

}  // namespace m32vn
