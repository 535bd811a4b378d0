// Cutting pictures into the stores and pasting them back: the run coding of keyed
// sprites, the raw copies, partial chip pastes and the nine-chip frame.
#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "formats/picture_bits.h"
#include "formats/sprite_store.h"

namespace m32vn {
namespace {

constexpr uint8_t kOpaqueRun = 0x01, kRowEnd = 0x02, kClearRun = 0x03, kLastRowEnd = 0x00;

int64_t RoundUp4(int64_t n) { return (n + 3) & ~int64_t{3}; }

// The bytes of a picture of the entry's sides, for any sides an entry holds (0 to
// 2^31 - 1; a damaged entry may claim both): up to 3 x 2^62, which 64 unsigned bits
// hold and 64 signed bits do not.
uint64_t PictureBytes(int32_t width, int32_t height, int bpp) {
  return static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(bpp) *
         static_cast<uint64_t>(std::max(height, 0));
}

// Whether pixel p (bpp bytes) is the key: bpp 1 compares the key's low byte, bpp 3 the
// RGB colour 0x00BBGGRR against blue, green, red.
bool IsKey(const uint8_t* p, int bpp, int32_t key) {
  if (bpp == 1) return p[0] == static_cast<uint8_t>(key);
  return p[0] == static_cast<uint8_t>(key >> 16) && p[1] == static_cast<uint8_t>(key >> 8) &&
         p[2] == static_cast<uint8_t>(key);
}

// Codes rows of w pixels; row(r) gives row r. With out null only counts. Returns the
// number of bytes of the coding.
template <typename RowOf>
int64_t EncodeRows(RowOf row, int32_t w, int32_t h, int bpp, int32_t key, uint8_t* out) {
  int64_t n = 0;
  auto put = [&](uint8_t code, int64_t count) {
    if (out) {
      out[n] = code;
      PutLe32At(out + n + 1, static_cast<uint32_t>(count));
    }
    n += 5;
  };
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* p = row(r);
    for (int32_t x = 0; x < w;) {
      const bool clear = IsKey(p + int64_t{x} * bpp, bpp, key);
      int32_t end = x + 1;
      while (end < w && IsKey(p + int64_t{end} * bpp, bpp, key) == clear) ++end;
      const int64_t bytes = int64_t{end - x} * bpp;
      if (!clear) {
        put(kOpaqueRun, bytes);
        if (out) std::memcpy(out + n, p + int64_t{x} * bpp, static_cast<size_t>(bytes));
        n += bytes;
      } else if (end < w) {
        put(kClearRun, bytes);
      }
      x = end;
    }
    if (out) out[n] = r + 1 < h ? kRowEnd : kLastRowEnd;
    ++n;
  }
  return n;
}

// Walks run-coded data of a picture whose rows are rowBytes long and h high, calling
// opaque(row, column, bytes, n) for every opaque run. False (after calling opaque for
// what came before) when a run overruns its row, a row end passes the last row, or the
// data ends without an end code.
template <typename Opaque>
bool WalkRuns(std::span<const uint8_t> data, int64_t rowBytes, int32_t h, Opaque opaque) {
  const uint8_t* p = data.data();
  const uint8_t* end = p + data.size();
  int64_t col = 0;
  int32_t r = 0;
  while (p < end) {
    const uint8_t code = *p++;
    if (code == kRowEnd) {
      if (++r >= h) return false;
      col = 0;
      continue;
    }
    if (code != kOpaqueRun && code != kClearRun) return true;
    if (end - p < 4) return false;
    const int64_t n = Le32(p);
    p += 4;
    if (n > rowBytes - col) return false;
    if (code == kOpaqueRun) {
      if (end - p < n) return false;
      opaque(r, col, p, n);
      p += n;
    }
    col += n;
  }
  return false;
}

// Draws run data that WalkRuns accepted, for a picture wholly inside the surface: row
// is where its top-left lands, scale the surface bytes per picture byte.
// Always inlined, so that each caller's processor-specific copy holds its own loop.
template <typename Put>
[[gnu::always_inline]] inline void DrawCheckedRuns(const uint8_t* p, uint8_t* row, int64_t stride, int scale, Put put) {
  uint8_t* at = row;
  for (;;) {
    const uint8_t code = *p;
    if (code == kOpaqueRun) {
      const uint32_t n = Le32(p + 1);
      put(at, p + 5, n);
      at += int64_t{n} * scale;
      p += 5 + int64_t{n};
    } else if (code == kClearRun) {
      at += int64_t{Le32(p + 1)} * scale;
      p += 5;
    } else if (code == kRowEnd) {
      row += stride;
      at = row;
      ++p;
    } else {
      return;
    }
  }
}

// A run's bytes. Short runs (most of a small sprite's) take fixed-size moves, the last
// ending at the run's end and overlapping the one before, instead of a call each; long
// ones go to memcpy, which has the widest moves the processor offers.
inline void CopyRun(uint8_t* d, const uint8_t* p, uint32_t n) {
  if (n > 128) {
    std::memcpy(d, p, n);
  } else if (n > 32) {
    // A sprite's row (up to about 40 pixels): 16-byte moves, the last ending at the end.
    for (uint32_t i = 0; i + 16 < n; i += 16) std::memcpy(d + i, p + i, 16);
    std::memcpy(d + n - 16, p + n - 16, 16);
  } else if (n >= 16) {
    std::memcpy(d, p, 16);
    std::memcpy(d + n - 16, p + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, p, 8);
    std::memcpy(d + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, p, 4);
    std::memcpy(d + n - 4, p + n - 4, 4);
  } else {
    for (uint32_t i = 0; i < n; ++i) d[i] = p[i];
  }
}

// A checked sprite of the surface's own depth, wholly inside it. Made twice, for
// processors with 32-byte moves and for the rest: a run's moves are the copy's whole cost.
#if defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
void DrawSameDepthRuns(const uint8_t* p, uint8_t* row, int64_t stride) {
  DrawCheckedRuns(p, row, stride, 1, [](uint8_t* d, const uint8_t* q, uint32_t n) {
    if (n > 32 && n <= 128) {
      for (uint32_t i = 0; i + 32 < n; i += 32) std::memcpy(d + i, q + i, 32);
      std::memcpy(d + n - 32, q + n - 32, 32);
    } else {
      CopyRun(d, q, n);
    }
  });
}

// Listed runs of a sprite of the surface's depth, wholly inside it, top-left at `at`.
#if defined(__x86_64__) && defined(__linux__)
__attribute__((target("avx512bw,avx512vl,bmi2"))) void DrawListedRunsAvx512(const SpriteRun* run, size_t count,
                                                                            const uint8_t* data, uint8_t* at,
                                                                            int64_t stride) {
  for (const SpriteRun* end = run + count; run < end; ++run) {
    uint8_t* d = at + run->row * stride + run->col;
    const uint8_t* q = data + run->src;
    const uint32_t n = run->bytes;
    if (n > 128) {
      std::memcpy(d, q, n);
    } else if (n > 96) {  // two moves, the second ending at the run's end
      const __m512i head = _mm512_loadu_si512(q), tail = _mm512_loadu_si512(q + n - 64);
      _mm512_storeu_si512(d, head);
      _mm512_storeu_si512(d + n - 64, tail);
    } else if (n >= 64) {  // no more bytes stored than needed: the tail's move is half as wide
      const __m512i head = _mm512_loadu_si512(q);
      const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + n - 32));
      _mm512_storeu_si512(d, head);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), tail);
    } else if (n >= 32) {
      const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + n - 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), head);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), tail);
    } else {
      const __mmask32 m = _bzhi_u32(~uint32_t{0}, n);
      _mm256_mask_storeu_epi8(d, m, _mm256_maskz_loadu_epi8(m, q));
    }
  }
}
#endif

