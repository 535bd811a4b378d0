// Game controllers for the SDL backend: opened as they are plugged in and closed as they
// go, their buttons, triggers and left stick turned into the backend's Pad messages.
#pragma once
#include <SDL.h>

#include <map>
#include <vector>

#include "platform/platform.h"

namespace m32vn {

class SdlPads {
 public:
  SdlPads() = default;
  ~SdlPads();
  SdlPads(const SdlPads&) = delete;
  SdlPads& operator=(const SdlPads&) = delete;
  // Opens the controllers already there (SDL reports them as added again; each opens once).
  void OpenAll();
  // True when the event was a controller's; its Pad messages are appended to out.
  bool Translate(const SDL_Event& ev, std::vector<InputEvent>& out);
  size_t open() const { return pads_.size(); }

 private:
  static constexpr int kButtons = static_cast<int>(PadButton::Count);
  struct Pad {
    SDL_GameController* controller = nullptr;
    bool held[kButtons] = {};    // as reported
    bool button[kButtons] = {};  // the buttons, triggers counted as buttons
    bool stick[kButtons] = {};   // the left stick's four directions
  };
  // Reports a change of what a button (or a direction, by the D-pad or the stick) holds.
  void Report(Pad& pad, PadButton b, std::vector<InputEvent>& out);
  std::map<SDL_JoystickID, Pad> pads_;
};

}  // namespace m32vn
