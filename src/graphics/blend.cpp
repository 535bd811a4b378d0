// The colour-scaling and blending family: shadows, tints, crossfades and masks on
// 24-bit surfaces, plus the comparison copy and the stretching copy of both depths.
#include <algorithm>
#include <array>
#include <cstring>

#include "base/cp932.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// Pixels lie in memory as blue, green, red; the number has red in its low byte. Bytes 10, 20, 30
// give 30 + 20 * 256 + 10 * 65536, the form in which the colour keys are compared.
uint32_t Rgb(const uint8_t* p) { return p[2] | (uint32_t{p[1]} << 8) | (uint32_t{p[0]} << 16); }
// A negative key matches no pixel, which is how -1 comes to mean no key in the copies below.
bool Matches(const uint8_t* p, int32_t key) { return key >= 0 && Rgb(p) == static_cast<uint32_t>(key); }

// Surfaces of the named corners, or nullptr when one is missing.
template <size_t N>
bool Surfaces(Engine& e, const std::array<At, N>& at, std::array<Surface*, N>& out) {
  // On false, out may be filled in part, so the callers leave at once.
  for (size_t i = 0; i < N; ++i) {
    WinSlot* s = SlotAt(e, at[i].slot);
    if (s == nullptr || !s->hasSurface()) return false;
    out[i] = &s->surface;
  }
  return true;
}

// The part of the w by h rectangle that lies inside every surface, counted from the corners and
// not from any surface. With w 100, a source at x -10 gives 10 to 100 and a destination at x 600
// on a 640 wide surface gives 0 to 40; together x is 10 and w is 30.
template <size_t N>
Rect Visible(const std::array<At, N>& at, const std::array<Surface*, N>& s, int32_t w, int32_t h) {
  Rect v{0, 0, w, h};
  for (size_t i = 0; i < N; ++i) {
    const Rect inside = Intersect({at[i].x, at[i].y, w, h}, {0, 0, s[i]->width(), s[i]->height()});
    v = Intersect(v, {inside.x - at[i].x, inside.y - at[i].y, inside.w, inside.h});
    if (inside.empty()) return {};
  }
  return v;
}

// Runs fn(rows, n) over the visible part, row by row, where rows[i] is corner i's first
// visible pixel in that row; the last corner is the destination, shown when asked.
// Every surface must be 24-bit.
template <size_t N, typename Fn>
void Run24(Engine& e, const std::array<At, N>& at, int32_t w, int32_t h, bool show, Fn fn) {
  std::array<Surface*, N> s{};
  if (!Surfaces(e, at, s)) return;
  // The depth is checked before clipping, so a wrong depth is reported even when nothing of the
  // rectangle is visible.
  for (Surface* x : s)
    if (x->bitsPerPixel() != 24) {
      e.ReportError(Sjis("8 bit window へ gradationt copy を実行しようとしました。"));
      return;
    }
  const Rect v = Visible(at, s, w, h);
  if (v.empty()) return;
  ChargeWork(e, static_cast<uint64_t>(v.w) * static_cast<uint64_t>(v.h));
  std::array<uint8_t*, N> rows{};
  for (int32_t r = v.y; r < v.y + v.h; ++r) {
    // Visible has made sure that corner plus offset is not negative and lies inside the surface,
    // so the row pointers need no further test.
    for (size_t i = 0; i < N; ++i) rows[i] = s[i]->row(at[i].y + r) + 3 * static_cast<size_t>(at[i].x + v.x);
    fn(rows, v.w);
  }
  const At& d = at[N - 1];
  if (show) ShowRect(e, d.slot, d.x + v.x, d.y + v.y, v.w, v.h);
}

// The factors are applied in the pixel's byte order. Each byte is read before it is written, so
// from and to may be the same pixel.
void ScalePixel(const uint8_t* from, uint8_t* to, Factors k) {
  to[0] = Scale(from[0], k.b);
  to[1] = Scale(from[1], k.g);
  to[2] = Scale(from[2], k.r);
}

}  // namespace

