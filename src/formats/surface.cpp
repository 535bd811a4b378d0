/*
 * Allocates a zero-filled pixel buffer and records its geometry only after the allocation has
 * succeeded.
 */
#include "formats/surface.h"

#include <new>

namespace m32vn {

bool Surface::Create(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  // Width rounds up to 8 pixels: 10 at 24 bits gives 16 * 3 = 48 bytes.
  const int stride = ((width + 7) & ~7) * (bitsPerPixel / 8);
  try {
    pixels_.assign(static_cast<size_t>(stride) * height, 0);
  } catch (const std::bad_alloc&) {
    Release();
    return false;
  }
  width_ = width;
  height_ = height;
  bpp_ = bitsPerPixel;
  stride_ = stride;
  return true;
}

}  // namespace m32vn
