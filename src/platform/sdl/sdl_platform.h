#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/presentation.h"
#include "platform/scripted_input.h"

namespace m32vn {

struct SdlOptions {
  bool fullscreen = false;
  int scalePercent = 100;  // the window's size at start, as a share of the screen surface
  ScaleFilter filter = ScaleFilter::Sharp;
  // The player named the video driver (SDL_VIDEODRIVER): even one that shows nothing is
  // then taken.
  bool videoDriverAsked = false;
  // The engine's clock is the headless backend's virtual clock, its passes paced to real
  // time: instructions cost the same virtual time, and the sound is mixed pass by pass
  // and queued to the device, so a run goes as a headless one with the same input would.
  bool virtualClock = false;
  // A record played back (on the virtual clock): until its last event, its input is the
  // game's, and the player's is ignored but for closing the window.
  std::optional<std::vector<TimedInput>> replay;
};

// The real-display backend: an SDL2 window, SDL's clock, keyboard and mouse, and SDL
// message boxes. Returns nullptr (after saying why on stderr) when SDL cannot start or
// found no display to show anything on.
std::unique_ptr<Platform> MakeSdlPlatform(const SdlOptions& options);

// Video drivers that draw nowhere a person could see.
bool VideoDriverShowsNothing(std::string_view driver);
// The video driver SDL chose ("" for another backend).
std::string SdlVideoDriver(Platform& p);
// What the window shows now, as 0xAARRGGBB pixels of its drawable area.
// Tests only: the next dialog confirms itself after so many frames.
void ConfirmSdlDialogsAfter(Platform& p, int frames);
// Tests only: `hook` is called before each frame of a box, dialog, form or popup menu,
// with the frame's number, while it is open; an empty one is dropped.
void OnSdlModalFrames(Platform& p, std::function<void(int frame)> hook);
// The game controllers open now (0 for another backend).
size_t SdlOpenControllers(Platform& p);
// Tests only: the next popup menu is dismissed after so many frames.
void DismissSdlPopupsAfter(Platform& p, int frames);
bool ReadPresentedPixels(Platform& p, std::vector<uint32_t>& argb, int& width, int& height);

}  // namespace m32vn