// Bits 16 to 23 go to the first member, 8 to 15 to the second and 0 to 7 to the third; the top
// byte is dropped. 0x804020 gives 0x80, 0x40, 0x20.
Factors PackedFactors(int32_t packed) {
  const auto p = static_cast<uint32_t>(packed);
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
}

void ScaleCopy(Engine& e, Factors k, At a, int32_t w, int32_t h, At d, bool show) {
  const uint8_t f[3] = {k.b, k.g, k.r};
  Run24<2>(e, {a, d}, w, h, show, [&](auto& p, int32_t n) { ScaleRow24(p[0], p[1], n, f); });
}

// Source pixels of the tint colour act as a stencil: there the destination's own pixel is scaled
// by the factors, as for a shadow. All other source pixels are copied unscaled. Without a tint key
// the meaning changes, and the whole source is scaled into the destination.
void TintKeyCopy(Engine& e, Factors k, int32_t tint, At a, int32_t w, int32_t h, At d, bool show) {
  if (tint == -1) return ScaleCopy(e, k, a, w, h, d, show);
  Run24<2>(e, {a, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      uint8_t* q = p[1] + 3 * i;
      // memmove because source and destination may be the same surface, where the two pixels can
      // overlap.
      if (Matches(p[0] + 3 * i, tint)) ScalePixel(q, q, k);
      else std::memmove(q, p[0] + 3 * i, 3);
    }
  });
}

// Sorts source pixels three ways: the tint colour scales the destination in place, the transparent
// colour leaves it alone, anything else is copied. The tint is tested first, so it wins when both
// keys are equal.
void TwoKeyCopy(Engine& e, Factors k, int32_t tint, int32_t transparent, At a, int32_t w, int32_t h, At d, bool show) {
  if (transparent == -1) return TintKeyCopy(e, k, tint, a, w, h, d, show);
  // With no tint colour the factors have nothing to act on, and a plain keyed copy does the work.
  if (tint == -1) {
    CopyRect(e, 0, transparent, true, a.slot, a.x, a.y, w, h, d.slot, d.x, d.y, show);
    return;
  }
  Run24<2>(e, {a, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* s = p[0] + 3 * i;
      uint8_t* q = p[1] + 3 * i;
      if (Matches(s, tint)) ScalePixel(q, q, k);
      else if (!Matches(s, transparent)) std::memmove(q, s, 3);
    }
  });
}

// The sel picture decides each pixel: its tint colour gives the base pixel scaled, its transparent
// colour the base pixel as it is, and any other colour is taken from sel itself. The destination's
// old content does not matter.
void SelectCopy(Engine& e, Factors k, int32_t tint, int32_t transparent, At base, At sel, int32_t w, int32_t h, At d,
                bool show) {
  Run24<3>(e, {base, sel, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t* b = p[0] + 3 * i;
      const uint8_t* s = p[1] + 3 * i;
      // The result is built apart from the surfaces, so the destination may be the base or the
      // selecting picture.
      uint8_t px[3];
      if (Matches(s, tint)) ScalePixel(b, px, k);
      else std::memcpy(px, Matches(s, transparent) ? b : s, 3);
      std::memcpy(p[2] + 3 * i, px, 3);
    }
  });
}

void BlendCopy(Engine& e, Factors k, At a, At b, int32_t w, int32_t h, At d, bool show) {
  const uint8_t f[3] = {k.b, k.g, k.r};
  // The blender is set up once with the three channel factors and then serves every row.
  const RowBlender blender(f, e.effects().useSimd);
  Run24<3>(e, {a, b, d}, w, h, show, [&](auto& p, int32_t n) { blender.Row(p[0], p[1], p[2], n); });
}

// Every byte of the mask is the blend factor for the same byte of the two pictures, so a coloured
// mask blends the three channels by different amounts.
void MaskBlendCopy(Engine& e, At a, At b, At mask, int32_t w, int32_t h, At d, bool show) {
  Run24<4>(e, {a, b, mask, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < 3 * n; ++i) p[3][i] = Blend(p[0][i], p[1][i], p[2][i]);
  });
}

