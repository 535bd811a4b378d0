// One-pixel straight lines drawn straight into surface memory: clipped to the surface,
// then stepped with integers, so the same end points always colour the same pixels.
#pragma once
#include <cstdint>

#include "graphics/graphics.h"

namespace m32vn {

// The pixels a line is drawn into: the address of the top row, the picture's size and
// the bytes per row. Nothing outside width x height pixels is ever touched.
struct LineSurface {
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0, rowBytes = 0;
};
LineSurface LineSurfaceOf(Surface& s);

// Moves the end points onto the surface, edge by edge (left, right, top, bottom).
// False when the line lies wholly outside one of the edges and nothing is to be drawn.
bool ClipLine(int32_t width, int32_t height, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2);

// Clip and draw; true when at least one pixel was set. DrawLine8 uses the low byte of
// `colour` as the palette index; DrawLine24 takes 0x00BBGGRR and writes blue, green, red.
bool DrawLine8(const LineSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);
bool DrawLine24(const LineSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);

// The rectangle shown for a line: the unclipped end points, ordered, each coordinate
// held inside 0..width-1 (0..height-1).
Rect LineShowRect(int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

}  // namespace m32vn
