// The sound subsystem's state in a snapshot: the sample table, the four channels with
// the files they came from and how far their voices have played, the volume targets and
// sliders, and the mixer's gains. A voice is made again by reading its source from the
// start up to the frame it had reached (Mixer::Resume), so a restored sound goes on from
// the same sample.
#include "machine/engine.h"
#include "machine/state_io.h"
#include "sound/media.h"
#include "sound/movies.h"
#include "sound/sound.h"

namespace m32vn {
namespace {

void TransferFader(StateIO& io, Fader& f) { io.Fields(f.value, f.step, f.interval, f.countdown, f.endRule); }

}  // namespace

void Sound::TransferChannel(StateIO& io, int ch) {
  SoundChannel& c = channel(ch);
  std::optional<Mixer::Progress> progress;
  if (io.saving() && state_ == DeviceState::kActive && c.voice && mixer_) progress = mixer_->ProgressOf(c.voice);
  bool playing = progress.has_value();
  Mixer::Progress at = progress.value_or(Mixer::Progress{});
  if (io.loading()) Release(c);
  io.Fields(c.kind, c.slot, c.lengthMs, c.base, c.baseType, c.baseArg, c.storedVolume);
  TransferFader(io, c.fader);
  bool streamed = c.stream != nullptr;
  // Where a loaded sound stands: a stopped one plays on from there.
  uint64_t position = c.pcm ? c.pcm->position() : 0;
  io.Fields(c.sourceName, streamed, c.streamLoop, c.looping, c.startFrame, position, playing, at.fed, at.mixed,
            at.sourceDone, at.finished);
  if (io.saving() || state_ != DeviceState::kActive) return;
  if (c.slot < 0 || c.slot >= kSamples) throw StateError("a channel's sample out of range");

  // The source as the loading instruction made it.
  const uint64_t lengthMs = c.lengthMs;
  std::unique_ptr<PcmSource> producer;
  if (c.kind == 1) {
    SetChannelSample(ch, c.slot);  // releases and sets kind and slot again
  } else if (c.kind == 2 && !c.sourceName.empty()) {
    const std::string name = c.sourceName;
    uint64_t ignored = 0;
    if (streamed) producer = OpenStreamProducer(name);
    else c.pcm = PcmOfFile(name, ignored);
    c.sourceName = name;
  }
  c.lengthMs = lengthMs;
  if (c.pcm) c.pcm->SetPosition(std::min<uint64_t>(playing ? c.startFrame : position, c.pcm->frames()));
  if (!playing || mixer_ == nullptr) {
    if (producer) c.stream = MakeStream(std::move(producer), c.streamLoop);
    return;
  }
  if (producer) {
    PcmSource& decoder = *producer;
    auto owned = std::make_shared<std::unique_ptr<PcmSource>>(std::move(producer));
    c.voice = mixer_->Resume(std::make_shared<PcmReader>(decoder), Bus::kWave, c.looping, 0, at, [&] {
      c.stream = MakeStream(std::move(*owned), c.streamLoop);
      return std::shared_ptr<PcmSource>(c.stream);
    });
  } else if (c.pcm) {
    c.pcm->Rewind();
    c.voice = mixer_->Resume(c.pcm, Bus::kWave, c.looping, 0, at);
  }
  ApplyChannelVolume(ch);
}

void Sound::TransferState(StateIO& io) {
  int32_t state = static_cast<int32_t>(state_);
  io(state);
  // A device the saved engine had and this one has not yet is opened now (and the other
  // way, the device stays: nothing plays on it until the script plays).
  if (io.loading() && state == static_cast<int32_t>(DeviceState::kActive) && state_ != DeviceState::kActive)
    InitDevice();
  io.Fields(samples_, priorityMode_, priorityThreshold_, volumeActive_, active_, warned_);
  for (VolumeTarget& t : targets_) {
    io.Fields(t.method, t.level, t.restore);
    TransferFader(io, t.fader);
  }
  for (VoiceSlider& s : sliders_) io.Fields(s.kind, s.cell, s.label, s.low, s.high);
  std::array<int32_t, kBusCount + 1> gains{kUnityGain, kUnityGain, kUnityGain, kUnityGain, kUnityGain};
  bool haveMixer = mixer_ != nullptr;
  if (haveMixer) gains = mixer_->Gains();
  io.Fields(haveMixer, gains);
  if (io.loading()) {
    StopFallback();
    if (haveMixer && EnsureOutput()) mixer_->SetGains(gains);
  }
  for (int ch = 0; ch < kChannels; ++ch) TransferChannel(io, ch);
}

}  // namespace m32vn

