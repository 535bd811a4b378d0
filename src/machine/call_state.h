// State of script calls, libraries and the registered events.
#pragma once
#include <cstdint>

namespace m32vn {

struct CallState {};

}  // namespace m32vn
