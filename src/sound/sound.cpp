#include "sound/sound.h"

#include <cstdio>
#include <cstring>

#include "archive/file_layer.h"
#include "machine/library_dispatch.h"
#include "machine/machine.h"
#include "machine/text_expand.h"
#include "sound/ogg.h"
#include "sound/wa1.h"
#include "sound/wave_image.h"
#include "strings/cp932.h"

namespace m32vn {
namespace {

// An archive member or loose file read through its own handle, for a stream's worker.
class MemberSource final : public ByteSource {
 public:
  explicit MemberSource(MemberReader r) : r_(std::move(r)) {}
  uint64_t Size() const override { return r_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) override {
    if (!r_.Seek(offset)) return 0;
    const int64_t n = r_.Read(dest);
    return n < 0 ? 0 : static_cast<size_t>(n);
  }

 private:
  MemberReader r_;
};

// A whole sound file to its wave image: Ogg, RIFF/WAVE or WA1 by its first bytes.
SoundResult<std::vector<uint8_t>> ImageOf(std::span<const uint8_t> file) {
  if (LooksLikeOgg(file)) return DecodeOggImage(file);
  if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) return ReadRiffWave(file);
  return DecodeWa1(file);
}

bool ValidChannel(int ch) { return ch >= 0 && ch < Sound::kChannels; }
int SlotOf(int32_t v) { return static_cast<uint8_t>(v); }

}  // namespace

Sound::~Sound() { ExitDevice(); }

bool Sound::InitDevice() {
  if (state_ == 1) return false;
  if (state_ == -1) return true;
  std::string why;
  device_ = engine_.platform().OpenAudio(
      [this](int16_t* out, size_t n) {
        if (Mixer* m = rendering_.load()) m->Render(out, n);
      },
      why);
  if (!device_) {
    if (!warned_) std::fprintf(stderr, "m32vn: warning: no sound: %s\n", why.c_str());
    warned_ = true;
    return false;
  }
  realTime_ = device_->realTime();
  mixer_ = std::make_unique<Mixer>(device_->rate());
  rendering_.store(mixer_.get());
  state_ = -1;
  return true;
}

void Sound::ExitDevice() {
  if (state_ != -1) return;
  for (int ch = 0; ch < kChannels; ++ch) ReleaseChannel(ch);
  device_.reset();  // the device pulls nothing more
  rendering_.store(nullptr);
  mixer_.reset();
  state_ = 0;
}

std::vector<uint8_t> Sound::ReadWhole(const std::string& nameCp932) {
  auto r = engine_.files().OpenPKVMemberHandle(nameCp932);
  if (!r || !r->valid()) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(r->size()));
  if (r->Read(bytes) != static_cast<int64_t>(bytes.size())) return {};
  return bytes;
}

int Sound::LoadSample(int slot, const std::string& nameCp932) {
  samples_[static_cast<size_t>(slot)].clear();
  const std::vector<uint8_t> file = ReadWhole(nameCp932);
  auto image = file.empty() ? SoundResult<std::vector<uint8_t>>::Fail("") : ImageOf(file);
  if (!image) {
    engine_.ReportError(Sjis(LooksLikeOgg(file) ? "ogg file が読み込めません" : "wav file が読み込めません"));
    engine_.StopMachine();
    return -1;
  }
  samples_[static_cast<size_t>(slot)] = std::move(*image);
  return 0;
}

void Sound::SetChannelSample(int ch, int slot) {
  SoundChannel& c = channel(ch);
  Release(c);
  c.kind = 1;
  c.slot = slot;
  auto view = ViewWaveImage(samples_[static_cast<size_t>(slot)]);
  if (!view || state_ != -1) return;
  c.pcm = MemoryPcm::FromWave(view->format, view->pcm);
  c.lengthMs = uint64_t{view->pcm.size()} * 1000 / view->format.BytesPerSecond();
}

int Sound::LoadChannel(int ch, const std::string& nameCp932, int slot) {
  SoundChannel& c = channel(ch);
  Release(c);
  c.kind = 2;
  c.slot = slot;
  if (state_ != -1) return LoadSample(slot, nameCp932);
  const std::vector<uint8_t> file = ReadWhole(nameCp932);
  auto image = file.empty() ? SoundResult<std::vector<uint8_t>>::Fail("") : ImageOf(file);
  if (!image) return -1;
  auto view = ViewWaveImage(*image);
  if (!view) return -1;
  c.pcm = MemoryPcm::FromWave(view->format, view->pcm);
  c.lengthMs = uint64_t{view->pcm.size()} * 1000 / view->format.BytesPerSecond();
  return 0;
}

