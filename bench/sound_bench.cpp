// Sound decoding speed. The WA1 and Ogg benchmarks report "x_realtime": seconds of
// sound decoded per second of work (a player needs 1; the aim for WA1 is 1,000 or more).
// Resampling reports the same for 22,050 -> 44,100 Hz and 48,000 -> 44,100 Hz stereo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/mixer.h"
#include "formats/ogg.h"
#include "formats/resampler.h"
#include "formats/wa1.h"

namespace {

using namespace m32vn;

std::vector<int16_t> Music(size_t frames, int channels, uint32_t rate) {
  std::vector<int16_t> s(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / rate;
      s[f * channels + c] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * (220 + 110 * c) * t) +
                                                 3000 * std::sin(2 * M_PI * 1370 * t) * std::sin(2 * M_PI * 0.5 * t));
    }
  return s;
}

void SetRealTime(benchmark::State& state, double secondsPerIteration) {
  state.counters["x_realtime"] = benchmark::Counter(secondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
}

// Ten seconds of 44,100 Hz sound per codec, decoded through the streaming decoder in
// 64 KB blocks as a player would.
void BM_Wa1Decode(benchmark::State& state) {
  const uint32_t codec = static_cast<uint32_t>(state.range(0));
  const int channels = Wa1CodecFor(codec).channels;
  const auto file = EncodeWa1(codec, 44100, Music(441000, channels, 44100));
  std::vector<uint8_t> block(65536);
  for (auto _ : state) {
    MemorySource source(*file);
    auto decoder = Wa1Decoder::Open(source);
    while (*decoder->Read(block) > 0) benchmark::DoNotOptimize(block.data());
  }
  SetRealTime(state, 10.0);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 441000 * channels * 2);
}
BENCHMARK(BM_Wa1Decode)->Arg(0)->Arg(2)->Arg(4)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond);

void BM_OggDecode(benchmark::State& state) {
  const std::filesystem::path path = "/usr/share/sounds/freedesktop/stereo/alarm-clock-elapsed.oga";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto info = ReadOggInfo(file);
  if (!info) {
    state.SkipWithError("sound-theme-freedesktop not installed");
    return;
  }
  std::vector<uint8_t> pcm(static_cast<size_t>(info->decodedBytes));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeOgg(file, pcm).ok());
  SetRealTime(state, static_cast<double>(info->decodedBytes) / info->format.BytesPerSecond());
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

void BM_Resample(benchmark::State& state) {
  const uint32_t inRate = static_cast<uint32_t>(state.range(0));
  const auto in = Music(inRate, 2, inRate);  // one second
  std::vector<int16_t> out;
  for (auto _ : state) {
    auto r = Resampler::Create(inRate, 44100, 2);
    out.clear();
    for (size_t at = 0; at < in.size(); at += 8192)
      (*r)->Process(std::span(in).subspan(at, std::min<size_t>(8192, in.size() - at)), out);
    (*r)->Flush(out);
    benchmark::DoNotOptimize(out.data());
  }
  SetRealTime(state, 1.0);
}
BENCHMARK(BM_Resample)->Arg(22050)->Arg(48000)->Unit(benchmark::kMillisecond);

// Four channels streamed from WA1 files at 22,050 Hz (so each is resampled), each fading
// by a step every 55 ms tick, mixed for ten seconds at 44,100 Hz in device-sized pieces.
// The process's CPU time counts the stream workers too.
void BM_MixFourStreams(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> files;
  for (int c = 0; c < 4; ++c) files.push_back(*EncodeWa1(c == 3 ? 8 : 0, 22050, Music(220500, c == 3 ? 2 : 1, 22050)));
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    Mixer mixer(44100);
    std::vector<Mixer::VoiceId> ids;
    for (const auto& f : files) {
      auto producer = OpenFileProducer(std::make_unique<MemorySource>(f));
      ids.push_back(mixer.Start(std::make_shared<StreamPcm>(std::move(*producer), 44100, false, true), Bus::kWave,
                                false, kUnityGain));
    }
    Fader fader;
    fader.SetFade(-600, 1);
    size_t frames = 0, nextTick = 0;
    while (frames < 441000) {
      if (frames >= nextTick) {
        fader.Tick();
        for (auto id : ids) mixer.SetGain(id, GainOfAttenuation(ChannelAttenuation(65535, fader.value)));
        nextTick += 2425;
      }
      mixer.Render(out.data(), 1024);
      frames += 1024;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetRealTime(state, 10.0);
}
BENCHMARK(BM_MixFourStreams)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// From starting a stream of a large file to its first mixed frames: opening the
// producer, the worker's first block and the first render.
void BM_StreamStartLatency(benchmark::State& state) {
  const auto file = *EncodeWa1(0, 44100, Music(441000 * 3, 1, 44100));
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    Mixer mixer(44100);
    auto producer = OpenFileProducer(std::make_unique<MemorySource>(file));
    mixer.Start(std::make_shared<StreamPcm>(std::move(*producer), 88200, false, true), Bus::kWave, false, kUnityGain);
    mixer.Render(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    mixer.StopAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StreamStartLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
