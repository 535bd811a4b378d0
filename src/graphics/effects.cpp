// The generic copy with its transparent key, the rectangle fill, their 8-step
// transitions and the copy-pattern table.
#include "graphics/effects.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// The Scale table by factor, then value; the Blend table by factor, then b - a + 255,
// holding the change to add to a (modulo 256).
struct ChannelTables {
  // Rows for k below 128 darken towards 0, k = 128 leaves v as it is, and larger k brightens
  // towards 255.
  uint8_t scale[256][256];
  // 511 columns, because b - a runs from -255 to 255 and the offset of 255 turns that into 0 to
  // 510.
  uint8_t blend[256][511];
};

// Fills both tables in one pass over the factors. The tables take 256 * 256 + 256 * 511 bytes,
// nearly 200 KB, so they are built on the heap and not on the stack.
std::unique_ptr<const ChannelTables> BuildTables() {
  auto t = std::make_unique<ChannelTables>();
  for (int k = 0; k < 256; ++k) {
    for (int v = 0; v < 256; ++v) {
      // k = 64 turns 200 into 100, and k = 192 turns it into 200 + 55 * 64 / 128 = 227. k = 255
      // needs its own case: the formula would stop at 253 for v = 0 instead of reaching 255.
      int s = k < 128 ? v * k / 128 : k < 255 ? v + (255 - v) * (k - 128) / 128 : 255;
      t->scale[k][v] = static_cast<uint8_t>(s);
    }
    // Integer division cuts towards zero, so rises and falls of the same size change by the same
    // amount. k = 255 takes the whole difference, so that the blend ends exactly on b.
    for (int d = -255; d <= 255; ++d) t->blend[k][d + 255] = static_cast<uint8_t>(k == 255 ? d : d * k / 256);
  }
  return t;
}

// Built once, never changed afterwards: every engine shares it.
const ChannelTables& Tables() {
  // A function-local static: the first caller builds the tables and C++ guarantees that this
  // happens once, even with several threads. Pointers into the tables therefore stay valid while
  // the program runs.
  static const std::unique_ptr<const ChannelTables> t = BuildTables();
  return *t;
}

// Laid out as StepMask reads it: eight steps of eight row masks, with the mask for step s and row
// r at s * 8 + (r mod 8). The last step is 0xFF throughout, so a dissolve ends with the whole
// rectangle covered.
constexpr CopyPattern kDiamond = {
    0x18, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x3C, 0x3C, 0x18, 0x00, 0x00, 0x00, 0x00, 0x18,  //
    0x7E, 0x7E, 0x3C, 0x18, 0x00, 0x00, 0x18, 0x3C,  //
    0x7E, 0x7E, 0x7E, 0x3C, 0x00, 0x00, 0x3C, 0x7E,  //
    0xFF, 0xFF, 0x7E, 0x3C, 0x18, 0x18, 0x3C, 0x7E,  //
    0xFF, 0xFF, 0xFF, 0x7E, 0x3C, 0x3C, 0x7E, 0xFF,  //
    0xFF, 0xFF, 0xFF, 0xFF, 0x7E, 0x7E, 0xFF, 0xFF,  //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  //
};

// Restarts the tick count of both transitions but leaves their step and active flag alone, so a
// running one goes on from its current step. The override for mode 2 is not touched here; OnReset
// clears it.
void ResetPatterns(Engine& e) {
  e.effects().patterns.fill(kDiamond);
  e.effects().copy.ticks = e.effects().fill.ticks = 0;
}

// What a copy leaves out.
struct KeySpec {
  enum Kind { kNone, kIndex, kColour } kind = kNone;
  uint8_t index = 0, b = 0, g = 0, r = 0;
};

KeySpec ResolveKey(Engine& e, int32_t key, bool keyIsRGB, bool sourceIs8) {
  KeySpec k;
  if (key < 0) return k;
  if (sourceIs8) {
    k.kind = KeySpec::kIndex;
    k.index = static_cast<uint8_t>(key);
  } else if (keyIsRGB) {
    if (key >= 0x01000000) return k;  // not a colour: no key
    k = {KeySpec::kColour, 0, static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 8),
         static_cast<uint8_t>(key)};
  } else if (key < 64) {
    const uint32_t c = e.gfx().sourcePalette[static_cast<size_t>(key)];
    k = {KeySpec::kColour, 0, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)};
  }  // palette indices from 64 on have no key colour: the copy has no key
  return k;
}

// The pixels of one rectangle row that a transition step touches: bit 7 - (c mod 8) for
// column c counted from the rectangle's left edge. 0xFF: all of them.
using RowMask = uint8_t;
bool Selected(RowMask m, int32_t c) { return (m >> (7 - (c & 7))) & 1; }

// The row mask turned so that bit 7 - (i mod 8) stands for the i-th visible pixel, whose
// column in the rectangle is c0 + i.
RowMask AlignedMask(RowMask m, int32_t c0) {
  // A rotation to the left by c0 mod 8. With m = 0x80 and c0 = 3 the result is 0x04, which selects
  // i = 5: that pixel is column 8, and 8 mod 8 = 0 is the column m asked for.
  const int s = c0 & 7;
  return s == 0 ? m : static_cast<RowMask>((m << s) | (m >> (8 - s)));
}

