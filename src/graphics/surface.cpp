/*
 * Sizes a surface and zeroes its pixels; a refused size or depth leaves the old picture intact.
 */
#include "graphics/surface.h"

namespace m32vn {

bool Surface::Create(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return false;
  width_ = width;
  height_ = height;
  bpp_ = bitsPerPixel;
  // Width 10 at 24 bits: 16 * 3 = 48 bytes.
  stride_ = ((width + 7) & ~7) * (bitsPerPixel / 8);
  pixels_.assign(static_cast<size_t>(stride_) * height, 0);
  return true;
}

}  // namespace m32vn
