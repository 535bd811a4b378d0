/*
 * Hands the command line to RunMain with a factory for the SDL window; in a build without SDL the
 * factory stays empty.
 */
#include <cstdlib>

#include "shell/runner.h"

#ifdef M32VN_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#endif

int main(int argc, char** argv) {
  m32vn::PlatformFactory real;
#ifdef M32VN_HAVE_SDL
  real = [](const m32vn::DisplaySettings& d) {
    // A variable that is set but empty counts as not set.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return m32vn::MakeSdlPlatform(
        {d.fullscreen, d.scalePercent, d.filter, driver != nullptr && driver[0] != 0, d.virtualClock, d.replay});
  };
#endif
  return m32vn::RunMain(argc, argv, real);
}
