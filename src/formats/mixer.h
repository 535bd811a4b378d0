// Our own software mixer: voices of 16-bit PCM at any rate, each resampled to the
// device's rate, scaled by its gain, its bus's gain and the master gain, summed and
// clipped into 16-bit stereo frames. The device's callback pulls the mix (`Render`),
// from its own thread; everything else is called from the machine's thread.
//
// Gains are Q16 fixed point (65,536 = unity) so that a mix is the same number for number
// on every machine: a sample s at gain g becomes (s * g + 32,768) >> 16.
#pragma once
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "formats/byte_source.h"
#include "formats/resampler.h"
#include "formats/sound_result.h"
#include "formats/wave_image.h"

namespace m32vn {

constexpr int32_t kUnityGain = 65536;

// Frames for a voice: 16-bit interleaved PCM, one or two channels, at its own rate.
class PcmSource {
 public:
  virtual ~PcmSource() = default;
  virtual uint32_t rate() const = 0;
  virtual uint16_t channels() const = 0;
  // Up to `frames` frames into dest; fewer only at the end of the sound (or when its file
  // fails). Called on the mixing thread, or on a stream's worker for the stream's source.
  virtual size_t Read(int16_t* dest, size_t frames) = 0;
  // Back to the first frame for the next loop; false when the source cannot.
  virtual bool Rewind() = 0;
};

// Another source read without owning it: a restored voice's replay reads a decoder
// that a stream takes over afterwards, where the replay left it.
class PcmReader final : public PcmSource {
 public:
  explicit PcmReader(PcmSource& source) : s_(source) {}
  uint32_t rate() const override { return s_.rate(); }
  uint16_t channels() const override { return s_.channels(); }
  size_t Read(int16_t* dest, size_t frames) override { return s_.Read(dest, frames); }
  bool Rewind() override { return s_.Rewind(); }

 private:
  PcmSource& s_;
};

// A sound that plays from any of its frames.
class SeekablePcm : public PcmSource {
 public:
  virtual size_t frames() const = 0;
  // The next frame Read gives; a position past the end is the end.
  virtual size_t position() const = 0;
  virtual void SetPosition(size_t frame) = 0;
  // The memory it holds.
  virtual uint64_t bytesHeld() const = 0;
  // The same sound from its first frame, as a source of its own that may play beside
  // this one (a replay); nullptr when it cannot be had.
  virtual std::shared_ptr<SeekablePcm> Again() const = 0;
};

// A whole sound in memory.
class MemoryPcm final : public SeekablePcm {
 public:
  MemoryPcm(uint32_t rate, uint16_t channels, std::vector<int16_t> samples)
      : rate_(rate), channels_(channels), samples_(std::move(samples)) {}
  // The PCM of a wave image (8-bit PCM becomes 16-bit).
  static std::shared_ptr<MemoryPcm> FromWave(const PcmFormat& format, std::span<const uint8_t> pcm);
  uint32_t rate() const override { return rate_; }
  uint16_t channels() const override { return channels_; }
  size_t Read(int16_t* dest, size_t frames) override;
  bool Rewind() override {
    pos_ = 0;
    return true;
  }
  size_t frames() const override { return samples_.size() / channels_; }
  size_t position() const override { return pos_ / channels_; }
  void SetPosition(size_t frame) override { pos_ = std::min(frame, frames()) * channels_; }
  uint64_t bytesHeld() const override { return samples_.capacity() * sizeof(int16_t); }
  // The samples are only read, so the copy may be made while this one plays.
  std::shared_ptr<SeekablePcm> Again() const override {
    return std::make_shared<MemoryPcm>(rate_, channels_, samples_);
  }

