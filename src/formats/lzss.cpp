#include "formats/lzss.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace m32vn {

namespace {

constexpr unsigned kWindowSize = 4096;
constexpr unsigned kWindowMask = kWindowSize - 1;
constexpr unsigned kMaxMatch = 18;  // longest reference
constexpr unsigned kThreshold = 2;  // matches this long or shorter go out as literals
constexpr unsigned kFirstWritePos = 4078;
constexpr unsigned kMirror = kMaxMatch - 1;  // encoder copy of the window start past its end
constexpr size_t kMaxGroupInput = 1 + 8 * 2;
constexpr size_t kMaxGroupOutput = 8 * kMaxMatch;

// The window's content before anything has been written. The format's own choice (the
// classic coder starts from spaces): byte runs, ramps and zeros give early references
// something to hit in binary data, and a run of spaces is kept for text.
constexpr std::array<uint8_t, kWindowSize + kMirror> MakeInitialWindow() {
  std::array<uint8_t, kWindowSize + kMirror> w{};
  unsigned i = 0;
  for (unsigned v = 0; v < 256; ++v)
    for (unsigned n = 0; n < 13; ++n) w[i++] = static_cast<uint8_t>(v);       // 0..3327
  for (unsigned v = 0; v < 256; ++v) w[i++] = static_cast<uint8_t>(v);        // 3328..3583
  for (unsigned v = 0; v < 256; ++v) w[i++] = static_cast<uint8_t>(255 - v);  // 3584..3839
  for (unsigned n = 0; n < 128; ++n) w[i++] = 0;                              // 3840..3967
  for (unsigned n = 0; n < 110; ++n) w[i++] = 0x20;                           // 3968..4077
  for (unsigned n = 0; n < 18; ++n) w[i++] = 0;                               // 4078..4095
  for (unsigned n = 0; n < kMirror; ++n) w[i++] = w[n];
  return w;
}
constexpr auto kInitialWindow = MakeInitialWindow();
static_assert(kInitialWindow[3967] == 0 && kInitialWindow[3968] == 0x20 && kInitialWindow[4077] == 0x20 &&
              kInitialWindow[4078] == 0);

uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// The decoder keeps no window of its own: output byte i was stored at window position
// (4078 + i) mod 4096, so a reference whose position lies `dist` (1..4096) behind the
// write position reads the output `dist` bytes back, or the initial pattern where the
// output does not reach back that far yet.

// Exactly `len` bytes, any distance, including sources in the initial pattern.
inline void CopyReference(uint8_t* out, size_t produced, unsigned pos, size_t dist, unsigned len) {
  for (unsigned k = 0; k < len; ++k) {
    out[k] = produced + k >= dist ? out[static_cast<ptrdiff_t>(k) - static_cast<ptrdiff_t>(dist)]
                                  : kInitialWindow[(pos + k) & kWindowMask];
  }
}

// A reference wholly inside the output. May write up to kMaxMatch bytes whatever `len`
// is; the caller guarantees the room and overwrites the surplus with later items.
inline void CopyReferenceWide(uint8_t* out, size_t dist, unsigned len) {
  const uint8_t* from = out - dist;
  if (dist >= 16) {
    // The first 16 cannot overlap; by the time the last two are read they are final.
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 2);
  } else if (dist == 1) {
    std::memset(out, out[-1], kMaxMatch);
  } else {
    for (unsigned k = 0; k < len; ++k) out[k] = from[k];  // repeats the last `dist` bytes
  }
}

}  // namespace

std::optional<PackedHeader> ReadPackedHeader(std::span<const uint8_t> block) {
  if (block.size() < kPackedHeaderSize) return std::nullopt;
  return PackedHeader{LoadLe32(block.data()), LoadLe32(block.data() + 4)};
}

