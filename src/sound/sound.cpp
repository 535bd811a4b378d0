/*
 * Plays sampled sounds through one software mixer, which is built only when something first needs
 * to be heard. While the device state is active, each channel owns its decoded samples, its
 * compressed file or its stream, and plays them on its own mixer voice. In the other states the
 * channels share a single fallback voice that plays straight from the sample slots. Levels reach
 * the mixer by two routes: four volume targets set the master and bus gains, and a base volume
 * with a fader sets the gain of a channel's voice. The tick moves both kinds of fader and stops
 * what they have faded out.
 */
#include "sound/sound.h"

#include <cstdio>
#include <cstring>
#include <optional>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/ogg.h"
#include "formats/wa1.h"
#include "formats/wave_image.h"
#include "machine/machine.h"

namespace m32vn {
namespace {

// An archive member or loose file read through its own handle, for a stream's worker.
class MemberSource final : public ByteSource {
 public:
  explicit MemberSource(MemberReader r) : r_(std::move(r)) {}
  uint64_t Size() const override { return r_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) override {
    // A failed seek and a failed read both come back as 0 bytes, because the unsigned result has
    // no room for an error.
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
  // WA1 comes last because no signature is tested for it here: whatever is neither Ogg nor RIFF
  // goes to its decoder, which has to refuse foreign data.
  return DecodeWa1(file);
}

}  // namespace

// The presence of mixer_ marks the work as done. A failed opening leaves it empty, so the next
// call tries again, but the warning is printed only once.
bool Sound::EnsureOutput() {
  if (mixer_) return true;
  std::string why;
  device_ = engine_.platform().OpenAudio(
      [this](int16_t* out, size_t n) {
        // The device has to exist before the mixer, since it supplies the rate. A pull that comes
        // in between finds a null pointer here and renders nothing.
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
  // Levels set before the mixer existed were dropped by ApplyTarget, so they are put on the lines
  // now.
  for (int t = 0; t < 4; ++t) ApplyTarget(static_cast<VolumeTargetId>(t));
  // ApplyTarget leaves the master alone while the program is inactive, so a mixer born in that
  // state has to be muted here.
  if (!active_ && !settings.keepSoundWhenInactive) mixer_->SetMasterGain(0);
  return true;
}

bool Sound::InitDevice() {
  if (state_ == DeviceState::kDisabled) return false;
  if (state_ == DeviceState::kActive) return true;
  if (!EnsureOutput()) return false;
  state_ = DeviceState::kActive;
  return true;
}

// The channels are released before the state changes, because Release stops a voice only while the
// state is still active. The mixer and the device stay open, so the fallback voice can go on being
// used.
void Sound::ExitDevice() {
  if (state_ == DeviceState::kActive) {
    for (int ch = 0; ch < kChannels; ++ch) ReleaseChannel(ch);
    state_ = DeviceState::kNotInitialised;
  }
}

// The order matters: the device's callback renders from the mixer, so the device goes first and
// the mixer last.
Sound::~Sound() {
  ExitDevice();
  device_.reset();  // the device pulls nothing more
  rendering_.store(nullptr);
  mixer_.reset();
}

// Flag 16 gives way to a fallback sound that is still playing, and flag 8 loops; 24 does both. The
// old sound is stopped before the slot is looked at, so an empty slot still silences it.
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
  // Only a header with "data" at byte 36 counts, and the size test keeps the comparison inside the
  // image. With 88,200 bytes of samples at 176,400 bytes a second the result is 500 ms.
  if (!view || image.size() < 40 || std::memcmp(image.data() + 36, "data", 4) != 0) return 0;
  return uint64_t{view->pcm.size()} * 1000 / view->format.BytesPerSecond();
}

// Every frame twice: a 22,050 Hz image as 44,100 Hz.
std::vector<uint8_t> DoubledTo44100(const WaveView& v) {
  const size_t fb = v.format.FrameBytes();
  std::vector<uint8_t> pcm;
  pcm.reserve(v.pcm.size() * 2);
  // Works in whole frames, so a torn frame at the end is dropped. Frames A B become A A B B; with
  // the rate doubled as well, length and pitch stay the same.
  for (size_t i = 0; i + fb <= v.pcm.size(); i += fb)
    for (int k = 0; k < 2; ++k)
      pcm.insert(pcm.end(), v.pcm.begin() + static_cast<std::ptrdiff_t>(i),
                 v.pcm.begin() + static_cast<std::ptrdiff_t>(i + fb));
  PcmFormat f = v.format;
  f.rate = 44100;
  return MakeWaveImage(f, pcm);
}
}  // namespace

uint64_t Sound::ChannelLengthMs(int ch) const {
  const SoundChannel& c = channels_[static_cast<size_t>(ch)];
  // A stream reports 0, and so does a slot whose Ogg file was kept compressed, since its wave
  // image is empty.
  return state_ == DeviceState::kActive ? c.lengthMs : ImageLengthMs(samples_[static_cast<size_t>(c.slot)]);
}

uint64_t Sound::SampleLengthMs(int slot) const { return ImageLengthMs(samples_[static_cast<size_t>(slot)]); }

std::vector<uint8_t> Sound::ReadWhole(const std::string& nameCp932) {
  auto r = engine_.files().OpenPKVMemberHandle(nameCp932);
  if (!r || !r->valid()) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(r->size()));
  // A short read counts as a failure. Callers see an empty vector for a missing, damaged or empty
  // file alike.
  if (r->Read(bytes) != static_cast<int64_t>(bytes.size())) return {};
  return bytes;
}

namespace {
// The bytes a whole sound file's wave image takes once decoded (0 when its header
// cannot say; the decoder then refuses it).
uint64_t ImageBytesOf(std::span<const uint8_t> file) {
  // Read from the headers alone, so that the memory limit can be checked before anything is
  // decoded. The 46 and 44 bytes added are for the wave header in front of the samples.
  if (LooksLikeOgg(file)) {
    auto info = ReadOggInfo(file);
    return info ? info->decodedBytes + 46 : 0;
  }
  if (file.size() >= 4 && std::memcmp(file.data(), "RIFF", 4) == 0) return file.size();
  auto h = ReadWa1Header(file, file.size());
  return h ? uint64_t{h->dataSize} + 44 : 0;
}
}  // namespace

// Makes a new source at each call, so that channels sharing a slot keep separate play positions.
// Null when the slot is empty or its data cannot be opened.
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
  // Capacity is counted rather than size, because it is what the vector really occupies. The
  // read-ahead of streams is not included.
  for (size_t i = 0; i < kSamples; ++i) n += samples_[i].capacity() + (oggSamples_[i] ? oggSamples_[i]->size() : 0);
  for (const SoundChannel& c : channels_) n += c.pcm ? c.pcm->bytesHeld() : 0;
  return n;
}

