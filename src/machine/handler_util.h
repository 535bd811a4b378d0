// Pieces every instruction handler uses.
#pragma once
#include <cstdint>

#include "machine/engine.h"

namespace m32vn {

// Handlers start with CodePtr on their header; this steps past it.
inline Machine& Begin(Engine& e) {
  e.m.pc += 4;
  return e.m;
}

// Two's complement arithmetic on 32 bits, without signed overflow.
inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace m32vn