 private:
  uint32_t rate_;
  uint16_t channels_;
  std::vector<int16_t> samples_;
  size_t pos_ = 0;  // in samples
};

// An Ogg Vorbis file in memory decoded as it plays, a block at a time: an hour of music
// costs its compressed bytes, not the 600 MB it decodes to. Its length is what the
// stream's positions say; a stream that holds less ends early.
SoundResult<std::shared_ptr<SeekablePcm>> OpenOggPcm(std::shared_ptr<const std::vector<uint8_t>> file);

// A RIFF/WAVE or WA1 file read a block at a time from its source (RIFF when it begins
// "RIFF", WA1 otherwise), for streaming. It owns the source.
SoundResult<std::unique_ptr<PcmSource>> OpenFileProducer(std::unique_ptr<ByteSource> source);

// A sound decoded ahead of playback by a worker thread into a ring of `ringFrames`
// frames; a looping stream is rewound by its worker and never ends. The worker starts with the stream and ends when the
// stream is destroyed: destruction signals it and joins it, which takes no longer than one produced block. With
// waitForData (the null device, whose mix must not depend on thread timing) a read waits until the worker has the
// frames; otherwise a read that finds the ring empty gives silence for the missing frames and counts an underrun.
class StreamPcm final : public PcmSource {
 public:
  StreamPcm(std::unique_ptr<PcmSource> producer, size_t ringFrames, bool loop, bool waitForData);
  ~StreamPcm() override;
  StreamPcm(const StreamPcm&) = delete;
  StreamPcm& operator=(const StreamPcm&) = delete;

  uint32_t rate() const override { return rate_; }
  uint16_t channels() const override { return channels_; }
  size_t Read(int16_t* dest, size_t frames) override;
  bool Rewind() override { return false; }  // the worker loops, or the stream ends

  uint64_t underruns() const { return underruns_.load(); }
  // Frames the worker has produced so far, for tests that check it reads ahead.
  uint64_t produced() const { return produced_.load(); }

 private:
  void Work();

  std::unique_ptr<PcmSource> producer_;  // read only by the worker
  const uint32_t rate_;
  const uint16_t channels_;
  const bool waitForData_;
  const bool loop_;
  std::vector<int16_t> ring_;
  size_t capacity_;              // in frames
  size_t head_ = 0, count_ = 0;  // read position and frames held, under mutex_
  bool ended_ = false;           // the producer has nothing more, under mutex_
  bool stop_ = false;            // under mutex_
  std::atomic<uint64_t> underruns_{0}, produced_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread worker_;
};

// The outputs a voice plays through; each has its own gain under the master gain.
enum class Bus : uint8_t { kWave, kCd, kMidi, kMovie };
constexpr int kBusCount = 4;

class Mixer {
 public:
  using VoiceId = uint32_t;  // 0 is never a voice

  explicit Mixer(uint32_t deviceRate) : rate_(deviceRate) {}
  ~Mixer();
  uint32_t rate() const { return rate_; }

  // Starts a voice; 0 when its rate cannot be converted.
  VoiceId Start(std::shared_ptr<PcmSource> source, Bus bus, bool loop, int32_t gain);
  // Ends a voice: it is silent from the next render on and its source is released here,
  // on the caller's thread, never on the device's.
  void Stop(VoiceId id);
  void StopBus(Bus bus);
  void StopAll();
  void SetGain(VoiceId id, int32_t gain);
  void SetBusGain(Bus bus, int32_t gain);
  void SetMasterGain(int32_t gain);
  // Still sounding: started and not stopped, and its sound has not run out.
  bool IsPlaying(VoiceId id) const;

