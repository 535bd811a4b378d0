#include "shell/runner.h"

#ifdef M32VN_HAVE_SDL
#include "platform/sdl/sdl_platform.h"
#endif

int main(int argc, char** argv) {
  m32vn::PlatformFactory real;
#ifdef M32VN_HAVE_SDL
  real = [](const m32vn::RunOptions& o) { return m32vn::MakeSdlPlatform(o.fullscreen, o.scalePercent); };
#endif
  return m32vn::RunMain(argc, argv, real);
}
