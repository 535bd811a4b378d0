// A drawing surface: 8-bit palette indices or 24-bit blue-green-red pixels, top row
// first, every row padded to a multiple of 8 pixels. 32-bit surfaces (blue, green, red
// and an unused byte: the composed screen's own words) hold pictures that go onto the
// screen as they are, such as a movie's frames; scripts never see one.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m32vn {

constexpr int kMaxSurfaceSide = 16384;

class Surface {
 public:
  // False for a size or depth no surface has, or when the memory cannot be had.
  bool Create(int width, int height, int bitsPerPixel);
  // The pixel bytes a surface of that size and depth takes.
  static uint64_t BytesFor(int width, int height, int bitsPerPixel) {
    return static_cast<uint64_t>((static_cast<int64_t>(width) + 7) & ~int64_t{7}) *
           static_cast<uint64_t>(bitsPerPixel / 8) * static_cast<uint64_t>(height < 0 ? 0 : height);
  }
  uint64_t byteSize() const { return pixels_.capacity(); }
  void Release() {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = stride_ = 0;
  }
  bool empty() const { return pixels_.empty(); }

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerPixel() const { return bpp_; }
  int stride() const { return stride_; }
  uint8_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  const uint8_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * stride_; }
  uint8_t* data() { return pixels_.data(); }
  const uint8_t* data() const { return pixels_.data(); }

 private:
  int width_ = 0, height_ = 0, bpp_ = 8, stride_ = 0;
  std::vector<uint8_t> pixels_;
};

using Palette = std::array<uint32_t, 256>;  // 0x00RRGGBB

// A rectangle of surface pixels.
struct Rect {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
};

}  // namespace m32vn
