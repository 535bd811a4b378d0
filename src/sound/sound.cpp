#include "sound/sound.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "formats/file_layer.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/machine.h"
#include "machine/text_expand.h"
#include "formats/ogg.h"
#include "formats/cell_text.h"
#include "formats/wa1.h"
#include "formats/wave_image.h"
#include "base/cp932.h"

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

bool Sound::EnsureOutput() {
  if (mixer_) return true;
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
  for (int t = 0; t < 4; ++t) ApplyTarget(static_cast<VolumeTargetId>(t));
  if (!active_ && !settings.keepSoundWhenInactive) mixer_->SetMasterGain(0);
  return true;
}

bool Sound::InitDevice() {
  if (state_ == 1) return false;
  if (state_ == -1) return true;
  if (!EnsureOutput()) return false;
  state_ = -1;
  return true;
}

void Sound::ExitDevice() {
  if (state_ == -1) {
    for (int ch = 0; ch < kChannels; ++ch) ReleaseChannel(ch);
    state_ = 0;
  }
}

Sound::~Sound() {
  ExitDevice();
  device_.reset();  // the device pulls nothing more
  rendering_.store(nullptr);
  mixer_.reset();
}

bool Sound::PlayFallback(int slot, int32_t flags) {
  if ((flags & 16) && FallbackPlaying()) return false;
  StopFallback();
  auto pcm = SlotPcm(slot);
  if (!pcm || !EnsureOutput()) return false;
  fallbackVoice_ = mixer_->Start(std::move(pcm), Bus::kWave, (flags & 8) != 0, kUnityGain);
  return fallbackVoice_ != 0;
}

void Sound::StopFallback() {
  if (mixer_ && fallbackVoice_) mixer_->Stop(fallbackVoice_);
  fallbackVoice_ = 0;
  fallbackChannel_ = -1;
}

bool Sound::FallbackPlaying() const { return mixer_ && fallbackVoice_ && mixer_->IsPlaying(fallbackVoice_); }

namespace {
// A sample's length in milliseconds when its image has the canonical header, else 0.
uint64_t ImageLengthMs(const std::vector<uint8_t>& image) {
  auto view = ViewWaveImage(image);
  if (!view || image.size() < 40 || std::memcmp(image.data() + 36, "data", 4) != 0) return 0;
  return uint64_t{view->pcm.size()} * 1000 / view->format.BytesPerSecond();
}

// Every frame twice: a 22,050 Hz image as 44,100 Hz.
std::vector<uint8_t> DoubledTo44100(const WaveView& v) {
  const size_t fb = v.format.FrameBytes();
  std::vector<uint8_t> pcm;
  pcm.reserve(v.pcm.size() * 2);
  for (size_t i = 0; i + fb <= v.pcm.size(); i += fb)
    for (int k = 0; k < 2; ++k) pcm.insert(pcm.end(), v.pcm.begin() + static_cast<std::ptrdiff_t>(i), v.pcm.begin() + static_cast<std::ptrdiff_t>(i + fb));
  PcmFormat f = v.format;
  f.rate = 44100;
  return MakeWaveImage(f, pcm);
}
}  // namespace

uint64_t Sound::ChannelLengthMs(int ch) const {
  const SoundChannel& c = channels_[static_cast<size_t>(ch)];
  return state_ == -1 ? c.lengthMs : ImageLengthMs(samples_[static_cast<size_t>(c.slot)]);
}

std::vector<uint8_t> Sound::ReadWhole(const std::string& nameCp932) {
  auto r = engine_.files().OpenPKVMemberHandle(nameCp932);
  if (!r || !r->valid()) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(r->size()));
  if (r->Read(bytes) != static_cast<int64_t>(bytes.size())) return {};
  return bytes;
}

namespace {
// The bytes a whole sound file's wave image takes once decoded (0 when its header
// cannot say; the decoder then refuses it).
uint64_t ImageBytesOf(std::span<const uint8_t> file) {
  if (LooksLikeOgg(file)) {
    auto info = ReadOggInfo(file);
    return info ? info->decodedBytes + 46 : 0;
  }
  if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) return file.size();
  auto h = ReadWa1Header(file, file.size());
  return h ? uint64_t{h->dataSize} + 44 : 0;
}
}  // namespace

std::shared_ptr<SeekablePcm> Sound::SlotPcm(int slot) const {
  if (const auto& ogg = oggSamples_[static_cast<size_t>(slot)]) {
    auto pcm = OpenOggPcm(ogg);
    return pcm ? *pcm : nullptr;
  }
  auto view = ViewWaveImage(samples_[static_cast<size_t>(slot)]);
  return view ? MemoryPcm::FromWave(view->format, view->pcm) : nullptr;
}

uint64_t Sound::bytesHeld() const {
  uint64_t n = 0;
  for (size_t i = 0; i < kSamples; ++i) n += samples_[i].capacity() + (oggSamples_[i] ? oggSamples_[i]->size() : 0);
  for (const SoundChannel& c : channels_) n += c.pcm ? c.pcm->bytesHeld() : 0;
  return n;
}

