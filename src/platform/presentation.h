// How the real display puts the composed picture into its window: the scaling choice,
// where the picture goes in a window of any size, and where a window of a wanted size
// goes on the desktop. Pure arithmetic, so it is the same on every backend.
#pragma once
#include <optional>
#include <string_view>

namespace m32vn {

// Nearest: sharp pixels at any size (uneven strokes between whole multiples). Linear:
// smooth. Integer: sharp pixels at whole multiples only, the rest of the window black.
// Sharp: every pixel repeated to the largest whole multiple that fits, then smoothed to
// the final size, so strokes stay even and edges blur by at most one pixel.
enum class ScaleFilter { Nearest, Linear, Integer, Sharp };
std::optional<ScaleFilter> ParseScaleFilter(std::string_view name);  // "nearest", "linear", "integer", "sharp"
const char* ScaleFilterName(ScaleFilter f);

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Where a picture of w x h goes in an output of outW x outH: as large as fits with its
// aspect ratio kept, centred, with black bars left and right or above and below. Integer
// takes the largest whole multiple that fits; a picture larger than the output is
// shrunk as the others are.
PixelRect FitPicture(int w, int h, int outW, int outH, ScaleFilter filter);

// The whole multiple sharp scaling repeats pixels by before smoothing to a picture of
// w x h shown at fitW x fitH: at least 1.
int SharpMultiple(int w, int h, int fitW, int fitH);

// The thickness of a window's frame as the desktop draws it (the title bar is in top).
struct FrameBorders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

// The client rectangle, in desktop coordinates, of a window that wants a client area of
// w x h on a desktop whose usable part is `usable`: shrunk with its aspect ratio kept
// when the window with its frame would not fit, centred, and never with its title bar
// above the usable top or its left edge beyond the usable left.
PixelRect PlaceWindow(int w, int h, const PixelRect& usable, const FrameBorders& frame);

}  // namespace m32vn
