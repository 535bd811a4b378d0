// The debug windows drawn with Dear ImGui inside the game window: the log, the files,
// the window slots, the palette and the variables, from the description the engine hands
// the platform. Engine-free; what the player does in them comes back as input messages.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace m32vn::ui {

struct DebugUiState {
  // Where each window is now (display pixels), once it has been drawn.
  struct Place {
    bool known = false;
    int left = 0, top = 0, width = 0, height = 0;
  };
  Place places[kDebugViewCount];
  bool wasOpen[kDebugViewCount] = {};
  bool closing[kDebugViewCount] = {};
  int lastLogRows = 0;
  int askedFirstRow = -1;                                // the variables page last asked for
  int scrollTo[kDebugViewCount] = {-1, -1, -1, -1, -1};  // a row to show first, once opened
  // The debug window that has the keyboard (-1 none): keys go to it, not to the game.
  int focused = -1;
  // The window whose own letter was typed while it had the keyboard: it closes.
  int closeKey = -1;
};

// Draws the open windows; closing, scrolling the variables and clicks on rows are
// appended to `out` as InputKind::Debug messages. `topInset`: the menu bar's height.
void DrawDebugWindows(const DebugView& view, DebugUiState& state, std::vector<InputEvent>& out, int topInset = 0);

// Where a window opened without a saved place goes in a display of that size below
// `top` (display pixels): the five laid out side by side without overlap, each sized to
// its rows within the display (the palette sizes itself: w and h 0).
struct PixelBox {
  float x = 0, y = 0, w = 0, h = 0;
};
PixelBox DebugLayout(int window, float displayWidth, float displayHeight, float top, float columnWidth);

// The character column of a point `x` pixels into a row, for `columnWidth`-wide columns.
int ColumnAt(float x, float columnWidth);

}  // namespace m32vn::ui