int Sound::LoadSample(int slot, const std::string& nameCp932) {
  engine_.NoteFileName(FileRow::kLoadWave, nameCp932);
  samples_[static_cast<size_t>(slot)].clear();
  samples_[static_cast<size_t>(slot)].shrink_to_fit();
  oggSamples_[static_cast<size_t>(slot)].reset();
  std::vector<uint8_t> file = ReadWhole(nameCp932);
  const bool ogg = LooksLikeOgg(file);
  const uint64_t bytes = file.empty() ? 0 : ImageBytesOf(file);
  if (bytes == 0) {
    engine_.ReportError(Sjis(ogg ? "ogg file が読み込めません" : "wav file が読み込めません"));
    engine_.StopMachine();
    return -1;
  }
  // A long Ogg file stays compressed and is decoded as it plays.
  const bool keepCompressed = ogg && bytes > kDecodeWholeBytes;
  // 22,050 Hz images are stored with every frame twice.
  const uint64_t need = keepCompressed ? file.size() : bytes * 2;
  while (!engine_.memory.Allows(need)) {
    if (engine_.ReportError(Sjis(ogg ? "load ogg allocateに失敗しました" : "load wav allocateに失敗しました"),
                            BoxButtons::RetryCancel) == BoxResult::Retry)
      continue;
    engine_.StopMachine();
    return -1;
  }
  if (keepCompressed) {
    oggSamples_[static_cast<size_t>(slot)] = std::make_shared<const std::vector<uint8_t>>(std::move(file));
    return 0;
  }
  auto image = ImageOf(file);
  if (!image) {
    engine_.ReportError(Sjis(ogg ? "ogg file が読み込めません" : "wav file が読み込めません"));
    engine_.StopMachine();
    return -1;
  }
  samples_[static_cast<size_t>(slot)] = std::move(*image);
  // The simple player of old played 22,050 Hz poorly: such samples are stored doubled.
  auto view = ViewWaveImage(samples_[static_cast<size_t>(slot)]);
  if (view && view->format.rate == 22050 && !settings.keep22050)
    samples_[static_cast<size_t>(slot)] = DoubledTo44100(*view);
  return 0;
}

void Sound::SetChannelSample(int ch, int slot) {
  SoundChannel& c = channel(ch);
  Release(c);
  c.kind = 1;
  c.slot = slot;
  if (state_ != -1) return;
  c.pcm = SlotPcm(slot);
  if (c.pcm) c.lengthMs = uint64_t{c.pcm->frames()} * 1000 / c.pcm->rate();
}

int Sound::LoadChannel(int ch, const std::string& nameCp932, int slot) {
  if (watcher != nullptr) watcher->FilePlayed(ch, nameCp932);
  engine_.NoteFileName(FileRow::kLoadWave, nameCp932);
  SoundChannel& c = channel(ch);
  Release(c);
  c.kind = 2;
  c.slot = slot;
  if (state_ != -1) return LoadSample(slot, nameCp932);
  c.sourceName = nameCp932;
  c.pcm = PcmOfFile(nameCp932, c.lengthMs);
  return c.pcm ? 0 : -1;
}

std::shared_ptr<SeekablePcm> Sound::PcmOfFile(const std::string& nameCp932, uint64_t& lengthMs) {
  std::vector<uint8_t> file = ReadWhole(nameCp932);
  const uint64_t bytes = file.empty() ? 0 : ImageBytesOf(file);
  if (bytes == 0) return nullptr;
  std::shared_ptr<SeekablePcm> pcm;
  if (LooksLikeOgg(file)) {
    // Decoded as it plays: memory for the compressed file only, and a channel loaded at
    // start (the title's music) costs nothing before its first mix.
    if (!engine_.memory.Allows(file.size())) return nullptr;
    auto ogg = OpenOggPcm(std::make_shared<const std::vector<uint8_t>>(std::move(file)));
    if (!ogg) return nullptr;
    pcm = std::move(*ogg);
  } else {
    // The image and the 16-bit samples made from it, for a moment side by side.
    if (!engine_.memory.Allows(bytes * 3)) return nullptr;
    auto image = ImageOf(file);
    if (!image) return nullptr;
    auto view = ViewWaveImage(*image);
    if (!view) return nullptr;
    pcm = MemoryPcm::FromWave(view->format, view->pcm);
  }
  lengthMs = uint64_t{pcm->frames()} * 1000 / pcm->rate();
  return pcm;
}

std::unique_ptr<PcmSource> Sound::OpenStreamProducer(const std::string& nameCp932) {
  auto r = engine_.files().OpenPKVMemberHandle(nameCp932);
  if (!r || !r->valid()) return nullptr;
  auto producer = OpenFileProducer(std::make_unique<MemberSource>(std::move(*r)));
  if (!producer) return nullptr;
  return std::move(*producer);
}

int Sound::StreamChannel(int ch, const std::string& nameCp932, int slot, bool loop, int slider) {
  if (watcher != nullptr) watcher->FilePlayed(ch, nameCp932);
  engine_.NoteFileName(FileRow::kLoadWave, nameCp932);
  SoundChannel& c = channel(ch);
  Release(c);
  c.kind = 2;
  c.slot = slot;
  auto producer = OpenStreamProducer(nameCp932);
  if (!producer) return -1;
  c.sourceName = nameCp932;
  c.streamLoop = loop;
  c.stream = MakeStream(std::move(producer), loop);
  c.lengthMs = 0;
  PlayChannel(ch, loop ? 1 : 0, 0, 1, slider);
  return 0;
}

