#include "platform/sdl/sdl_platform.h"
#include "platform/sdl/sdl_renderer_choice.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/debug_ui.h"
#include "platform/ui/dialog_ui.h"
#include "platform/ui/form_ui.h"
#include "platform/png_writer.h"
#include "platform/scripted_input.h"
#include "platform/sdl/sdl_pad.h"
#include "base/cp932.h"

#if M32VN_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace m32vn {
namespace {

#if M32VN_HAVE_ALSA
// The ALSA library's errors (a machine without a sound card gives a dozen per attempt)
// join SDL's log, which the backend passes to the player's log file.
void AlsaErrorToSdlLog(const char* file, int line, const char* function, int err, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "ALSA lib %s:%d:(%s) %s%s%s", file, line, function, text, err != 0 ? ": " : "",
              err != 0 ? snd_strerror(err) : "");
}
#endif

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
    case SDLK_KP_ENTER: case SDLK_RETURN: return vk::kReturn;
    case SDLK_BACKSPACE: return vk::kBack;
    case SDLK_TAB: return vk::kTab;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return vk::kShift;
    case SDLK_LCTRL: case SDLK_RCTRL: return vk::kControl;
    case SDLK_LALT: case SDLK_RALT: return vk::kMenu;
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

// A real sound output: SDL converts our 16-bit stereo to what the device takes; the rate
// is the device's own (the mixer resamples to it), so nothing is converted twice.
class SdlAudioDevice final : public AudioDevice {
 public:
  static std::unique_ptr<SdlAudioDevice> Open(AudioRender render, std::string& why, bool queued = false) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
      return nullptr;
    }
    auto d = std::unique_ptr<SdlAudioDevice>(new SdlAudioDevice(std::move(render)));
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(kPreferredRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = queued ? nullptr : &SdlAudioDevice::Pull;
    want.userdata = d.get();
    d->queued_ = queued;
    // A queued device takes the virtual clock's rate, which SDL converts if it must.
    d->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, queued ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (d->id_ == 0) {
      why = SDL_GetError();
      return nullptr;  // the device's destructor quits the subsystem it holds
    }
    d->rate_ = static_cast<uint32_t>(have.freq);
    SDL_PauseAudioDevice(d->id_, 0);
    return d;
  }
  // Each device holds one count of SDL's audio subsystem, taken before it was made and
  // given back here once. SDL counts its event subsystem with audio's: one quit too many
  // would stop the event queue, and with it every key and click of the game.
  ~SdlAudioDevice() override {
    if (id_ != 0) SDL_CloseAudioDevice(id_);  // waits for a callback under way
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  uint32_t rate() const override { return rate_; }
  bool realTime() const override { return !queued_; }
  // Queued mode: mixes `frames` more frames now and queues them.
  void Queue(size_t frames) {
    buffer_.assign(frames * 2, 0);
    render_(buffer_.data(), frames);
    SDL_QueueAudio(id_, buffer_.data(), static_cast<Uint32>(buffer_.size() * sizeof(int16_t)));
  }

 private:
  explicit SdlAudioDevice(AudioRender render) : render_(std::move(render)) {}
  bool queued_ = false;
  std::vector<int16_t> buffer_;
  static void Pull(void* self, Uint8* stream, int bytes) {
    auto* d = static_cast<SdlAudioDevice*>(self);
    std::memset(stream, 0, static_cast<size_t>(bytes));
    d->render_(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(bytes) / 4);
  }
  AudioRender render_;
  SDL_AudioDeviceID id_ = 0;
  uint32_t rate_ = kPreferredRate;
};

// The frame thickness assumed before the desktop has said what it draws.
constexpr FrameBorders kUsualBorders{32, 4, 4, 4};

class SdlPlatform final : public Platform {
 public:
  explicit SdlPlatform(const SdlOptions& o) : options_(o) {
    if (o.replay) {
      replay_ = std::make_unique<ScriptedInput>();
      replay_->Set(*o.replay);
      options_.replay.reset();
    }
  }
  ~SdlPlatform() override {
    CloseMainWindow();
    pads_.reset();
    if (initialised_) SDL_Quit();
#if M32VN_HAVE_ALSA
    snd_lib_error_set_handler(nullptr);
#endif
    SDL_LogSetOutputFunction(sdlLogBefore_, sdlLogBeforeData_);
  }

