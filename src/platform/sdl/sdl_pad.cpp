/*
 * Turns SDL controller events into press and release messages. Translate looks the controller up
 * by its instance id, stores the new raw state in that pad's button or stick array, and calls
 * Report, which sends a message only when the two arrays together differ from what was last
 * reported. Events from a controller that is not in pads_ are consumed without a message.
 */
#include "platform/sdl/sdl_pad.h"

namespace m32vn {
namespace {

// Count stands for a button with no counterpart here. The state arrays have exactly Count
// elements, so Translate must reject it before indexing.
PadButton ButtonOf(uint8_t b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A: return PadButton::A;
    case SDL_CONTROLLER_BUTTON_B: return PadButton::B;
    case SDL_CONTROLLER_BUTTON_X: return PadButton::X;
    case SDL_CONTROLLER_BUTTON_Y: return PadButton::Y;
    case SDL_CONTROLLER_BUTTON_BACK: return PadButton::Back;
    case SDL_CONTROLLER_BUTTON_GUIDE: return PadButton::Guide;
    case SDL_CONTROLLER_BUTTON_START: return PadButton::Start;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK: return PadButton::LeftStick;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK: return PadButton::RightStick;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return PadButton::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return PadButton::Down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return PadButton::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return PadButton::Right;
    default: return PadButton::Count;
  }
}

// A trigger or the stick counts as pressed past half its travel and as released below a
// quarter, so a stick resting near the middle does not chatter.
constexpr int kPressAt = 16384, kReleaseAt = 8192;

}  // namespace

// Closing needs SDL still running, which is why SdlPlatform resets its pads before it calls
// SDL_Quit.
SdlPads::~SdlPads() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
}

void SdlPads::OpenAll() {
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    // Here i is a device index, which shifts as devices come and go; the map is keyed by the
    // instance id, which stays with a device while it is connected and which button and axis
    // events carry.
    if (!SDL_IsGameController(i) || pads_.count(SDL_JoystickGetDeviceInstanceID(i)) != 0) continue;
    if (SDL_GameController* c = SDL_GameControllerOpen(i))
      pads_[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c))].controller = c;
  }
}

void SdlPads::Report(Pad& pad, PadButton b, std::vector<InputEvent>& out) {
  const int i = static_cast<int>(b);
  // The D-pad and the stick share a direction's entry: with D-pad Left held, tilting the stick
  // left and back sends nothing, and the release comes once both have let go.
  const bool down = pad.button[i] || pad.stick[i];
  bool& held = pad.held[i];
  if (held == down) return;
  held = down;
  InputEvent e;
  e.kind = InputKind::Pad;
  e.code = static_cast<int>(b);
  e.x = down ? 1 : 0;
  out.push_back(e);
}

bool SdlPads::Translate(const SDL_Event& ev, std::vector<InputEvent>& out) {
  switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED: OpenAll(); return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      auto it = pads_.find(ev.cdevice.which);
      if (it == pads_.end()) return true;
      // What it held is let go, so no skip stays held by a controller that left.
      Pad& pad = it->second;
      for (int b = 0; b < kButtons; ++b) {
        pad.button[b] = pad.stick[b] = false;
        Report(pad, static_cast<PadButton>(b), out);
      }
      // The reference pad points into this map entry, so the releases above have to be reported
      // before the erase.
      SDL_GameControllerClose(it->second.controller);
      pads_.erase(it);
      return true;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      auto it = pads_.find(ev.cbutton.which);
      const PadButton b = ButtonOf(ev.cbutton.button);
      if (it == pads_.end() || b == PadButton::Count) return true;
      it->second.button[static_cast<int>(b)] = ev.type == SDL_CONTROLLERBUTTONDOWN;
      Report(it->second, b, out);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      auto it = pads_.find(ev.caxis.which);
      if (it == pads_.end()) return true;
      Pad& pad = it->second;
      const int v = ev.caxis.value;
      auto axis = [&](bool* state, PadButton b, int along) {
        bool& on = state[static_cast<int>(b)];
        // From rest, 10000 does not press; 17000 does, a fall back to 10000 keeps it held, and
        // 8000 releases it.
        on = on ? along > kReleaseAt : along > kPressAt;
        Report(pad, b, out);
      };
      bool* stick = pad.stick;
      switch (ev.caxis.axis) {
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT: axis(pad.button, PadButton::LeftTrigger, v); break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: axis(pad.button, PadButton::RightTrigger, v); break;
        case SDL_CONTROLLER_AXIS_LEFTX:
          // Both directions are updated on every motion, so a jump from -20000 to 20000 releases
          // Left and then presses Right. As v is an int, negating -32768 does not overflow.
          axis(stick, PadButton::Left, -v);
          axis(stick, PadButton::Right, v);
          break;
        case SDL_CONTROLLER_AXIS_LEFTY:
          // SDL's vertical axis grows downwards, so up is the negative side.
          axis(stick, PadButton::Up, -v);
          axis(stick, PadButton::Down, v);
          break;
        // Right stick motion ends here: consumed, with no message.
        default: break;
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace m32vn