int Sound::StreamChannel(int ch, const std::string& nameCp932, int slot, bool loop, int slider) {
  SoundChannel& c = channel(ch);
  Release(c);
  c.kind = 2;
  c.slot = slot;
  auto r = engine_.files().OpenPKVMemberHandle(nameCp932);
  if (!r || !r->valid()) return -1;
  auto producer = OpenFileProducer(std::make_unique<MemberSource>(std::move(*r)));
  if (!producer) return -1;
  const uint32_t rate = (*producer)->rate();
  // Two seconds read ahead: the worker refills a quarter at a time.
  c.stream = std::make_shared<StreamPcm>(std::move(*producer), size_t{rate} * 2, loop, !realTime_);
  c.lengthMs = 0;
  PlayChannel(ch, loop, 1, slider);
  return 0;
}

void Sound::PlayChannel(int ch, bool loop, int volumeType, int volumeArg) {
  SoundChannel& c = channel(ch);
  if (state_ != -1 || (!c.pcm && !c.stream)) return;
  c.baseType = volumeType;
  c.baseArg = volumeArg;
  // Voice sliders are not bound to cells yet: full volume.
  c.base = volumeType == 0 ? static_cast<uint32_t>(volumeArg) & 0xFFFF : 65535;
  if (c.voice) mixer_->Stop(c.voice);
  std::shared_ptr<PcmSource> src = c.stream;
  if (!src) {
    c.pcm->Rewind();
    src = c.pcm;
  }
  c.voice = mixer_->Start(src, Bus::kWave, loop, 0);
  ApplyChannelVolume(ch);
}

void Sound::ApplyChannelVolume(int ch) {
  SoundChannel& c = channel(ch);
  if (state_ == -1 && c.voice) mixer_->SetGain(c.voice, GainOfAttenuation(ChannelAttenuation(c.base, c.fader.value)));
}

void Sound::StopChannel(int ch) {
  SoundChannel& c = channel(ch);
  if (state_ == -1 && c.voice) mixer_->Stop(c.voice);
  c.voice = 0;
}

bool Sound::ChannelIsPlaying(int ch) const {
  const SoundChannel& c = channels_[static_cast<size_t>(ch)];
  return state_ == -1 && c.voice && mixer_->IsPlaying(c.voice);
}

void Sound::Release(SoundChannel& c) {
  if (state_ == -1 && c.voice) mixer_->Stop(c.voice);
  c.voice = 0;
  c.pcm.reset();
  c.stream.reset();  // ends its worker
  c.lengthMs = 0;
}

void Sound::ReleaseChannel(int ch) {
  if (state_ == 1) return;
  SoundChannel& c = channel(ch);
  Release(c);
  if (c.kind == 2) samples_[static_cast<size_t>(c.slot)].clear();
  c.kind = 0;
}

void Sound::OnTick(TickStep step) {
  if (step != TickStep::VolumeFader) return;
  for (int ch = 0; ch < kChannels; ++ch) {
    const Fader::TickResult r = channel(ch).fader.Tick();
    if (r == Fader::TickResult::kNone) continue;
    ApplyChannelVolume(ch);
    if (r == Fader::TickResult::kStopSound) StopChannel(ch);
  }
}

void Sound::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::SoundDevice) ExitDevice();
}

// --- instructions ------------------------------------------------------------------------

namespace {

Sound& S(Engine& e) { return e.sound(); }

// Reads a channel number; an out-of-range one skips the rest of the command.
#define M32VN_CHANNEL(var)                  \
  const int32_t var = e.m.ReadValue();      \
  if (!ValidChannel(var)) return Flow::kContinue

Flow LoadWav(Engine& e) {
  const int slot = SlotOf(e.m.ReadValue());
  const std::string name = ExpandText(e.m, e.m.ReadString());
  return S(e).LoadSample(slot, name) < 0 ? Flow::kStopped : Flow::kContinue;
}

Flow SetSample(Engine& e) {
  M32VN_CHANNEL(ch);
  S(e).SetChannelSample(ch, SlotOf(e.m.ReadValue()));
  return Flow::kContinue;
}

Flow DsLoad(Engine& e) {
  M32VN_CHANNEL(ch);
  const std::string name = ExpandText(e.m, e.m.ReadString());
  const int slot = SlotOf(e.m.ReadValue());
  return S(e).LoadChannel(ch, name, slot) < 0 ? Flow::kYield : Flow::kContinue;
}

Flow DsPlay(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t loop = e.m.ReadValue();
  e.m.ReadValue();  // priority: the fallback path's
  S(e).PlayChannel(ch, loop == 1, 0, 65535);
  return Flow::kContinue;
}

template <int kType>
Flow DsPlayWith(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t loop = e.m.ReadValue();
  e.m.ReadValue();
  S(e).PlayChannel(ch, loop == 1, kType, e.m.ReadValue());
  return Flow::kContinue;
}

Flow DsStop(Engine& e) {
  M32VN_CHANNEL(ch);
  S(e).StopChannel(ch);
  return Flow::kContinue;
}

Flow DsStopAll(Engine& e) {
  for (int ch = 0; ch < Sound::kChannels; ++ch) S(e).StopChannel(ch);
  return Flow::kContinue;
}

Flow DsRelease(Engine& e) {
  M32VN_CHANNEL(ch);
  S(e).ReleaseChannel(ch);
  return Flow::kContinue;
}

Flow DsReleaseAll(Engine& e) {
  for (int ch = 0; ch < Sound::kChannels; ++ch) S(e).ReleaseChannel(ch);
  return Flow::kContinue;
}

Flow DsIsActive(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), S(e).state() == -1 ? 1 : 0);
  return Flow::kContinue;
}

