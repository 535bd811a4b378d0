// grph256 and grph16: 2-pixel units in a 4096-pixel ring, copied from twelve fixed
// neighbour positions or sent as literals (grph16 literals in move-to-front codes).
#include <algorithm>
#include <cstring>

#include "formats/picture.h"
#include "formats/picture_bits.h"

namespace m32vn {
namespace {

constexpr int kRing = 4096;
constexpr int kMask = kRing - 1;
constexpr int kNoCode = -1;

constexpr int kDx[12] = {0, 2, 0, 2, 0, -2, -2, 2, 2, -2, 4, -4};
constexpr int kDy[12] = {2, 0, 1, 2, 4, 1, 2, 1, 4, 4, 2, 2};

// The position codes through one look at their longest form (7 bits): the code and its
// length for every 7-bit value.
struct PositionCode {
  uint8_t code, length;
};
constexpr PositionCode DecodePositionBits(uint32_t v) {
  const uint32_t a = v & 3;
  if (a < 2) return {static_cast<uint8_t>(a), 2};
  if (a == 2) return {static_cast<uint8_t>(2 + ((v >> 2) & 1)), 3};
  const uint32_t w = (v >> 2) & 3;
  if (w < 3) return {static_cast<uint8_t>(4 + w), 4};
  const uint32_t u = (v >> 4) & 3;
  if (u < 3) return {static_cast<uint8_t>(7 + u), 6};
  return {static_cast<uint8_t>(10 + ((v >> 6) & 1)), 7};
}
struct PositionCodes {
  PositionCode entries[128];
  constexpr PositionCodes() : entries{} {
    for (uint32_t v = 0; v < 128; ++v) entries[v] = DecodePositionBits(v);
  }
};
constexpr PositionCodes kPositionCodes;

inline int ReadPositionCode(LsbBits& b) {
  const PositionCode e = kPositionCodes.entries[b.Peek(7)];
  b.Skip(e.length);
  return e.code;
}

// The longest legitimate run is a whole picture of units (below 2^23); more zeros mean a
// damaged stream (as do zeros read beyond its end, which go on until there are too many).
int64_t ReadLength(LsbBits& b) {
  const uint32_t look = b.Peek(25);
  if (look == 0) return -1;
  const int z = __builtin_ctz(look);
  b.Skip(z + 1);
  return (int64_t{1} << z) + (z ? b.Get(z) : 0);
}

// The ring and the row output shared by both formats.
class GrphRing {
 public:
  GrphRing(Pixels8 dest, int32_t x, int32_t y, int32_t w, int32_t h, int key, int add)
      : dest_(dest), x_(x), y_(y), w_(w), h_(h), key_(key), add_(add) {
    std::memset(ring_, 0, sizeof ring_);
    for (int k = 0; k < 12; ++k) offset_[k] = (kDx[k] + kDy[k] * w) & kMask;
    // The visible columns of every row, once.
    const PictureClip clip(x, y, w, h, dest.width, dest.rows);
    c0_ = clip.c0;
    c1_ = clip.c1;
  }
  bool done() const { return row_ >= h_; }
  uint8_t last() const { return ring_[(pos_ - 1) & kMask]; }

