// The sound subsystem: the four sound channels on our mixer over the platform's audio
// device, the table of 256 samples, channel volumes and their tick fades.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/engine.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "sound/mixer.h"

namespace m32vn {

struct SoundChannel {
  int kind = 0;  // 0 free, 1 from a sample, 2 from a file
  int slot = 0;
  std::shared_ptr<MemoryPcm> pcm;  // a loaded sound; a stream plays from `stream`
  std::shared_ptr<StreamPcm> stream;
  Mixer::VoiceId voice = 0;
  uint64_t lengthMs = 0;
  uint32_t base = 65535;
  int baseType = 0, baseArg = 65535;
  Fader fader;
  uint32_t storedVolume = 65535;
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

  // The command-line letters D, S, N: the device path stays off.
  void Disable() { state_ = 1; }
  // -1 active, 0 not initialised, 1 disabled.
  int state() const { return state_; }
  bool InitDevice();
  void ExitDevice();

  int LoadSample(int slot, const std::string& nameCp932);
  void SetChannelSample(int ch, int slot);
  int LoadChannel(int ch, const std::string& nameCp932, int slot);
  int StreamChannel(int ch, const std::string& nameCp932, int slot, bool loop, int slider);
  void PlayChannel(int ch, bool loop, int volumeType, int volumeArg);
  void StopChannel(int ch);
  void ReleaseChannel(int ch);
  void ApplyChannelVolume(int ch);
  bool ChannelIsPlaying(int ch) const;

  SoundChannel& channel(int ch) { return channels_[static_cast<size_t>(ch)]; }
  // The mixer other players (CD, MIDI, movies) add their voices to; nullptr without a device.
  Mixer* mixer() { return mixer_.get(); }

 private:
  std::vector<uint8_t> ReadWhole(const std::string& nameCp932);
  void Release(SoundChannel& c);

  int state_ = 0;
  std::unique_ptr<Mixer> mixer_;
  std::atomic<Mixer*> rendering_{nullptr};
  std::unique_ptr<AudioDevice> device_;
  bool realTime_ = true;
  std::array<SoundChannel, kChannels> channels_{};
  std::array<std::vector<uint8_t>, kSamples> samples_{};
  bool warned_ = false;
};

std::span<const OpcodeInfo> SoundOpcodes();

}  // namespace m32vn