// The slot is emptied before the file is read, so a failed load leaves it empty, not with its
// former sample. Failures here show a message and stop the machine, unlike those of PcmOfFile,
// which only returns null.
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
  // DoubledTo44100 returns a finished separate image before the assignment replaces the one it
  // reads from.
  if (view && view->format.rate == 22050 && !settings.keep22050)
    samples_[static_cast<size_t>(slot)] = DoubledTo44100(*view);
  return 0;
}

void Sound::SetChannelSample(int ch, int slot) {
  SoundChannel& c = channel(ch);
  Release(c);
  // Kind 1 borrows the slot's sample, so ReleaseChannel leaves the slot alone; kind 2 makes it
  // empty the slot too.
  c.kind = 1;
  c.slot = slot;
  // Without the active device the slot number is enough, since PlayChannel then plays the slot
  // through the fallback voice.
  if (state_ != DeviceState::kActive) return;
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
  // The fallback voice plays from slots, so without the active device the file has to go into one.
  // Otherwise the channel holds the sound itself and the slot's contents stay as they are.
  if (state_ != DeviceState::kActive) return LoadSample(slot, nameCp932);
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
  // Written only on success, so a caller's length is untouched by a failure. 66,150 frames at
  // 44,100 Hz give 1500 ms.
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
  // Ends the previous stream and its worker before the new file is opened. If that opening fails,
  // the channel is left with nothing to play.
  Release(c);
  c.kind = 2;
  c.slot = slot;
  auto producer = OpenStreamProducer(nameCp932);
  if (!producer) return -1;
  c.sourceName = nameCp932;
  c.streamLoop = loop;
  c.stream = MakeStream(std::move(producer), loop);
  c.lengthMs = 0;
  PlayChannel(ch, loop ? 1 : 0, 0, kSliderVolume, slider);
  return 0;
}

