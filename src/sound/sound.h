// The sound subsystem: the four sound channels on our mixer over the platform's audio
// device, the table of 256 samples, channel volumes and their tick fades.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/mixer.h"
#include "machine/engine.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"

namespace m32vn {

// What a channel's base volume follows: a value of its own, a voice slider's cell, or
// the slider whose range holds a character's number. Snapshots keep these numbers.
enum VolumeBase : int { kOwnVolume = 0, kSliderVolume = 1, kCharacterVolume = 2 };

struct SoundChannel {
  int kind = 0;  // 0 free, 1 from a sample, 2 from a file
  int slot = 0;
  std::shared_ptr<SeekablePcm> pcm;  // a loaded sound; a stream plays from `stream`
  std::shared_ptr<StreamPcm> stream;
  Mixer::VoiceId voice = 0;
  bool looping = false;     // the voice loops
  uint64_t startFrame = 0;  // the frame of `pcm` the voice started at
  uint64_t lengthMs = 0;
  uint32_t base = 65535;
  int baseType = kOwnVolume, baseArg = 65535;
  Fader fader;
  uint32_t storedVolume = 65535;
  // What a snapshot needs to make the channel again: the file a kind-2 channel was
  // loaded or streamed from, and whether it streams in a loop.
  std::string sourceName;
  bool streamLoop = false;
};

// One of the four volume targets: the main output, CD audio, MIDI and wave output, each a
// line of our own mixer (the master gain and the CD, MIDI and wave buses).
enum class VolumeTargetId : uint8_t { kMain, kCd, kMidi, kWave };

struct VolumeTarget {
  int32_t method = 0;
  uint32_t level = 1000;  // per-mille; values above 1,000 clamp the effective value
  Fader fader;
  bool restore = false;
  // The method that leaves the line alone (main 1, CD 3, MIDI 2, wave 2).
  bool controlled(VolumeTargetId id) const {
    return method != (id == VolumeTargetId::kMain ? 1 : id == VolumeTargetId::kCd ? 3 : 2);
  }
};

// One of the seven voice-volume sliders of the volume dialog.
struct VoiceSlider {
  int32_t kind = 0;             // 0 voice, 1-4 mirror the main, CD, MIDI, wave level
  int64_t cell = -1;            // the cell holding its value (0-65,535), -1 none
  std::string label;            // code page 932, up to 127 bytes
  int32_t low = -1, high = -1;  // character numbers, -1 none
};

// Sound settings of the engine's settings table.
struct SoundSettings {
  // Keep playing while another program has the focus (the default; an engine setting
  // turns it off, as a sound buffer without global focus falls silent then).
  bool keepSoundWhenInactive = true;
  // Keep 22,050 Hz samples as they are instead of doubling every frame to 44,100 Hz.
  bool keep22050 = false;
};

// Told, when one is given, of every sound file a channel starts (the text stream names
// the voice played with a page).
class SoundWatcher {
 public:
  virtual ~SoundWatcher() = default;
  virtual void FilePlayed(int channel, const std::string& nameCp932) = 0;
};

class Sound final : public Subsystem {
 public:
  static constexpr int kChannels = 4;
  static constexpr int kSamples = 256;

