#include "machine/var_array.h"

namespace m32vn {

void VarArray::Allocate(int32_t savedCellCount, int32_t extraCellCount) {
  int64_t n = 2000 + static_cast<int64_t>(savedCellCount < 0 ? 0 : savedCellCount) +
              (extraCellCount < 0 ? 0 : extraCellCount);
  cells_.assign(static_cast<size_t>(n), 0);
  savedCellCount_ = savedCellCount < 0 ? 0 : savedCellCount;
  outOfRange_ = 0;
}

void VarArray::WriteDefaults() {
  static constexpr int32_t kDefaults[24] = {
      256, 0, 0xFFFFFF, 256, 8,      // palette fade: level, low, high, target, step
      255, 0, 0, 3,                  // choice look, normal
      252, 253, 251, 7,              // choice look, highlighted
      252, 253, 255, 7,              // choice look, pressed
      255, 0, 0, 3,                  // message text, shadow, box colours and style
      0, 0, 0,                       // character and line spacing, message speed
  };
  for (int i = 0; i < 24; ++i) Set(kSettingsFirstCell + i, kDefaults[i]);
}

}  // namespace m32vn
