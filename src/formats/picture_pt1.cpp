// .pt1: 24-bit pictures, LZSS-packed (codings 0 and 1) or predictively coded (coding 2).
#include <algorithm>
#include <array>
#include <cstring>

#include "formats/lzss.h"
#include "formats/picture.h"
#include "formats/picture_bits.h"

namespace m32vn {
namespace {

// Six 32-bit values are used: coding, key, x, y, width and height, at offsets 0 to 20. The last 8
// bytes are not read, and EncodePt1 leaves them 0.
constexpr size_t kHeader = 32;

// A prefix code read through one table lookup of its longest code's length.
template <int kBits>
struct PrefixTable {
  // The value is signed because the differences run from -13 to 12.
  struct Entry {
    int8_t value = 0;
    uint8_t length = 0;  // 0: no code starts so
  };
  std::array<Entry, 1u << kBits> entries{};
  // Codes longer than the table are left out (their entries stay length 0).
  PrefixTable(std::initializer_list<std::pair<const char*, int>> codes) {
    for (const auto& [code, value] : codes) {
      const int len = static_cast<int>(std::strlen(code));
      if (len > kBits) continue;
      uint32_t bits = 0;
      // The first character of a code is the first bit in the stream and so the lowest bit of the
      // index. "0001" gives 8.
      for (int i = 0; i < len; ++i) bits |= uint32_t{code[i] == '1'} << i;
      // Fills the entry for every value the bits after the code can take. For "0001" in a 6-bit
      // table, rest runs from 0 to 3 and fills entries 8, 24, 40 and 56, so Read finds the code
      // whatever follows it.
      for (uint32_t rest = 0; rest < (1u << (kBits - len)); ++rest)
        entries[bits | rest << len] = {static_cast<int8_t>(value), static_cast<uint8_t>(len)};
    }
  }
  int Read(LsbBits& b) const {
    const Entry& e = entries[b.Peek(kBits)];
    b.Skip(e.length);
    return e.value;
  }
};

// Differences, in stream order.
const std::initializer_list<std::pair<const char*, int>> kDeltaCodes = {
    {"1", 0},
    {"001", -1},
    {"010", 1},
    {"0111", -2},
    {"0110", 2},
    {"0001", -3},
    {"0000111", 3},
    {"0000110", -4},
    {"0000101", 4},
    {"0000100", -5},
    {"0000011", 5},
    {"0000010", -6},
    {"0000001", 6},
    {"000000011", -7},
    {"000000010", 7},
    {"000000001", -8},
    {"00000000011", 8},
    {"00000000010", -9},
    {"00000000001", 9},
    {"0000000000011", -10},
    {"0000000000010", 10},
    {"0000000000001", -11},
    {"000000000000011", 11},
    {"000000000000010", -12},
    {"000000000000001", 12},
    {"000000000000000", -13},
};

// Predictions of a pixel.
enum Pred : int { kLeft, kLeftDelta, kUp, kUpDelta, kUpLeft, kUpLeftDelta, kGrad, kGradDelta, kLiteral };

// These codes fill all 64 entries of the 6-bit table (32 + 16 + 3 x 4 + 4 x 1), so every lookup
// finds a code and moves the reader on. A changed code must keep the set complete and free of
// codes that begin another.
const std::initializer_list<std::pair<const char*, int>> kInnerCodes = {
    {"1", kGradDelta},   {"01", kGrad},   {"0011", kLeft},          {"0001", kLiteral},   {"0010", kLeftDelta},
    {"000000", kUpLeft}, {"000001", kUp}, {"000010", kUpLeftDelta}, {"000011", kUpDelta},
};
// Without a row above, only the left neighbour can predict. DecodeRow relies on this when it
// passes a null pointer for the row above.
const std::initializer_list<std::pair<const char*, int>> kFirstRowCodes = {
    {"1", kLeft}, {"01", kLeftDelta}, {"00", kLiteral}};
// Likewise nothing here refers to a pixel on the left, which the first column does not have.
const std::initializer_list<std::pair<const char*, int>> kFirstColumnCodes = {
    {"1", kUp}, {"01", kUpDelta}, {"00", kLiteral}};

// The differences through a table of the codes up to 12 bits (all of -9 to 9), small
// enough for the cache; the long codes (eleven zeros first) go to the full table.
struct DeltaTable {
  // 4096 entries of 2 bytes make 8 KB, against 64 KB for the full table.
  PrefixTable<12> shortCodes{kDeltaCodes};
  PrefixTable<15> all{kDeltaCodes};
  int Read(LsbBits& b) const {
    const auto& e = shortCodes.entries[b.Peek(12)];
    // Nothing has been skipped yet, so the full table reads the same code again from its first
    // bit. Its codes cover all 15-bit values, so this second lookup cannot come up empty.
    if (e.length == 0) return all.Read(b);
    b.Skip(e.length);
    return e.value;
  }
};

struct Codes {
  DeltaTable delta;
  PrefixTable<6> inner{kInnerCodes};
  PrefixTable<2> firstRow{kFirstRowCodes}, firstColumn{kFirstColumnCodes};
};
// Built once, never changed.
const Codes& Pt1Codes() {
  // Built on the first call; the language makes sure that this happens once even if several
  // threads decode at the same time.
  static const Codes codes;
  return codes;
}

bool HasDelta(int pred) { return pred == kLeftDelta || pred == kUpDelta || pred == kUpLeftDelta || pred == kGradDelta; }

// One pixel of coding 2 by its prediction (px[-3] is the pixel on the left, up[0] the
// one above, up[-3] above left, where the prediction uses them).
inline void DecodePixel(LsbBits& bits, const Codes& c, int pred, const uint8_t* up, uint8_t* px) {
  const uint8_t* from;
  switch (pred) {
    case kLiteral: {
      const uint32_t v = bits.Get(24);
      px[0] = static_cast<uint8_t>(v), px[1] = static_cast<uint8_t>(v >> 8), px[2] = static_cast<uint8_t>(v >> 16);
      return;
    }
    case kLeft:
    case kLeftDelta: from = px - 3; break;
    case kUp:
    case kUpDelta: from = up; break;
    case kUpLeft:
    case kUpLeftDelta: from = up - 3; break;
    default:
      // Left plus above minus above left, for each channel and modulo 256: 250, 20 and 10 give
      // 260, stored as 4. The encoder wraps in the same way. The result is already in place, so
      // from is set to px to skip the copy below.
      for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uint8_t>(px[ch - 3] + up[ch] - up[ch - 3]);
      from = px;
      break;
  }
  if (from != px) px[0] = from[0], px[1] = from[1], px[2] = from[2];
  // The differences follow the prediction code in the stream as blue, green, red, and each sum
  // wraps: 250 with a difference of 9 gives 3.
  if (HasDelta(pred))
    for (int ch = 0; ch < 3; ++ch) px[ch] = static_cast<uint8_t>(px[ch] + c.delta.Read(bits));
}

// Decodes one row of coding 2 into cur (prev is the row above, absent for row 0). The
// first row and the first column have codes of their own; the rest of a row uses one
// table throughout.
void DecodeRow(LsbBits& bits, const Codes& c, const uint8_t* prev, uint8_t* cur, int32_t w, bool firstRow) {
  if (firstRow) {
    // The raw first pixel is already there.
    for (int32_t i = 1; i < w; ++i) DecodePixel(bits, c, c.firstRow.Read(bits), nullptr, cur + 3 * i);
    return;
  }
  // In both calls the prediction code is read as an argument, before DecodePixel reads the literal
  // or differences that follow it. Pixels must be decoded left to right, since each may be
  // predicted from the one just written.
  DecodePixel(bits, c, c.firstColumn.Read(bits), prev, cur);
  for (int32_t i = 1; i < w; ++i) DecodePixel(bits, c, c.inner.Read(bits), prev + 3 * i, cur + 3 * i);
}

// The clipped placement of a w x h picture at (x, y).
struct Clip : PictureClip {
  Clip(const Pixels24& d, int32_t x, int32_t y, int32_t w, int32_t h) : PictureClip(x, y, w, h, d.width, d.rows) {}
};

// The sums are made in 64 bits because a position from the file or the caller can be near the
// limits of 32. The address is meant for visible pixels only.
uint8_t* At(const Pixels24& d, int32_t x, int32_t y, int32_t c, int32_t r) {
  return d.data + (int64_t{y} + r) * d.pitch + (int64_t{x} + c) * 3;
}

// One picture row of blue-green-red into the surface, skipping key pixels (key < 0: none).
void PutRow(const Pixels24& d, const Clip& clip, int32_t x, int32_t y, int32_t r, const uint8_t* src, int64_t key) {
  if (!clip.rowVisible(r)) return;
  uint8_t* out = At(d, x, y, clip.c0, r);
  src += 3 * clip.c0;
  const int32_t n = clip.c1 - clip.c0;
  if (key < 0) {
    std::memcpy(out, src, static_cast<size_t>(n) * 3);
    return;
  }
  for (int32_t i = 0; i < n; ++i, out += 3, src += 3) {
    // Put together as 0x00RRGGBB, the form of the key; a key with bits above the low 24 would
    // never match, so DecodePt1 masks them off.
    const uint32_t v = uint32_t{src[0]} | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    if (v != key) out[0] = src[0], out[1] = src[1], out[2] = src[2];
  }
}

// The file holds the packed data without the size header LzssDecode expects, so a block with both
// sizes in front is built here. A size the data could not reach is refused before any buffer is
// allocated, and the result must have exactly the size asked for.
bool Unpack(std::span<const uint8_t> data, std::vector<uint8_t>& out, size_t size) {
  if (LzssMaxUnpackedSize(data.size()) < size) return false;
  std::vector<uint8_t> block(kPackedHeaderSize + data.size());
  PutLe32At(block.data(), static_cast<uint32_t>(data.size()));
  PutLe32At(block.data() + 4, static_cast<uint32_t>(size));
  std::copy(data.begin(), data.end(), block.begin() + kPackedHeaderSize);
  out.assign(size, 0);
  return LzssDecode(block, out) == size;
}

}  // namespace

PlacedPicture DecodePt1(std::span<const uint8_t> f, Pixels24 d, const Pt1Placement& where) {
  PlacedPicture out;
  out.x = where.x, out.y = where.y;
  if (f.size() < kHeader) return out.error = PictureError::kDamaged, out;
  if (Le32(&f[0]) > 2) return out.error = PictureError::kVersion, out;
  const int coding = static_cast<int>(Le32(&f[0]));
  const int32_t fx = static_cast<int32_t>(Le32(&f[8])), fy = static_cast<int32_t>(Le32(&f[12]));
  if (where.positionMode == -1) {
    out.x = fx, out.y = fy;
  } else if (where.positionMode == 1) {
    // Added as unsigned numbers because a signed overflow would be undefined; the sum wraps
    // instead.
    out.x = static_cast<int32_t>(static_cast<uint32_t>(where.x) + static_cast<uint32_t>(fx));
    out.y = static_cast<int32_t>(static_cast<uint32_t>(where.y) + static_cast<uint32_t>(fy));
  }
  const uint32_t w = Le32(&f[16]), h = Le32(&f[20]);
  if (w > 16384 || h > 16384) return out.error = PictureError::kSize, out;
  out.width = static_cast<int32_t>(w), out.height = static_cast<int32_t>(h);
  // An empty picture is a success with nothing drawn, and the pixel data is not looked at. The
  // code below can count on at least one pixel, as pixels - 1 requires.
  if (w == 0 || h == 0) return out;
  const uint32_t fileKey = Le32(&f[4]);
  // -1 stands for no key and cannot equal any 24-bit colour. In the file 0xFFFFFFFF means none;
  // any other value counts by its low 24 bits, so 0xFF000000 makes black transparent.
  const int64_t key = where.key == kNoKey     ? -1
                      : where.key == kFileKey ? (fileKey == 0xFFFFFFFFu ? -1 : int64_t{fileKey & 0xFFFFFF})
                                              : int64_t{static_cast<uint32_t>(where.key) & 0xFFFFFF};
  const auto data = f.subspan(kHeader);
  const Clip clip(d, out.x, out.y, out.width, out.height);
  const size_t pixels = size_t{w} * h;
  std::vector<uint8_t> buf;
  if (coding == 0) {
    if (!Unpack(data, buf, pixels * 3)) return out.error = PictureError::kDamaged, out;
    for (uint32_t r = 0; r < h; ++r)
      PutRow(d, clip, out.x, out.y, static_cast<int32_t>(r), buf.data() + size_t{r} * w * 3, key);
  } else if (coding == 1) {
    if (!Unpack(data, buf, pixels)) return out.error = PictureError::kDamaged, out;
    // Masks 1, 2 and 4 choose the blue, green or red byte, and the other two bytes keep what the
    // surface had. Any other mask writes the grey level to all three. The key plays no part in
    // this coding.
    const int ch = where.channelMask == 1 ? 0 : where.channelMask == 2 ? 1 : where.channelMask == 4 ? 2 : -1;
    for (int32_t r = clip.r0; r < clip.r1 && clip.c0 < clip.c1; ++r) {
      uint8_t* o = At(d, out.x, out.y, clip.c0, r);
      const uint8_t* s = buf.data() + size_t(r) * w + clip.c0;
      for (int32_t i = clip.c0; i < clip.c1; ++i, o += 3, ++s) {
        if (ch < 0) o[0] = o[1] = o[2] = *s;
        else o[ch] = *s;
      }
    }
  } else {
    // Tested first so that data.size() - 3 below cannot wrap. A 100 x 100 picture, for example,
    // needs 9999 bits after its first pixel, so 1250 bytes besides these 3.
    if (data.size() < 3) return out.error = PictureError::kDamaged, out;
    // Every pixel after the first costs at least one bit.
    if ((pixels - 1) > (data.size() - 3) * 8) return out.error = PictureError::kDamaged, out;
    const Codes& codes = Pt1Codes();
    // Two rows are enough, since predictions reach back one row at most; the pointers swap after
    // each row.
    std::vector<uint8_t> rows(size_t{w} * 6);
    uint8_t* prev = rows.data();
    uint8_t* cur = rows.data() + size_t{w} * 3;
    cur[0] = data[0], cur[1] = data[1], cur[2] = data[2];
    LsbBits bits(data, 3);
    for (uint32_t r = 0; r < h; ++r) {
      DecodeRow(bits, codes, prev, cur, out.width, r == 0);
      // Checked before the row is drawn, so a row read past the end never reaches the surface,
      // though the rows before it are already there.
      if (bits.overrun()) return out.error = PictureError::kDamaged, out;
      PutRow(d, clip, out.x, out.y, static_cast<int32_t>(r), cur, key);
      std::swap(prev, cur);
    }
  }
  return out;
}

// --- encoder ---------------------------------------------------------------------------

namespace {

// Returns null for a difference outside -13 to 12, which makes the encoder try another prediction.
const char* DeltaCode(int delta) {
  for (const auto& [code, value] : kDeltaCodes)
    if (value == delta) return code;
  return nullptr;
}

// The code of a prediction in a table, in stream order.
const char* CodeOf(const std::initializer_list<std::pair<const char*, int>>& table, int pred) {
  for (const auto& [code, value] : table)
    if (value == pred) return code;
  return nullptr;
}

void EncodeCoding2(const RgbPicture& p, LsbWriter& w, std::vector<uint8_t>& out) {
  const uint8_t* px = p.bgr.data();
  out.insert(out.end(), px, px + 3);
  const int32_t W = p.width;
  for (int32_t r = 0; r < p.height; ++r) {
    for (int32_t i = 0; i < W; ++i) {
      if (r == 0 && i == 0) continue;
      const uint8_t* c = px + (size_t(r) * W + i) * 3;
      const uint8_t* L = c - 3;
      const uint8_t* U = c - size_t(W) * 3;
      const uint8_t* UL = U - 3;
      // Filled only where all three neighbours exist; the candidate lists for the first row and
      // column do not use it.
      uint8_t G[3];
      if (r > 0 && i > 0)
        for (int ch = 0; ch < 3; ++ch) G[ch] = static_cast<uint8_t>(L[ch] + U[ch] - UL[ch]);
      auto deltas = [&](const uint8_t* base, const char*(&codes)[3]) {
        for (int ch = 0; ch < 3; ++ch) {
          // The shortest way round modulo 256: from a base of 250 to a value of 3 the difference
          // is 9, not -247, and so has a code. DecodePixel wraps back to 3.
          const int d = static_cast<int8_t>(static_cast<uint8_t>(c[ch] - base[ch]));
          if (!(codes[ch] = DeltaCode(d))) return false;
        }
        return true;
      };
      auto equal = [&](const uint8_t* base) { return std::memcmp(c, base, 3) == 0; };
      const auto& table = r == 0 ? kFirstRowCodes : i == 0 ? kFirstColumnCodes : kInnerCodes;
      // Candidates from cheapest code up.
      std::vector<std::pair<int, const uint8_t*>> order;
      if (r == 0) order = {{kLeft, L}, {kLeftDelta, L}};
      else if (i == 0) order = {{kUp, U}, {kUpDelta, U}};
      else
        order = {{kGrad, G},    {kGradDelta, G}, {kLeft, L},    {kUp, U},
                 {kUpLeft, UL}, {kLeftDelta, L}, {kUpDelta, U}, {kUpLeftDelta, UL}};
      bool coded = false;
      // The first candidate that fits is taken without comparing lengths, so a new order changes
      // the size of the output but not the decoded pixels. Each candidate must be in the table
      // chosen for this position, or CodeOf returns null.
      for (const auto& [pred, base] : order) {
        const char* codes[3] = {};
        if (HasDelta(pred) ? deltas(base, codes) : equal(base)) {
          w.PutCode(CodeOf(table, pred));
          if (HasDelta(pred))
            for (const char* dc : codes) w.PutCode(dc);
          coded = true;
          break;
        }
      }
      // No exact match, and every delta candidate had a channel too far off. Inside the picture
      // this costs 4 + 24 bits, written blue first as DecodePixel reads them.
      if (!coded) {
        w.PutCode(CodeOf(table, kLiteral));
        w.Put(uint32_t{c[0]} | uint32_t{c[1]} << 8 | uint32_t{c[2]} << 16, 24);
      }
    }
  }
  w.Flush(out);
}

}  // namespace

std::vector<uint8_t> EncodePt1(const RgbPicture& p, int coding) {
  if (p.width <= 0 || p.height <= 0 || p.width > 16384 || p.height > 16384 || coding < 0 || coding > 2 ||
      p.bgr.size() != size_t(p.width) * size_t(p.height) * 3)
    return {};
  std::vector<uint8_t> f(kHeader, 0);
  PutLe32At(&f[0], static_cast<uint32_t>(coding));
  // A key of -1 is stored as 0xFFFFFFFF, which DecodePt1 reads as no key.
  PutLe32At(&f[4], static_cast<uint32_t>(p.key));
  PutLe32At(&f[8], static_cast<uint32_t>(p.x));
  PutLe32At(&f[12], static_cast<uint32_t>(p.y));
  PutLe32At(&f[16], static_cast<uint32_t>(p.width));
  PutLe32At(&f[20], static_cast<uint32_t>(p.height));
  if (coding == 2) {
    LsbWriter w;
    EncodeCoding2(p, w, f);
    return f;
  }
  std::vector<uint8_t> body;
  if (coding == 0) {
    body = p.bgr;
  } else {
    // One byte per pixel: the grey level (blue, green and red must agree for the
    // picture to come back unchanged).
    body.resize(size_t(p.width) * size_t(p.height));
    for (size_t i = 0; i < body.size(); ++i) body[i] = p.bgr[3 * i];
  }
  // Data that does not shrink still costs LZSS one flag bit per byte, hence the extra eighth: 800
  // bytes get a block of 964.
  std::vector<uint8_t> block(body.size() + body.size() / 8 + 64);
  const size_t n = LzssEncode(body, block);
  if (n < kPackedHeaderSize) return {};
  // The size header is left out of the file, as Unpack builds it again from the data's length and
  // the picture's size.
  f.insert(f.end(), block.begin() + kPackedHeaderSize, block.begin() + static_cast<std::ptrdiff_t>(n));
  return f;
}

}  // namespace m32vn