void DrawListedRuns(const SpriteRun* run, size_t count, const uint8_t* data, uint8_t* at, int64_t stride) {
#if defined(__x86_64__) && defined(__linux__)
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2"))
    return DrawListedRunsAvx512(run, count, data, at, stride);
#endif
  for (const SpriteRun* end = run + count; run < end; ++run)
    CopyRun(at + run->row * stride + run->col, data + run->src, run->bytes);
}

// Pixels of a surface row span: from 8 bits to the surface's depth.
void PutPixels(const uint8_t* in, int64_t n, uint8_t* out, int inBpp, int outBpp, const Palette* palette) {
  if (inBpp == outBpp) {
    std::memcpy(out, in, static_cast<size_t>(n * inBpp));
    return;
  }
  for (int64_t i = 0; i < n; ++i) {
    const uint32_t c = (*palette)[in[i]];
    out[3 * i] = static_cast<uint8_t>(c);
    out[3 * i + 1] = static_cast<uint8_t>(c >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(c >> 16);
  }
}

// The same with a key: key < 0 none; bpp 1 pixels equal to its low byte, bpp 3 pixels
// equal to the RGB colour are left out.
void PutKeyedPixels(const uint8_t* in, int64_t n, uint8_t* out, int inBpp, int outBpp, const Palette* palette,
                    int32_t key) {
  if (key < 0) return PutPixels(in, n, out, inBpp, outBpp, palette);
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = in + i * inBpp;
    if (!IsKey(p, inBpp, key)) PutPixels(p, 1, out + i * outBpp, inBpp, outBpp, palette);
  }
}

