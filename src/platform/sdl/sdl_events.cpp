// The pass and SDL's events: what the window, the keyboard, the mouse and the controllers
// give becomes the engine's input; the keys the backend keeps for itself are taken here.
#include <imgui_impl_sdl.h>

#include "platform/sdl/sdl_platform_impl.h"

namespace m32vn {
namespace {

// SDL key codes to the virtual-key codes the scripts test.
int VirtualKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return vk::kF1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return vk::kNumpad0 + 1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_KP_0: return vk::kNumpad0;
    case SDLK_KP_MULTIPLY: return vk::kMultiply;
    case SDLK_KP_PLUS: return vk::kAdd;
    case SDLK_KP_MINUS: return vk::kSubtract;
    case SDLK_KP_PERIOD: return vk::kDecimal;
    case SDLK_KP_DIVIDE: return vk::kDivide;
    case SDLK_KP_ENTER:
    case SDLK_RETURN: return vk::kReturn;
    case SDLK_BACKSPACE: return vk::kBack;
    case SDLK_TAB: return vk::kTab;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return vk::kShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return vk::kControl;
    case SDLK_LALT:
    case SDLK_RALT: return vk::kMenu;
    case SDLK_PAUSE: return vk::kPause;
    case SDLK_CAPSLOCK: return vk::kCapital;
    case SDLK_ESCAPE: return vk::kEscape;
    case SDLK_SPACE: return vk::kSpace;
    case SDLK_PAGEUP: return vk::kPrior;
    case SDLK_PAGEDOWN: return vk::kNext;
    case SDLK_END: return vk::kEnd;
    case SDLK_HOME: return vk::kHome;
    case SDLK_LEFT: return vk::kLeft;
    case SDLK_UP: return vk::kUp;
    case SDLK_RIGHT: return vk::kRight;
    case SDLK_DOWN: return vk::kDown;
    case SDLK_INSERT: return vk::kInsert;
    case SDLK_DELETE: return vk::kDelete;
    default: return 0;
  }
}

int MouseButton(uint8_t b) {
  switch (b) {
    case SDL_BUTTON_LEFT: return vk::kLButton;
    case SDL_BUTTON_RIGHT: return vk::kRButton;
    case SDL_BUTTON_MIDDLE: return vk::kMButton;
    default: return 0;
  }
}

}  // namespace

bool SdlPlatform::InputArrived() {
  if (Replaying()) return replay_->Arrived(ClockPass());
  SDL_PumpEvents();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0 ||
         SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN) > 0;
}

void SdlPlatform::FlushInput() {
  if (Replaying()) replay_->Flush(std::max(passes_ > 0 ? passes_ - 1 : 0, ClockPass()), flushWatcher_);
  SDL_PumpEvents();
  for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event ev;
    // One pending message of each kind goes (buttons are not told apart here). A key
    // whose message goes is still up or down: what is held stays true.
    const int got = SDL_PeepEvents(&ev, 1, SDL_GETEVENT, type, type);
    if (got < 0) break;
    if (got == 1 && (type == SDL_KEYDOWN || type == SDL_KEYUP))
      if (const int code = VirtualKey(ev.key.keysym.sym)) held_[code] = type == SDL_KEYDOWN;
  }
}

bool SdlPlatform::IsKeyDown(int code) {
  if (Replaying()) return replay_->held(code);
  if (code == vk::kLButton || code == vk::kRButton || code == vk::kMButton) {
    uint32_t b = SDL_GetMouseState(nullptr, nullptr);
    if (code == vk::kLButton) return b & SDL_BUTTON_LMASK;
    if (code == vk::kRButton) return b & SDL_BUTTON_RMASK;
    return b & SDL_BUTTON_MMASK;
  }
  return code >= 0 && code < 256 && held_[code];
}

