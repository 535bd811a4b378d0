#include "platform/sdl/sdl_renderer_choice.h"

#include <filesystem>
#include <system_error>

namespace m32vn {
namespace {

bool GraphicsDevicePresent() {
  std::error_code ec;
  if (std::filesystem::exists("/dev/nvidia0", ec)) return true;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") || name.starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

std::string_view ChooseRenderDriver(const RendererHost& host) {
  if (host.driverAsked) return "";
  const bool linuxDesktop = host.videoDriver == "x11" || host.videoDriver == "wayland";
  if (linuxDesktop && !host.graphicsDevice) return "software";
  return "";
}

SDL_Renderer* CreateWindowRenderer(SDL_Window* window) {
  RendererHost host;
  const char* video = SDL_GetCurrentVideoDriver();
  host.videoDriver = video != nullptr ? video : "";
  const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  host.driverAsked = asked != nullptr && *asked != '\0';
  host.graphicsDevice = GraphicsDevicePresent();
  const std::string_view driver = ChooseRenderDriver(host);
  SDL_Renderer* renderer = nullptr;
  if (driver == "software") {
    // The software renderer draws into the window's surface, which SDL would otherwise
    // back with an OpenGL texture on Linux, after opening a test context to see whose
    // OpenGL it is: that alone loads the whole software rasteriser.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  } else {
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  }
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  return renderer;
}

}  // namespace m32vn