// The byte mask of `groups` times 8 pixels of bytesPerPixel bytes: 0xFF where m selects.
void MaskBytes(RowMask m, int bytesPerPixel, uint8_t* bytes, int groups) {
  const int groupBytes = 8 * bytesPerPixel;
  for (int p = 0; p < 8; ++p)
    std::memset(bytes + p * bytesPerPixel, Selected(m, p) ? 0xFF : 0x00, static_cast<size_t>(bytesPerPixel));
  // The first group is the template and the others are copies of it. The caller's buffer must hold
  // groups * 8 * bytesPerPixel bytes.
  for (int g = 1; g < groups; ++g) std::memcpy(bytes + g * groupBytes, bytes, static_cast<size_t>(groupBytes));
}

#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
// Defined only where the compiler offers per-function targets and the run-time processor test. The
// AVX2 functions can then be compiled in without the whole program requiring AVX2.
#define M32VN_AVX2 1
// Wider vectors where the processor has them; the results are the same bytes.
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

// The masked row below in 32-pixel groups.
__attribute__((target("avx2"))) int32_t MaskedRowAvx2(const uint8_t* in, uint8_t* out, int32_t n, RowMask m,
                                                      int bytesPerPixel) {
  alignas(32) uint8_t bytes[96];
  MaskBytes(m, bytesPerPixel, bytes, 4);
  __m256i sel[3];
  for (int v = 0; v < bytesPerPixel; ++v) sel[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 32 * v));
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const size_t o = static_cast<size_t>(i) * bytesPerPixel;
    for (int v = 0; v < bytesPerPixel; ++v) {
      const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + o + 32 * v));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + o + 32 * v));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o + 32 * v), _mm256_blendv_epi8(d, s, sel[v]));
    }
  }
  return i;
}
#endif

#if defined(__SSE2__)
// A dissolve step's row without key between surfaces of the same depth: the mask repeats
// every 8 pixels, so 16 pixels (16 or 48 bytes) take one fixed byte mask and the row goes
// through in whole vectors; the remaining pixels one by one.
void MaskedRowSimd(const uint8_t* in, uint8_t* out, int32_t n, RowMask m, int bytesPerPixel) {
  alignas(16) uint8_t bytes[48];
  MaskBytes(m, bytesPerPixel, bytes, 2);
  const int vectors = bytesPerPixel;
  __m128i sel[3];
  for (int v = 0; v < vectors; ++v) sel[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * v));
  int32_t i = 0;
#if defined(M32VN_AVX2)
  // The 32-pixel groups keep the mask's phase: 32 is a multiple of 8.
  if (HasAvx2()) i = MaskedRowAvx2(in, out, n, m, bytesPerPixel);
#endif
  for (; i + 16 <= n; i += 16) {
    const size_t o = static_cast<size_t>(i) * bytesPerPixel;
    for (int v = 0; v < vectors; ++v) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + o + 16 * v));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + o + 16 * v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 16 * v),
                       _mm_or_si128(_mm_and_si128(sel[v], s), _mm_andnot_si128(sel[v], d)));
    }
  }
  for (; i < n; ++i)
    if (Selected(m, i))
      std::memcpy(out + static_cast<size_t>(i) * bytesPerPixel, in + static_cast<size_t>(i) * bytesPerPixel,
                  static_cast<size_t>(bytesPerPixel));
}
#endif