Flow DsInit(Engine& e) {
  S(e).InitDevice();
  return Flow::kContinue;
}

Flow DsExit(Engine& e) {
  S(e).ExitDevice();
  return Flow::kContinue;
}

Flow DsLength(Engine& e) {
  const int32_t var = e.m.ReadVarIndex(), ch = e.m.ReadValue();
  e.m.vars.Set(var, ValidChannel(ch) ? static_cast<int32_t>(S(e).channel(ch).lengthMs & 0xFFFFFFFFu) : 0);
  return Flow::kContinue;
}

Flow DsIsPlaying(Engine& e) {
  const int32_t var = e.m.ReadVarIndex(), ch = e.m.ReadValue();
  e.m.vars.Set(var, ValidChannel(ch) && S(e).ChannelIsPlaying(ch) ? 1 : 0);
  return Flow::kContinue;
}

// The stored channel volume (kind 0) or the fader (kind 1): stored before the check.
template <int kWhich>
Flow SetChannelVolume(Engine& e) {
  M32VN_CHANNEL(ch);
  const int64_t v = static_cast<uint32_t>(e.m.ReadValue());
  SoundChannel& c = S(e).channel(ch);
  (kWhich == 0 ? c.storedVolume : c.fader.value) = static_cast<uint32_t>(v);
  if (v > 65535) {
    e.ReportError(Sjis(kWhich == 0 ? "_mixer_set_dsound_vol の値が高すぎますす" : "_mixer_set_dsound_fader_vol の値が高すぎますす"));
    e.StopMachine();
    return Flow::kStopped;
  }
  S(e).ApplyChannelVolume(ch);
  return Flow::kContinue;
}

template <int kWhich>
Flow GetChannelVolume(Engine& e) {
  M32VN_CHANNEL(ch);
  const SoundChannel& c = S(e).channel(ch);
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(kWhich == 0 ? c.storedVolume : c.fader.value));
  return Flow::kContinue;
}

Flow SetFade(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t step = e.m.ReadValue(), interval = e.m.ReadValue();
  S(e).channel(ch).fader.SetFade(step, static_cast<uint32_t>(interval));
  return Flow::kContinue;
}

Flow SetFadeEnd(Engine& e) {
  M32VN_CHANNEL(ch);
  S(e).channel(ch).fader.endRule = static_cast<uint32_t>(e.m.ReadValue());
  return Flow::kContinue;
}

Flow LoadPlay(Engine& e) {
  const int32_t stream = e.m.ReadValue();
  M32VN_CHANNEL(ch);
  const std::string name = ExpandText(e.m, e.m.ReadString());
  const int slot = SlotOf(e.m.ReadValue());
  const int32_t loop = e.m.ReadValue();
  e.m.ReadValue();
  const int32_t slider = e.m.ReadValue();
  Sound& s = S(e);
  if (stream == 1 && s.state() == -1) return s.StreamChannel(ch, name, slot, loop == 1, slider) < 0 ? Flow::kYield : Flow::kContinue;
  if (s.LoadChannel(ch, name, slot) < 0) return Flow::kYield;
  s.PlayChannel(ch, loop == 1, 1, slider);
  return Flow::kContinue;
}

Flow OggExit(Engine&) { return Flow::kContinue; }  // every decoder frees its own state

#undef M32VN_CHANNEL