// A w x h picture placed at (x, y) of the surface: the visible part, in surface pixels.
Rect Visible(const Surface& s, int64_t x, int64_t y, int64_t w, int64_t h) {
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(x + w, s.width()), y1 = std::min<int64_t>(y + h, s.height());
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0)};
}

// Row r of a w x h rectangle at (x, y) of the surface, copied into `row` with the pixels
// outside the surface set to `fill` (bpp bytes).
void FetchRow(const Surface& s, int bpp, int32_t x, int32_t y, int32_t w, int32_t r, const uint8_t* fill,
              std::vector<uint8_t>& row) {
  for (int32_t i = 0; i < w; ++i) std::memcpy(row.data() + int64_t{i} * bpp, fill, static_cast<size_t>(bpp));
  const int64_t sy = int64_t{y} + r;
  if (sy < 0 || sy >= s.height()) return;
  const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t{x} + w, s.width());
  if (x1 <= x0) return;
  std::memcpy(row.data() + (x0 - x) * bpp, s.row(static_cast<int>(sy)) + x0 * bpp,
              static_cast<size_t>((x1 - x0) * bpp));
}

// The smallest rectangle holding both.
Rect Bounds(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

bool SideOk(int32_t v) { return v >= 0 && v <= kMaxSurfaceSide; }

}  // namespace

std::vector<uint8_t> RunCode(const uint8_t* pixels, int32_t rowBytes, int32_t w, int32_t h, int bpp, int32_t key) {
  auto row = [&](int32_t r) { return pixels + int64_t{r} * rowBytes; };
  std::vector<uint8_t> out(static_cast<size_t>(EncodeRows(row, w, h, bpp, key, nullptr)));
  EncodeRows(row, w, h, bpp, key, out.data());
  return out;
}

bool RunDecode(std::span<const uint8_t> data, int32_t w, int32_t h, int bpp, uint8_t* out, int32_t rowBytes) {
  if (!WalkRuns(data, int64_t{w} * bpp, h, [](int32_t, int64_t, const uint8_t*, int64_t) {})) return false;
  return WalkRuns(data, int64_t{w} * bpp, h, [&](int32_t r, int64_t col, const uint8_t* p, int64_t n) {
    std::memcpy(out + int64_t{r} * rowBytes + col, p, static_cast<size_t>(n));
  });
}

// --- sprites ---------------------------------------------------------------------------

bool SpriteStore::EntryValid(const StoreEntry& e) const { return true; }

bool SpriteStore::RunsValid(int32_t i, std::span<const uint8_t> data, int64_t rowBytes, int32_t h, int bpp) const {
  const int shift = bpp == 1 ? 0 : 2;
  RunChecks& checks = runChecks_[static_cast<size_t>(i)];
  if (!(checks.flags & (1 << shift))) {
    // Listed once, from the first check that passes; the list does not depend on the
    // depth. Rows, columns and lengths of a sprite of up to 65,535 bytes a row and rows
    // fit its fields.
    const bool list = checks.runs.empty() && rowBytes <= 0xFFFF && h <= 0xFFFF;
    std::vector<SpriteRun> runs;
    const bool ok = WalkRuns(data, rowBytes, h, [&](int32_t r, int64_t col, const uint8_t* p, int64_t n) {
      if (list && n > 0)
        runs.push_back({static_cast<uint32_t>(p - data.data()), static_cast<uint16_t>(r), static_cast<uint16_t>(col),
                        static_cast<uint16_t>(n)});
    });
    checks.flags |= static_cast<uint8_t>((ok ? 3 : 1) << shift);
    if (ok && list && !runs.empty() && indexBytes_ + runs.size() * sizeof(SpriteRun) <= kMaxIndexBytes) {
      indexBytes_ += runs.size() * sizeof(SpriteRun);
      checks.runs = std::move(runs);
    }
  }
  return checks.flags & (2 << shift);
}