namespace m32vn {

// The CD and MIDI are kept as what was asked to play and how far their voices had
// played; a restored one plays its range or file again from the start, silently up to
// that point, so that it goes on with the sample it would have mixed next.
void Media::TransferState(StateIO& io) {
  std::optional<Mixer::Progress> cdAt, midiAt;
  if (io.saving() && out_ != nullptr) {
    if (cdVoice_) cdAt = out_->ProgressOf(cdVoice_);
    if (midiVoice_) midiAt = out_->ProgressOf(midiVoice_);
  }
  bool cd = CdIsPlaying(), midi = MidiIsPlaying();
  Mixer::Progress cdP = cdAt.value_or(Mixer::Progress{}), midiP = midiAt.value_or(Mixer::Progress{});
  io.Fields(cd, cdFrom_, cdTo_, cdRepeat_, midi, midiName_, midiRepeat_, selectedDrive_);
  io.Fields(cdP.fed, cdP.mixed, cdP.sourceDone, cdP.finished, midiP.fed, midiP.mixed, midiP.sourceDone, midiP.finished);
  // Whether the table of contents was read (scripts see the track count by it), and
  // whether the disc was looked at yet: a restored engine that had not, looks at it
  // when the saved one would have, at the same cost.
  bool discKnown = disc_.has_value();
  io.Fields(tocRead_, discKnown);
  if (io.saving()) return;
  if (!discKnown) disc_.reset();
  StopCd();
  StopMidi();
  if (cd) StartCd(cdFrom_, cdTo_, cdRepeat_, &cdP);
  if (midi) StartMidi(midiName_, midiRepeat_, &midiP);
}

// A playing movie is kept as its file, its place and how far it had played; a restored
// one takes its overlay over from the graphics' restored one, shows the frame it showed
// and goes on at the engine's restored clock, so a wait on it ends when it would have.
// The graph player's state stays this engine's.
void Movies::TransferState(StateIO& io) {
  for (int which : {kVideo, kGraph}) {
    std::optional<Kept> kept = io.saving() ? Keep(which) : std::nullopt;
    bool on = kept.has_value();
    io(on);
    if (io.loading()) Stop(which);
    if (!on) continue;
    Kept& k = io.saving() ? *kept : kept.emplace();
    io.Fields(k.name, k.slot, k.rect.x, k.rect.y, k.rect.w, k.rect.h, k.fullScreen, k.pictureWidth, k.pictureHeight);
    io.Fields(k.repeatLeft, k.passes, k.startMs, k.passStartUs, k.frameUs, k.decoded);
    io.Fields(k.noSound, k.sounding, k.soundFrom, k.soundAt.fed, k.soundAt.mixed, k.soundAt.sourceDone,
              k.soundAt.finished, k.soundUs, k.soundAtUs, k.blockUs, k.blockAtUs);
    if (io.loading()) {
      if (k.repeatLeft < 0 || k.pictureWidth < 0 || k.pictureHeight < 0 || k.pictureWidth > kMaxSurfaceSide ||
          k.pictureHeight > kMaxSurfaceSide)
        throw StateError("a movie no engine plays");
      Resume(which, k);
    }
  }
}

}  // namespace m32vn