std::shared_ptr<StreamPcm> Sound::MakeStream(std::unique_ptr<PcmSource> producer, bool loop) {
  const uint32_t rate = producer->rate();
  // Two seconds read ahead: the worker refills a quarter at a time.
  return std::make_shared<StreamPcm>(std::move(producer), size_t{rate} * 2, loop, !realTime_);
}

void Sound::PlayChannel(int ch, int32_t loop, int32_t priority, int volumeType, int volumeArg) {
  SoundChannel& c = channel(ch);
  if (state_ != -1) {
    const bool allowed = priorityMode_ == 0 ? priority >= priorityThreshold_
                         : priorityMode_ == 1 ? priority == priorityThreshold_ : false;
    if (allowed && PlayFallback(c.slot, (loop & 1) ? 8 : 0)) fallbackChannel_ = ch;
    return;
  }
  if (!c.pcm && !c.stream) return;
  c.baseType = volumeType;
  c.baseArg = volumeArg;
  c.base = BaseVolume(volumeType, volumeArg);
  HaltVoice(c);
  std::shared_ptr<PcmSource> src = c.stream;
  if (!src) {
    // From where the sound was left; one that had played to its end starts again.
    if (c.pcm->position() >= c.pcm->frames()) c.pcm->Rewind();
    c.startFrame = c.pcm->position();
    src = c.pcm;
  }
  c.looping = loop == 1;
  c.voice = mixer_->Start(src, Bus::kWave, c.looping, 0);
  ApplyChannelVolume(ch);
}

void Sound::HaltVoice(SoundChannel& c) {
  if (!c.voice) return;
  const int64_t mixed = mixer_->FramesMixed(c.voice);
  mixer_->Stop(c.voice);
  c.voice = 0;
  if (!c.pcm || c.pcm->frames() == 0) return;
  // The voice's frames at the device's rate back in the sound's own frames; a voice
  // released after running out had played to the end.
  uint64_t at = c.pcm->frames();
  if (mixed >= 0) {
    at = c.startFrame + static_cast<uint64_t>(mixed) * c.pcm->rate() / mixer_->rate();
    at = c.looping ? at % c.pcm->frames() : std::min<uint64_t>(at, c.pcm->frames());
  }
  c.pcm->SetPosition(static_cast<size_t>(at));
}

void Sound::ApplyChannelVolume(int ch) {
  SoundChannel& c = channel(ch);
  if (state_ == -1 && c.voice) mixer_->SetGain(c.voice, GainOfAttenuation(ChannelAttenuation(c.base, c.fader.value)));
}

void Sound::StopChannel(int ch) {
  SoundChannel& c = channel(ch);
  if (state_ != -1 && fallbackChannel_ == ch) StopFallback();
  if (state_ == -1) HaltVoice(c);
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
  c.sourceName.clear();
}

void Sound::ReleaseChannel(int ch) {
  if (state_ == 1) return;
  SoundChannel& c = channel(ch);
  Release(c);
  if (c.kind == 2) {
    samples_[static_cast<size_t>(c.slot)].clear();
    samples_[static_cast<size_t>(c.slot)].shrink_to_fit();
    oggSamples_[static_cast<size_t>(c.slot)].reset();
  }
  c.kind = 0;
}

uint32_t Sound::BaseVolume(int type, int arg) const {
  const Machine& m = engine_.m;
  auto cellOf = [&](const VoiceSlider& s) {
    return s.cell < 0 ? 65535u : static_cast<uint32_t>(m.vars.Get(s.cell)) & 0xFFFFu;
  };
  if (type == 0) return static_cast<uint32_t>(arg) & 0xFFFFu;
  if (type == 1) return arg >= 0 && arg < kSliders ? cellOf(sliders_[static_cast<size_t>(arg)]) : 65535u;
  for (const VoiceSlider& s : sliders_)
    if (s.low >= 0 && s.low <= arg && arg <= s.high) return cellOf(s);
  return 65535u;
}

void Sound::InitVolumeControl() {
  for (VolumeTarget& t : targets_) {
    t.level = 1000;  // our own lines start at full
    t.fader = Fader{};
  }
  for (SoundChannel& c : channels_) c.storedVolume = c.fader.value = 65535;
  volumeActive_ = true;
  for (int t = 0; t < 4; ++t) ApplyTarget(static_cast<VolumeTargetId>(t));
  for (int ch = 0; ch < kChannels; ++ch) ApplyChannelVolume(ch);
}

namespace {
void SetLine(Mixer& m, VolumeTargetId id, int32_t gain) {
  if (id == VolumeTargetId::kMain) m.SetMasterGain(gain);
  else m.SetBusGain(id == VolumeTargetId::kCd ? Bus::kCd : id == VolumeTargetId::kMidi ? Bus::kMidi : Bus::kWave, gain);
}
}  // namespace

void Sound::ApplyTarget(VolumeTargetId id) {
  const VolumeTarget& t = target(id);
  if (!mixer_ || !volumeActive_ || !t.controlled(id)) return;
  if (id == VolumeTargetId::kMain && !active_ && !settings.keepSoundWhenInactive) return;
  SetLine(*mixer_, id, GainOfEffective(EffectiveVolume(t.level, t.fader.value)));
}

void Sound::SetVolumeMethod(VolumeTargetId id, int32_t method) {
  VolumeTarget& t = target(id);
  if (t.restore) RestoreTarget(id);
  const bool wasControlled = t.controlled(id);
  t.method = method;
  if (t.controlled(id)) ApplyTarget(id);
  else if (wasControlled && mixer_) SetLine(*mixer_, id, kUnityGain);
}

