// Which of SDL's renderers the game's window draws with.
#pragma once

#include <SDL.h>

#include <string_view>

namespace m32vn {

// What the choice looks at, gathered from the machine by CreateWindowRenderer.
struct RendererHost {
  std::string_view videoDriver;  // SDL's current video driver ("x11", "wayland", ...)
  bool driverAsked = false;      // the player named a renderer (SDL_RENDER_DRIVER)
  bool graphicsDevice = false;   // a GPU's device node is there (/dev/dri, /dev/nvidia0)
};

// The render driver to ask SDL for, or "" for SDL's own first choice. On a Linux desktop
// without a graphics device OpenGL can only be Mesa's software rasteriser, which maps
// about 60 MB of LLVM and swrast to draw what SDL's software renderer draws with a few
// blits: that one is taken then.
std::string_view ChooseRenderDriver(const RendererHost& host);

// A renderer for the window by ChooseRenderDriver (accelerated with vsync first when
// SDL chooses, software last), or null.
SDL_Renderer* CreateWindowRenderer(SDL_Window* window);

}  // namespace m32vn