std::shared_ptr<StreamPcm> Sound::MakeStream(std::unique_ptr<PcmSource> producer, bool loop) {
  // Read before the producer is moved into the stream, as the pointer is empty afterwards. A rate
  // of 44,100 gives a buffer of 88,200 frames.
  const uint32_t rate = producer->rate();
  // Two seconds read ahead: the worker refills a quarter at a time.
  return std::make_shared<StreamPcm>(std::move(producer), size_t{rate} * 2, loop, !realTime_);
}

void Sound::PlayChannel(int ch, int32_t loop, int32_t priority, int volumeType, int volumeArg) {
  SoundChannel& c = channel(ch);
  if (state_ != DeviceState::kActive) {
    // Mode 0 lets through priorities at or above the threshold, mode 1 only the threshold itself,
    // and other modes nothing. With a threshold of 5, priority 7 plays in mode 0 but not in mode
    // 1.
    const bool allowed = priorityMode_ == 0   ? priority >= priorityThreshold_
                         : priorityMode_ == 1 ? priority == priorityThreshold_
                                              : false;
    // The channel is noted after the start, because PlayFallback goes through StopFallback, which
    // clears it.
    if (allowed && PlayFallback(c.slot, (loop & 1) ? 8 : 0)) fallbackChannel_ = ch;
    return;
  }
  if (!c.pcm && !c.stream) return;
  c.baseType = volumeType;
  c.baseArg = volumeArg;
  c.base = BaseVolume(volumeType, volumeArg);
  // Has to come before the position is read below: halting writes back how far the old voice had
  // come, and the new voice goes on from there.
  HaltVoice(c);
  std::shared_ptr<PcmSource> src = c.stream;
  if (!src) {
    // From where the sound was left; one that had played to its end starts again.
    if (c.pcm->position() >= c.pcm->frames()) c.pcm->Rewind();
    c.startFrame = c.pcm->position();
    src = c.pcm;
  }
  c.looping = loop == 1;
  // Starts silent and gets its real gain on the next line, so the audio callback cannot mix a
  // first block at the wrong loudness.
  c.voice = mixer_->Start(src, Bus::kWave, c.looping, 0);
  ApplyChannelVolume(ch);
}

void Sound::HaltVoice(SoundChannel& c) {
  if (!c.voice) return;
  // Asked before the stop, while the mixer may still know the voice. A negative answer means it
  // has already gone, and the position becomes the end.
  const int64_t mixed = mixer_->FramesMixed(c.voice);
  mixer_->Stop(c.voice);
  c.voice = 0;
  // A stream has no position to write back, and a sound of no frames would make the modulo below
  // divide by zero.
  if (!c.pcm || c.pcm->frames() == 0) return;
  // The voice's frames at the device's rate back in the sound's own frames; a voice
  // released after running out had played to the end.
  uint64_t at = c.pcm->frames();
  if (mixed >= 0) {
    // With a start at 10,000, 24,000 frames mixed at 48,000 Hz and a sound at 44,100 Hz, this
    // gives 10,000 + 22,050 = 32,050. In a sound of 30,000 frames, looping wraps that to 2,050,
    // while a single pass is held at 30,000.
    at = c.startFrame + static_cast<uint64_t>(mixed) * c.pcm->rate() / mixer_->rate();
    at = c.looping ? at % c.pcm->frames() : std::min<uint64_t>(at, c.pcm->frames());
  }
  c.pcm->SetPosition(static_cast<size_t>(at));
}

void Sound::ApplyChannelVolume(int ch) {
  SoundChannel& c = channel(ch);
  if (state_ == DeviceState::kActive && c.voice)
    mixer_->SetGain(c.voice, GainOfAttenuation(ChannelAttenuation(c.base, c.fader.value)));
}

void Sound::StopChannel(int ch) {
  SoundChannel& c = channel(ch);
  // The fallback voice is shared, so it is stopped only if this channel was the one that started
  // it.
  if (state_ != DeviceState::kActive && fallbackChannel_ == ch) StopFallback();
  if (state_ == DeviceState::kActive) HaltVoice(c);
  c.voice = 0;
}

bool Sound::ChannelIsPlaying(int ch) const {
  const SoundChannel& c = channels_[static_cast<size_t>(ch)];
  return state_ == DeviceState::kActive && c.voice && mixer_->IsPlaying(c.voice);
}