// Copies one row of the visible part. c0 is the first pixel's column in the rectangle.
void CopyRow(Engine& e, const Surface& src, const uint8_t* in, uint8_t* out, int32_t n, int32_t c0, const KeySpec& key,
             bool to24, RowMask mask) {
  const bool from8 = src.bitsPerPixel() == 8;
  const bool simd = e.effects().useSimd;
  // Full rows between equal depths need no mask test and go to memcpy or the keyed kernels. An
  // 8-bit source with a 24-bit target is not handled here, since each pixel needs a palette
  // lookup; it falls through to the loop at the end.
  if (mask == 0xFF && from8 && !to24) {
    if (key.kind == KeySpec::kNone) std::memcpy(out, in, static_cast<size_t>(n));
    else KeyedRow8(in, out, n, key.index, simd);
    return;
  }
  // to24 is not tested because CopyVisible has already turned away 24-bit sources with an 8-bit
  // target.
  if (mask == 0xFF && !from8) {
    if (key.kind == KeySpec::kNone) std::memcpy(out, in, static_cast<size_t>(n) * 3);
    else KeyedRow24(in, out, n, key.b, key.g, key.r, simd);
    return;
  }
#if defined(__SSE2__)
  // from8 != to24 holds exactly when both depths are equal: 8 to 8 or 24 to 24. A key rules this
  // path out because MaskedRowSimd does not look at pixel values.
  if (simd && key.kind == KeySpec::kNone && from8 != to24) {
    MaskedRowSimd(in, out, n, AlignedMask(mask, c0), from8 ? 1 : 3);
    return;
  }
#endif
  const Palette& pal = e.gfx().sourcePalette;
  for (int32_t i = 0; i < n; ++i) {
    if (!Selected(mask, c0 + i)) continue;
    if (from8) {
      const uint8_t v = in[i];
      if (key.kind == KeySpec::kIndex && v == key.index) continue;
      if (!to24) {
        out[i] = v;
        continue;
      }
      const uint32_t c = pal[v];
      // 24-bit pixels lie in memory as blue, green, red, so the low byte of the palette entry goes
      // first.
      out[3 * i] = static_cast<uint8_t>(c);
      out[3 * i + 1] = static_cast<uint8_t>(c >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(c >> 16);
    } else {
      const uint8_t* p = in + 3 * i;
      if (key.kind == KeySpec::kColour && p[0] == key.b && p[1] == key.g && p[2] == key.r) continue;
      std::memcpy(out + 3 * i, p, 3);
    }
  }
}

// Does the work for both the immediate copy and each transition step. maskOf receives the row
// within the unclipped rectangle, so a pattern stays fixed to the rectangle's corner even when
// part of it lies off the surface. The slots are looked up on each call, since a transition keeps
// only their numbers between steps.
template <typename MaskOf>
void CopyVisible(Engine& e, const PendingTransition& t, MaskOf maskOf) {
  WinSlot* a = SlotAt(e, t.src);
  WinSlot* b = SlotAt(e, t.dst);
  if (a == nullptr || b == nullptr) return;
  const Surface& src = a->surface;
  Surface& dst = b->surface;
  if (src.empty() || dst.empty()) return;
  // CopyRect checks this too, but only when the copy starts; the surfaces found at a later step
  // need not be the same.
  if (src.bitsPerPixel() == 24 && dst.bitsPerPixel() == 8) return;
  // v is relative to the rectangle, not to a surface, so both corners are added to it below.
  const Rect v = ClipCorners({{&src, t.sx, t.sy}, {&dst, t.dx, t.dy}}, t.w, t.h);
  if (v.empty()) return;
  // The whole visible area is charged, even for a step whose masks select few pixels or none.
  ChargeWork(e, static_cast<uint64_t>(v.w) * static_cast<uint64_t>(v.h));
  const KeySpec key = ResolveKey(e, t.key, t.keyIsRGB, src.bitsPerPixel() == 8);
  const int sb = src.bitsPerPixel() / 8, db = dst.bitsPerPixel() / 8;
  for (int32_t r = v.y; r < v.y + v.h; ++r) {
    const RowMask mask = maskOf(r);
    if (mask == 0) continue;
    const uint8_t* in = src.row(t.sy + r) + static_cast<size_t>(t.sx + v.x) * sb;
    uint8_t* out = dst.row(t.dy + r) + static_cast<size_t>(t.dx + v.x) * db;
    CopyRow(e, src, in, out, v.w, v.x, key, db == 3, mask);
  }
}

// The counterpart of CopyVisible for fills: it uses only the target corner and the colour of t,
// and the same rule for maskOf.
template <typename MaskOf>
void FillVisible(Engine& e, const PendingTransition& t, MaskOf maskOf) {
  WinSlot* s = SlotAt(e, t.dst);
  if (s == nullptr || s->surface.empty()) return;
  Surface& surf = s->surface;
  const Rect v = ClipCorners({{&surf, t.dx, t.dy}}, t.w, t.h);
  if (v.empty()) return;
  ChargeWork(e, static_cast<uint64_t>(v.w) * static_cast<uint64_t>(v.h));
  const auto c = static_cast<uint32_t>(t.colour);
  // t.colour is 0x00BBGGRR for a 24-bit surface, so the top byte goes first in memory. On an 8-bit
  // surface its low byte is the palette index.
  const uint8_t px[3] = {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  for (int32_t r = v.y; r < v.y + v.h; ++r) {
    const RowMask mask = maskOf(r);
    if (mask == 0) continue;
    uint8_t* out = surf.row(t.dy + r);
    for (int32_t i = v.x; i < v.x + v.w; ++i) {
      // i already counts from the rectangle's left edge, so the mask needs no turning here.
      if (!Selected(mask, i)) continue;
      if (surf.bitsPerPixel() == 8) out[t.dx + i] = static_cast<uint8_t>(c);
      else std::memcpy(out + 3 * static_cast<size_t>(t.dx + i), px, 3);
    }
  }
}

// Mode 1: a pixel's phase is ((R & 2) + (R & 1) * 4 + c) mod 8 with R = h - r; step s
// takes phase s - 1, which is one column in every eight of each row.
RowMask PhaseMask(const PendingTransition& t, int32_t r, int32_t s) {
  // Phases exist for steps 1 to 8 only. The copy transition also runs steps 0 and 9, which draw
  // nothing in this mode.
  if (s < 1 || s > 8) return 0;
  const int32_t R = t.h - r;
  const int32_t base = (R & 2) + (R & 1) * 4;
  // Solves the phase formula for c. With h = 8, r = 1 and s = 1, R is 7 and base is 6, so -6
  // becomes column 2 and the mask 0x20. The extra + 8 is needed because % keeps the sign of a
  // negative number.
  const int32_t column = ((s - 1 - base) % 8 + 8) % 8;
  return static_cast<RowMask>(0x80 >> column);
}

// The mask of step s of a pending transition; patterns beyond the 8 of an entry select
// nothing (everything was covered by the last one).
RowMask StepMask(Engine& e, const PendingTransition& t, int32_t r, int32_t s) {
  if (t.mode == 1) return PhaseMask(t, r, s);
  if (s < 0 || s > 7) return 0;
  // r mod 8 repeats the pattern down the rectangle, counted from its top edge.
  return CopyPatternFor(e, t.mode)[static_cast<size_t>(s * 8 + (r & 7))];
}

void ShowTransition(Engine& e, const PendingTransition& t) { ShowRect(e, t.dst, t.dx, t.dy, t.w, t.h); }

// Mode 1 is the computed phase pattern; modes 2 to 17 are the 16 entries of the pattern table.
bool ValidTransitionMode(int32_t mode) { return mode >= 1 && mode <= 17; }

// The slot must not be null; callers check that first.
bool Is8(const WinSlot* s) { return s->surface.bitsPerPixel() == 8; }

}  // namespace

uint8_t Scale(uint8_t v, uint8_t k) { return Tables().scale[k][v]; }
uint8_t Blend(uint8_t a, uint8_t b, uint8_t k) { return static_cast<uint8_t>(a + Tables().blend[k][b - a + 255]); }

// While firstPatternSet holds, firstPattern stands in for the table entry of mode 2. The clamp
// keeps the index within 0 to 15 for any mode passed in.
const CopyPattern& CopyPatternFor(Engine& e, int32_t mode) {
  if (mode == 2 && e.effects().firstPatternSet) return e.effects().firstPattern;
  return e.effects().patterns[static_cast<size_t>(std::clamp(mode, 2, 17) - 2)];
}

// Intersects the rectangle with every surface at once, each seen from its own corner, and returns
// the common part relative to the rectangle. With w = 100, corners at x = -10 and x = 600 on
// surfaces 640 wide leave x from 10 to 40, so x is 10 and the width 30. A null or empty surface,
// or a size of zero or less, gives an empty result.
Rect ClipCorners(std::initializer_list<Corner> corners, int32_t w, int32_t h) {
  // 64-bit arithmetic, so that negating or subtracting extreme 32-bit corners cannot overflow.
  int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
  for (const Corner& c : corners) {
    if (c.surface == nullptr || c.surface->empty()) return {};
    x0 = std::max<int64_t>(x0, -int64_t{c.x});
    y0 = std::max<int64_t>(y0, -int64_t{c.y});
    x1 = std::min<int64_t>(x1, int64_t{c.surface->width()} - c.x);
    y1 = std::min<int64_t>(y1, int64_t{c.surface->height()} - c.y);
  }
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0)};
}