  void Put(uint8_t a, uint8_t b) {
    ring_[pos_] = a;
    ring_[pos_ + 1] = b;
    pos_ = (pos_ + 2) & kMask;
    if (++units_ == w_ / 2) EmitRow();
  }
  // n units from code k; stops when the picture is complete.
  void Copy(int k, int64_t n) {
    // The source is `distance` bytes behind (a whole ring when the offset wraps to 0).
    const int distance = offset_[k] != 0 ? offset_[k] : kRing;
    int src = (pos_ - distance) & kMask;
    while (n > 0 && !done()) {
      // Up to the end of the row, with no row check per unit.
      int64_t run = std::min<int64_t>(n, w_ / 2 - units_);
      n -= run;
      units_ += static_cast<int>(run);
      int64_t bytes = 2 * run;
      if (distance == 2) {
        // The previous unit again and again (flat areas).
        const uint8_t a = ring_[src], b = ring_[src + 1];
        while (bytes > 0) {
          const int piece = static_cast<int>(std::min<int64_t>(bytes, kRing - pos_));
          uint8_t* to = ring_ + pos_;
          for (int i = 0; i < piece; i += 2) to[i] = a, to[i + 1] = b;
          pos_ = (pos_ + piece) & kMask;
          bytes -= piece;
        }
        src = (pos_ - 2) & kMask;
      } else if (distance < 16) {
        for (; bytes > 0; bytes -= 2) {
          ring_[pos_] = ring_[src];
          ring_[pos_ + 1] = ring_[src + 1];
          pos_ = (pos_ + 2) & kMask;
          src = (src + 2) & kMask;
        }
      } else {
        // In pieces that neither wrap nor read what the same piece writes, so that each
        // is one move with the result of copying unit by unit.
        while (bytes > 0) {
          const int piece = static_cast<int>(std::min<int64_t>({bytes, distance, kRing - pos_, kRing - src}));
          if (piece <= 16) {
            // Short copies (busy pictures) in units, cheaper than a call.
            for (int i = 0; i < piece; i += 2) {
              uint16_t unit;
              std::memcpy(&unit, ring_ + src + i, 2);
              std::memcpy(ring_ + pos_ + i, &unit, 2);
            }
          } else {
            std::memmove(ring_ + pos_, ring_ + src, static_cast<size_t>(piece));
          }
          pos_ = (pos_ + piece) & kMask;
          src = (src + piece) & kMask;
          bytes -= piece;
        }
      }
      if (units_ == w_ / 2) EmitRow();
    }
  }

 private:
  void EmitRow() {
    const int64_t dy = int64_t{y_} + row_;
    if (dy >= 0 && dy < dest_.rows && c0_ < c1_) {
      uint8_t* out = dest_.data + dy * dest_.pitch + (int64_t{x_} + c0_);
      // The row lies in the ring in at most two pieces.
      for (int32_t i = c0_; i < c1_;) {
        const int at = (rowStart_ + i) & kMask;
        const int32_t n = std::min<int32_t>(c1_ - i, kRing - at);
        PutPixels(ring_ + at, out, n);
        out += n;
        i += n;
      }
    }
    rowStart_ = pos_;
    units_ = 0;
    ++row_;
  }
  void PutPixels(const uint8_t* in, uint8_t* out, int32_t n) const {
    const auto add = static_cast<uint8_t>(add_);
    if (key_ > 255) {
      if (add == 0) std::memcpy(out, in, static_cast<size_t>(n));
      else
        for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + add);
      return;
    }
    const auto key = static_cast<uint8_t>(key_);
    for (int32_t i = 0; i < n; ++i) out[i] = in[i] != key ? static_cast<uint8_t>(in[i] + add) : out[i];
  }

  uint8_t ring_[kRing];
  int offset_[12];
  Pixels8 dest_;
  int32_t x_, y_, w_, h_;
  int key_, add_;
  int32_t c0_, c1_;
  int pos_ = 0, rowStart_ = 0, units_ = 0;
  int32_t row_ = 0;
};

// The stream after the first unit: copies, and literal runs entered by repeating the
// previous position code. `literal` produces one unit.
template <class Literal>
bool RunStream(LsbBits& stream, GrphRing& ring, Literal literal) {
  // The reader's state in a local of its own, which the compiler can keep in registers.
  LsbBits bits = stream;
  int history = 0;
  while (!ring.done()) {
    if (bits.overrun()) return false;
    const int k = ReadPositionCode(bits);
    if (k == history) {
      history = kNoCode;
      do {
        literal(bits);
      } while (!ring.done() && bits.Get(1) == 1 && !bits.overrun());
    } else {
      history = k;
      const int64_t n = ReadLength(bits);
      if (n < 0) return false;
      ring.Copy(k, n);
    }
  }
  return !bits.overrun();
}

void Place(int32_t mode, int32_t x, int32_t y, int32_t fx, int32_t fy, PlacedPicture& out) {
  if (mode == -1) {
    out.x = fx, out.y = fy;
  } else if (mode == 0) {
    out.x = x, out.y = y;
  } else {
    out.x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(fx));
    out.y = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(fy));
  }
}

