// Little-endian numbers and the LSB-first bit streams of the picture formats.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace m32vn {

inline uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline void PutLe16At(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32At(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads groups of up to 24 bits, first bit = bit 0. Past the end it delivers zeros and
// remembers that it did (overrun), so a decoder can refuse a stream that ends early
// without checking every read.
class LsbBits {
 public:
  LsbBits(std::span<const uint8_t> data, size_t start)
      : p_(data.data() + (start < data.size() ? start : data.size())), end_(data.data() + data.size()) {}

  uint32_t Peek(int n) {
    if (count_ < n) Fill();
    return static_cast<uint32_t>(buf_) & ((1u << n) - 1);
  }
  void Skip(int n) {
    buf_ >>= n;
    count_ -= n;
  }
  uint32_t Get(int n) {
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  // Some of the delivered bits lay beyond the data.
  bool overrun() const { return padBits_ > count_; }

 private:
  void Fill() {
    if (end_ - p_ >= 8) {
      uint64_t v;
      std::memcpy(&v, p_, 8);  // little-endian hosts
      buf_ |= v << count_;
      p_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (p_ < end_) {
        buf_ |= uint64_t{*p_++} << count_;
      } else {
        if (padBits_ < 128) padBits_ += 8;
      }
      count_ += 8;
    }
  }

  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t buf_ = 0;
  int count_ = 0;
  int padBits_ = 0;
};

// The part of a w x h picture with its top-left at (x, y) that falls inside a view of
// width x rows pixels: picture columns [c0, c1) and rows [r0, r1), an empty range when
// nothing does. Worked out in 64 bits and clamped to the picture, so that no position, however
// far off (INT_MIN included), wraps into the view: x + c and y + r stay inside it for
// every visible c and r.
struct PictureClip {
  int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  PictureClip(int64_t x, int64_t y, int64_t w, int64_t h, int64_t width, int64_t rows)
      : c0(Lo(x, w)), c1(Hi(x, w, width)), r0(Lo(y, h)), r1(Hi(y, h, rows)) {}
  bool rowVisible(int64_t r) const { return r >= r0 && r < r1 && c0 < c1; }

 private:
  // The first visible index, and the end of the visible ones, of a picture side.
  static int32_t Lo(int64_t at, int64_t size) { return Within(-at, size); }
  static int32_t Hi(int64_t at, int64_t size, int64_t room) { return Within(room - at, size); }
  static int32_t Within(int64_t v, int64_t size) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max<int64_t>(size, 0)));
  }
};

// The writing side, for the encoders.
class LsbWriter {
 public:
  void Put(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) {
      if (bit_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((v >> i) & 1) << bit_);
      bit_ = (bit_ + 1) & 7;
    }
  }
  // Bits given as a string of '0' and '1' in stream order.
  void PutCode(const char* code) {
    for (; *code; ++code) Put(*code == '1', 1);
  }
  void Flush(std::vector<uint8_t>& out) const { out.insert(out.end(), bytes_.begin(), bytes_.end()); }

 private:
  std::vector<uint8_t> bytes_;
  int bit_ = 0;
};

}  // namespace m32vn
