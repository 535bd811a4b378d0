// Structured statements: switch, while, do, if, for, found by scanning forward.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {

std::span<const OpcodeInfo> StructuredOpcodes() { return {}; }

}  // namespace m32vn
