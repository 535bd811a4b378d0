/*
 * Integer geometry for placing a picture in an output area and a window on a usable area, plus
 * filter name conversion. FitPicture and PlaceWindow both scale through FitKeepingAspect. The
 * functions keep no state between calls.
 */
#include "platform/presentation.h"

#include <algorithm>
#include <cstdint>

namespace m32vn {

std::optional<ScaleFilter> ParseScaleFilter(std::string_view name) {
  if (name == "nearest") return ScaleFilter::Nearest;
  if (name == "linear") return ScaleFilter::Linear;
  if (name == "integer") return ScaleFilter::Integer;
  if (name == "sharp") return ScaleFilter::Sharp;
  return std::nullopt;
}

const char* ScaleFilterName(ScaleFilter f) {
  switch (f) {
    case ScaleFilter::Linear: return "linear";
    case ScaleFilter::Integer: return "integer";
    case ScaleFilter::Sharp: return "sharp";
    default: return "nearest";
  }
}

namespace {

// w x h scaled to fit maxW x maxH with the aspect ratio kept (rounded down, at least 1).
void FitKeepingAspect(int w, int h, int maxW, int maxH, int& outW, int& outH) {
  // Cross-multiplied test for the tighter side, in 64 bits to avoid overflow: 640x480 in 1920x1080
  // gives 921600 > 691200, so height limits and the result is 1440x1080.
  if (int64_t{maxW} * h <= int64_t{maxH} * w) {
    outW = maxW;
    outH = static_cast<int>(int64_t{h} * maxW / w);
  } else {
    outH = maxH;
    outW = static_cast<int>(int64_t{w} * maxH / h);
  }
  outW = std::max(outW, 1);
  outH = std::max(outH, 1);
}

}  // namespace

PixelRect FitPicture(int w, int h, int outW, int outH, ScaleFilter filter) {
  if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0) return {};
  PixelRect r;
  // Zero when the picture exceeds the output on either side; Integer then falls back to the
  // fractional fit.
  const int whole = std::min(outW / w, outH / h);
  if (filter == ScaleFilter::Integer && whole >= 1) {
    r.w = w * whole;
    r.h = h * whole;
  } else {
    FitKeepingAspect(w, h, outW, outH, r.w, r.h);
  }
  r.x = (outW - r.w) / 2;
  r.y = (outH - r.h) / 2;
  return r;
}

int SharpMultiple(int w, int h, int fitW, int fitH) {
  if (w <= 0 || h <= 0) return 1;
  return std::max(1, std::min(fitW / w, fitH / h));
}

PixelRect PlaceWindow(int w, int h, const PixelRect& usable, const FrameBorders& frame) {
  PixelRect r;
  r.w = std::max(w, 1);
  r.h = std::max(h, 1);
  const int roomW = std::max(usable.w - frame.left - frame.right, 1);
  const int roomH = std::max(usable.h - frame.top - frame.bottom, 1);
  // Capping the limits at the window's own size means this only shrinks: 1000x500 with room
  // 800x600 becomes 800x400.
  if (r.w > roomW || r.h > roomH) FitKeepingAspect(r.w, r.h, std::min(r.w, roomW), std::min(r.h, roomH), r.w, r.h);
  const int outerW = r.w + frame.left + frame.right, outerH = r.h + frame.top + frame.bottom;
  // x and y locate the content inside the frame; clamping at 0 keeps an oversized frame's top-left
  // corner at the usable area's origin.
  r.x = usable.x + std::max((usable.w - outerW) / 2, 0) + frame.left;
  r.y = usable.y + std::max((usable.h - outerH) / 2, 0) + frame.top;
  return r;
}

}  // namespace m32vn