  bool Init() {
    // What SDL and the sound library have to say goes to the player's log.
    SDL_LogGetOutputFunction(&sdlLogBefore_, &sdlLogBeforeData_);
    SDL_LogSetOutputFunction(&SdlPlatform::LogLine, this);
#if M32VN_HAVE_ALSA
    snd_lib_error_set_handler(&AlsaErrorToSdlLog);
#endif
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "m32vn: cannot open the display: %s (use --headless to run without one)\n",
                   SDL_GetError());
      return false;
    }
    initialised_ = true;
    // Controllers are the player's, for the player features; without them the game runs.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
      pads_ = std::make_unique<SdlPads>();
      pads_->OpenAll();
    }
    // Without a desktop SDL falls back to a driver that draws nowhere: the game would
    // run unseen. Only a player who asked for such a driver gets it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!options_.videoDriverAsked && VideoDriverShowsNothing(driver != nullptr ? driver : "")) {
      std::fprintf(stderr, "m32vn: no display found: run on a desktop, or use --headless\n");
      return false;
    }
    return true;
  }

  void SetDiagnosticSink(std::function<void(const std::string&)> sink) override {
    diagnostics_ = std::move(sink);
    if (!diagnostics_) return;
    for (const std::string& l : pendingDiagnostics_) diagnostics_(l);
    pendingDiagnostics_.clear();
  }

  static void LogLine(void* self, int category, SDL_LogPriority priority, const char* message) {
    (void)category;
    (void)priority;
    auto* p = static_cast<SdlPlatform*>(self);
    const std::string line = std::string("SDL: ") + message;
    if (p->diagnostics_) p->diagnostics_(line);
    else if (p->pendingDiagnostics_.size() < 64) p->pendingDiagnostics_.push_back(line);
  }

  std::string VideoDriver() const {
    const char* d = SDL_GetCurrentVideoDriver();
    return d != nullptr ? d : "";
  }

  bool ReadPixels(std::vector<uint32_t>& argb, int& w, int& h) {
    if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) return false;
    argb.assign(static_cast<size_t>(w) * h, 0);
    return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), w * 4) == 0;
  }

  std::unique_ptr<AudioDevice> OpenAudio(AudioRender render, std::string& why) override {
    // The player's master volume over the game's mix, on the device's own thread.
    auto device = SdlAudioDevice::Open(
        [this, render = std::move(render)](int16_t* frames, size_t count) {
          render(frames, count);
          ApplyMasterVolume(frames, count, masterVolume());
        },
        why, options_.virtualClock);
    if (options_.virtualClock) queuedAudio_ = device.get();
    return device;
  }

  uint32_t NowMs() override {
    return options_.virtualClock ? static_cast<uint32_t>(vclockUs_ / 1000) : SDL_GetTicks() + clockShift_;
  }
  // A restored snapshot's engine goes on from its own time: the wall clock, shifted, or
  // the virtual clock put back with its pass.
  ClockState SaveClock() override {
    return options_.virtualClock ? ClockState{vclockUs_, vpass_} : Platform::SaveClock();
  }
  void RestoreClock(const ClockState& c) override {
    if (options_.virtualClock) {
      vclockUs_ = c.micros, vpass_ = c.passes, vwork_ = 0;
      return;
    }
    clockShift_ = static_cast<uint32_t>(c.micros / 1000) - SDL_GetTicks();
  }
  uint32_t clockShift_ = 0;
  std::unique_ptr<ScriptedInput> replay_;
  bool Replaying() const { return replay_ != nullptr && !replay_->finished(); }
  // Passes begun (WaitTick calls, which a restored clock does not take back: the record's
  // lines are numbered by them), and the pass the engine's clock has reached in them.
  uint64_t passes_ = 0;
  uint64_t ClockPass() const { return vclockUs_ / 55000 + (passes_ - std::min(passes_, vpass_)); }
  // The virtual clock: as the headless backend's, an instruction 10 us, work by its units,
  // each pass starting no earlier than its 55 ms.
  static constexpr uint64_t kVirtualInstructionUs = 10, kVirtualWorkUnitsPerUs = 1000;
  uint64_t vclockUs_ = 0, vwork_ = 0, vpass_ = 0, vaudioFrames_ = 0;
  uint64_t audioPasses_ = 0;  // passes of the sound, which a restored clock does not take back
  SdlAudioDevice* queuedAudio_ = nullptr;
  void ChargeWork(uint64_t units) override {
    if (!options_.virtualClock) return;
    vwork_ += units;
    vclockUs_ += vwork_ / kVirtualWorkUnitsPerUs;
    vwork_ %= kVirtualWorkUnitsPerUs;
  }
  bool CheckSlice(uint32_t deadlineMs) override {
    if (options_.virtualClock) {
      // Every instruction is charged here: the virtual clock is read by the handlers.
      instructionsBeforeCheck_ = 1;
      vclockUs_ += kVirtualInstructionUs;
      return static_cast<int32_t>(NowMs() - deadlineMs) >= 0;
    }
    const uint32_t now = SDL_GetTicks() + clockShift_;
    // Runs of quick instructions space the reads out, up to kMaxReadInterval; once the
    // instructions between two reads took a millisecond, every instruction reads it again,
    // so slow instructions overrun the slice by little.
    readInterval_ = now != lastClockRead_ ? 1 : std::min(2 * readInterval_, kMaxReadInterval);
    instructionsBeforeCheck_ = readInterval_;
    lastClockRead_ = now;
    return static_cast<int32_t>(now - deadlineMs) >= 0;
  }

  void BusyWaitUntil(uint32_t ms) override {
    if (options_.virtualClock) {
      if (static_cast<int32_t>(ms - NowMs()) > 0) vclockUs_ += uint64_t{ms - NowMs()} * 1000;
      return;
    }
    // Nothing of the game runs meanwhile, but the window keeps answering the system.
    while (static_cast<int32_t>(ms - NowMs()) > 0) {
      SDL_PumpEvents();
      uint32_t left = ms - NowMs();
      if (static_cast<int32_t>(left) > 0) SDL_Delay(left > 5 ? 5 : left);
    }
  }

  bool OpenMainWindow(const std::string& caption, int width, int height) override {
    caption_ = caption;
    width_ = width;
    height_ = height;
    const int64_t w = int64_t{width} * options_.scalePercent / 100, h = int64_t{height} * options_.scalePercent / 100;
    const PixelRect place = Placement(static_cast<int>(std::clamp<int64_t>(w, 1, 16384)),
                                      static_cast<int>(std::clamp<int64_t>(h, 1, 16384)) + BarHeight(), kUsualBorders);
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    window_ = SDL_CreateWindow(Cp932ToUtf8(caption).c_str(), place.x, place.y, place.w, place.h, flags);
    if (window_ == nullptr) return false;
    renderer_ = CreateWindowRenderer(window_);
    if (renderer_ == nullptr) return false;
    if (!NewTexture(width, height)) return false;
    if (options_.fullscreen) SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowWindow(window_);
    // The first frame goes up at once, before the dialog layer has made its font (the
    // Japanese glyphs take a while); the next frame has the bar. The desktop tells the
    // frame it drew a moment later (or never, without a window manager); the window is
    // placed by its real frame then (PlaceByFrame), not waited for here.
    framePlaced_ = false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    StartDialogLayer();
    Redraw();
    return true;
  }

  void CloseMainWindow() override {
    ForgetPictures();
    StopDialogLayer();
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharp_ = nullptr;
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
  }

  void Present(const Frame& f) override {
    if (renderer_ == nullptr || f.width <= 0 || f.height <= 0) return;
    int x0 = 0, y0 = 0, w = f.width, h = f.height;
    if (texture_ == nullptr || f.width != width_ || f.height != height_) {
      // A new size (the scale or the display mode changed): a new texture, all of it new.
      if (!NewTexture(f.width, f.height)) return;
    } else if (f.dirtyWidth >= 0 && f.dirtyHeight >= 0) {
      x0 = std::clamp(f.dirtyX, 0, f.width);
      y0 = std::clamp(f.dirtyY, 0, f.height);
      w = std::clamp(f.dirtyWidth, 0, f.width - x0);
      h = std::clamp(f.dirtyHeight, 0, f.height - y0);
    }
    if (w == 0 || h == 0) return;
    for (int y = y0; y < y0 + h; ++y) {
      uint32_t* dst = argb_.data() + static_cast<size_t>(y) * width_;
      if (f.bitsPerPixel == 32) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(f.pixels + static_cast<size_t>(y) * f.stride);
        for (int x = x0; x < x0 + w; ++x) dst[x] = 0xFF000000u | src[x];
      } else {
        for (int x = x0; x < x0 + w; ++x) dst[x] = 0xFF000000u | FramePixel(f, x, y);
      }
    }
    // One upload of the changed rectangle per frame.
    SDL_Rect r{x0, y0, w, h};
    SDL_UpdateTexture(texture_, &r, argb_.data() + static_cast<size_t>(y0) * width_ + x0, width_ * 4);
    Redraw();
  }

  void SetMainClientSize(int w, int h) override { FitWindow(w, h); }

  bool SetFullScreen(bool on) override {
    if (window_ == nullptr) return false;
    return SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  }

  std::vector<DisplayMode> DisplayModes() override {
    std::vector<DisplayMode> out;
    const int n = SDL_GetNumDisplayModes(Display());
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(Display(), i, &m) != 0) continue;
      out.push_back({m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)) == 24 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate});
    }
    if (out.empty()) return Platform::DisplayModes();
    return out;
  }

  DisplayMode CurrentDisplayMode() override {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(Display(), &m) != 0) return Platform::CurrentDisplayMode();
    return {m.w, m.h, 32, m.refresh_rate};
  }

  bool InputArrived() override {
    if (Replaying()) return replay_->Arrived(ClockPass());
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0 ||
           SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONDOWN) > 0;
  }

  void FlushInput() override {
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

  BoxResult ShowBox(const BoxRequest& box) override {
    if (auto answer = replay_ ? replay_->TakeAnswer(std::max(passes_, ClockPass())) : std::nullopt) {
      std::fprintf(stderr, "%s\n", BoxEchoLine(box, *answer).c_str());
      return *answer;
    }
    // In the window every box is the dialog layer's, in the IPA face the engine's
    // Japanese needs (SDL's own box draws with the desktop's core fonts, which hold
    // none); only a box before the window exists is SDL's.
    const BoxResult answer = imgui_ != nullptr && renderer_ != nullptr ? LayerBox(box) : SystemBox(box);
    // Every box is on stderr too, so a terminal or a bug report keeps what it said.
    std::fprintf(stderr, "%s\n", BoxEchoLine(box, answer).c_str());
    return answer;
  }

  bool IsKeyDown(int code) override {
    if (Replaying()) return replay_->held(code);
    if (code == vk::kLButton || code == vk::kRButton || code == vk::kMButton) {
      uint32_t b = SDL_GetMouseState(nullptr, nullptr);
      if (code == vk::kLButton) return b & SDL_BUTTON_LMASK;
      if (code == vk::kRButton) return b & SDL_BUTTON_RMASK;
      return b & SDL_BUTTON_MMASK;
    }
    return code >= 0 && code < 256 && held_[code];
  }

  bool StartTimer(uint32_t periodMs) override {
    period_ = periodMs;
    nextTick_ = SDL_GetTicks() + periodMs;
    return true;
  }
  void StopTimer() override { period_ = 0; }

  bool WaitTick(std::vector<InputEvent>& events) override {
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
      auto kept = std::remove_if(events.begin() + static_cast<std::ptrdiff_t>(before), events.end(), [this](const InputEvent& e) {
        if (e.kind == InputKind::Menu && e.code == 0xFFFE) quit_ = true;
        return e.kind != InputKind::Debug && e.kind != InputKind::Resize;
      });
      events.erase(kept, events.end());
      replay_->Deliver(passes_, events);
      if (replay_->finished()) std::fprintf(stderr, "m32vn: the record has been played; the input is the player's again\n");
    }
    ++passes_;
    uint32_t now = SDL_GetTicks();
    nextTick_ += period_;
    // After a long stall (a box, a slow pass) the timer does not try to catch up.
    if (static_cast<int32_t>(now - nextTick_) > static_cast<int32_t>(period_)) nextTick_ = now + period_;
    if (options_.virtualClock) {
      // The headless backend's pass: the sound up to this pass's start, then the clock.
      const uint64_t due = audioPasses_++ * 55 * AudioDevice::kPreferredRate / 1000;
      if (queuedAudio_ != nullptr && due > vaudioFrames_) queuedAudio_->Queue(static_cast<size_t>(due - vaudioFrames_));
      vaudioFrames_ = std::max(vaudioFrames_, due);
      vclockUs_ = std::max<uint64_t>(vclockUs_, vpass_ * 55000);
      ++vpass_;
    }
    return !quit_;
  }

  void SetIdleHook(std::function<void()> hook, uint32_t periodMs) override {
    idleHook_ = std::move(hook);
    idlePeriod_ = std::max<uint32_t>(1, periodMs);
    nextIdle_ = SDL_GetTicks() + idlePeriod_;
  }

  bool QuitRequested() override {
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) quit_ = true;
    return quit_;
  }

  // --- desktop, windows, cursor and metrics, as SDL sees them -----------------------
  void GetDesktopSize(int& width, int& height) override {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(Display(), &mode) != 0) return Platform::GetDesktopSize(width, height);
    width = mode.w;
    height = mode.h;
  }

  bool GetClientOrigin(int window, int& x, int& y) override {
    if (window != 0 || window_ == nullptr) return false;
    SDL_GetWindowPosition(window_, &x, &y);
    // The game's client area is the picture: below the menu bar, inside any black bars.
    const PixelRect p = PictureRect();
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (renderer_ != nullptr) SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    x += p.x * ww / std::max(1, ow);
    y += p.y * wh / std::max(1, oh);
    return true;
  }

  void GetCursorPos(int& x, int& y) override {
    if (Replaying() && replay_->pointerMoved() && GetClientOrigin(0, x, y)) {
      x += replay_->pointerX(), y += replay_->pointerY();
      return;
    }
    SDL_GetGlobalMouseState(&x, &y);
  }
  void SetCursorPos(int x, int y) override { SDL_WarpMouseGlobal(x, y); }
  void ShowCursor(bool shown) override { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }

  int SystemMetric(int index) override {
    int w, h;
    GetDesktopSize(w, h);
    SDL_Rect usable;
    switch (index) {
      case 4: {  // caption height: the window's top border where the system reports it
        int top = 0;
        if (window_ != nullptr && SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) == 0 && top > 0)
          return top;
        break;
      }
      case 16:  // the client area of a maximised window: the usable bounds
        if (SDL_GetDisplayUsableBounds(Display(), &usable) == 0) return usable.w;
        break;
      case 17:
        if (SDL_GetDisplayUsableBounds(Display(), &usable) == 0) return usable.h - SystemMetric(4);
        break;
      case 78: case 79: {  // the bounding box of all displays
        SDL_Rect all{0, 0, 0, 0};
        for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
          SDL_Rect b;
          if (SDL_GetDisplayBounds(i, &b) == 0) SDL_UnionRect(&all, &b, &all);
        }
        if (all.w > 0) return index == 78 ? all.w : all.h;
        break;
      }
      case 80:
        return SDL_GetNumVideoDisplays() > 0 ? SDL_GetNumVideoDisplays() : 1;
      default:
        break;
    }
    return StandardSystemMetric(index, w, h);
  }

  int64_t FindWindow(const std::string& classCp932, const std::string& titleCp932) override {
    // Other programs' windows are out of SDL's sight; the main window's class name and
    // title are both the caption.
    if (window_ == nullptr || SDL_strcasecmp(classCp932.c_str(), caption_.c_str()) != 0) return 0;
    if (!titleCp932.empty() && titleCp932 != caption_) return 0;
    return SDL_GetWindowID(window_);
  }

  void ShowWindow(int window, int command) override {
    if (window != 0 || window_ == nullptr) return;
    switch (command) {
      case 0: SDL_HideWindow(window_); break;
      case 2: case 6: case 7: case 11: SDL_MinimizeWindow(window_); break;
      case 3: SDL_MaximizeWindow(window_); break;
      case 1: case 9: SDL_ShowWindow(window_); SDL_RestoreWindow(window_); break;
      default: SDL_ShowWindow(window_); break;
    }
  }

  void ActivateWindow(int window) override {
    if (window == 0 && window_ != nullptr) SDL_RaiseWindow(window_);
  }

 private:
  int Display() const {
    int i = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
    return i >= 0 ? i : 0;
  }

  bool NewTexture(int w, int h) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture_ == nullptr) return false;
    ApplyFilter();
    width_ = w;
    height_ = h;
    argb_.assign(static_cast<size_t>(w) * h, 0xFF000000u);
    return true;
  }

  // Where the picture goes in the window's pixels (aspect kept, black bars).
  PixelRect PictureRect() {
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0) return {};
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    const int bar = wh > 0 ? BarHeight() * oh / wh : 0;
    PixelRect r = FitPicture(width_, height_, ow, std::max(1, oh - bar), options_.filter);
    r.y += bar;
    return r;
  }

  void ApplyFilter() {
    if (texture_ != nullptr)
      SDL_SetTextureScaleMode(texture_, options_.filter == ScaleFilter::Linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }

  // The picture into the window: sharp scaling repeats its pixels into a texture of the
  // largest whole multiple first and smooths that to the final size.
  void DrawPicture(const PixelRect& p) {
    const SDL_Rect dst{p.x, p.y, p.w, p.h};
    const int k = SharpMultiple(width_, height_, p.w, p.h);
    if (options_.filter != ScaleFilter::Sharp || (p.w == width_ * k && p.h == height_ * k) || !SharpTexture(k)) {
      SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
      return;
    }
    SDL_SetRenderTarget(renderer_, sharp_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, sharp_, nullptr, &dst);
  }

  bool SharpTexture(int k) {
    if (sharp_ != nullptr && sharpW_ == width_ * k && sharpH_ == height_ * k) return true;
    if (sharp_ != nullptr) SDL_DestroyTexture(sharp_);
    sharpW_ = width_ * k;
    sharpH_ = height_ * k;
    sharp_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sharpW_, sharpH_);
    if (sharp_ != nullptr) SDL_SetTextureScaleMode(sharp_, SDL_ScaleModeLinear);
    return sharp_ != nullptr;
  }

  // Follows the pointer for the dialog layer from the events themselves.
  void TrackPointer(const SDL_Event& ev) {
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

  // Something of the window changed (an input the dialog layer may answer, the window's
  // size): the next frames are drawn. The layer settles within three frames of an input
  // (a popup opened by it is measured unseen in its first).
  void Invalidate(int frames = 3) { framesOwed_ = std::max(framesOwed_, frames); }

  // The frames an input asked for are drawn before the next input is looked at, so the
  // dialog layer sees every press and release in a frame of its own however short the
  // press. Nothing changed: nothing is drawn.
  void DrawOwedFrames() {
    while (framesOwed_ > 0) Redraw();
  }

  // Draws and presents one frame now.
  void Redraw(const DialogRequest* dialog = nullptr, std::optional<BoxResult>* closed = nullptr) {
    if (renderer_ == nullptr) return;
    framesOwed_ = std::max(0, framesOwed_ - 1);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    DrawPicture(PictureRect());
    DrawDialogLayer(dialog, closed);
    SDL_RenderPresent(renderer_);
  }

  // A modal layer (a box, a dialog, a form, a popup menu) over the picture: its events go
  // to the layer alone until `done` holds a value; closing the window or a quit signal
  // answers `onQuit` (and every later layer at once, so Ctrl+C and SIGTERM end the
  // player whatever is open). `frame` draws one frame: one after every event, so each
  // press and release is seen however short, and one now and then for the text cursor;
  // nothing more while nothing happens. `selfClose` ends it after so many frames (tests
  // under a driver nobody sees, drawn without waiting), answering `onTimeout`.
  template <class T>
  void RunModalLayer(std::optional<T>& done, T onQuit, int& selfClose, T onTimeout, const std::function<void()>& frame) {
    if (quit_) {
      done = onQuit;
      return;
    }
    frame();
    while (!done) {
      SDL_Event ev;
      const bool got = selfClose > 0 ? SDL_PollEvent(&ev) != 0 : SDL_WaitEventTimeout(&ev, 500) != 0;
      if (got) {
        ImGui::SetCurrentContext(imgui_);
        ImGui_ImplSDL2_ProcessEvent(&ev);
        TrackPointer(ev);
        if (ev.type == SDL_QUIT) {
          quit_ = true;
          done = onQuit;
          break;
        }
        if (ev.type == SDL_WINDOWEVENT) PlaceByFrame();
      }
      frame();
      if (selfClose > 0 && --selfClose == 0 && !done) done = onTimeout;
      if (selfClose > 0) SDL_Delay(10);
    }
  }

  // --- the dialog layer -------------------------------------------------------------
  // Picture items are drawn from textures made once from their pixels.
  ui::PictureTexture Pictures() {
    return [this](const MenuBarItem& it) -> void* {
      auto found = pictures_.find(&it);
      if (found != pictures_.end()) return found->second;
      return pictures_[&it] = TextureOf(it);
    };
  }
  SDL_Texture* TextureOf(const MenuBarItem& it) {
    SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, it.pictureWidth,
                                       it.pictureHeight);
    if (t != nullptr) {
      std::vector<uint32_t> argb(it.picture.size());
      for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | it.picture[i];
      SDL_UpdateTexture(t, nullptr, argb.data(), it.pictureWidth * 4);
    }
    return t;
  }

  void ForgetPictures() {
    for (auto& [item, texture] : pictures_)
      if (texture != nullptr) SDL_DestroyTexture(texture);
    pictures_.clear();
    for (auto& [n, texture] : slotPictures_)
      if (texture != nullptr) SDL_DestroyTexture(texture);
    slotPictures_.clear();
  }

  int BarHeight() const { return bar_.empty() ? 0 : kMenuBarHeight; }

  // Whether a menu of the bar (or any popup of the layer) is open now.
  bool MenuOpen() const {
    return imgui_ != nullptr && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  }

  void StartDialogLayer() {
    if (imgui_ != nullptr) return;
    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    fontsReleased_ = false;
    ImGui::SetCurrentContext(imgui_);
    // "ＭＳ Ｐゴシック" 9 points on a 96 dpi screen.
    ui::SetUp(12.0f);
    ImGui_ImplSDL2_InitForSDLRenderer(window_);
    ImGui_ImplSDLRenderer_Init(renderer_);
  }

  void StopDialogLayer() {
    if (imgui_ == nullptr) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(imgui_);
    imgui_ = nullptr;
  }

  // One frame of the layer over what the renderer holds: the menu bar, and the dialog
  // when one is open. A dialog's answer lands in `closed`.
  void DrawDialogLayer(const DialogRequest* dialog, std::optional<BoxResult>* closed) {
    if (imgui_ == nullptr) return;
    ImGui::SetCurrentContext(imgui_);
    ImGui_ImplSDLRenderer_NewFrame();
    if (!fontsReleased_) {
      // The first frame has put the font atlas into a texture: its pixels on our side
      // and the font file read to build it (some 16 MB for the Japanese glyphs) are no
      // longer needed while this layer lives.
      ImGui::GetIO().Fonts->ClearTexData();
      ImGui::GetIO().Fonts->ClearInputData();
      fontsReleased_ = true;
    }
    ImGui_ImplSDL2_NewFrame();
    // The pointer is where its last event put it: the backend's own reading of the
    // desktop's pointer can lag behind the events (it is not refreshed for every kind of
    // motion), and then nothing under the pointer would light up.
    if (pointerKnown_) ImGui::GetIO().MousePos = ImVec2(pointerX_, pointerY_);
    ImGui::NewFrame();
    const int picked = ui::DrawMenuBar(bar_, altKey_, Pictures());
    altKey_ = 0;
    // While a dialog, a form or a popup menu is open the bar and the debug windows are
    // drawn but take nothing.
    const bool modal = dialog != nullptr || form_ != nullptr || popup_ != nullptr || box_ != nullptr;
    // A controller moves between the layer's controls while one of them is open; the
    // rest of the time its buttons are the game's.
    ImGuiIO& io = ImGui::GetIO();
    if (modal || engineMenu_ != 0 || layerPopup_) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    if (picked >= 0 && !modal) picked_.push_back(picked);
    std::vector<InputEvent> debugActions;
    ui::DrawDebugWindows(debugView_, debugUi_, debugActions, BarHeight());
    if (!modal) debugEvents_.insert(debugEvents_.end(), debugActions.begin(), debugActions.end());
    if (box_ != nullptr) boxClosed_ = ui::DrawMessageBox(*box_, boxState_);
    else if (dialog != nullptr) *closed = ui::DrawDialog(*dialog, dialogState_);
    else if (form_ != nullptr) formClosed_ = ui::DrawForm(*form_, formState_);
    else if (popup_ != nullptr) popupPick_ = ui::DrawPopupMenu(*popup_, popupX_, popupY_, popupFrame_++, Pictures());
    else DrawEngineMenu();
    // A menu of the bar (or the engine menu) open: the controller moves in it.
    layerPopup_ = ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
  }

  // The player's own menu on F10: the window, the filter, the master volume, the text
  // hook, a screenshot and quitting. Nothing of it reaches the game.
  void DrawEngineMenu() {
    if (engineMenu_ == 1) {
      ImGui::OpenPopup("m32vn");
      engineMenu_ = 2;
    }
    if (engineMenu_ == 0 || !ImGui::BeginPopup("m32vn")) {
      engineMenu_ = 0;
      return;
    }
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    if (ImGui::MenuItem("Full screen", "F11", full)) ToggleFullScreen();
    if (ImGui::BeginMenu("Window scale", !full)) {
      // The scale the picture is shown at now is marked; a size the desktop cannot hold
      // is fitted to it as the game's own sizes are.
      const PixelRect shown = PictureRect();
      for (int k : {1, 2, 3}) {
        const bool current = shown.w == width_ * k && shown.h == height_ * k;
        if (ImGui::MenuItem((std::to_string(k * 100) + "%").c_str(), nullptr, current)) FitWindow(width_ * k, height_ * k);
      }
      ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Filter")) {
      for (ScaleFilter f : {ScaleFilter::Sharp, ScaleFilter::Nearest, ScaleFilter::Linear, ScaleFilter::Integer})
        if (ImGui::MenuItem(ScaleFilterName(f), nullptr, options_.filter == f)) {
          options_.filter = f;
          ApplyFilter();
        }
      ImGui::EndMenu();
    }
    int volume = masterVolume();
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::SliderInt("Volume", &volume, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp)) SetMasterVolume(volume);
    DrawDebugWindowsMenu();
    if (ImGui::MenuItem("Text hook", nullptr, textHookOn())) SetTextHookOn(!textHookOn());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Each page of text to the --texthook file, or to standard output");
    if (!playerMenu_.empty()) ImGui::Separator();
    for (const PlayerMenuItem& it : playerMenu_)
      if (ImGui::MenuItem(it.label.c_str(), it.shortcut.empty() ? nullptr : it.shortcut.c_str(), it.checkable && it.checked))
        playerPicks_.push_back({InputKind::Player, static_cast<int>(it.command), it.arg});
    ImGui::Separator();
    if (ImGui::MenuItem("Screenshot")) Screenshot();
    DrawPlayerSlots();
    ImGui::Separator();
    if (ImGui::MenuItem("Quit")) quit_ = true;
    ImGui::EndPopup();
  }

  // The quick slots: save to one, load one (its thumbnail shown while pointed at), and
  // a page back or forward. Each pick goes to the engine as a Player message.
  void SetPlayerSlots(const std::vector<MenuBarItem>& slots) override {
    for (auto& [n, texture] : slotPictures_)
      if (texture != nullptr) SDL_DestroyTexture(texture);
    slotPictures_.clear();
    slots_ = slots;
  }
  void DrawPlayerSlots() {
    if (slots_.empty()) return;
    auto pick = [this](PlayerCommand c, int slot) { playerPicks_.push_back({InputKind::Player, static_cast<int>(c), slot}); };
    ImGui::Separator();
    for (const bool load : {false, true}) {
      if (!ImGui::BeginMenu(load ? "Quick load" : "Quick save")) continue;
      for (const MenuBarItem& s : slots_) {
        if (ImGui::MenuItem(s.text.c_str(), nullptr, false, !load || s.enabled))
          pick(load ? PlayerCommand::QuickLoad : PlayerCommand::QuickSave, s.id);
        if (ImGui::IsItemHovered() && !s.picture.empty())
          if (SDL_Texture* t = SlotPicture(s)) {
            ImGui::BeginTooltip();
            ImGui::Image(t, ImVec2(static_cast<float>(s.pictureWidth), static_cast<float>(s.pictureHeight)));
            ImGui::EndTooltip();
          }
      }
      ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Page back", "F7")) pick(PlayerCommand::StepBack, -1);
    if (ImGui::MenuItem("Page forward", "F8")) pick(PlayerCommand::StepForward, -1);
    if (ImGui::MenuItem("Record", nullptr, recordingOn())) pick(PlayerCommand::Record, -1);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip(recordingOn() ? "Stop recording the input" : "Record the input from here on, to replay it (a bug report)");
  }
  SDL_Texture* SlotPicture(const MenuBarItem& s) {
    auto found = slotPictures_.find(s.id);
    if (found != slotPictures_.end()) return found->second;
    return slotPictures_[s.id] = TextureOf(s);
  }

  // The debug windows and their keys: an item does what its key does (the engine opens
  // or closes the window while the game waits on a page or a choice).
  void DrawDebugWindowsMenu() {
    if (!ImGui::BeginMenu("Debug windows")) return;
    static constexpr struct {
      const char* label;
      char letter;
    } kWindows[] = {{"Log (DebWin)", 'D'}, {"Files (FileWin)", 'F'}, {"Window slots (WinWin)", 'W'},
                    {"Variables (RegWin)", 'R'}, {"Palette", 'P'}};
    static constexpr int kViews[] = {kDebugLog, kDebugFiles, kDebugWindows, kDebugVariables, kDebugPalette};
    for (size_t i = 0; i < std::size(kWindows); ++i) {
      const std::string keys = std::string("Shift+") + kWindows[i].letter;
      if (ImGui::MenuItem(kWindows[i].label, keys.c_str(), debugView_.windows[kViews[i]].open)) {
        InputEvent down{InputKind::KeyDown, kWindows[i].letter};
        down.shift = 1;
        InputEvent up = down;
        up.kind = InputKind::KeyUp;
        debugEvents_.push_back(down);
        debugEvents_.push_back(up);
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("Opens or closes it while the game waits on a page or a choice");
    }
    ImGui::EndMenu();
  }

  // The game's picture as it is, into the pictures folder.
  void Screenshot() {
    namespace fs = std::filesystem;
    const char* pictures = std::getenv("XDG_PICTURES_DIR");
    const char* home = std::getenv("HOME");
    fs::path folder = pictures != nullptr && *pictures != 0 ? fs::path(pictures)
                      : home != nullptr                      ? fs::path(home) / "Pictures"
                                                             : fs::temp_directory_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    char name[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(name, sizeof name, "m32vn-%Y%m%d-%H%M%S.png", &tm);
    std::vector<uint8_t> rgb;
    rgb.reserve(argb_.size() * 3);
    for (uint32_t p : argb_) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    const std::string why = WritePngRgb(folder / name, width_, height_, rgb);
    std::fprintf(stderr, "m32vn: screenshot %s%s\n", (folder / name).c_str(), why.empty() ? "" : (": " + why).c_str());
  }

  bool EngineMenuKey(const SDL_KeyboardEvent& k) {
    if (k.keysym.sym != SDLK_F10) return false;
    if (k.type == SDL_KEYDOWN && k.repeat == 0) engineMenu_ = engineMenu_ == 0 ? 1 : 0;
    Invalidate();
    return true;
  }

  // Alt and a top-level item's access key opens it; the key never reaches the game.
  bool AccessKey(const SDL_KeyboardEvent& k) {
    if ((k.keysym.mod & KMOD_ALT) == 0 || k.keysym.sym < SDLK_a || k.keysym.sym > SDLK_z) return false;
    const char letter = static_cast<char>('A' + (k.keysym.sym - SDLK_a));
    for (const MenuBarItem& it : bar_) {
      char key = 0;
      ui::MenuLabel(it.text, &key);
      if (key == letter) {
        if (k.type == SDL_KEYDOWN) altKey_ = letter;
        return true;
      }
    }
    return false;
  }

 public:
  void SetPlayerMenu(const std::vector<PlayerMenuItem>& items) override { playerMenu_ = items; }
  void OpenEngineMenu() override {
    engineMenu_ = engineMenu_ == 0 ? 1 : 0;
    Redraw();
  }
  void OpenMenuBar() override {
    if (bar_.empty()) return;
    altKey_ = ui::kFirstMenu;
    Redraw();
  }
  size_t openControllers() const { return pads_ != nullptr ? pads_->open() : 0; }

  void SetMenuBar(const std::vector<MenuBarItem>& items) override {
    const int before = BarHeight();
    ForgetPictures();
    bar_ = items;
    if (window_ == nullptr) return;
    if (BarHeight() != before && !(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
      int cw = 0, ch = 0;
      SDL_GetWindowSize(window_, &cw, &ch);
      SDL_SetWindowSize(window_, cw, std::max(1, ch + BarHeight() - before));
    }
    Redraw();
  }

  BoxResult ShowDialog(DialogRequest& d) override {
    if (auto answer = replay_ ? replay_->TakeAnswer(std::max(passes_, ClockPass())) : std::nullopt) {
      if (auto typed = d.hasField() ? replay_->TakeText(std::max(passes_, ClockPass())) : std::nullopt; typed && *answer == BoxResult::Ok)
        d.text = CutToBytes(Utf8ToCp932(*typed), d.maxBytes);
      std::fprintf(stderr, "%s\n", DialogEchoLine(d, *answer).c_str());
      return *answer;
    }
    if (imgui_ == nullptr || renderer_ == nullptr) return BoxResult::Cancel;
    ui::BeginDialog(d, dialogState_);
    const bool typing = d.hasField();
    // The input method composes in place while the field has the keyboard.
    if (typing) SDL_StartTextInput();
    std::optional<BoxResult> closed;
    RunModalLayer(closed, BoxResult::Cancel, dialogFrames_, BoxResult::Ok, [&] { Redraw(&d, &closed); });
    if (typing) {
      SDL_StopTextInput();
      d.text = ui::FieldText(dialogState_);
    }
    d.choice = dialogState_.choice;
    std::fprintf(stderr, "%s\n", DialogEchoLine(d, *closed).c_str());
    return *closed;
  }

  // A settings form over the picture until OK or Cancel; its controls change in place.
  BoxResult ShowForm(FormDialog& f) override {
    if (imgui_ == nullptr || renderer_ == nullptr) return BoxResult::Cancel;
    form_ = &f;
    formState_ = {};
    formClosed_.reset();
    RunModalLayer(formClosed_, BoxResult::Cancel, dialogFrames_, BoxResult::Ok, [&] { Redraw(); });
    form_ = nullptr;
    std::fprintf(stderr, "%s\n", FormEchoLine(f, *formClosed_).c_str());
    return *formClosed_;
  }

  void SetDebugView(const DebugView& view) override {
    debugView_ = view;
    debugAny_ = std::any_of(std::begin(view.windows), std::end(view.windows), [](const DebugWindowView& w) { return w.open; });
    Invalidate(1);
  }

  // The places stay known after the window has closed: the engine saves them at its end.
  bool DebugWindowPlace(int window, int& left, int& top, int& width, int& height) override {
    if (window < 0 || window >= kDebugViewCount || !debugUi_.places[window].known) return false;
    const ui::DebugUiState::Place& p = debugUi_.places[window];
    left = p.left;
    top = p.top;
    width = p.width;
    height = p.height;
    return true;
  }

  int32_t TrackPopupMenu(const std::vector<MenuBarItem>& items, int x, int y) override {
    if (Replaying()) {
      // As the record went: its popup line, or a menu line the popup holds, or none.
      const uint64_t due = std::max(passes_, ClockPass());
      auto holds = [&items](int32_t id) { return MenuHoldsCommand(items, id); };
      int32_t picked = -1;
      if (auto pick = replay_->TakePopup(due)) picked = *pick != 0 && holds(*pick) ? *pick : -1;
      else if (auto line = replay_->TakeMenuLine(due, holds)) picked = *line;
      std::fprintf(stderr, "[popup] -> %d\n", picked);
      return picked;
    }
    if (imgui_ == nullptr || renderer_ == nullptr || items.empty()) return -1;
    // The point of the main window's client area, in the window's own coordinates.
    const PixelRect p = PictureRect();
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    popupX_ = (static_cast<float>(p.x) + static_cast<float>(x) * p.w / std::max(1, width_)) * ww / std::max(1, ow);
    popupY_ = (static_cast<float>(p.y) + static_cast<float>(y) * p.h / std::max(1, height_)) * wh / std::max(1, oh);
    popup_ = &items;
    popupFrame_ = 0;
    popupPick_.reset();
    RunModalLayer<int32_t>(popupPick_, -1, popupFrames_, -1, [&] { Redraw(); });
    popup_ = nullptr;
    ForgetPictures();  // the popup's items go; the bar's pictures are made again
    const int32_t picked = *popupPick_;
    Redraw();
    std::fprintf(stderr, "[popup] -> %d\n", picked);
    return picked;
  }

  // For tests under a driver nobody sees: the next popup menu is dismissed after so many
  // frames (a picture of it can be read before).
  void DismissPopupsAfter(int frames) { popupFrames_ = frames; }

  // For tests under a driver nobody sees: the next dialog confirms itself after so many
  // frames.
  void ConfirmDialogsAfter(int frames) { dialogFrames_ = frames; }

 private:

  BoxResult LayerBox(const BoxRequest& box) {
    const BoxResult escape = BoxButtonAnswers(box.buttons).back();
    box_ = &box;
    boxState_ = {};
    boxClosed_.reset();
    RunModalLayer(boxClosed_, escape, dialogFrames_, BoxButtonAnswers(box.buttons).front(), [&] { Redraw(); });
    box_ = nullptr;
    Invalidate(1);
    return *boxClosed_;
  }

  BoxResult SystemBox(const BoxRequest& box) {
    std::string title = Cp932ToUtf8(box.title), text = Cp932ToUtf8(box.text);
    const std::vector<BoxResult> answers = BoxButtonAnswers(box.buttons);
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (BoxResult r : answers) buttons.push_back({0, static_cast<int>(r), AnswerName(r)});
    // The first button takes Return, the last one Escape.
    buttons.front().flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons.back().flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    SDL_MessageBoxData data{};
    switch (box.icon) {
      case BoxIcon::ByWarningFlag: data.flags = box.warningIcon ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION; break;
      case BoxIcon::Error: data.flags = SDL_MESSAGEBOX_ERROR; break;
      case BoxIcon::Warning: data.flags = SDL_MESSAGEBOX_WARNING; break;
      default: data.flags = SDL_MESSAGEBOX_INFORMATION; break;
    }
    data.window = window_;
    data.title = title.c_str();
    data.message = text.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int pressed = -1;
    // No box could be shown: the safe answer, the one Escape gives.
    if (quit_ || SDL_ShowMessageBox(&data, &pressed) != 0 || pressed < 0) return answers.back();
    return static_cast<BoxResult>(pressed);
  }

  // A point of the window (window coordinates) in the picture's pixels; points on the
  // bars lie outside the picture.
  void ToSurface(int wx, int wy, int& x, int& y) {
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    const PixelRect p = PictureRect();
    if (ww <= 0 || wh <= 0 || p.w <= 0 || p.h <= 0) {
      x = wx;
      y = wy;
      return;
    }
    const int64_t px = int64_t{wx} * ow / ww - p.x, py = int64_t{wy} * oh / wh - p.y;
    x = static_cast<int>((px * width_) / p.w - (px < 0 ? 1 : 0));
    y = static_cast<int>((py * height_) / p.h - (py < 0 ? 1 : 0));
  }

  PixelRect Usable() {
    SDL_Rect u;
    if (SDL_GetDisplayUsableBounds(Display(), &u) != 0) {
      int w, h;
      Platform::GetDesktopSize(w, h);
      return {0, 0, w, h};
    }
    return {u.x, u.y, u.w, u.h};
  }

  PixelRect Placement(int w, int h, const FrameBorders& b) { return PlaceWindow(w, h, Usable(), b); }

  bool KnownBorders(FrameBorders& b) {
    return SDL_GetWindowBordersSize(window_, &b.top, &b.left, &b.bottom, &b.right) == 0 &&
           b.top + b.left + b.bottom + b.right > 0;
  }

  // Every size change of the window, whoever asks (the game's scale, the engine menu),
  // fits the desktop the same way: the picture at the asked size, but never a window
  // larger than the desktop's usable part with its frame.
  void FitWindow(int w, int h) {
    if (window_ == nullptr || w <= 0 || h <= 0) return;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) return;
    FrameBorders b;
    if (!KnownBorders(b)) b = kUsualBorders;
    const PixelRect place = Placement(w, h + BarHeight(), b);
    int cw = 0, ch = 0;
    SDL_GetWindowSize(window_, &cw, &ch);
    if (cw != place.w || ch != place.h) MoveWithin(place.w, place.h, b);
  }

  // The first time the desktop has told the frame it drew, the window is placed by it.
  void PlaceByFrame() {
    if (framePlaced_ || window_ == nullptr) return;
    FrameBorders b;
    if (!KnownBorders(b)) return;
    framePlaced_ = true;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) return;
    int cw = 0, ch = 0;
    SDL_GetWindowSize(window_, &cw, &ch);
    MoveWithin(cw, ch, b);
  }

  void MoveWithin(int w, int h, const FrameBorders& b) {
    const PixelRect place = Placement(w, h, b);
    SDL_SetWindowSize(window_, place.w, place.h);
    SDL_SetWindowPosition(window_, place.x, place.y);
  }

  void ToggleFullScreen() {
    const bool on = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, on ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    Redraw();
  }

  // Alt+Enter and F11 belong to the player: they switch full screen and never reach the
  // game.
  bool FullScreenKey(const SDL_KeyboardEvent& k) {
    const bool key = k.keysym.sym == SDLK_F11 ||
                     ((k.keysym.sym == SDLK_RETURN || k.keysym.sym == SDLK_KP_ENTER) && (k.keysym.mod & KMOD_ALT) != 0);
    if (key && k.type == SDL_KEYDOWN && k.repeat == 0 && window_ != nullptr) ToggleFullScreen();
    return key;
  }

  // False when the program must end.
  bool Translate(const SDL_Event& ev, std::vector<InputEvent>& out) {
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
      const bool layer = debugAny_ || !bar_.empty() || engineMenu_ != 0;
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
      if (keyboard && (engineMenu_ != 0 || MenuOpen())) {
        Invalidate();
        return true;
      }
      // A debug window with the keyboard scrolls with it, and its own letter closes it.
      const bool playerKey = (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP) && ev.key.keysym.sym == SDLK_F11;
      if (debugUi_.focused >= 0 && !playerKey && (ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP || ev.type == SDL_TEXTINPUT)) {
        static constexpr SDL_Keycode kLetters[kDebugViewCount] = {SDLK_d, SDLK_f, SDLK_w, SDLK_p, SDLK_r};
        if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == kLetters[debugUi_.focused] && (ev.key.keysym.mod & KMOD_SHIFT) == 0)
          debugUi_.closeKey = debugUi_.focused;
        Invalidate();
        return true;
      }
    }
    std::vector<InputEvent> pad;
    if (pads_ != nullptr && pads_->Translate(ev, pad)) {
      // While the engine menu or a menu of the bar is open the controller moves in it;
      // Start closes the engine menu.
      for (const InputEvent& p : pad) {
        // A release goes where its press went, so nothing stays held behind a menu and
        // no press the menu took is let go in the game.
        bool& forwarded = padForwarded_[static_cast<size_t>(p.code)];
        if (p.x == 1) forwarded = engineMenu_ == 0 && !layerPopup_;
        if (forwarded) out.push_back(p);
        if (p.x == 0) forwarded = false;
        else if (p.code == static_cast<int>(PadButton::Start) && p.x == 1) OpenEngineMenu();
      }
      return true;
    }
    switch (ev.type) {
      case SDL_QUIT:
        quit_ = true;
        return false;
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
      default:
        return true;
    }
  }

  SdlOptions options_;
  bool initialised_ = false;
  // Reading the clock costs about as much as two simple instructions.
  static constexpr int kMaxReadInterval = 256;
  int readInterval_ = 1;
  uint32_t lastClockRead_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* sharp_ = nullptr;  // the whole-multiple picture of sharp scaling
  int sharpW_ = 0, sharpH_ = 0;
  int framesOwed_ = 0;
  float pointerX_ = 0, pointerY_ = 0;
  bool pointerKnown_ = false;
  bool framePlaced_ = false;
  SDL_LogOutputFunction sdlLogBefore_ = nullptr;
  void* sdlLogBeforeData_ = nullptr;
  std::function<void(const std::string&)> diagnostics_;
  std::vector<std::string> pendingDiagnostics_;
  std::vector<uint32_t> argb_;
  int width_ = 0, height_ = 0;
  std::string caption_;  // code page 932
  uint32_t period_ = 55;
  uint32_t nextTick_ = 0;
  std::function<void()> idleHook_;
  uint32_t idlePeriod_ = 10, nextIdle_ = 0;
  bool held_[256] = {};
  bool quit_ = false;
  ImGuiContext* imgui_ = nullptr;
  bool fontsReleased_ = false;  // the font atlas's build data freed after its first frame
  std::vector<MenuBarItem> bar_;
  std::vector<int> picked_;
  std::vector<MenuBarItem> slots_;
  std::map<int, SDL_Texture*> slotPictures_;
  std::vector<InputEvent> playerPicks_;
  char altKey_ = 0;
  ui::DialogState dialogState_;
  const BoxRequest* box_ = nullptr;  // the message box open, if any
  ui::MessageBoxState boxState_;
  std::optional<BoxResult> boxClosed_;
  FormDialog* form_ = nullptr;  // the form open, if any
  ui::FormState formState_;
  std::optional<BoxResult> formClosed_;
  int dialogFrames_ = 0;
  int engineMenu_ = 0;  // 0 closed, 1 to open, 2 open
  std::vector<PlayerMenuItem> playerMenu_;
  std::unique_ptr<SdlPads> pads_;
  bool layerPopup_ = false;  // a popup of the layer is open (the bar's, the engine menu)
  std::array<bool, static_cast<size_t>(PadButton::Count)> padForwarded_{};  // presses the game got
  DebugView debugView_;
  bool debugAny_ = false;
  ui::DebugUiState debugUi_;
  std::vector<InputEvent> debugEvents_;
  std::map<const MenuBarItem*, SDL_Texture*> pictures_;
  const std::vector<MenuBarItem>* popup_ = nullptr;
  float popupX_ = 0, popupY_ = 0;
  int popupFrame_ = 0, popupFrames_ = 0;
  std::optional<int32_t> popupPick_;
};

}  // namespace