  explicit Sound(Engine& e) : Subsystem(e) {}
  ~Sound() override;
  const char* name() const override { return "sound"; }
  void OnTick(TickStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // sound_state.cpp

  SoundWatcher* watcher = nullptr;

  // The command-line letters D, S, N: the device path stays off.
  void Disable() { state_ = DeviceState::kDisabled; }
  // The device path's state; the numbers are those snapshots keep.
  enum class DeviceState : int32_t { kActive = -1, kNotInitialised = 0, kDisabled = 1 };
  DeviceState state() const { return state_; }
  bool InitDevice();
  void ExitDevice();

  // --- the fallback path: one sample image at a time, with a priority rule ----------
  // Plays a sample's image (flags: 8 loop, 16 not while another plays); false when
  // nothing was started.
  bool PlayFallback(int slot, int32_t flags);
  void StopFallback();
  bool FallbackPlaying() const;
  void SetPriority(int32_t mode, int32_t threshold) {
    priorityMode_ = mode;
    priorityThreshold_ = threshold;
  }
  uint64_t ChannelLengthMs(int ch) const;
  // A sample's length in milliseconds when its image has the canonical header, else 0.
  uint64_t SampleLengthMs(int slot) const;

  int LoadSample(int slot, const std::string& nameCp932);
  void SetChannelSample(int ch, int slot);
  int LoadChannel(int ch, const std::string& nameCp932, int slot);
  int StreamChannel(int ch, const std::string& nameCp932, int slot, bool loop, int slider);
  void PlayChannel(int ch, int32_t loop, int32_t priority, int volumeType, int volumeArg);
  void StopChannel(int ch);
  void ReleaseChannel(int ch);
  void ApplyChannelVolume(int ch);
  bool ChannelIsPlaying(int ch) const;

  SoundChannel& channel(int ch) { return channels_[static_cast<size_t>(ch)]; }
  // A slot's wave image (empty for a slot holding a long Ogg file, kept compressed).
  const std::vector<uint8_t>& sample(int slot) const { return samples_[static_cast<size_t>(slot)]; }
  // Memory the samples and the channels' sounds hold, for the engine's memory budget.
  uint64_t bytesHeld() const;
  // Ogg samples (the slots) that decode to more than this are decoded as they play instead
  // of whole; a channel's Ogg sound always is.
  static constexpr uint64_t kDecodeWholeBytes = 8 << 20;

  // --- volumes ---------------------------------------------------------------------
  static constexpr int kSliders = 7;
  VolumeTarget& target(VolumeTargetId id) { return targets_[static_cast<size_t>(id)]; }
  VoiceSlider& slider(int i) { return sliders_[static_cast<size_t>(i)]; }
  bool volumeActive() const { return volumeActive_; }
  // Reads the methods and restore flags, puts every target at full level, resets the
  // channel volumes and applies everything.
  void InitVolumeControl();
  void ApplyTarget(VolumeTargetId id);
  // Switches a target's method (the volume dialog's lists): the line is put back first
  // when the restore flag asks for it; under the no-control method it stays at full, as
  // nothing else could ever move it; otherwise the level applies.
  void SetVolumeMethod(VolumeTargetId id, int32_t method);
  void RestoreTarget(VolumeTargetId id);
  // The program became active or inactive.
  void Activated(bool active);
  bool active() const { return active_; }
  // A channel's base volume for a volume type and argument.
  uint32_t BaseVolume(int type, int arg) const;
  SoundSettings settings;
  // Told when a target's fade with end rule 1 reaches its limit, so that the CD and MIDI
  // players stop (their voices on the mixer are stopped already).
  std::function<void(VolumeTargetId)> onTargetStop;
  // The mixer other players (CD, MIDI, movies) add their voices to; nullptr without a device.
  Mixer* mixer() { return mixer_.get(); }
  // The same, opening the device on first need (whether or not the channels' device path
  // is on); nullptr when no device opens (said once on stderr).
  Mixer* EnsureMixer() { return EnsureOutput() ? mixer_.get() : nullptr; }
  // False for the null device, which renders in virtual time: streams feeding it must
  // have their frames ready rather than play silence.
  bool realTime() const { return realTime_; }

 private:
  std::vector<uint8_t> ReadWhole(const std::string& nameCp932);
  std::shared_ptr<SeekablePcm> PcmOfFile(const std::string& nameCp932, uint64_t& lengthMs);
  std::unique_ptr<PcmSource> OpenStreamProducer(const std::string& nameCp932);
  std::shared_ptr<StreamPcm> MakeStream(std::unique_ptr<PcmSource> producer, bool loop);
  void TransferChannel(StateIO& io, int ch);
  // A slot's sound as a fresh source (nullptr for an empty slot).
  std::shared_ptr<SeekablePcm> SlotPcm(int slot) const;
  void Release(SoundChannel& c);
  // Ends the channel's voice, leaving its sound where the voice had got to, so that the
  // next play goes on from there.
  void HaltVoice(SoundChannel& c);

  void TickTarget(VolumeTargetId id);
  // The device and mixer, opened on first need by either path.
  bool EnsureOutput();

  DeviceState state_ = DeviceState::kNotInitialised;
  std::array<VolumeTarget, 4> targets_{};
  std::array<VoiceSlider, kSliders> sliders_{};
  bool volumeActive_ = false;
  bool active_ = true;
  std::unique_ptr<Mixer> mixer_;
  std::atomic<Mixer*> rendering_{nullptr};
  std::unique_ptr<AudioDevice> device_;
  bool realTime_ = true;
  std::array<SoundChannel, kChannels> channels_{};
  std::array<std::vector<uint8_t>, kSamples> samples_{};
  std::array<std::shared_ptr<const std::vector<uint8_t>>, kSamples> oggSamples_{};  // long Ogg files
  bool warned_ = false;
  Mixer::VoiceId fallbackVoice_ = 0;
  int fallbackChannel_ = -1;
  int32_t priorityMode_ = 0, priorityThreshold_ = 0;
};

std::span<const OpcodeInfo> SoundOpcodes();

}  // namespace m32vn