  // How far a voice has come: the source frames it has read (loops included) and the
  // resampled samples it has mixed. A snapshot keeps it; Resume starts a voice on a
  // fresh copy of the source at that point: the source is read from its start through
  // a fresh resampler in the same chunks as the first time, so every sample after it is
  // the one the voice would have mixed next.
  struct Progress {
    uint64_t fed = 0, mixed = 0;
    bool sourceDone = false, finished = false;
  };
  std::optional<Progress> ProgressOf(VoiceId id) const;
  // With `then`, the replay reads `source` and the voice plays on from what `then`
  // gives, a source that goes on where `source` stopped (a stream over the same decoder).
  VoiceId Resume(std::shared_ptr<PcmSource> source, Bus bus, bool loop, int32_t gain, const Progress& at,
                 const std::function<std::shared_ptr<PcmSource>()>& then = nullptr);
  // The bus and master gains, for a snapshot: kWave, kCd, kMidi, kMovie, master.
  std::array<int32_t, kBusCount + 1> Gains() const;
  void SetGains(const std::array<int32_t, kBusCount + 1>& gains);
  // The device frames a voice has mixed so far: where its sound has got to, however far
  // its source was read ahead. -1 for a voice no longer there (stopped, or run out and
  // released).
  int64_t FramesMixed(VoiceId id) const;
  size_t voiceCount() const;

  // Mixes the next `frames` stereo frames into out (overwritten).
  void Render(int16_t* out, size_t frames);

 private:
  struct Voice {
    VoiceId id = 0;
    std::shared_ptr<PcmSource> source;
    std::unique_ptr<Resampler> resampler;
    Bus bus = Bus::kWave;
    bool loop = false;
    bool sourceDone = false;
    bool finished = false;
    int32_t gain = kUnityGain;
    std::vector<int16_t> ready;  // resampled frames of the source's channel count
    size_t readyPos = 0;         // samples of `ready` already mixed
    uint64_t fed = 0;            // source frames read, loops included
    uint64_t dropped = 0;        // mixed samples no longer in `ready`
    uint64_t mixed = 0;          // device frames mixed
  };
  void Fill(Voice& v, size_t frames);
  // One chunk of the source into the resampler (the only way a voice reads).
  static void FeedChunk(Voice& v, std::vector<int16_t>& scratch, uint32_t deviceRate);
  std::unique_ptr<Voice> MakeVoice(std::shared_ptr<PcmSource> source, Bus bus, bool loop, int32_t gain);
  VoiceId Add(std::unique_ptr<Voice> v);
  // Takes the voices matching pred out of the list; their sources die with the result.
  template <typename Pred>
  std::vector<std::unique_ptr<Voice>> Take(Pred pred);

  const uint32_t rate_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Voice>> voices_;
  int32_t busGain_[kBusCount] = {kUnityGain, kUnityGain, kUnityGain, kUnityGain};
  int32_t masterGain_ = kUnityGain;
  VoiceId nextId_ = 1;
  std::vector<int32_t> acc_;
  std::vector<int16_t> scratch_;
};

// --- volume arithmetic shared by the sound channels and the volume targets -----------

// A channel volume v = base x fader / 65,536 as an attenuation in hundredths of a
// decibel: -10,000 (silent) for v <= 99, -4,000 for v under 2 % of full, otherwise
// 2,000 x log10(p / 100) for p = v x 100 / 65,535 per cent, truncated.
int32_t ChannelAttenuation(uint32_t base, uint32_t fader);
// The gain of an attenuation (-10,000 and below is silence).
int32_t GainOfAttenuation(int32_t hundredthsDb);
// The effective value of a level in per-mille and a fader: min(level x 65,536 / 1,000,
// 65,535) x fader / 65,535; as a gain, 65,535 is unity.
uint32_t EffectiveVolume(uint32_t levelPerMille, uint32_t fader);
int32_t GainOfEffective(uint32_t effective);

// A fader that fades by a step every so many timer ticks.
struct Fader {
  uint32_t value = 65535;
  int32_t step = 0;
  uint32_t interval = 0, countdown = 0;
  uint32_t endRule = 0;

  void SetFade(int32_t newStep, uint32_t ticks) {
    step = newStep;
    interval = countdown = ticks;
  }
  enum class TickResult { kNone, kChanged, kStopSound };
  // One timer tick: when the countdown runs out the value moves by the step, clamped to
  // 0..65,535; at the clamp end rule 0 ends the fade, rule 1 ends it and asks to stop the
  // sound, any other rule keeps fading at the limit.
  TickResult Tick();
};

}  // namespace m32vn