// A grph16 move-to-front table set.
struct MoveToFront {
  uint8_t t[16][16];
  MoveToFront() {
    for (int c = 0; c < 16; ++c)
      for (int i = 0; i < 16; ++i) t[c][i] = static_cast<uint8_t>((-c - i) & 15);
  }
  uint8_t Take(int context, int j) {
    uint8_t* row = t[context & 15];
    const uint8_t v = row[j];
    std::memmove(row + 1, row, static_cast<size_t>(j));
    row[0] = v;
    return v;
  }
};

int ReadMtfIndex(LsbBits& b) {
  if (b.Get(1) == 0) return static_cast<int>(b.Get(1));
  if (b.Get(1) == 0) return 2 + static_cast<int>(b.Get(1));
  const uint32_t three = b.Get(3);
  if ((three & 1) == 0) return 4 + static_cast<int>(three >> 1);
  return 8 + static_cast<int>(three >> 1) + 4 * static_cast<int>(b.Get(1));
}

}  // namespace

std::optional<int32_t> Grph256FileKey(std::span<const uint8_t> file) {
  if (file.size() < 13) return std::nullopt;
  return Le16(file.data() + 1);
}

PlacedPicture DecodeGrph256(std::span<const uint8_t> f, FilePalette* palette, Pixels8 dest,
                            const GrphPlacement& where) {
  PlacedPicture out;
  constexpr size_t kStream = 13 + 1024;
  if (f.size() < kStream) return out.error = PictureError::kDamaged, out;
  const int off = where.colourOffset & 0xFF;
  uint32_t key = where.key == kNoKey ? 0xFFFF : where.key == kFileKey ? Le16(&f[1]) : where.key & 0xFFFF;
  const int ringKey = key == 0xFFFF ? 256 : static_cast<int>((key + off) & 0xFF);
  Place(where.positionMode, where.x, where.y, static_cast<int16_t>(Le16(&f[3])), static_cast<int16_t>(Le16(&f[5])),
        out);
  out.width = Le16(&f[9]);
  out.height = Le16(&f[11]);
  if ((out.width & 1) || out.width > kMaxGrphWidth) return out.error = PictureError::kSize, out;
  if (palette) {
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = &f[13 + 4 * i];
      palette->present[i] = e[0] & 1;
      palette->source[i] = uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[3];
      palette->var[i] = uint32_t{e[3]} << 16 | uint32_t{e[1]} << 8 | e[2];
    }
  }
  if (out.width == 0 || out.height == 0) return out;
  LsbBits bits(f, kStream);
  GrphRing ring(dest, out.x, out.y, out.width, out.height, ringKey, 0);
  auto literal = [&ring, off](LsbBits& b) {
    const uint32_t v = b.Get(16);
    ring.Put(static_cast<uint8_t>(v + off), static_cast<uint8_t>((v >> 8) + off));
  };
  literal(bits);
  if (!RunStream(bits, ring, literal)) out.error = PictureError::kDamaged;
  return out;
}