EffectState::EffectState(Engine& e) : Subsystem(e) { patterns.fill(kDiamond); }

void EffectState::OnTick(TickStep step) {
  if (step == TickStep::Gauge) StepGauge(engine());
}

// The flag has to go along with the table: CopyPatternFor prefers firstPattern while it is set, so
// mode 2 would otherwise miss the reset.
void EffectState::OnReset(ResetStep step) {
  if (step != ResetStep::CopyPatterns) return;
  ResetPatterns(engine());
  firstPatternSet = false;  // the start-up patterns come back
}

void EffectState::PollWait(int32_t mode, WaitPass& pass) {
  if (!pass.Service()) return;
  Engine& e = engine();
  // A player who skips sees the transition at its shortest: its steps run until it ends
  // (bounded, in case a step never finishes it).
  const int steps = e.player().Hurry() ? 100000 : 1;
  const int depth = e.m.waits.top();
  for (int i = 0; i < steps && !e.stopped() && e.m.waits.current() == mode && e.m.waits.top() == depth; ++i) {
    if (mode == wait::kCopyTransition) StepCopyTransition(e);
    else StepFillTransition(e);
  }
}

int CopyRect(Engine& e, int32_t mode, int32_t key, bool keyIsRGB, int src, int32_t sx, int32_t sy, int32_t w, int32_t h,
             int dst, int32_t dx, int32_t dy, bool show) {
  WinSlot* a = SlotAt(e, src);
  WinSlot* b = SlotAt(e, dst);
  if (a == nullptr || b == nullptr || !a->hasSurface() || !b->hasSurface()) return 0;
  const bool now = b->type == 0 || mode == 0;
  if (!now && !(b->type == 1 && show)) return 0;
  if (!Is8(a) && Is8(b)) {
    e.ReportError(Sjis("24bit から 8bit への copy は出来ません"));
    return 0;
  }
  PendingTransition t{true, mode, 0, 0, src, dst, sx, sy, dx, dy, w, h, key, keyIsRGB, 0};
  if (now) {
    CopyVisible(e, t, [](int32_t) { return RowMask{0xFF}; });
    if (show) ShowTransition(e, t);
    return 0;
  }
  if (!ValidTransitionMode(mode)) {
    e.FatalUtf8("copy の transition mode が異常です(" + std::to_string(mode) + ")");
    return -1;
  }
  e.effects().copy = t;
  return 1;
}

