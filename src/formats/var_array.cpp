#include "formats/var_array.h"

#include <new>

namespace m32vn {

bool VarArray::Allocate(int64_t savedCellCount, int64_t extraCellCount) {
  Release();
  outOfRange_ = 0;
  savedCellCount_ = 0;
  if (!Fits(savedCellCount, extraCellCount)) return false;
  try {
    cells_.assign(static_cast<size_t>(CellCount(savedCellCount, extraCellCount)), 0);
    count_ = cells_.size();
  } catch (const std::bad_alloc&) {
    return false;
  }
  savedCellCount_ = static_cast<int32_t>(std::max<int64_t>(savedCellCount, 0));
  return true;
}

void VarArray::WriteDefaults() {
  static constexpr int32_t kDefaults[24] = {
      256, 0,   0xFFFFFF, 256, 8,  // palette fade: level, low, high, target, step
      255, 0,   0,        3,       // choice look, normal
      252, 253, 251,      7,       // choice look, highlighted
      252, 253, 255,      7,       // choice look, pressed
      255, 0,   0,        3,       // message text, shadow, box colours and style
      0,   0,   0,                 // character and line spacing, message speed
  };
  for (int i = 0; i < 24; ++i) Set(kSettingsFirstCell + i, kDefaults[i]);
}

}  // namespace m32vn
