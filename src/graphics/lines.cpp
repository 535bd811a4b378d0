// Line clipping and the integer stepping rule.
#include "graphics/lines.h"

#include <algorithm>
#include <cstring>

namespace m32vn {
namespace {

// Coordinates are widened while clipping: differences of 32-bit values need 33 bits,
// and a moved end point always lands between the two it started from, so the products
// of such differences stay below 2^63.
struct Pt {
  int64_t x, y;
};

// Moves P onto the line `axis = bound` (axis x when alongX) on its way towards Q.
void MoveOnto(Pt& p, const Pt& q, bool alongX, int64_t bound) {
  if (alongX) {
    p.y += (p.x - bound) * (q.y - p.y) / (p.x - q.x);
    p.x = bound;
  } else {
    p.x += (p.y - bound) * (q.x - p.x) / (p.y - q.y);
    p.y = bound;
  }
}

// One edge: `low` edges keep coordinates >= bound, the others <= bound.
bool ClipAt(Pt& a, Pt& b, bool alongX, int64_t bound, bool low) {
  auto outside = [&](const Pt& p) {
    const int64_t v = alongX ? p.x : p.y;
    return low ? v < bound : v > bound;
  };
  const bool oa = outside(a), ob = outside(b);
  if (oa && ob) return false;
  if (oa) MoveOnto(a, b, alongX, bound);
  else if (ob) MoveOnto(b, a, alongX, bound);
  return true;
}

bool Clip(int32_t width, int32_t height, Pt& a, Pt& b) {
  return ClipAt(a, b, true, 0, true) && ClipAt(a, b, true, int64_t{width} - 1, false) && ClipAt(a, b, false, 0, true) &&
         ClipAt(a, b, false, int64_t{height} - 1, false);
}

template <int kBytes>
bool Draw(const LineSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t (&c)[3]) {
  if (s.pixels == nullptr || s.width <= 0 || s.height <= 0) return false;
  Pt a{x1, y1}, b{x2, y2};
  if (!Clip(s.width, s.height, a, b)) return false;
  // Both ends are now inside the surface, and so is every pixel between them.
  auto put = [&](int64_t at) { std::memcpy(s.pixels + at, c, kBytes); };
  const int64_t row = s.rowBytes;
  int64_t at = a.y * row + a.x * kBytes;
  const int64_t dx = b.x > a.x ? b.x - a.x : a.x - b.x, dy = b.y > a.y ? b.y - a.y : a.y - b.y;
  const int64_t stepX = b.x > a.x ? kBytes : -kBytes, stepY = b.y > a.y ? row : -row;
  if (dx == 0) {
    for (int64_t n = 0; n <= dy; ++n, at += stepY) put(at);
  } else if (dy == 0) {
    uint8_t* p = s.pixels + a.y * row + std::min(a.x, b.x) * kBytes;
    if constexpr (kBytes == 1) {
      std::memset(p, c[0], static_cast<size_t>(dx) + 1);
    } else {
      for (int64_t n = 0; n <= dx; ++n, p += kBytes) std::memcpy(p, c, kBytes);
    }
  } else if (dx > dy) {
    int64_t acc = 0;
    for (int64_t n = 0; n <= dx; ++n, at += stepX) {
      acc += dy;
      put(at);
      if (acc >= dx) {
        acc -= dx;
        at += stepY;
      }
    }
  } else {
    int64_t acc = 0;
    for (int64_t n = 0; n <= dy; ++n, at += stepY) {
      acc += dx;
      put(at);
      if (acc >= dy) {
        acc -= dy;
        at += stepX;
      }
    }
  }
  return true;
}

int32_t Hold(int32_t v, int32_t size) { return v < 0 ? 0 : v >= size ? size - 1 : v; }

}  // namespace

LineSurface LineSurfaceOf(Surface& s) {
  if (s.empty()) return {};
  return {s.data(), s.width(), s.height(), s.stride()};
}

bool ClipLine(int32_t width, int32_t height, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  Pt a{x1, y1}, b{x2, y2};
  if (!Clip(width, height, a, b)) return false;
  x1 = static_cast<int32_t>(a.x);
  y1 = static_cast<int32_t>(a.y);
  x2 = static_cast<int32_t>(b.x);
  y2 = static_cast<int32_t>(b.y);
  return true;
}

bool DrawLine8(const LineSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
  const uint8_t c[3] = {static_cast<uint8_t>(colour), 0, 0};
  return Draw<1>(s, x1, y1, x2, y2, c);
}

bool DrawLine24(const LineSurface& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
  const auto rgb = static_cast<uint32_t>(colour);
  const uint8_t c[3] = {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
  return Draw<3>(s, x1, y1, x2, y2, c);
}

Rect LineShowRect(int32_t width, int32_t height, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t left = Hold(std::min(x1, x2), width), right = Hold(std::max(x1, x2), width);
  const int32_t top = Hold(std::min(y1, y2), height), bottom = Hold(std::max(y1, y2), height);
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace m32vn