// Leaves kind and slot as they are, which lets ReleaseChannel test the kind afterwards; the
// loading methods set both anew.
void Sound::Release(SoundChannel& c) {
  if (state_ == DeviceState::kActive && c.voice) mixer_->Stop(c.voice);
  c.voice = 0;
  c.pcm.reset();
  c.stream.reset();  // ends its worker
  c.lengthMs = 0;
  c.sourceName.clear();
}

void Sound::ReleaseChannel(int ch) {
  if (state_ == DeviceState::kDisabled) return;
  SoundChannel& c = channel(ch);
  Release(c);
  if (c.kind == 2) {
    samples_[static_cast<size_t>(c.slot)].clear();
    samples_[static_cast<size_t>(c.slot)].shrink_to_fit();
    oggSamples_[static_cast<size_t>(c.slot)].reset();
  }
  c.kind = 0;
}

// Volumes run from 0 to 65535, and full is the answer when no slider applies. For the remaining
// types arg is looked up in the sliders' ranges and the first match wins: 12 falls to a slider
// covering 10 to 19. A negative low end takes a slider out of this search.
uint32_t Sound::BaseVolume(int type, int arg) const {
  const Machine& m = engine_.m;
  auto cellOf = [&](const VoiceSlider& s) {
    return s.cell < 0 ? 65535u : static_cast<uint32_t>(m.vars.Get(s.cell)) & 0xFFFFu;
  };
  if (type == kOwnVolume) return static_cast<uint32_t>(arg) & 0xFFFFu;
  if (type == kSliderVolume) return arg >= 0 && arg < kSliders ? cellOf(sliders_[static_cast<size_t>(arg)]) : 65535u;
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
  // Must be set before the loop below, since ApplyTarget does nothing while it is false.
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
  // Keeps a level change or a fader from undoing the mute of an inactive program.
  if (id == VolumeTargetId::kMain && !active_ && !settings.keepSoundWhenInactive) return;
  SetLine(*mixer_, id, GainOfEffective(EffectiveVolume(t.level, t.fader.value)));
}

void Sound::SetVolumeMethod(VolumeTargetId id, int32_t method) {
  VolumeTarget& t = target(id);
  if (t.restore) RestoreTarget(id);
  // Taken before the method changes, because the answer depends on it. A line that was controlled
  // and no longer is goes back to full gain instead of keeping its last level.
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
    // Comes after the restoring loop, which may put the master back to full and would otherwise
    // undo this mute.
    if (mixer_ && !settings.keepSoundWhenInactive) mixer_->SetMasterGain(0);
    return;
  }
  // Lifts the mute when the main target does not control the master; when it does, ApplyTarget
  // below sets the proper level.
  if (mixer_ && !(volumeActive_ && target(VolumeTargetId::kMain).controlled(VolumeTargetId::kMain)))
    mixer_->SetMasterGain(kUnityGain);
  for (int t = 0; t < 4; ++t) ApplyTarget(static_cast<VolumeTargetId>(t));
  // Channel faders keep running while the program is inactive without touching the gains, so the
  // voices have to catch up here.
  for (int ch = 0; ch < kChannels; ++ch) ApplyChannelVolume(ch);
}

void Sound::TickTarget(VolumeTargetId id) {
  const Fader::TickResult r = target(id).fader.Tick();
  if (r == Fader::TickResult::kNone) return;
  // The fader moves on even while inactive; only its effect on the line waits for Activated.
  if (active_) ApplyTarget(id);
  if (r != Fader::TickResult::kStopSound || !mixer_) return;
  // The target's own sound stops: the CD, MIDI and wave lines' voices (the main target
  // stops all three).
  if (id == VolumeTargetId::kMain || id == VolumeTargetId::kCd) mixer_->StopBus(Bus::kCd);
  if (id == VolumeTargetId::kMain || id == VolumeTargetId::kMidi) mixer_->StopBus(Bus::kMidi);
  // On the wave line only the fallback voice ends here. Channel voices are stopped by their own
  // faders in OnTick.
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
    // The voice's position is kept by the stop, so playing the channel again resumes from there.
    if (r == Fader::TickResult::kStopSound) StopChannel(ch);
  }
}

void Sound::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::SoundDevice) ExitDevice();
}

}  // namespace m32vn
