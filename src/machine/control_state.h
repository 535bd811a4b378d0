// State of the control-flow and assignment instructions that lives outside the image.
#pragma once
#include <cstdint>

namespace m32vn {

struct ControlState {
  uint32_t randomState = 1;  // the C library's generator
};

}  // namespace m32vn