size_t LzssDecode(std::span<const uint8_t> block, std::span<uint8_t> dest, int64_t limit) {
  const auto header = ReadPackedHeader(block);
  if (!header) return 0;
  uint64_t target = header->unpackedSize;
  if (limit >= 0 && static_cast<uint64_t>(limit) < target) target = static_cast<uint64_t>(limit);
  target = std::min<uint64_t>(target, dest.size());

  const uint8_t* in = block.data() + kPackedHeaderSize;
  const uint8_t* const inEnd = block.data() + block.size();
  uint8_t* const begin = dest.data();
  uint8_t* out = begin;
  uint8_t* const outEnd = begin + target;

  while (out < outEnd) {
    if (static_cast<size_t>(inEnd - in) >= kMaxGroupInput && static_cast<size_t>(outEnd - out) >= kMaxGroupOutput) {
      // A whole group fits on both sides: no bounds checks inside it.
      unsigned flags = *in++;
      if (flags == 0xFF) {
        std::memcpy(out, in, 8);
        in += 8;
        out += 8;
        continue;
      }
#pragma GCC unroll 8
      for (int bit = 0; bit < 8; ++bit, flags >>= 1) {
        if (flags & 1) {
          *out++ = *in++;
          continue;
        }
        const unsigned b0 = in[0], b1 = in[1];
        in += 2;
        const unsigned pos = b0 | (b1 & 0xF0u) << 4;
        const unsigned len = (b1 & 0x0Fu) + kThreshold + 1;
        const size_t produced = static_cast<size_t>(out - begin);
        size_t dist = (kFirstWritePos + produced - pos) & kWindowMask;
        if (dist == 0) dist = kWindowSize;
        if (produced >= dist) CopyReferenceWide(out, dist, len);
        else CopyReference(out, produced, pos, dist, len);
        out += len;
      }
      continue;
    }

    // Near either end: check every read and stop exactly at the target.
    if (in >= inEnd) break;
    unsigned flags = *in++;
    bool truncated = false;
    for (int bit = 0; bit < 8 && out < outEnd; ++bit, flags >>= 1) {
      if (flags & 1) {
        if (in >= inEnd) {
          truncated = true;
          break;
        }
        *out++ = *in++;
        continue;
      }
      if (inEnd - in < 2) {
        truncated = true;
        break;
      }
      const unsigned b0 = in[0], b1 = in[1];
      in += 2;
      const unsigned pos = b0 | (b1 & 0xF0u) << 4;
      const unsigned len =
          static_cast<unsigned>(std::min<size_t>((b1 & 0x0Fu) + kThreshold + 1, static_cast<size_t>(outEnd - out)));
      const size_t produced = static_cast<size_t>(out - begin);
      size_t dist = (kFirstWritePos + produced - pos) & kWindowMask;
      if (dist == 0) dist = kWindowSize;
      CopyReference(out, produced, pos, dist, len);
      out += len;
    }
    if (truncated) break;
  }

  const size_t decoded = static_cast<size_t>(out - begin);
  if (out < outEnd) std::memset(out, 0, static_cast<size_t>(outEnd - out));
  return decoded;
}

namespace {

// The binary search trees of the encoder: for each first byte a tree of the window
// positions whose 18-byte strings start with it, ordered by those strings. kNil doubles
// as an index, so the arrays have a slot for it; the 256 roots follow it in `right`.
struct LzssEncoder {
  static constexpr unsigned kNil = kWindowSize;

  uint8_t text[kWindowSize + kMirror];
  uint16_t left[kWindowSize + 1];
  uint16_t right[kWindowSize + 257];
  uint16_t parent[kWindowSize + 1];
  unsigned matchPosition = 0;
  unsigned matchLength = 0;

  void Reset() {
    for (unsigned i = kWindowSize + 1; i <= kWindowSize + 256; ++i) right[i] = kNil;
    for (unsigned i = 0; i < kWindowSize; ++i) parent[i] = kNil;
    std::memcpy(text, kInitialWindow.data(), sizeof text);
  }

  // How many of the 18 bytes at a and b agree, given that the first do. Eight at a time
  // where the byte order lets the lowest differing bit name the first differing byte.
  static unsigned CommonLength(const uint8_t* a, const uint8_t* b) {
    if constexpr (std::endian::native == std::endian::little) {
      for (unsigned i = 1; i + 8 <= kMaxMatch; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return i + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
      }
      return a[kMaxMatch - 1] == b[kMaxMatch - 1] ? kMaxMatch : kMaxMatch - 1;
    } else {
      unsigned i = 1;
      while (i < kMaxMatch && a[i] == b[i]) ++i;
      return i;
    }
  }

  // Adds the string at r, leaving in matchPosition/matchLength the longest match among
  // the strings already present; of equally long ones the first met on the way down
  // wins. A string equal in all 18 bytes replaces the older one.
  void Insert(unsigned r) {
    const uint8_t* key = &text[r];
    unsigned p = kWindowSize + 1 + key[0];
    int cmp = 1;
    unsigned bestLength = 0, bestPosition = 0;
    left[r] = right[r] = kNil;
    for (;;) {
      uint16_t& child = cmp >= 0 ? right[p] : left[p];
      if (child == kNil) {
        child = static_cast<uint16_t>(r);
        parent[r] = static_cast<uint16_t>(p);
        matchLength = bestLength;
        matchPosition = bestPosition;
        return;
      }
      p = child;
      const unsigned i = CommonLength(key, &text[p]);
      if (i > bestLength) {
        bestPosition = p;
        bestLength = i;
        if (i >= kMaxMatch) break;
      }
      cmp = static_cast<int>(key[i]) - static_cast<int>(text[p + i]);
    }
    matchLength = bestLength;
    matchPosition = bestPosition;
    // Take p's place.
    parent[r] = parent[p];
    left[r] = left[p];
    right[r] = right[p];
    parent[left[p]] = static_cast<uint16_t>(r);
    parent[right[p]] = static_cast<uint16_t>(r);
    if (right[parent[p]] == p) right[parent[p]] = static_cast<uint16_t>(r);
    else left[parent[p]] = static_cast<uint16_t>(r);
    parent[p] = kNil;
  }