PlacedPicture DecodeGrph16(std::span<const uint8_t> f, FilePalette* palette, Pixels8 dest, const GrphPlacement& where) {
  PlacedPicture out;
  if (f.size() < 12) return out.error = PictureError::kDamaged, out;
  const uint8_t flags = f[0];
  const int fileKey = f[1];
  const int keyByte = where.key == kNoKey ? 0xFF : where.key == kFileKey ? fileKey : where.key & 0xFF;
  const int key = keyByte == 0xFF ? 256 : keyByte;
  Place(where.positionMode, where.x, where.y, static_cast<int16_t>(Le16(&f[2])) * 8, static_cast<int16_t>(Le16(&f[4])),
        out);
  out.width = 8 * Le16(&f[8]);
  out.height = Le16(&f[10]);
  size_t pos = 12;
  uint32_t presence = 0xFFFF;
  if (flags & 0x40) {
    if (f.size() < 14) return out.error = PictureError::kDamaged, out;
    presence = Le16(&f[12]);
    pos = 14;
  }
  if (!(flags & 0x10)) {
    const bool nibbles = flags & 0x20;
    const size_t bytes = nibbles ? 24 : 48;
    if (f.size() < pos + bytes) return out.error = PictureError::kDamaged, out;
    auto component = [&](int n) -> uint32_t {
      if (!nibbles) return f[pos + static_cast<size_t>(n)];
      const uint8_t b = f[pos + static_cast<size_t>(n / 2)];
      return (n & 1) ? b >> 4 : b & 15;
    };
    if (palette) {
      for (int i = 0; i < 16; ++i) {
        const uint32_t g = (component(3 * i) & 15) * 17, r = (component(3 * i + 1) & 15) * 17,
                       b = (component(3 * i + 2) & 15) * 17;
        palette->present[i] = (presence >> i) & 1;
        palette->source[i] = r << 16 | g << 8 | b;
        palette->var[i] = b << 16 | g << 8 | r;
      }
    }
    pos += bytes;
  }
  if (out.width > kMaxGrphWidth) return out.error = PictureError::kSize, out;
  if (out.width == 0 || out.height == 0) return out;
  LsbBits bits(f, pos);
  GrphRing ring(dest, out.x, out.y, out.width, out.height, key, where.colourOffset & 0xFF);
  MoveToFront mtf;
  const uint8_t a = static_cast<uint8_t>(bits.Get(4));
  ring.Put(a, mtf.Take(a, ReadMtfIndex(bits)));
  auto literal = [&ring, &mtf](LsbBits& b) {
    const uint8_t first = mtf.Take(ring.last(), ReadMtfIndex(b));
    ring.Put(first, mtf.Take(first, ReadMtfIndex(b)));
  };
  if (!RunStream(bits, ring, literal)) out.error = PictureError::kDamaged;
  return out;
}

// --- encoders ----------------------------------------------------------------------------

namespace {

void PutPositionCode(LsbWriter& w, int k) {
  if (k < 2) return w.Put(static_cast<uint32_t>(k), 2);
  if (k < 4) return w.Put(2, 2), w.Put(static_cast<uint32_t>(k - 2), 1);
  w.Put(3, 2);
  if (k < 7) return w.Put(static_cast<uint32_t>(k - 4), 2);
  w.Put(3, 2);
  if (k < 10) return w.Put(static_cast<uint32_t>(k - 7), 2);
  w.Put(3, 2), w.Put(static_cast<uint32_t>(k - 10), 1);
}

void PutLength(LsbWriter& w, uint32_t n) {
  int z = 0;
  while ((n >> (z + 1)) != 0) ++z;
  w.Put(0, z);
  w.Put(1, 1);
  w.Put(n - (1u << z), z);
}

void PutMtfIndex(LsbWriter& w, int j) {
  if (j < 2) return w.Put(0, 1), w.Put(static_cast<uint32_t>(j), 1);
  if (j < 4) return w.Put(1, 1), w.Put(0, 1), w.Put(static_cast<uint32_t>(j - 2), 1);
  w.Put(3, 2);
  if (j < 8) return w.Put(static_cast<uint32_t>((j - 4) << 1), 3);
  w.Put(static_cast<uint32_t>(1 | ((j - 8) & 3) << 1), 3);
  w.Put(static_cast<uint32_t>((j - 8) >> 2), 1);
}

// Greedy longest-match coding of the unit stream; `literal` writes unit u. Copies only
// reach back into units already coded, never into the ring's start-up zeros, and never
// repeat the previous code (which would mean a literal run).
template <class Literal>
void EncodeUnits(LsbWriter& w, const std::vector<uint8_t>& px, int32_t width, Literal literal) {
  const int64_t units = static_cast<int64_t>(px.size()) / 2;
  int64_t offsetUnits[12];
  for (int k = 0; k < 12; ++k) offsetUnits[k] = (kDx[k] + int64_t{kDy[k]} * width) / 2;
  auto same = [&](int64_t a, int64_t b) { return px[2 * a] == px[2 * b] && px[2 * a + 1] == px[2 * b + 1]; };
  literal(0);
  int history = 0;
  bool inRun = false;  // a literal run is open: its continuation bit is due
  int64_t u = 1;
  while (u < units) {
    int best = -1;
    int64_t bestLen = 0;
    for (int k = 0; k < 12; ++k) {
      const int64_t d = offsetUnits[k];
      if (d <= 0 || d > u || (!inRun && k == history)) continue;
      int64_t n = 0;
      while (u + n < units && n < (int64_t{1} << 24) && same(u + n, u + n - d)) ++n;
      if (n > bestLen) best = k, bestLen = n;
    }
    if (best >= 0) {
      if (inRun) w.Put(0, 1), inRun = false;
      PutPositionCode(w, best);
      PutLength(w, static_cast<uint32_t>(bestLen));
      history = best;
      u += bestLen;
      continue;
    }
    if (inRun) {
      w.Put(1, 1);
    } else {
      // The previous code again opens a run; right after a run ends no code matches,
      // so a run is only ever closed just before a copy.
      PutPositionCode(w, history);
      history = kNoCode;
      inRun = true;
    }
    literal(u);
    ++u;
  }
}

void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

}  // namespace