int FillRect(Engine& e, int32_t mode, int32_t colour, bool isRGB, int slot, int32_t x, int32_t y, int32_t w, int32_t h,
             bool show) {
  WinSlot* s = SlotAt(e, slot);
  if (s == nullptr || !s->hasSurface()) return 0;
  int32_t value = colour & 0xFF;
  if (Is8(s)) {
    if (isRGB) e.ReportError(Sjis("8 bit window へ 24bit cls を実行しようとしました。"));
  } else if (isRGB) {
    value = colour & 0xFFFFFF;
  } else {
    const uint32_t c = e.gfx().sourcePalette[static_cast<size_t>(colour & 0xFF)];  // 0x00RRGGBB
    value = static_cast<int32_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  }
  const bool now = s->type == 0 || mode == 0;
  if (!now && !(s->type == 1 && show)) return 0;
  PendingTransition t{true, mode, 1, 0, slot, slot, x, y, x, y, w, h, -1, false, value};
  if (now) {
    FillVisible(e, t, [](int32_t) { return RowMask{0xFF}; });
    if (show) ShowTransition(e, t);
    return 0;
  }
  if (!ValidTransitionMode(mode)) {
    e.FatalUtf8("cls の transition mode が異常です(" + std::to_string(mode) + ")");
    return -1;
  }
  e.effects().fill = t;
  return 1;
}

void StepCopyTransition(Engine& e) {
  PendingTransition& t = e.effects().copy;
  // With nothing pending the wait mode is removed at once, so that the engine does not stay in it.
  if (!t.active) {
    e.PopWaitMode();
    return;
  }
  // Variable 1024 sets the delay and is read afresh on each call. A value of 0 draws a step on
  // every call; with 3, three calls pass and the fourth draws.
  if (++t.ticks <= e.m.vars.Get(1024)) return;
  t.ticks = 0;
  const int32_t s = t.step;
  CopyVisible(e, t, [&](int32_t r) { return StepMask(e, t, r, s); });
  ShowTransition(e, t);
  // Ten steps, 0 to 9, are run in every mode. The table modes draw nothing in steps 8 and 9, and
  // mode 1 nothing in 0 and 9, but these steps still take their time.
  if (++t.step > 9) {
    t.step = 0;
    t.active = false;
    e.PopWaitMode();
  }
}

void StepFillTransition(Engine& e) {
  PendingTransition& t = e.effects().fill;
  if (!t.active) {
    e.PopWaitMode();
    return;
  }
  // The same pacing as for the copy: the step is drawn on the call that would take the count past
  // the variable.
  if (t.ticks + 1 <= e.m.vars.Get(1024)) {
    ++t.ticks;
    return;
  }
  t.ticks = 0;
  const int32_t s = t.step;
  FillVisible(e, t, [&](int32_t r) { return StepMask(e, t, r, s); });
  ShowTransition(e, t);
  // Mode 1 ends with step 8, its last phase. The table modes also pass through step 9, where
  // StepMask returns 0.
  if (++t.step > (t.mode == 1 ? 8 : 9)) {
    t.step = 1;
    t.active = false;
    e.PopWaitMode();
  }
}

// --- row kernels ---------------------------------------------------------------------

void KeyedRow8(const uint8_t* src, uint8_t* dst, int n, uint8_t key, bool simd) {
  int i = 0;
#if defined(__SSE2__)
  if (simd) {
    const __m128i k = _mm_set1_epi8(static_cast<char>(key));
    for (; i + 16 <= n; i += 16) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
      const __m128i eq = _mm_cmpeq_epi8(s, k);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       _mm_or_si128(_mm_and_si128(eq, d), _mm_andnot_si128(eq, s)));
    }
  }
#else
  (void)simd;
#endif
  for (; i < n; ++i)
    if (src[i] != key) dst[i] = src[i];
}

namespace {
// Byte i of entry b is 0xFF where bit i of b is set: the bits of a block's kept bytes
// become a blend mask eight bytes at a time.
constexpr std::array<uint64_t, 256> kBitBytes = [] {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int i = 0; i < 8; ++i)
      if (b >> i & 1) t[static_cast<size_t>(b)] |= uint64_t{0xFF} << (8 * i);
  return t;
}();

// The eight key bytes that start at byte `offset` of a row of key pixels; `key` holds
// the pixel's three bytes, first byte lowest.
constexpr uint64_t KeyWord(uint32_t key, int offset) {
  const int phase = offset % 3;
  const uint32_t q = phase == 0   ? key
                     : phase == 1 ? (key >> 8 | (key & 0xFF) << 16)
                                  : (key >> 16 | (key & 0xFFFF) << 8);
  return q | static_cast<uint64_t>(q) << 24 | static_cast<uint64_t>(q) << 48;
}

// One bit at every third position: the first byte of each pixel in the byte bits.
constexpr uint64_t kPixelBits = 0x249249249249ull;