void Sound::RestoreTarget(VolumeTargetId id) {
  // What the line was before the engine touched it: full.
  if (mixer_ && target(id).controlled(id)) SetLine(*mixer_, id, kUnityGain);
}

void Sound::Activated(bool active) {
  active_ = active;
  if (!active) {
    for (int t = 0; t < 4; ++t)
      if (targets_[static_cast<size_t>(t)].restore) RestoreTarget(static_cast<VolumeTargetId>(t));
    if (mixer_ && !settings.keepSoundWhenInactive) mixer_->SetMasterGain(0);
    return;
  }
  if (mixer_ && !(volumeActive_ && target(VolumeTargetId::kMain).controlled(VolumeTargetId::kMain)))
    mixer_->SetMasterGain(kUnityGain);
  for (int t = 0; t < 4; ++t) ApplyTarget(static_cast<VolumeTargetId>(t));
  for (int ch = 0; ch < kChannels; ++ch) ApplyChannelVolume(ch);
}

void Sound::TickTarget(VolumeTargetId id) {
  const Fader::TickResult r = target(id).fader.Tick();
  if (r == Fader::TickResult::kNone) return;
  if (active_) ApplyTarget(id);
  if (r != Fader::TickResult::kStopSound || !mixer_) return;
  // The target's own sound stops: the CD, MIDI and wave lines' voices (the main target
  // stops all three).
  if (id == VolumeTargetId::kMain || id == VolumeTargetId::kCd) mixer_->StopBus(Bus::kCd);
  if (id == VolumeTargetId::kMain || id == VolumeTargetId::kMidi) mixer_->StopBus(Bus::kMidi);
  if (id == VolumeTargetId::kMain || id == VolumeTargetId::kWave) StopFallback();
  if (onTargetStop) onTargetStop(id);
}

void Sound::OnTick(TickStep step) {
  if (step != TickStep::VolumeFader) return;
  for (int t = 0; t < 4; ++t) TickTarget(static_cast<VolumeTargetId>(t));
  for (int ch = 0; ch < kChannels; ++ch) {
    const Fader::TickResult r = channel(ch).fader.Tick();
    if (r == Fader::TickResult::kNone) continue;
    if (active_) ApplyChannelVolume(ch);
    if (r == Fader::TickResult::kStopSound) StopChannel(ch);
  }
}

void Sound::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::SoundDevice) ExitDevice();
}

// --- instructions ------------------------------------------------------------------------

namespace {

// Reads a channel number; an out-of-range one skips the rest of the command.
#define M32VN_CHANNEL(var)                  \
  const int32_t var = e.m.ReadValue();      \
  if (!ValidChannel(var)) return SkipInstruction(e.m)

Flow LoadWav(Engine& e) {
  const int slot = SlotOf(e.m.ReadValue());
  const std::string name = ExpandText(e.m, e.m.ReadString());
  return e.sound().LoadSample(slot, name) < 0 ? Flow::kStopped : Flow::kContinue;
}

Flow PlayWav(Engine& e) {
  const int slot = SlotOf(e.m.ReadValue());
  e.sound().PlayFallback(slot, e.m.ReadValue());
  return Flow::kContinue;
}

Flow StopWav(Engine& e) {
  e.sound().StopFallback();
  return Flow::kContinue;
}

Flow WavPriority(Engine& e) {
  const int32_t mode = e.m.ReadValue();
  e.sound().SetPriority(mode, e.m.ReadValue());
  return Flow::kContinue;
}

Flow SetSample(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().SetChannelSample(ch, SlotOf(e.m.ReadValue()));
  return Flow::kContinue;
}

Flow DsLoad(Engine& e) {
  M32VN_CHANNEL(ch);
  const std::string name = ExpandText(e.m, e.m.ReadString());
  const int slot = SlotOf(e.m.ReadValue());
  return e.sound().LoadChannel(ch, name, slot) < 0 ? Flow::kYield : Flow::kContinue;
}

Flow DsPlay(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t loop = e.m.ReadValue(), priority = e.m.ReadValue();
  e.sound().PlayChannel(ch, loop, priority, 0, 65535);
  return Flow::kContinue;
}

template <int kType>
Flow DsPlayWith(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t loop = e.m.ReadValue(), priority = e.m.ReadValue();
  e.sound().PlayChannel(ch, loop, priority, kType, e.m.ReadValue());
  return Flow::kContinue;
}

Flow DsStop(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().StopChannel(ch);
  return Flow::kContinue;
}

Flow DsStopAll(Engine& e) {
  if (e.sound().state() != -1) e.sound().StopFallback();
  for (int ch = 0; ch < Sound::kChannels; ++ch) e.sound().StopChannel(ch);
  return Flow::kContinue;
}

Flow DsRelease(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().ReleaseChannel(ch);
  return Flow::kContinue;
}

Flow DsReleaseAll(Engine& e) {
  for (int ch = 0; ch < Sound::kChannels; ++ch) e.sound().ReleaseChannel(ch);
  return Flow::kContinue;
}

Flow DsIsActive(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), e.sound().state() == -1 ? 1 : 0);
  return Flow::kContinue;
}

Flow DsInit(Engine& e) {
  e.sound().InitDevice();
  return Flow::kContinue;
}

Flow DsExit(Engine& e) {
  e.sound().ExitDevice();
  return Flow::kContinue;
}

