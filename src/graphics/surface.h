// A drawing surface: 8-bit palette indices or 24-bit blue-green-red pixels, top row
// first, every row padded to a multiple of 8 pixels.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace m32vn {

constexpr int kMaxSurfaceSide = 16384;

class Surface {
 public:
  bool Create(int width, int height, int bitsPerPixel);
  void Release() { pixels_.clear(); pixels_.shrink_to_fit(); width_ = height_ = stride_ = 0; }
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

}  // namespace m32vn