#if defined(M32VN_AVX2)
// The 32 bits of m as 32 bytes, 0xFF where the bit is set.
__attribute__((target("avx2"))) inline __m256i BitsToBytes256(uint32_t m) {
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int32_t>(m)),
                          _mm256_setr_epi64x(0, 0x0101010101010101ll, 0x0202020202020202ll, 0x0303030303030303ll));
  const __m256i bit = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// The key bytes from byte `offset` of a row of key pixels.
__attribute__((target("avx2"))) inline __m256i KeyVector256(uint32_t key, int offset) {
  return _mm256_set_epi64x(static_cast<int64_t>(KeyWord(key, offset + 24)),
                           static_cast<int64_t>(KeyWord(key, offset + 16)),
                           static_cast<int64_t>(KeyWord(key, offset + 8)), static_cast<int64_t>(KeyWord(key, offset)));
}

// Stores v at `at` but for the bytes whose bits are set in keep, which stay as they are.
__attribute__((target("avx2"))) inline void KeepBytes256(uint8_t* at, __m256i v, uint32_t keep) {
  const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), _mm256_blendv_epi8(v, old, BitsToBytes256(keep)));
}

// The keyed row below, 32 pixels (96 bytes) at a time; returns the pixels done.
__attribute__((target("avx2"))) int KeyedRow24Avx2(const uint8_t* src, uint8_t* dst, int n, uint32_t key) {
  const __m256i k0 = KeyVector256(key, 0), k1 = KeyVector256(key, 32), k2 = KeyVector256(key, 64);
  // Pixels 0 to 21 start in the first 64 bytes, 22 to 31 in the last 32.
  constexpr uint64_t kLowPixels = 0x9249249249249249ull, kHighPixels = 0x24924924ull;
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const uint8_t* s = src + 3 * i;
    uint8_t* d = dst + 3 * i;
    const __m256i s0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i s1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i s2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64));
    const uint64_t lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s0, k0))) |
                        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s1, k1))))
                            << 32;
    const uint64_t hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(s2, k2)));
    const uint64_t keyedLo = lo & (lo >> 1 | hi << 63) & (lo >> 2 | hi << 62) & kLowPixels;
    const uint64_t keyedHi = hi & (hi >> 1) & (hi >> 2) & kHighPixels;
    if ((keyedLo | keyedHi) == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), s0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), s1);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), s2);
      continue;
    }
    // The destination's bytes of the key pixels; pixel 21 spans bytes 63 to 65.
    const uint64_t keepLo = keyedLo | keyedLo << 1 | keyedLo << 2;
    const uint64_t keepHi = keyedHi | keyedHi << 1 | keyedHi << 2 | (keyedLo >> 63) * 3;
    KeepBytes256(d, s0, static_cast<uint32_t>(keepLo));
    KeepBytes256(d + 32, s1, static_cast<uint32_t>(keepLo >> 32));
    KeepBytes256(d + 64, s2, static_cast<uint32_t>(keepHi));
  }
  return i;
}
#endif
}  // namespace

void KeyedRow24(const uint8_t* src, uint8_t* dst, int n, uint8_t b, uint8_t g, uint8_t r, bool simd) {
  int i = 0;
#if defined(__SSE2__)
  if (simd) {
    // 16 pixels are 48 bytes: compare three vectors with the key repeated; a block without
    // a key pixel goes through whole, one with key pixels through a byte mask that keeps
    // the destination's bytes of those pixels.
    const uint32_t key = b | g << 8 | r << 16;
#if defined(M32VN_AVX2)
    if (HasAvx2()) i = KeyedRow24Avx2(src, dst, n, key);
#endif
    __m128i kv[3];
    for (int v = 0; v < 3; ++v)
      kv[v] =
          _mm_set_epi64x(static_cast<int64_t>(KeyWord(key, 16 * v + 8)), static_cast<int64_t>(KeyWord(key, 16 * v)));
    for (; i + 16 <= n; i += 16) {
      const uint8_t* s = src + 3 * i;
      uint8_t* d = dst + 3 * i;
      __m128i sv[3];
      uint64_t eq = 0;
      for (int v = 0; v < 3; ++v) {
        sv[v] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * v));
        eq |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(sv[v], kv[v])))) << (16 * v);
      }
      const uint64_t keyed = eq & (eq >> 1) & (eq >> 2) & kPixelBits;  // one bit per pixel
      if (keyed == 0) {
        for (int v = 0; v < 3; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * v), sv[v]);
        continue;
      }
      const uint64_t keep = keyed | (keyed << 1) | (keyed << 2);
      for (int v = 0; v < 3; ++v) {
        const uint64_t bits = keep >> (16 * v);
        const __m128i m = _mm_set_epi64x(static_cast<int64_t>(kBitBytes[(bits >> 8) & 0xFF]),
                                         static_cast<int64_t>(kBitBytes[bits & 0xFF]));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * v),
                         _mm_or_si128(_mm_and_si128(m, old), _mm_andnot_si128(m, sv[v])));
      }
    }
  }
#else
  (void)simd;