Flow DsLength(Engine& e) {
  const int32_t var = e.m.ReadVarIndex(), ch = e.m.ReadValue();
  e.m.vars.Set(var, ValidChannel(ch) ? static_cast<int32_t>(e.sound().ChannelLengthMs(ch) & 0xFFFFFFFFu) : 0);
  return Flow::kContinue;
}

Flow DsIsPlaying(Engine& e) {
  const int32_t var = e.m.ReadVarIndex(), ch = e.m.ReadValue();
  e.m.vars.Set(var, ValidChannel(ch) && e.sound().ChannelIsPlaying(ch) ? 1 : 0);
  return Flow::kContinue;
}

// The stored channel volume (kind 0) or the fader (kind 1): stored before the check.
template <int kWhich>
Flow SetChannelVolume(Engine& e) {
  M32VN_CHANNEL(ch);
  const int64_t v = static_cast<uint32_t>(e.m.ReadValue());
  SoundChannel& c = e.sound().channel(ch);
  (kWhich == 0 ? c.storedVolume : c.fader.value) = static_cast<uint32_t>(v);
  if (v > 65535) {
    e.ReportError(Sjis(kWhich == 0 ? "_mixer_set_dsound_vol の値が高すぎますす" : "_mixer_set_dsound_fader_vol の値が高すぎますす"));
    e.StopMachine();
    return Flow::kStopped;
  }
  e.sound().ApplyChannelVolume(ch);
  return Flow::kContinue;
}

template <int kWhich>
Flow GetChannelVolume(Engine& e) {
  M32VN_CHANNEL(ch);
  const SoundChannel& c = e.sound().channel(ch);
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(kWhich == 0 ? c.storedVolume : c.fader.value));
  return Flow::kContinue;
}

Flow SetFade(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t step = e.m.ReadValue(), interval = e.m.ReadValue();
  e.sound().channel(ch).fader.SetFade(step, static_cast<uint32_t>(interval));
  return Flow::kContinue;
}

Flow SetFadeEnd(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().channel(ch).fader.endRule = static_cast<uint32_t>(e.m.ReadValue());
  return Flow::kContinue;
}

Flow LoadPlay(Engine& e) {
  const int32_t stream = e.m.ReadValue();
  M32VN_CHANNEL(ch);
  const std::string name = ExpandText(e.m, e.m.ReadString());
  const int slot = SlotOf(e.m.ReadValue());
  const int32_t loop = e.m.ReadValue(), priority = e.m.ReadValue();
  const int32_t slider = e.m.ReadValue();
  Sound& s = e.sound();
  if (stream == 1 && s.state() == -1) return s.StreamChannel(ch, name, slot, loop == 1, slider) < 0 ? Flow::kYield : Flow::kContinue;
  if (s.LoadChannel(ch, name, slot) < 0) return Flow::kYield;
  s.PlayChannel(ch, loop, priority, 1, slider);
  return Flow::kContinue;
}

Flow OggExit(Engine&) { return Flow::kContinue; }  // every decoder frees its own state

// --- volume sub-commands -----------------------------------------------------------------

// The names the setters' messages carry.
constexpr char kSetCddaVol[] = "_set_cdda_vol", kSetCddaFader[] = "_set_cdda_fader_vol";
constexpr char kMainVol[] = "_mixer_set_main_vol", kMainFader[] = "_mixer_set_main_fader_vol";
constexpr char kCdVol[] = "_mixer_set_cdda_vol", kCdFader[] = "_mixer_set_cdda_fader_vol";
constexpr char kMidiVol[] = "_mixer_set_midi_vol", kMidiFader[] = "_mixer_set_midi_fader_vol";
constexpr char kWaveVol[] = "_mixer_set_wave_vol", kWaveFader[] = "_mixer_set_wave_fader_vol";
constexpr VolumeTargetId kMain = VolumeTargetId::kMain, kCd = VolumeTargetId::kCd, kMidi = VolumeTargetId::kMidi,
                         kWave = VolumeTargetId::kWave;

// Level or fader of a target, stored before the check; kExtra operands follow, unused.
template <VolumeTargetId kId, bool kFader, const char* kName, int kExtra>
Flow SetTargetValue(Engine& e) {
  const uint32_t v = static_cast<uint32_t>(e.m.ReadValue());
  for (int i = 0; i < kExtra; ++i) e.m.ReadValue();
  VolumeTarget& t = e.sound().target(kId);
  (kFader ? t.fader.value : t.level) = v;
  if (v > 65535) return e.Fatal(Sjis(std::string(kName) + " の値が高すぎますす"));
  if (e.sound().active()) e.sound().ApplyTarget(kId);
  return Flow::kContinue;
}

template <VolumeTargetId kId, bool kFader, int kExtra>
Flow GetTargetValue(Engine& e) {
  const VolumeTarget& t = e.sound().target(kId);
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(kFader ? t.fader.value : t.level));
  for (int i = 0; i < kExtra; ++i) e.m.vars.Set(e.m.ReadVarIndex(), 0);
  return Flow::kContinue;
}

// Step and interval; the legacy CD form has an unused operand after each.
template <VolumeTargetId kId, bool kLegacy>
Flow SetTargetFade(Engine& e) {
  const int32_t step = e.m.ReadValue();
  if (kLegacy) e.m.ReadValue();
  const int32_t interval = e.m.ReadValue();
  if (kLegacy) e.m.ReadValue();
  e.sound().target(kId).fader.SetFade(step, static_cast<uint32_t>(interval));
  return Flow::kContinue;
}