StoreError SpriteStore::Cut8(const Surface& s, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h) {
  return Cut(s, 1, i, key, x, y, w, h);
}
StoreError SpriteStore::Cut24(const Surface& s, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h) {
  return Cut(s, 3, i, key, x, y, w, h);
}

StoreError SpriteStore::Cut(const Surface& s, int bpp, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w,
                            int32_t h) {
  if (s.empty()) return StoreError::kNoSurface;
  if (s.bitsPerPixel() != bpp * 8) return StoreError::kDepth;
  if (i < 0) return StoreError::kNumber;
  if (!SideOk(w) || !SideOk(h)) return StoreError::kSize;
  if (w == 0 || h == 0) w = h = 0;
  const bool keyed = key != -1;
  uint8_t fill[3] = {};
  if (keyed) {
    fill[0] = static_cast<uint8_t>(bpp == 1 ? key : key >> 16);
    fill[1] = static_cast<uint8_t>(key >> 8);
    fill[2] = static_cast<uint8_t>(key);
  }
  std::vector<uint8_t> row(static_cast<size_t>(w) * bpp);
  auto rowOf = [&](int32_t r) {
    FetchRow(s, bpp, x, y, w, r, fill, row);
    return row.data();
  };
  const int64_t length = keyed ? EncodeRows(rowOf, w, h, bpp, key, nullptr) : int64_t{w} * h * bpp;
  StoreError error;
  uint8_t* out = Reserve(i, {key, w, h, 0, 0}, RoundUp4(length), error);
  if (!out) return error;
  if (keyed) {
    EncodeRows(rowOf, w, h, bpp, key, out);
  } else {
    for (int32_t r = 0; r < h; ++r) std::memcpy(out + int64_t{r} * w * bpp, rowOf(r), row.size());
  }
  return StoreError::kNone;
}

PasteResult SpriteStore::Paste8(int32_t i, Surface& s, const Palette& palette, int32_t x, int32_t y) const {
  return Paste(i, s, 1, &palette, x, y);
}
PasteResult SpriteStore::Paste24(int32_t i, Surface& s, int32_t x, int32_t y) const {
  return Paste(i, s, 3, nullptr, x, y);
}