std::vector<uint8_t> EncodeGrph256(const IndexedPicture& p) {
  if (p.width <= 0 || p.height <= 0 || (p.width & 1) || p.width > kMaxGrphWidth || p.height > 0xFFFF ||
      p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) || p.colourCount > 256)
    return {};
  std::vector<uint8_t> f;
  f.push_back(0);
  PutLe16(f, p.key < 0 ? 0xFFFF : static_cast<uint32_t>(p.key));
  PutLe16(f, static_cast<uint16_t>(p.x));
  PutLe16(f, static_cast<uint16_t>(p.y));
  PutLe16(f, 0);
  PutLe16(f, static_cast<uint32_t>(p.width));
  PutLe16(f, static_cast<uint32_t>(p.height));
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = p.colours[i];
    f.push_back(i < p.colourCount ? 1 : 0);
    f.push_back(static_cast<uint8_t>(c >> 8));
    f.push_back(static_cast<uint8_t>(c >> 16));
    f.push_back(static_cast<uint8_t>(c));
  }
  LsbWriter w;
  EncodeUnits(w, p.pixels, p.width, [&](int64_t u) { w.Put(p.pixels[2 * u] | p.pixels[2 * u + 1] << 8, 16); });
  w.Flush(f);
  return f;
}

std::vector<uint8_t> EncodeGrph16(const IndexedPicture& p) {
  if (p.width <= 0 || p.height <= 0 || (p.width & 7) || p.width > kMaxGrphWidth || p.height > 0xFFFF ||
      p.pixels.size() != static_cast<size_t>(p.width) * static_cast<size_t>(p.height) || p.colourCount > 16)
    return {};
  for (uint8_t v : p.pixels)
    if (v > 15) return {};
  std::vector<uint8_t> f;
  f.push_back(0x40);  // a presence mask, 3 bytes per entry
  f.push_back(p.key < 0 ? 0xFF : static_cast<uint8_t>(p.key));
  PutLe16(f, static_cast<uint16_t>(p.x / 8));
  PutLe16(f, static_cast<uint16_t>(p.y));
  PutLe16(f, 0);
  PutLe16(f, static_cast<uint32_t>(p.width / 8));
  PutLe16(f, static_cast<uint32_t>(p.height));
  PutLe16(f, (1u << p.colourCount) - 1);
  for (int i = 0; i < 16; ++i) {
    const uint32_t c = p.colours[i];
    f.push_back(static_cast<uint8_t>(((c >> 8) & 0xFF) / 17));
    f.push_back(static_cast<uint8_t>(((c >> 16) & 0xFF) / 17));
    f.push_back(static_cast<uint8_t>((c & 0xFF) / 17));
  }
  LsbWriter w;
  MoveToFront mtf;
  auto code = [&](int context, uint8_t colour) {
    const uint8_t* row = mtf.t[context & 15];
    const int j = static_cast<int>(std::find(row, row + 16, colour) - row);
    PutMtfIndex(w, j);
    mtf.Take(context, j);
  };
  EncodeUnits(w, p.pixels, p.width, [&](int64_t u) {
    const uint8_t a = p.pixels[2 * u], b = p.pixels[2 * u + 1];
    if (u == 0) {
      w.Put(a, 4);
    } else {
      code(p.pixels[2 * u - 1], a);
    }
    code(a, b);
  });
  w.Flush(f);
  return f;
}

}  // namespace m32vn
