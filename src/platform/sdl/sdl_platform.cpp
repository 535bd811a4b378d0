#include "platform/sdl/sdl_platform.h"

#include <cstdarg>
#include <cstdio>

#include "platform/sdl/sdl_platform_impl.h"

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
  SDL_LogInfo(SDL_LOG_CATEGORY_APPLICATION, "ALSA lib %s:%d:(%s) %s%s%s", file, line, function, text,
              err != 0 ? ": " : "", err != 0 ? snd_strerror(err) : "");
}
#endif

}  // namespace

SdlPlatform::SdlPlatform(const SdlOptions& o) : options_(o) {
  if (o.replay) {
    replay_ = std::make_unique<ScriptedInput>();
    replay_->Set(*o.replay);
    options_.replay.reset();
  }
}

SdlPlatform::~SdlPlatform() {
  CloseMainWindow();
  pads_.reset();
  if (initialised_) SDL_Quit();
#if M32VN_HAVE_ALSA
  snd_lib_error_set_handler(nullptr);
#endif
  SDL_LogSetOutputFunction(sdlLogBefore_, sdlLogBeforeData_);
}

bool SdlPlatform::Init() {
  // What SDL and the sound library have to say goes to the player's log.
  SDL_LogGetOutputFunction(&sdlLogBefore_, &sdlLogBeforeData_);
  SDL_LogSetOutputFunction(&SdlPlatform::LogLine, this);
#if M32VN_HAVE_ALSA
  snd_lib_error_set_handler(&AlsaErrorToSdlLog);
#endif
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "m32vn: cannot open the display: %s (use --headless to run without one)\n", SDL_GetError());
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

void SdlPlatform::SetDiagnosticSink(std::function<void(const std::string&)> sink) {
  diagnostics_ = std::move(sink);
  if (!diagnostics_) return;
  for (const std::string& l : pendingDiagnostics_) diagnostics_(l);
  pendingDiagnostics_.clear();
}

void SdlPlatform::LogLine(void* self, int category, SDL_LogPriority priority, const char* message) {
  (void)category;
  (void)priority;
  auto* p = static_cast<SdlPlatform*>(self);
  const std::string line = std::string("SDL: ") + message;
  if (p->diagnostics_) p->diagnostics_(line);
  else if (p->pendingDiagnostics_.size() < 64) p->pendingDiagnostics_.push_back(line);
}

std::string SdlPlatform::VideoDriver() const {
  const char* d = SDL_GetCurrentVideoDriver();
  return d != nullptr ? d : "";
}

uint32_t SdlPlatform::NowMs() {
  return options_.virtualClock ? static_cast<uint32_t>(vclockUs_ / 1000) : SDL_GetTicks() + clockShift_;
}

Platform::ClockState SdlPlatform::SaveClock() {
  return options_.virtualClock ? ClockState{vclockUs_, vpass_} : Platform::SaveClock();
}

void SdlPlatform::RestoreClock(const ClockState& c) {
  if (options_.virtualClock) {
    vclockUs_ = c.micros, vpass_ = c.passes, vwork_ = 0;
    return;
  }
  clockShift_ = static_cast<uint32_t>(c.micros / 1000) - SDL_GetTicks();
}

void SdlPlatform::ChargeWork(uint64_t units) {
  if (!options_.virtualClock) return;
  vwork_ += units;
  vclockUs_ += vwork_ / kVirtualWorkUnitsPerUs;
  vwork_ %= kVirtualWorkUnitsPerUs;
}

bool SdlPlatform::CheckSlice(uint32_t deadlineMs) {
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

void SdlPlatform::BusyWaitUntil(uint32_t ms) {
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

bool SdlPlatform::StartTimer(uint32_t periodMs) {
  period_ = periodMs;
  nextTick_ = SDL_GetTicks() + periodMs;
  return true;
}

void SdlPlatform::SetIdleHook(std::function<void()> hook, uint32_t periodMs) {
  idleHook_ = std::move(hook);
  idlePeriod_ = std::max<uint32_t>(1, periodMs);
  nextIdle_ = SDL_GetTicks() + idlePeriod_;
}

bool SdlPlatform::QuitRequested() {
  SDL_PumpEvents();
  if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) quit_ = true;
  return quit_;
}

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

void OnSdlModalFrames(Platform& p, std::function<void(int frame)> hook) {
  if (auto* sdl = dynamic_cast<SdlPlatform*>(&p)) sdl->OnModalFrames(std::move(hook));
}

void ConfirmSdlDialogsAfter(Platform& p, int frames) {
  if (auto* sdl = dynamic_cast<SdlPlatform*>(&p)) sdl->ConfirmDialogsAfter(frames);
}

bool ReadPresentedPixels(Platform& p, std::vector<uint32_t>& argb, int& width, int& height) {
  auto* sdl = dynamic_cast<SdlPlatform*>(&p);
  return sdl != nullptr && sdl->ReadPixels(argb, width, height);
}

}  // namespace m32vn
