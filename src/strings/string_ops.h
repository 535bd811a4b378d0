// The string-variable and character instructions.
#pragma once
#include "machine/opcode_table.h"

namespace m32vn {

std::span<const OpcodeInfo> StringOpcodes();

}  // namespace m32vn