#endif
  for (; i < n; ++i) {
    const uint8_t* p = src + 3 * i;
    if (p[0] == b && p[1] == g && p[2] == r) continue;
    std::memcpy(dst + 3 * i, p, 3);
  }
}

// k holds the factors in the pixel's byte order: blue, green, red. Each result depends only on the
// byte at the same offset, so d may be a itself.
void ScaleRow24(const uint8_t* a, uint8_t* d, int n, const uint8_t k[3]) {
  const ChannelTables& t = Tables();
  const uint8_t* sb = t.scale[k[0]];
  const uint8_t* sg = t.scale[k[1]];
  const uint8_t* sr = t.scale[k[2]];
  for (int i = 0; i < n; ++i) {
    d[3 * i] = sb[a[3 * i]];
    d[3 * i + 1] = sg[a[3 * i + 1]];
    d[3 * i + 2] = sr[a[3 * i + 2]];
  }
}

RowBlender::RowBlender(const uint8_t k[3], bool simd) : simd_(simd) {
  const ChannelTables& t = Tables();
  for (int c = 0; c < 3; ++c) table_[c] = t.blend[k[c]];
  // k = 255 is taken as 256 so that the vector form lands exactly on b.
  auto wide = [&](int byte) {
    const uint8_t f = k[byte % 3];
    return static_cast<uint16_t>(f == 255 ? 256 : f);
  };
  for (int j = 0; j < 96; ++j) {
    even_[j] = wide(2 * j);
    odd_[j] = wide(2 * j + 1);
  }
  uniform_ = k[0] == k[1] && k[1] == k[2];
  if (uniform_)
    for (int m = 0; m < 256; ++m) quotient_[m] = static_cast<uint8_t>(m * wide(0) / 256);
}

namespace {
#if defined(M32VN_AVX2)
// The blend below with 64-byte vectors, for processors with AVX-512BW: the same
// arithmetic, the sign taken from a mask register.
__attribute__((target("avx512bw"))) inline __m512i Blend64(__m512i va, __m512i vb, __m512i kEven, __m512i kOdd) {
  const __mmask64 down = _mm512_cmplt_epu8_mask(vb, va);
  const __m512i mag = _mm512_sub_epi8(_mm512_max_epu8(va, vb), _mm512_min_epu8(va, vb));
  // Even bytes: the high half of (m << 8) * k is m * k / 256, in the low byte. Odd bytes:
  // m * k fits a word (k <= 256), and its high byte is the quotient, in place.
  const __m512i qe = _mm512_mulhi_epu16(_mm512_slli_epi16(mag, 8), kEven);
  const __m512i qo = _mm512_mullo_epi16(_mm512_srli_epi16(mag, 8), kOdd);
  const __m512i q = _mm512_mask_mov_epi8(qe, __mmask64{0xAAAAAAAAAAAAAAAAull}, qo);
  return _mm512_mask_sub_epi8(_mm512_add_epi8(va, q), down, va, q);
}

// A whole row, 192 bytes (64 pixels) at a time, the last part with masked loads and
// stores; returns the bytes done (all).
__attribute__((target("avx512bw"))) size_t BlendRowAvx512(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t bytes,
                                                          const uint16_t* even, const uint16_t* odd) {
  // The factors repeat every 96 bytes (48 words); the arrays hold them twice, so the
  // 192 bytes' three vectors start at words 0, 32 and 64.
  __m512i kEven[3], kOdd[3];
  for (int v = 0; v < 3; ++v) {
    kEven[v] = _mm512_load_si512(even + 32 * v);
    kOdd[v] = _mm512_load_si512(odd + 32 * v);
  }
  size_t i = 0;
  for (; i + 192 <= bytes; i += 192)
    for (int v = 0; v < 3; ++v) {
      const size_t at = i + 64 * static_cast<size_t>(v);
      _mm512_storeu_si512(d + at, Blend64(_mm512_loadu_si512(a + at), _mm512_loadu_si512(b + at), kEven[v], kOdd[v]));
    }
  for (int v = 0; i < bytes; ++v, i += 64) {
    const size_t left = bytes - i;
    const __mmask64 live = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i q =
        Blend64(_mm512_maskz_loadu_epi8(live, a + i), _mm512_maskz_loadu_epi8(live, b + i), kEven[v], kOdd[v]);
    _mm512_mask_storeu_epi8(d + i, live, q);
  }
  return bytes;
}

// The same with one factor for every byte and AVX-512 VBMI: the quotient looked up in
// a 256-byte table (two 128-byte permutes, picked by the top bit) instead of multiplied.
__attribute__((target("avx512bw,avx512vbmi"))) inline __m512i BlendLookup64(__m512i va, __m512i vb,
                                                                            const __m512i t[4]) {
  const __mmask64 down = _mm512_cmplt_epu8_mask(vb, va);
  const __m512i mag = _mm512_sub_epi8(_mm512_max_epu8(va, vb), _mm512_min_epu8(va, vb));
  const __m512i low = _mm512_permutex2var_epi8(t[0], mag, t[1]);
  const __m512i high = _mm512_permutex2var_epi8(t[2], mag, t[3]);
  const __m512i q = _mm512_mask_mov_epi8(low, _mm512_movepi8_mask(mag), high);
  return _mm512_mask_sub_epi8(_mm512_add_epi8(va, q), down, va, q);
}

__attribute__((target("avx512bw,avx512vbmi"))) size_t BlendRowLookup(const uint8_t* a, const uint8_t* b, uint8_t* d,
                                                                     size_t bytes, const uint8_t* quotient) {
  __m512i t[4];
  for (int v = 0; v < 4; ++v) t[v] = _mm512_load_si512(quotient + 64 * v);
  size_t i = 0;
  for (; i + 64 <= bytes; i += 64)
    _mm512_storeu_si512(d + i, BlendLookup64(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), t));
  if (i < bytes) {
    const __mmask64 live = (__mmask64{1} << (bytes - i)) - 1;
    _mm512_mask_storeu_epi8(
        d + i, live, BlendLookup64(_mm512_maskz_loadu_epi8(live, a + i), _mm512_maskz_loadu_epi8(live, b + i), t));
  }
  return bytes;
}