// Volume sub-commands (0 to 32, 48 to 51) and sound-channel sub-commands (33 to 47, 52 to 59);
// those without a handler are not built yet.
const SubcommandInfo kMixerLib[] = {
    {0, "_set_cdda_vol", "VV", nullptr},
    {1, "_get_cdda_vol", "RR", nullptr},
    {2, "_set_cdda_fader_vol", "VV", nullptr},
    {3, "_get_cdda_fader_vol", "RR", nullptr},
    {4, "_set_cdda_fade_ex", "VVVV", nullptr},
    {5, "_set_cdda_fade_end", "V", nullptr},
    {6, "_get_wav_length", "RV", nullptr},
    {7, "_init_volume", "R", nullptr},
    {8, "_volume_dialog", "R", nullptr},
    {9, "_mixer_set_main_vol", "V", nullptr},
    {10, "_mixer_get_main_vol", "R", nullptr},
    {11, "_mixer_set_main_fader_vol", "V", nullptr},
    {12, "_mixer_get_main_fader_vol", "R", nullptr},
    {13, "_mixer_set_main_fade", "VV", nullptr},
    {14, "_mixer_set_main_fade_end", "V", nullptr},
    {15, "_mixer_set_cdda_vol", "V", nullptr},
    {16, "_mixer_get_cdda_vol", "R", nullptr},
    {17, "_mixer_set_cdda_fader_vol", "V", nullptr},
    {18, "_mixer_get_cdda_fader_vol", "R", nullptr},
    {19, "_mixer_set_cdda_fade", "VV", nullptr},
    {20, "_set_cdda_fade_end2", "V", nullptr},
    {21, "_mixer_set_midi_vol", "V", nullptr},
    {22, "_mixer_get_midi_vol", "R", nullptr},
    {23, "_mixer_set_midi_fader_vol", "V", nullptr},
    {24, "_mixer_get_midi_fader_vol", "R", nullptr},
    {25, "_mixer_set_midi_fade", "VV", nullptr},
    {26, "_mixer_set_midi_fade_end", "V", nullptr},
    {27, "_mixer_set_wave_vol", "V", nullptr},
    {28, "_mixer_get_wave_vol", "R", nullptr},
    {29, "_mixer_set_wave_fader_vol", "V", nullptr},
    {30, "_mixer_get_wave_fader_vol", "R", nullptr},
    {31, "_mixer_set_wave_fade", "VV", nullptr},
    {32, "_mixer_set_wave_fade_end", "V", nullptr},
    {33, "_dsound_set_sample", "VV", &SetSample},
    {34, "_dsound_load", "VSV", &DsLoad},
    {35, "_dsound_play", "VVV", &DsPlay},
    {36, "_dsound_stop", "V", &DsStop},
    {37, "_dsound_stop_all", "", &DsStopAll},
    {38, "_dsound_release", "V", &DsRelease},
    {39, "_dsound_release_all", "", &DsReleaseAll},
    {40, "_wav_set_priority", "VV", nullptr},
    {41, "_dsound_is_active", "R", &DsIsActive},
    {42, "_dsound_init", "", &DsInit},
    {43, "_dsound_get_length", "RV", &DsLength},
    {44, "_dsound_is_playing", "RV", &DsIsPlaying},
    {45, "_dsound_exit", "", &DsExit},
    {46, "_dsound_play_slider", "VVVV", &DsPlayWith<1>},
    {47, "_dsound_play_char", "VVVV", &DsPlayWith<2>},
    {48, "_set_voice_slider_var", "VR", nullptr},
    {49, "_set_voice_slider_kind", "VV", nullptr},
    {50, "_set_voice_slider_label", "VS", nullptr},
    {51, "_set_voice_slider_range", "VVV", nullptr},
    {52, "_mixer_set_dsound_vol", "VV", &SetChannelVolume<0>},
    {53, "_mixer_get_dsound_vol", "VR", &GetChannelVolume<0>},
    {54, "_mixer_set_dsound_fader_vol", "VV", &SetChannelVolume<1>},
    {55, "_mixer_get_dsound_fader_vol", "VR", &GetChannelVolume<1>},
    {56, "_dsound_set_fade", "VVV", &SetFade},
    {57, "_dsound_set_fade_end", "VV", &SetFadeEnd},
    {58, "_dsound_load_play", "VVSVVVV", &LoadPlay},
    {59, "_ogg_exit", "", &OggExit},
};

const OpcodeInfo kRows[] = {
    {0x061, "_load_wav", "VS", &LoadWav},
    {0x0E1, "_mixer_lib", "", &RunLibrary, kMixerLib, "mixer lib"},
};

}  // namespace

std::span<const OpcodeInfo> SoundOpcodes() { return kRows; }

}  // namespace m32vn