bool SdlPlatform::WaitTick(std::vector<InputEvent>& events) {
  const size_t before = events.size();
  for (;;) {
    const uint32_t now = SDL_GetTicks();
    int32_t left = static_cast<int32_t>(nextTick_ - now);
    if (left <= 0) break;
    if (idleHook_) {
      if (static_cast<int32_t>(now - nextIdle_) >= 0) {
        nextIdle_ = now + idlePeriod_;
        idleHook_();
      }
      left = std::min(left, std::max<int32_t>(1, static_cast<int32_t>(nextIdle_ - SDL_GetTicks())));
    }
    SDL_Event ev;
    if (SDL_WaitEventTimeout(&ev, left) && !Translate(ev, events)) return false;
    DrawOwedFrames();
  }
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (!Translate(ev, events)) return false;
    DrawOwedFrames();
  }
  for (int id : picked_) events.push_back({InputKind::Menu, id});
  picked_.clear();
  events.insert(events.end(), playerPicks_.begin(), playerPicks_.end());
  playerPicks_.clear();
  events.insert(events.end(), debugEvents_.begin(), debugEvents_.end());
  debugEvents_.clear();
  if (Replaying()) {
    // The record's input stands in for the player's, who can still close the window
    // (which ends the replay) and use the debug windows.
    auto kept =
        std::remove_if(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(), [this](const InputEvent& e) {
          if (e.kind == InputKind::Menu && e.code == 0xFFFE) quit_ = true;
          return e.kind != InputKind::Debug && e.kind != InputKind::Resize;
        });
    events.erase(kept, events.end());
    replay_->Deliver(passes_, events);
    if (replay_->finished())
      std::fprintf(stderr, "m32vn: the record has been played; the input is the player's again\n");
  }
  ++passes_;
  uint32_t now = SDL_GetTicks();
  nextTick_ += period_;
  // After a long stall (a box, a slow pass) the timer does not try to catch up.
  if (static_cast<int32_t>(now - nextTick_) > static_cast<int32_t>(period_)) nextTick_ = now + period_;
  if (options_.virtualClock) {
    // The headless backend's pass: the sound up to this pass's start, then the clock.
    const uint64_t due = audioPasses_++ * 55 * AudioDevice::kPreferredRate / 1000;
    if (queuedAudio_ != nullptr && due > vaudioFrames_) QueueAudio(static_cast<size_t>(due - vaudioFrames_));
    vaudioFrames_ = std::max(vaudioFrames_, due);
    vclockUs_ = std::max<uint64_t>(vclockUs_, vpass_ * 55000);
    ++vpass_;
  }
  return !quit_;
}

void SdlPlatform::TrackPointer(const SDL_Event& ev) {
  if (ev.type == SDL_MOUSEMOTION) {
    pointerX_ = static_cast<float>(ev.motion.x);
    pointerY_ = static_cast<float>(ev.motion.y);
    pointerKnown_ = true;
  } else if (ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP) {
    pointerX_ = static_cast<float>(ev.button.x);
    pointerY_ = static_cast<float>(ev.button.y);
    pointerKnown_ = true;
  } else if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_LEAVE) {
    pointerKnown_ = false;
  }
}

bool SdlPlatform::FullScreenKey(const SDL_KeyboardEvent& k) {
  const bool key = k.keysym.sym == SDLK_F11 ||
                   ((k.keysym.sym == SDLK_RETURN || k.keysym.sym == SDLK_KP_ENTER) && (k.keysym.mod & KMOD_ALT) != 0);
  if (key && k.type == SDL_KEYDOWN && k.repeat == 0 && window_ != nullptr) ToggleFullScreen();
  return key;
}