void MaskChannelBlendCopy(Engine& e, int32_t channel, At a, At b, At mask, int32_t w, int32_t h, At d, bool show) {
  // 0 is blue, 1 green and 2 red; numbers outside are pulled to the nearest, so the index below
  // stays inside the pixel.
  const int c = std::clamp(channel, 0, 2);
  Run24<4>(e, {a, b, mask, d}, w, h, show, [&](auto& p, int32_t n) {
    // i - i % 3 is the pixel's first byte. For byte 7 and channel 2 that is 6 + 2 = 8, so all
    // three bytes of pixel 2 blend by its red mask byte.
    for (int32_t i = 0; i < 3 * n; ++i) p[3][i] = Blend(p[0][i], p[1][i], p[2][i - i % 3 + c]);
  });
}

// Takes the smaller of one channel of each source and writes it to one channel of the destination.
// The destination's other two channels keep their values.
void ChannelMinCopy(Engine& e, int32_t ca, At a, int32_t cb, At b, int32_t w, int32_t h, int32_t cd, At d, bool show) {
  const int x = std::clamp(ca, 0, 2), y = std::clamp(cb, 0, 2), z = std::clamp(cd, 0, 2);
  Run24<3>(e, {a, b, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) p[2][3 * i + z] = std::min(p[0][3 * i + x], p[1][3 * i + y]);
  });
}

// The destination's own channel is the second operand, so it can fall but not rise: 200 against a
// source of 120 becomes 120, and 90 stays 90.
void ChannelMinInPlace(Engine& e, int32_t ca, At a, int32_t w, int32_t h, int32_t cd, At d, bool show) {
  const int x = std::clamp(ca, 0, 2), z = std::clamp(cd, 0, 2);
  Run24<2>(e, {a, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < n; ++i) p[1][3 * i + z] = std::min(p[1][3 * i + z], p[0][3 * i + x]);
  });
}

// The first picture serves as its own mask: each of its bytes is also the factor by which it is
// blended with the second.
void SelfBlendCopy(Engine& e, At a, At b, int32_t w, int32_t h, At d, bool show) {
  Run24<3>(e, {a, b, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < 3 * n; ++i) p[2][i] = Blend(p[0][i], p[1][i], p[0][i]);
  });
}

// As SelfBlendCopy, with the destination's old pixels as the second picture.
void SelfBlendInPlace(Engine& e, At a, int32_t w, int32_t h, At d, bool show) {
  Run24<2>(e, {a, d}, w, h, show, [&](auto& p, int32_t n) {
    for (int32_t i = 0; i < 3 * n; ++i) p[1][i] = Blend(p[0][i], p[1][i], p[0][i]);
  });
}