template <VolumeTargetId kId>
Flow SetTargetFadeEnd(Engine& e) {
  e.sound().target(kId).fader.endRule = static_cast<uint32_t>(e.m.ReadValue());
  return Flow::kContinue;
}

Flow WavLength(Engine& e) {
  const int32_t var = e.m.ReadVarIndex();
  e.m.vars.Set(var, static_cast<int32_t>(ImageLengthMs(e.sound().sample(SlotOf(e.m.ReadValue())))));
  return Flow::kContinue;
}

// The configuration block: methods at cells 0, 5, 10, 15 and restore flags after each.
Flow InitVolume(Engine& e) {
  const int32_t block = e.m.ReadVarIndex();
  for (int t = 0; t < 4; ++t) {
    VolumeTarget& target = e.sound().target(static_cast<VolumeTargetId>(t));
    target.method = e.m.vars.Get(int64_t{block} + 5 * t);
    target.restore = e.m.vars.Get(int64_t{block} + 5 * t + 1) == 1;
  }
  e.sound().InitVolumeControl();
  return Flow::kContinue;
}

// A slider number above 6 is refused with a box and ends the time slice.
std::optional<int> SliderOf(Engine& e) {
  const int32_t i = e.m.ReadValue();
  if (i >= 0 && i < Sound::kSliders) return i;
  e.ReportError(Sjis("ミキサースライダーの数が異常です"));
  return std::nullopt;
}

Flow SliderVar(Engine& e) {
  auto i = SliderOf(e);
  const int32_t var = e.m.ReadVarIndex();
  if (!i) return Flow::kYield;
  e.sound().slider(*i).cell = var;
  return Flow::kContinue;
}

Flow SliderKind(Engine& e) {
  auto i = SliderOf(e);
  const int32_t kind = e.m.ReadValue();
  if (!i) return Flow::kYield;
  e.sound().slider(*i).kind = kind;
  return Flow::kContinue;
}

Flow SliderLabel(Engine& e) {
  auto i = SliderOf(e);
  std::string text = ExpandText(e.m, e.m.ReadString());
  if (!i) return Flow::kYield;
  // Cut to 127 bytes, never inside a character.
  if (text.size() > 127) {
    text.resize(127);
    if (IsLeadAt(text, 126)) text.pop_back();
  }
  e.sound().slider(*i).label = std::move(text);
  return Flow::kContinue;
}

Flow SliderRange(Engine& e) {
  auto i = SliderOf(e);
  const int32_t low = e.m.ReadValue(), high = e.m.ReadValue();
  if (!i) return Flow::kYield;
  e.sound().slider(*i).low = low;
  e.sound().slider(*i).high = high;
  return Flow::kContinue;
}

#undef M32VN_CHANNEL