// The blend below, 96 bytes (32 pixels) at a time; returns the bytes done.
__attribute__((target("avx2"))) size_t BlendRowAvx2(const uint8_t* a, const uint8_t* b, uint8_t* d, size_t bytes,
                                                    const uint16_t* even, const uint16_t* odd) {
  __m256i kEven[3], kOdd[3];
  for (int v = 0; v < 3; ++v) {
    kEven[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(even + 16 * v));
    kOdd[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(odd + 16 * v));
  }
  const __m256i zero = _mm256_setzero_si256();
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const __m256i highBytes = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  size_t i = 0;
  for (; i + 96 <= bytes; i += 96) {
    for (int v = 0; v < 3; ++v) {
      const size_t o = i + 32 * static_cast<size_t>(v);
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + o));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + o));
      const __m256i up = _mm256_subs_epu8(vb, va);
      const __m256i mag = _mm256_or_si256(up, _mm256_subs_epu8(va, vb));
      const __m256i down = _mm256_cmpeq_epi8(up, zero);
      const __m256i qe = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(mag, lowBytes), kEven[v]), 8);
      const __m256i qo = _mm256_and_si256(_mm256_mullo_epi16(_mm256_srli_epi16(mag, 8), kOdd[v]), highBytes);
      const __m256i change = _mm256_sub_epi8(_mm256_xor_si256(_mm256_or_si256(qe, qo), down), down);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o), _mm256_add_epi8(va, change));
    }
  }
  return i;
}
#endif
}  // namespace

void RowBlender::Row(const uint8_t* a, const uint8_t* b, uint8_t* d, int n) const {
  const size_t bytes = static_cast<size_t>(n) * 3;
  size_t i = 0;
#if defined(__SSE2__)
  if (simd_) {
#if defined(M32VN_AVX2)
    // 96 bytes keep the factors' phase: a multiple of 3 and of 48.
    if (uniform_ && __builtin_cpu_supports("avx512vbmi")) i = BlendRowLookup(a, b, d, bytes, quotient_);
    else if (__builtin_cpu_supports("avx512bw")) i = BlendRowAvx512(a, b, d, bytes, even_, odd_);
    if (HasAvx2()) i += BlendRowAvx2(a + i, b + i, d + i, bytes - i, even_, odd_);
#endif
    // The table's a + trunc((b - a) * k / 256) as a plus or minus floor(|b - a| * k / 256).
    // 48 bytes are 16 whole pixels: three vectors, each with its factors for the even and
    // the odd bytes.
    if (i + 48 <= bytes) {
      __m128i kEven[3], kOdd[3];
      for (int v = 0; v < 3; ++v) {
        kEven[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(even_ + 8 * v));
        kOdd[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(odd_ + 8 * v));
      }
      const __m128i zero = _mm_setzero_si128();
      const __m128i lowBytes = _mm_set1_epi16(0x00FF);
      const __m128i highBytes = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
      for (; i + 48 <= bytes; i += 48) {
        for (int v = 0; v < 3; ++v) {
          const size_t o = i + 16 * static_cast<size_t>(v);
          const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + o));
          const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + o));
          const __m128i up = _mm_subs_epu8(vb, va);
          const __m128i mag = _mm_or_si128(up, _mm_subs_epu8(va, vb));
          const __m128i down = _mm_cmpeq_epi8(up, zero);  // b <= a: subtract
          const __m128i qe = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(mag, lowBytes), kEven[v]), 8);
          const __m128i qo = _mm_and_si128(_mm_mullo_epi16(_mm_srli_epi16(mag, 8), kOdd[v]), highBytes);
          const __m128i q = _mm_or_si128(qe, qo);
          const __m128i change = _mm_sub_epi8(_mm_xor_si128(q, down), down);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_add_epi8(va, change));
        }
      }
    }
  }
#endif
  for (; i < bytes; i += 3)
    for (int c = 0; c < 3; ++c) d[i + c] = static_cast<uint8_t>(a[i + c] + table_[c][b[i + c] - a[i + c] + 255]);
}

}  // namespace m32vn