  void Remove(unsigned p) {
    if (parent[p] == kNil) return;
    unsigned q;
    if (right[p] == kNil) {
      q = left[p];
    } else if (left[p] == kNil) {
      q = right[p];
    } else {
      // Replace p by its in-order predecessor.
      q = left[p];
      if (right[q] != kNil) {
        do q = right[q];
        while (right[q] != kNil);
        right[parent[q]] = left[q];
        parent[left[q]] = parent[q];
        left[q] = left[p];
        parent[left[p]] = static_cast<uint16_t>(q);
      }
      right[q] = right[p];
      parent[right[p]] = static_cast<uint16_t>(q);
    }
    parent[q] = parent[p];
    if (right[parent[p]] == p) right[parent[p]] = static_cast<uint16_t>(q);
    else left[parent[p]] = static_cast<uint16_t>(q);
    parent[p] = kNil;
  }
};

}  // namespace

size_t LzssEncode(std::span<const uint8_t> src, std::span<uint8_t> dest) {
  const size_t capacity = dest.size();
  if (src.size() > std::numeric_limits<uint32_t>::max() || capacity < kPackedHeaderSize) return 0;

  size_t total = kPackedHeaderSize;
  if (!src.empty()) {
    auto enc = std::make_unique<LzssEncoder>();
    enc->Reset();
    uint8_t* const text = enc->text;

    uint8_t group[kMaxGroupInput];
    group[0] = 0;
    size_t groupLen = 1;
    unsigned mask = 1;
    auto flushGroup = [&]() {
      if (groupLen > capacity - total) return false;
      std::memcpy(dest.data() + total, group, groupLen);
      total += groupLen;
      group[0] = 0;
      groupLen = 1;
      mask = 1;
      return true;
    };

    unsigned s = 0;
    unsigned r = kFirstWritePos;
    size_t next = 0;   // next source byte to enter the window
    unsigned len = 0;  // bytes ahead of r still to be coded (at most 18)
    while (len < kMaxMatch && next < src.size()) text[r + len++] = src[next++];

    // Only the strings just before the first write position are known at the start.
    for (unsigned i = 1; i <= kMaxMatch; ++i) enc->Insert(r - i);
    enc->Insert(r);

    do {
      if (enc->matchLength > len) enc->matchLength = len;
      if (enc->matchLength <= kThreshold) {
        enc->matchLength = 1;
        group[0] |= static_cast<uint8_t>(mask);
        group[groupLen++] = text[r];
      } else {
        group[groupLen++] = static_cast<uint8_t>(enc->matchPosition);
        group[groupLen++] =
            static_cast<uint8_t>(((enc->matchPosition >> 4) & 0xF0) | (enc->matchLength - (kThreshold + 1)));
      }
      mask <<= 1;
      if (mask == 0x100 && !flushGroup()) return 0;

      const unsigned covered = enc->matchLength;
      unsigned i = 0;
      for (; i < covered && next < src.size(); ++i) {
        enc->Remove(s);
        const uint8_t c = src[next++];
        text[s] = c;
        if (s < kMirror) text[s + kWindowSize] = c;
        s = (s + 1) & kWindowMask;
        r = (r + 1) & kWindowMask;
        enc->Insert(r);
      }
      for (; i < covered; ++i) {
        enc->Remove(s);
        s = (s + 1) & kWindowMask;
        r = (r + 1) & kWindowMask;
        if (--len != 0) enc->Insert(r);
      }
    } while (len > 0);

    if (groupLen > 1 && !flushGroup()) return 0;
  }

  if (total > std::numeric_limits<uint32_t>::max()) return 0;
  StoreLe32(dest.data(), static_cast<uint32_t>(total));
  StoreLe32(dest.data() + 4, static_cast<uint32_t>(src.size()));
  return total;
}

uint32_t LzssMaxUnpackedSize(size_t streamLength) {
  // Whole groups of 17 bytes give 144 each; the rest (at most 16 bytes) is a flag byte
  // and as many 18-byte references as fit, plus a literal for an odd byte left over.
  const uint64_t groups = streamLength / kMaxGroupInput;
  const uint64_t rest = streamLength % kMaxGroupInput;
  uint64_t bound = groups * kMaxGroupOutput;
  if (rest > 0) bound += (rest - 1) / 2 * kMaxMatch + (rest - 1) % 2;
  return static_cast<uint32_t>(std::min<uint64_t>(bound, std::numeric_limits<uint32_t>::max()));
}

std::optional<MarkedView> ParseMarkedFile(std::span<const uint8_t> file) {
  if (file.size() < kMarkedFileHeaderSize) return std::nullopt;
  if (!std::equal(std::begin(kMarkedFileMagic), std::end(kMarkedFileMagic), file.begin())) return std::nullopt;
  return MarkedView{file[3] != 0, file.subspan(kMarkedFileHeaderSize)};
}

std::vector<uint8_t> MakeMarkedFile(std::span<const uint8_t> body, uint8_t flag) {
  std::vector<uint8_t> file(kMarkedFileHeaderSize + body.size());
  std::copy(std::begin(kMarkedFileMagic), std::end(kMarkedFileMagic), file.begin());
  file[3] = flag;
  std::copy(body.begin(), body.end(), file.begin() + kMarkedFileHeaderSize);
  return file;
}

}  // namespace m32vn
