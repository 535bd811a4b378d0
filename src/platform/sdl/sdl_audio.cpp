// The sound device: SDL's audio, pulled by SDL's thread or queued pass by pass on the
// virtual clock.
#include <cstring>

#include "platform/sdl/sdl_platform_impl.h"

namespace m32vn {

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

std::unique_ptr<AudioDevice> SdlPlatform::OpenAudio(AudioRender render, std::string& why) {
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

void SdlPlatform::QueueAudio(size_t frames) { queuedAudio_->Queue(frames); }

}  // namespace m32vn