bool SdlPlatform::Translate(const SDL_Event& ev, std::vector<InputEvent>& out) {
  InputEvent e;
  if (imgui_ != nullptr) {
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplSDL2_ProcessEvent(&ev);
    TrackPointer(ev);
    const bool mouse = ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP || ev.type == SDL_MOUSEWHEEL ||
                       ev.type == SDL_MOUSEMOTION;
    // What the bar or an open popup takes is not the game's.
    const bool pointed = ev.type == SDL_MOUSEMOTION || ev.type == SDL_MOUSEBUTTONDOWN || ev.type == SDL_MOUSEBUTTONUP;
    const int y = ev.type == SDL_MOUSEMOTION ? ev.motion.y : pointed ? ev.button.y : 0;
    // The layer looks at where the pointer is now before a press or release is told
    // apart: a click that comes with its move must not fall through a window.
    const bool layer = debugAny_ || !bar_.empty() || engineMenu_ != EngineMenu::kClosed;
    if (pointed && ev.type != SDL_MOUSEMOTION && layer) Redraw();
    // The layer follows the pointer (hover, submenus opening), and lets go of what it
    // lit when the pointer leaves it.
    if (pointed && layer) Invalidate();
    if (pointed && (ImGui::GetIO().WantCaptureMouse || y < BarHeight())) return true;
    if (mouse && ev.type == SDL_MOUSEWHEEL && ImGui::GetIO().WantCaptureMouse) return true;
    const bool keyboard = ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP || ev.type == SDL_TEXTINPUT;
    if ((ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && (EngineMenuKey(ev.key) || AccessKey(ev.key))) {
      Invalidate();
      return true;
    }
    // While the engine menu or a menu of the bar is open, the keyboard is the menu's:
    // the arrows move in it, Return or Space picks, Escape closes.
    if (keyboard && (engineMenu_ != EngineMenu::kClosed || MenuOpen())) {
      Invalidate();
      return true;
    }
    // A debug window with the keyboard scrolls with it, and its own letter closes it.
    const bool playerKey = (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && ev.key.keysym.sym == SDLK_F11;
    if (debugUi_.focused >= 0 && !playerKey &&
        (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP || ev.type == SDL_TEXTINPUT)) {
      static constexpr SDL_Keycode kLetters[kDebugViewCount] = {SDLK_d, SDLK_f, SDLK_w, SDLK_p, SDLK_r};
      if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == kLetters[debugUi_.focused] &&
          (ev.key.keysym.mod & KMOD_SHIFT) == 0)
        debugUi_.closeKey = debugUi_.focused;
      Invalidate();
      return true;
    }
  }
  std::vector<InputEvent> pad;
  if (pads_ != nullptr && pads_->Translate(ev, pad)) {
    // While the engine menu or a menu of the bar is open the controller moves in it;
    // Start closes the engine menu. Opening it is the player features' (Start is a
    // setting there), so a press the game is given does not open it here as well.
    for (const InputEvent& p : pad) {
      // A release goes where its press went, so nothing stays held behind a menu and
      // no press the menu took is let go in the game.
      bool& forwarded = padForwarded_[static_cast<size_t>(p.code)];
      if (p.x == 1) forwarded = engineMenu_ == EngineMenu::kClosed && !layerPopup_;
      if (forwarded) {
        out.push_back(p);
      } else {
        // The layer reads the controller as it draws: it must draw while the button
        // is down and again once it is up, even when the game's picture stands still.
        Invalidate();
        if (p.code == static_cast<int>(PadButton::Start) && p.x == 1 && engineMenu_ != EngineMenu::kClosed)
          OpenEngineMenu();
      }
      if (p.x == 0) forwarded = false;
    }
    return true;
  }
  switch (ev.type) {
    case SDL_QUIT: quit_ = true; return false;
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
        // The script decides whether closing the window ends the game.
        e.kind = InputKind::Menu;
        e.code = 0xFFFE;
        out.push_back(e);
      } else if (ev.window.event == SDL_WINDOWEVENT_MAXIMIZED) {
        // Maximising is the script's decision, as the caption double click is.
        SDL_RestoreWindow(window_);
        e.kind = InputKind::Menu;
        e.code = 0xFFFD;
        out.push_back(e);
      } else if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        // The window's size is the player's: the picture is fitted into it, and the
        // game's own scale stays what the game made it.
        Invalidate(1);
      } else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        e.kind = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ? InputKind::Activate : InputKind::Deactivate;
        out.push_back(e);
      } else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) {
        Invalidate(1);
      }
      if (ev.window.event == SDL_WINDOWEVENT_MOVED || ev.window.event == SDL_WINDOWEVENT_SHOWN ||
          ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        PlaceByFrame();
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      if (FullScreenKey(ev.key)) return true;
      int code = VirtualKey(ev.key.keysym.sym);
      if (code == 0) return true;
      bool down = ev.type == SDL_KEYDOWN;
      held_[code] = down;
      e.kind = down ? InputKind::KeyDown : InputKind::KeyUp;
      e.code = code;
      // The modifiers as they were at this key, not when the pass gets to it.
      e.shift = (ev.key.keysym.mod & KMOD_SHIFT) != 0 ? 1 : 0;
      out.push_back(e);
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      e.kind = ev.type == SDL_MOUSEBUTTONDOWN ? InputKind::MouseDown : InputKind::MouseUp;
      e.code = MouseButton(ev.button.button);
      if (e.code == 0) return true;
      ToSurface(ev.button.x, ev.button.y, e.x, e.y);
      out.push_back(e);
      return true;
    case SDL_MOUSEMOTION:
      e.kind = InputKind::MouseMove;
      ToSurface(ev.motion.x, ev.motion.y, e.x, e.y);
      out.push_back(e);
      return true;
    case SDL_MOUSEWHEEL:
      e.kind = InputKind::Wheel;
      e.delta = ev.wheel.y * 120 * (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
      out.push_back(e);
      return true;
    default: return true;
  }
}

}  // namespace m32vn