// Volume sub-commands (0 to 32, 48 to 51) and sound-channel sub-commands (33 to 47, 52 to 59);
// the volume dialog (8) comes with the settings dialogs.
const SubcommandInfo kMixerLib[] = {
    {0, "_set_cdda_vol", "VV", &SetTargetValue<kCd, false, kSetCddaVol, 1>, {"level, ignored", "Sets the CD level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)\nignored: not read"}},
    {1, "_get_cdda_vol", "RR", &GetTargetValue<kCd, false, 1>, {"var, var", "Reads the CD level", "var: a variable: the first gets the CD level, 0-1000, the second 0"}},
    {2, "_set_cdda_fader_vol", "VV", &SetTargetValue<kCd, true, kSetCddaFader, 1>, {"fader, ignored", "Sets the CD fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)\nignored: not read"}},
    {3, "_get_cdda_fader_vol", "RR", &GetTargetValue<kCd, true, 1>, {"var, var", "Reads the CD fader", "var: a variable: the first gets the CD fader, 0-65535, the second 0"}},
    {4, "_set_cdda_fade_ex", "VVVV", &SetTargetFade<kCd, true>, {"step, ignored, interval, ignored", "Sets the CD fade step and interval", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\nignored: not read\ninterval: timer ticks between steps; 0 stops fading"}},
    {5, "_set_cdda_fade_end", "V", &SetTargetFadeEnd<kCd>, {"rule", "Sets what ends the CD fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the CD stops, other values keep fading"}},
    {6, "_get_wav_length", "RV", &WavLength, {"var, slot", "Reads a sample's length in milliseconds", "var: a variable: gets the length in milliseconds, 0 when the slot holds no wave image with a plain 44-byte header\nslot: the sample slot, 0-255"}},
    {7, "_init_volume", "R", &InitVolume, {"block", "Sets up volume control from a settings block", "block: the first of 17 variables: 0 main method, 1 main restore, 5 CD method, 6 CD restore, 10 MIDI method, 11 MIDI restore, 15 wave method, 16 wave restore (method 0 automatic; restore 1 puts the system's levels back on leaving)"}},
    {9, "_mixer_set_main_vol", "V", &SetTargetValue<kMain, false, kMainVol, 0>, {"level", "Sets the main mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {10, "_mixer_get_main_vol", "R", &GetTargetValue<kMain, false, 0>, {"var", "Reads the main mixer level", "var: a variable: gets the level, 0-1000"}},
    {11, "_mixer_set_main_fader_vol", "V", &SetTargetValue<kMain, true, kMainFader, 0>, {"fader", "Sets the main mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {12, "_mixer_get_main_fader_vol", "R", &GetTargetValue<kMain, true, 0>, {"var", "Reads the main mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {13, "_mixer_set_main_fade", "VV", &SetTargetFade<kMain, false>, {"step, interval", "Sets the main mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {14, "_mixer_set_main_fade_end", "V", &SetTargetFadeEnd<kMain>, {"rule", "Sets what ends the main mixer fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and CD, MIDI and samples stops, other values keep fading"}},
    {15, "_mixer_set_cdda_vol", "V", &SetTargetValue<kCd, false, kCdVol, 0>, {"level", "Sets the CD mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {16, "_mixer_get_cdda_vol", "R", &GetTargetValue<kCd, false, 0>, {"var", "Reads the CD mixer level", "var: a variable: gets the level, 0-1000"}},
    {17, "_mixer_set_cdda_fader_vol", "V", &SetTargetValue<kCd, true, kCdFader, 0>, {"fader", "Sets the CD mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {18, "_mixer_get_cdda_fader_vol", "R", &GetTargetValue<kCd, true, 0>, {"var", "Reads the CD mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {19, "_mixer_set_cdda_fade", "VV", &SetTargetFade<kCd, false>, {"step, interval", "Sets the CD mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {20, "_set_cdda_fade_end2", "V", &SetTargetFadeEnd<kCd>, {"rule", "Sets what ends the CD fade (a second sub-command for it)", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the CD stops, other values keep fading"}},
    {21, "_mixer_set_midi_vol", "V", &SetTargetValue<kMidi, false, kMidiVol, 0>, {"level", "Sets the MIDI mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {22, "_mixer_get_midi_vol", "R", &GetTargetValue<kMidi, false, 0>, {"var", "Reads the MIDI mixer level", "var: a variable: gets the level, 0-1000"}},
    {23, "_mixer_set_midi_fader_vol", "V", &SetTargetValue<kMidi, true, kMidiFader, 0>, {"fader", "Sets the MIDI mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {24, "_mixer_get_midi_fader_vol", "R", &GetTargetValue<kMidi, true, 0>, {"var", "Reads the MIDI mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {25, "_mixer_set_midi_fade", "VV", &SetTargetFade<kMidi, false>, {"step, interval", "Sets the MIDI mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {26, "_mixer_set_midi_fade_end", "V", &SetTargetFadeEnd<kMidi>, {"rule", "Sets what ends the MIDI mixer fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and MIDI stops, other values keep fading"}},
    {27, "_mixer_set_wave_vol", "V", &SetTargetValue<kWave, false, kWaveVol, 0>, {"level", "Sets the wave mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {28, "_mixer_get_wave_vol", "R", &GetTargetValue<kWave, false, 0>, {"var", "Reads the wave mixer level", "var: a variable: gets the level, 0-1000"}},
    {29, "_mixer_set_wave_fader_vol", "V", &SetTargetValue<kWave, true, kWaveFader, 0>, {"fader", "Sets the wave mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {30, "_mixer_get_wave_fader_vol", "R", &GetTargetValue<kWave, true, 0>, {"var", "Reads the wave mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {31, "_mixer_set_wave_fade", "VV", &SetTargetFade<kWave, false>, {"step, interval", "Sets the wave mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {32, "_mixer_set_wave_fade_end", "V", &SetTargetFadeEnd<kWave>, {"rule", "Sets what ends the wave mixer fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the sample played without channels stops, other values keep fading"}},
    {33, "_dsound_set_sample", "VV", &SetSample, {"channel, slot", "Puts a sample into a sound channel", "channel: the sound channel, 0-3 (others are ignored)\nslot: the sample slot whose sound it takes (low byte, 0-255)"}},
    {34, "_dsound_load", "VSV", &DsLoad, {"channel, file_name, slot", "Loads a sound file into a channel", "channel: 0-3\nfile_name: a .wav, .ogg or WA1 file, loose or in the archive\nslot: the sample slot 0-255 it is kept in"}},
    {35, "_dsound_play", "VVV", &DsPlay, {"channel, loop, priority", "Plays a sound channel", "channel: 0-3\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device (scripts pass 0)"}},
    {36, "_dsound_stop", "V", &DsStop, {"channel", "Stops a sound channel", "channel: the sound channel, 0-3 (others are ignored)"}},
    {37, "_dsound_stop_all", "", &DsStopAll, {"", "Stops all sound channels"}},
    {38, "_dsound_release", "V", &DsRelease, {"channel", "Releases a sound channel", "channel: the sound channel, 0-3 (others are ignored); a channel loaded from a file also frees its sample slot"}},
    {39, "_dsound_release_all", "", &DsReleaseAll, {"", "Releases all sound channels"}},
    {40, "_wav_set_priority", "VV", &WavPriority, {"mode, threshold", "Sets the sample priority rule", "mode: 0 a sample plays when its priority is at least the threshold, 1 only when equal, other values never\nthreshold: the priority compared"}},
    {41, "_dsound_is_active", "R", &DsIsActive, {"var", "Reads whether the sound device is active", "var: a variable: 1 when the sound device is started, else 0"}},
    {42, "_dsound_init", "", &DsInit, {"", "Starts the sound device"}},
    {43, "_dsound_get_length", "RV", &DsLength, {"var, channel", "Reads a channel's length in milliseconds", "var: a variable: gets the length in milliseconds (low 32 bits)\nchannel: the sound channel, 0-3 (others are ignored)"}},
    {44, "_dsound_is_playing", "RV", &DsIsPlaying, {"var, channel", "Reads whether a channel plays", "var: a variable: 1 while the channel plays, else 0\nchannel: the sound channel, 0-3 (others are ignored)"}},
    {45, "_dsound_exit", "", &DsExit, {"", "Stops the sound device"}},
    {46, "_dsound_play_slider", "VVVV", &DsPlayWith<1>, {"channel, loop, priority, slider", "Plays a channel at a voice slider's volume", "channel: the sound channel, 0-3 (others are ignored)\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device\nslider: the voice slider, 0-6, whose variable gives the volume (65535 when none is bound)"}},
    {47, "_dsound_play_char", "VVVV", &DsPlayWith<2>, {"channel, loop, priority, character_number", "Plays a channel at a character's voice volume", "channel: the sound channel, 0-3 (others are ignored)\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device\ncharacter_number: the first voice slider whose character range holds it gives the volume (65535 when none)"}},
    {48, "_set_voice_slider_var", "VR", &SliderVar, {"slider, var", "Binds a voice slider to a variable", "slider: the voice slider, 0-6 (above 6 shows an error)\nvar: the variable that holds its value, 0-65535"}},
    {49, "_set_voice_slider_kind", "VV", &SliderKind, {"slider, kind", "Sets a voice slider's kind", "slider: the voice slider, 0-6\nkind: 0 a voice slider, 1 mirrors the main level, 2 the CD level, 3 the MIDI level, 4 the wave level"}},
    {50, "_set_voice_slider_label", "VS", &SliderLabel, {"slider, text", "Sets a voice slider's label", "slider: the voice slider, 0-6\ntext: expanded; shown beside it in the volume dialog (up to 127 bytes)"}},
    {51, "_set_voice_slider_range", "VVV", &SliderRange, {"slider, low, high", "Sets a voice slider's range", "slider: the voice slider, 0-6\nlow: the first character number it covers, -1 none\nhigh: the last character number it covers, -1 none"}},
    {52, "_mixer_set_dsound_vol", "VV", &SetChannelVolume<0>, {"channel, value", "Sets a channel's volume", "channel: the sound channel, 0-3 (others are ignored)\nvalue: the channel volume kept for _mixer_get_dsound_vol, 0-65535 (larger or negative values stop the script); what is heard follows the base volume and the fader only"}},
    {53, "_mixer_get_dsound_vol", "VR", &GetChannelVolume<0>, {"channel, var", "Reads a channel's volume", "channel: the sound channel, 0-3 (others are ignored)\nvar: a variable: gets the channel volume, 0-65535"}},
    {54, "_mixer_set_dsound_fader_vol", "VV", &SetChannelVolume<1>, {"channel, value", "Sets a channel's fader", "channel: the sound channel, 0-3 (others are ignored)\nvalue: the fader, 0-65535, scales the channel's volume (larger or negative values stop the script)"}},
    {55, "_mixer_get_dsound_fader_vol", "VR", &GetChannelVolume<1>, {"channel, var", "Reads a channel's fader", "channel: the sound channel, 0-3 (others are ignored)\nvar: a variable: gets the fader, 0-65535"}},
    {56, "_dsound_set_fade", "VVV", &SetFade, {"channel, step, interval", "Sets a channel's fade", "channel: the sound channel, 0-3 (others are ignored)\nstep: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {57, "_dsound_set_fade_end", "VV", &SetFadeEnd, {"channel, rule", "Sets what ends a channel's fade", "channel: the sound channel, 0-3 (others are ignored)\nrule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the channel stops, other values keep fading"}},
    {58, "_dsound_load_play", "VVSVVVV", &LoadPlay, {"stream, channel, file_name, slot, loop, priority, slider", "Loads and plays a sound file, streamed if asked", "stream: 1 streams a large file while it plays (with the sound device started), other values load it whole\nchannel: the sound channel, 0-3 (others are ignored)\nfile_name: a .wav, .ogg or WA1 file, loose or in the archive (expanded)\nslot: the sample slot 0-255 it is kept in\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device\nslider: the voice slider, 0-6, whose variable gives the volume"}},
    {59, "_ogg_exit", "", &OggExit, {"", "Unloads the Ogg decoder"}},
};

const OpcodeInfo kRows[] = {
    {0x061, "_load_wav", "VS", &LoadWav, {"slot, file_name", "Loads a wave file into a sample slot", "slot: the sample slot, 0-255 (low byte)\nfile_name: a .wav, .ogg or WA1 file, loose or in the archive (expanded)"}},
    {0x062, "_play_wav", "VV", &PlayWav, {"slot, flags", "Plays a sample", "slot: the sample slot, 0-255 (low byte)\nflags: bits: 8 loops, 16 leaves a playing sample alone instead of replacing it; others have no effect"}},
    {0x063, "_stop_wav", "", &StopWav, {"", "Stops the sample"}},
    {0x0E1, "_mixer_lib", "", &RunLibrary, {"", "Library of volume, mixer and sound channel commands"}, kMixerLib, "mixer lib"},
};

}  // namespace

std::span<const OpcodeInfo> SoundOpcodes() { return kRows; }

}  // namespace m32vn