bool VideoDriverShowsNothing(std::string_view driver) {
  return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

std::unique_ptr<Platform> MakeSdlPlatform(const SdlOptions& options) {
  auto p = std::make_unique<SdlPlatform>(options);
  if (!p->Init()) return nullptr;
  return p;
}

std::string SdlVideoDriver(Platform& p) {
  auto* sdl = dynamic_cast<SdlPlatform*>(&p);
  return sdl != nullptr ? sdl->VideoDriver() : "";
}

size_t SdlOpenControllers(Platform& p) {
  auto* sdl = dynamic_cast<SdlPlatform*>(&p);
  return sdl != nullptr ? sdl->openControllers() : 0;
}

void DismissSdlPopupsAfter(Platform& p, int frames) {
  if (auto* sdl = dynamic_cast<SdlPlatform*>(&p)) sdl->DismissPopupsAfter(frames);
}

void ConfirmSdlDialogsAfter(Platform& p, int frames) {
  if (auto* sdl = dynamic_cast<SdlPlatform*>(&p)) sdl->ConfirmDialogsAfter(frames);
}

bool ReadPresentedPixels(Platform& p, std::vector<uint32_t>& argb, int& width, int& height) {
  auto* sdl = dynamic_cast<SdlPlatform*>(&p);
  return sdl != nullptr && sdl->ReadPixels(argb, width, height);
}

}  // namespace m32vn
