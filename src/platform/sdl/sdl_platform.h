#pragma once
#include <memory>

#include "platform/platform.h"

namespace m32vn {

// The real-display backend: an SDL2 window, SDL's clock, keyboard and mouse, and SDL
// message boxes. Returns nullptr (after saying why on stderr) when SDL cannot start.
std::unique_ptr<Platform> MakeSdlPlatform(bool fullscreen, int scalePercent);

}  // namespace m32vn
