// Settings kept by the machine's small commands and read by other subsystems.
#pragma once
#include <cstdint>

namespace m32vn {

struct CommandState {};

}  // namespace m32vn
