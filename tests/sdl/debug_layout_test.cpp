// Debug windows opened without a saved place are laid out side by side in the game
// window, none over another, each within it.
#include <gtest/gtest.h>

#include "platform/ui/debug_ui.h"

namespace m32vn {
namespace {

TEST(DebugLayout, WindowsWithoutASavedPlaceNeverOverlap) {
  for (auto [w, h] : {std::pair{800.0f, 619.0f}, std::pair{640.0f, 499.0f}, std::pair{1280.0f, 800.0f}}) {
    std::vector<ui::PixelBox> boxes;
    for (int k = 0; k < kDebugViewCount; ++k) {
      ui::PixelBox b = ui::DebugLayout(k, w, h, 19, 6.5f);
      if (k == kDebugPalette) b.w = 160 + 16, b.h = 160 + 36;  // it sizes itself to its 16 x 16 swatches
      EXPECT_GE(b.x, 0);
      EXPECT_GE(b.y, 19);
      EXPECT_LE(b.x + b.w, w + 0.5f) << k;
      EXPECT_LE(b.y + b.h, h + 0.5f) << k;
      boxes.push_back(b);
    }
    for (size_t i = 0; i < boxes.size(); ++i)
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        const ui::PixelBox &a = boxes[i], &b = boxes[j];
        const bool apart = a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << i << " and " << j << " in " << w << "x" << h;
      }
  }
}

}  // namespace
}  // namespace m32vn