PasteResult SpriteStore::Paste(int32_t i, Surface& s, int bpp, const Palette* palette, int32_t x, int32_t y) const {
  const auto e = Entry(i);
  if (!e) return {StoreError::kNumber};
  if (s.empty()) return {StoreError::kNoSurface};
  const int outBpp = s.bitsPerPixel() / 8;
  if (outBpp < bpp) return {StoreError::kDepth};
  if (e->width == 0) return {};
  const std::span<const uint8_t> data = DataOf(*e);
  const int64_t rowBytes = int64_t{e->width} * bpp;
  const Rect v = Visible(s, x, y, e->width, e->height);
  // Surface columns in sprite bytes: the visible part of each row.
  const int64_t c0 = (int64_t{v.x} - x) * bpp, c1 = c0 + int64_t{v.w} * bpp;
  auto copy = [&](int32_t r, int64_t col, const uint8_t* p, int64_t n) {
    const int64_t sy = int64_t{y} + r;
    if (sy < v.y || sy >= int64_t{v.y} + v.h) return;
    const int64_t a = std::max(col, c0), b = std::min(col + n, c1);
    if (a >= b) return;
    // 24-bit runs read from foreign files may split pixels; bytes land where they belong.
    uint8_t* dst = s.row(static_cast<int>(sy)) + (int64_t{x} * bpp + a) * (outBpp / bpp);
    PutPixels(p + (a - col), b - a, dst, 1, bpp == 1 ? outBpp : 1, palette);
  };
  if (e->key == -1) {
    if (static_cast<uint64_t>(e->size) != ((PictureBytes(e->width, e->height, bpp) + 3) & ~uint64_t{3}))
      return {StoreError::kDepth};
    if (v.empty()) return {};
    const uint8_t* src = data.data() + (int64_t{v.y} - y) * rowBytes + (int64_t{v.x} - x) * bpp;
    for (int32_t r = 0; r < v.h; ++r, src += rowBytes)
      PutPixels(src, int64_t{v.w} * bpp, s.row(v.y + r) + int64_t{v.x} * outBpp, 1, bpp == 1 ? outBpp : 1, palette);
    return {StoreError::kNone, v};
  }
  // Checked in full before anything is drawn, so a damaged sprite draws nothing.
  if (!RunsValid(i, data, rowBytes, e->height, bpp)) return {StoreError::kDamaged};
  if (v.empty()) return {};
  if (v.x == x && v.y == y && v.w == e->width && v.h == e->height) {
    uint8_t* at = s.row(y) + int64_t{x} * outBpp;
    const std::vector<SpriteRun>& runs = runChecks_[static_cast<size_t>(i)].runs;
    if (!runs.empty() && outBpp == bpp) {
      DrawListedRuns(runs.data(), runs.size(), data.data(), at, s.stride());
    } else if (!runs.empty()) {
      for (const SpriteRun& run : runs)
        PutPixels(data.data() + run.src, run.bytes, at + run.row * s.stride() + run.col * 3, 1, 3, palette);
    } else if (outBpp == bpp) {
      DrawSameDepthRuns(data.data(), at, s.stride());
    } else {
      DrawCheckedRuns(data.data(), at, s.stride(), 3,
                      [&](uint8_t* d, const uint8_t* p, uint32_t n) { PutPixels(p, n, d, 1, 3, palette); });
    }
  } else {
    WalkRuns(data, rowBytes, e->height, copy);
  }
  return {StoreError::kNone, v};
}

// --- chips -----------------------------------------------------------------------------

bool ChipStore::EntryValid(const StoreEntry& e) const {
  const bool depth8 = e.key >= -1 && e.key <= 255;
  if (!depth8 && e.key != kChip24NoKey && (e.key < kChip24KeyBase || e.key > kChip24KeyBase + 0xFFFFFF)) return false;
  return e.size >= 0 && PictureBytes(e.width, e.height, depth8 ? 1 : 3) == static_cast<uint64_t>(e.size);
}

StoreError ChipStore::Cut(const Surface& s, int32_t i, int32_t key, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (s.empty()) return StoreError::kNoSurface;
  if (i < 0) return StoreError::kNumber;
  if (!SideOk(w) || !SideOk(h)) return StoreError::kSize;
  const int bpp = s.bitsPerPixel() / 8;
  int32_t field = key;
  if (bpp == 1 && (key < -1 || key > 255)) return StoreError::kKey;
  if (bpp == 3) {
    if (key < -1 || key > 0xFFFFFF) return StoreError::kKey;
    field = key == -1 ? kChip24NoKey : kChip24KeyBase + key;
  }
  if (w == 0 || h == 0) w = h = 0;
  StoreError error;
  uint8_t* out = Reserve(i, {field, w, h, 0, 0}, int64_t{w} * h * bpp, error);
  if (!out) return error;
  const uint8_t zero[3] = {};
  std::vector<uint8_t> row(static_cast<size_t>(w) * bpp);
  for (int32_t r = 0; r < h; ++r) {
    FetchRow(s, bpp, x, y, w, r, zero, row);
    std::memcpy(out + int64_t{r} * w * bpp, row.data(), row.size());
  }
  return StoreError::kNone;
}

