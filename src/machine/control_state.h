// State of the control-flow and assignment instructions that lives outside the image.
#pragma once
#include <cstdint>

namespace m32vn {

struct ControlState {
  // The C library's generator, so that scripts see the sequences they were written
  // against: state * 214013 + 2531011, bits 16..30 of the new state.
  uint32_t randomState = 1;
  int32_t NextRandom() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int32_t>((randomState >> 16) & 0x7FFF);
  }

  // Where the last forward scan of a structured statement stopped and the nesting depth
  // it had there, for the debug windows.
  uint32_t scanPosition = 0;
  int32_t scanDepth = 0;
};

}  // namespace m32vn
