// Instructions of subsystems not built yet: known by name and operands to the tools,
// run as undefined instructions until their subsystem lands.
#include "machine/opcode_table.h"

namespace m32vn {

std::span<const OpcodeInfo> PendingOpcodes() { return {}; }

}  // namespace m32vn