PasteResult ChipStore::Paste(int32_t i, Surface& s, const Palette& palette, int32_t dx, int32_t dy, int32_t key,
                             int32_t sx, int32_t sy, int32_t w, int32_t h) const {
  const auto e = Entry(i);
  if (!e) return {StoreError::kNumber};
  if (s.empty()) return {StoreError::kNoSurface};
  const int bpp = ChipBytesPerPixel(e->key), outBpp = s.bitsPerPixel() / 8;
  if (outBpp < bpp) return {StoreError::kDepth};
  if (w < -1 || h < -1) return {StoreError::kSize};
  // The key: the chip's own for -1, none for -2 (and any negative one on a 24-bit chip
  // without key), else the operand.
  int32_t use = key;
  if (key == -1) use = bpp == 1 ? e->key : (e->key == kChip24NoKey ? -1 : e->key - kChip24KeyBase);
  else if (key == -2 || (bpp == 3 && e->key == kChip24NoKey && key < 0)) use = -1;
  else if (bpp == 1) use = key & 0xFF;
  else use = key & 0xFFFFFF;
  // The part inside the chip (w, h of -1 reach its edges), then inside the surface; the
  // corners move together.
  const int64_t x0 = std::max<int64_t>(sx, 0), y0 = std::max<int64_t>(sy, 0);
  const int64_t x1 = w == -1 ? e->width : std::min<int64_t>(int64_t{sx} + w, e->width);
  const int64_t y1 = h == -1 ? e->height : std::min<int64_t>(int64_t{sy} + h, e->height);
  if (x1 <= x0 || y1 <= y0) return {};
  const int64_t px = int64_t{dx} + (x0 - sx), py = int64_t{dy} + (y0 - sy);
  const Rect v = Visible(s, px, py, x1 - x0, y1 - y0);
  if (v.empty()) return {};
  const uint8_t* src = DataOf(*e).data();
  const int64_t chipRow = int64_t{e->width} * bpp;
  for (int32_t r = 0; r < v.h; ++r) {
    const int64_t cy = y0 + (v.y - py) + r, cx = x0 + (v.x - px);
    PutKeyedPixels(src + cy * chipRow + cx * bpp, v.w, s.row(v.y + r) + int64_t{v.x} * outBpp, bpp, outBpp, &palette,
                   use);
  }
  return {StoreError::kNone, v};
}

PasteResult ChipStore::DrawFrame(Surface& s, const Palette& palette, int32_t x, int32_t y, int32_t columns,
                                 int32_t rows, const std::array<Piece, 9>& pieces) const {
  if (s.empty()) return {StoreError::kNoSurface};
  // The pieces each row uses: left, middle, right; and whether they are drawn.
  const bool left = columns > 0, middle = columns > 2, right = columns > 1;
  const bool top = rows > 0, centre = rows > 2, bottom = rows > 1;
  const bool rowUsed[3] = {top, centre, bottom};
  const bool colUsed[3] = {left, middle, right};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      if (!rowUsed[row] || !colUsed[col]) continue;
      const auto e = Entry(pieces[row * 3 + col].chip);
      if (!e) return {StoreError::kNumber};
      if (ChipBytesPerPixel(e->key) > s.bitsPerPixel() / 8) return {StoreError::kDepth};
    }
  Rect drawn;
  int64_t at = y;
  // One row of pieces from (x, at); returns the height of its left-hand piece.
  auto drawRow = [&](int row) -> int64_t {
    int64_t px = x;
    auto put = [&](const Piece& p) {
      const StoreEntry e = *Entry(p.chip);
      if (px < s.width() && at < s.height())
        drawn = Bounds(
            drawn,
            Paste(p.chip, s, palette, static_cast<int32_t>(px), static_cast<int32_t>(at), p.key, 0, 0, -1, -1).drawn);
      px += e.width;
    };
    if (!left) return 0;
    put(pieces[row * 3]);
    if (middle) {
      const int32_t chipWidth = Entry(pieces[row * 3 + 1].chip)->width;
      // Pieces beyond the right edge draw nothing: stop there.
      for (int64_t c = 0; c < columns - 2; ++c) {
        if (chipWidth == 0 || px >= s.width()) {
          px += chipWidth * (columns - 2 - c);
          break;
        }
        put(pieces[row * 3 + 1]);
      }
    }
    if (right) put(pieces[row * 3 + 2]);
    return Entry(pieces[row * 3].chip)->height;
  };
  if (top) at += drawRow(0);
  if (centre) {
    for (int64_t r = 0; r < rows - 2; ++r) {
      const int64_t step = drawRow(1);
      at += step;
      // Rows below the surface draw nothing, and a row that does not move down draws the
      // same pixels again: either way the rest can be skipped.
      if (step == 0 || at >= s.height()) {
        at += step * (rows - 3 - r);
        break;
      }
    }
  }
  if (bottom) drawRow(2);
  return {StoreError::kNone, drawn};
}

}  // namespace m32vn