// Copies the pixels of a that differ from those at the same place in c and leaves the rest of the
// destination alone. The two compared pictures must share a depth; the destination may be deeper
// than they are but not shallower.
void CmpCopy(Engine& e, At a, At c, int32_t w, int32_t h, At d, bool show) {
  std::array<Surface*, 3> s{};
  if (!Surfaces<3>(e, {a, c, d}, s)) return;
  if (s[0]->bitsPerPixel() != s[1]->bitsPerPixel()) {
    e.ReportError(Sjis("CmpCopy source と cmp の colorbit が違います。"));
    return;
  }
  if (s[0]->bitsPerPixel() == 24 && s[2]->bitsPerPixel() == 8) {
    e.ReportError(Sjis("CmpCopy source の colorbit が 24bit で dist の colorbit が 8bit です。"));
    return;
  }
  const Rect v = Visible<3>({a, c, d}, s, w, h);
  if (v.empty()) return;
  const int sb = s[0]->bitsPerPixel() / 8, db = s[2]->bitsPerPixel() / 8;
  const Palette& pal = e.gfx().sourcePalette;
  ChargeWork(e, static_cast<uint64_t>(v.w) * static_cast<uint64_t>(v.h));
  for (int32_t r = v.y; r < v.y + v.h; ++r) {
    const uint8_t* pa = s[0]->row(a.y + r) + static_cast<size_t>(a.x + v.x) * sb;
    const uint8_t* pc = s[1]->row(c.y + r) + static_cast<size_t>(c.x + v.x) * sb;
    uint8_t* pd = s[2]->row(d.y + r) + static_cast<size_t>(d.x + v.x) * db;
    for (int32_t i = 0; i < v.w; ++i) {
      // Raw bytes are compared. On 8-bit surfaces these are palette indices, so two indices with
      // the same colour still count as different.
      if (std::memcmp(pa + i * sb, pc + i * sb, static_cast<size_t>(sb)) == 0) continue;
      if (sb == db) {
        std::memcpy(pd + i * db, pa + i * sb, static_cast<size_t>(sb));
      } else {
        // The checks above leave one mixed case, 8-bit to 24-bit. A palette entry holds blue in
        // its low byte, so 0xFF8040 is stored as 0x40, 0x80, 0xFF.
        const uint32_t col = pal[pa[i]];
        const uint8_t px[3] = {static_cast<uint8_t>(col), static_cast<uint8_t>(col >> 8),
                               static_cast<uint8_t>(col >> 16)};
        std::memcpy(pd + 3 * i, px, 3);
      }
    }
  }
  if (show) ShowRect(e, d.slot, d.x + v.x, d.y + v.y, v.w, v.h);
}

void StretchCopy(Engine& e, At s, int32_t sw, int32_t sh, At d, int32_t dw, int32_t dh, bool show) {
  std::array<Surface*, 2> p{};
  // Sizes of zero or below do nothing, which also keeps the divisions by dw and dh valid; there is
  // no mirroring by negative sizes.
  if (!Surfaces<2>(e, {s, d}, p) || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  const Surface& src = *p[0];
  Surface& dst = *p[1];
  if (src.bitsPerPixel() == 24 && dst.bitsPerPixel() == 8) {
    e.ReportError(Sjis("24bit から 8bit への copy は出来ません"));
    return;
  }
  const int sb = src.bitsPerPixel() / 8, db = dst.bitsPerPixel() / 8;
  const Palette& pal = e.gfx().sourcePalette;
  // Every destination row is looked at, and every pixel of those inside the surface.
  ChargeWork(e,
             static_cast<uint64_t>(dh) + static_cast<uint64_t>(std::min(dh, dst.height())) * static_cast<uint64_t>(dw));
  // Each destination pixel takes the source pixel its centre falls on; pixels whose
  // source or destination lies outside a surface are left alone.
  for (int32_t j = 0; j < dh; ++j) {
    // The source row is j * sh / dh rounded down: 2 rows stretched to 4 are read as 0, 0, 1, 1.
    // The products are taken in 64 bits so that large operands do not overflow.
    const int64_t y = int64_t{d.y} + j, yy = int64_t{s.y} + int64_t{j} * sh / dh;
    if (y < 0 || y >= dst.height() || yy < 0 || yy >= src.height()) continue;
    for (int32_t i = 0; i < dw; ++i) {
      const int64_t x = int64_t{d.x} + i, xx = int64_t{s.x} + int64_t{i} * sw / dw;
      if (x < 0 || x >= dst.width() || xx < 0 || xx >= src.width()) continue;
      const uint8_t* from = src.row(static_cast<int>(yy)) + xx * sb;
      uint8_t* to = dst.row(static_cast<int>(y)) + x * db;
      if (sb == db) {
        std::memcpy(to, from, static_cast<size_t>(sb));
      } else {
        const uint32_t c = pal[*from];
        to[0] = static_cast<uint8_t>(c);
        to[1] = static_cast<uint8_t>(c >> 8);
        to[2] = static_cast<uint8_t>(c >> 16);
      }
    }
  }
  // The rectangle is passed unclipped; ShowRect cuts it to the surface and the window.
  if (show) ShowRect(e, d.slot, d.x, d.y, dw, dh);
}

}  // namespace m32vn
