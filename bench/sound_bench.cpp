// Sound decoding speed. The WA1 and Ogg benchmarks report "x_realtime": seconds of
// sound decoded per second of work (a player needs 1; the aim for WA1 is 1,000 or more).
// Resampling reports the same for 22,050 -> 44,100 Hz and 48,000 -> 44,100 Hz stereo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "sound/ogg.h"
#include "sound/resampler.h"
#include "sound/wa1.h"

namespace {

using namespace m32vn;

std::vector<int16_t> Music(size_t frames, int channels, uint32_t rate) {
  std::vector<int16_t> s(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / rate;
      s[f * channels + c] = static_cast<int16_t>(
          7000 * std::sin(2 * M_PI * (220 + 110 * c) * t) + 3000 * std::sin(2 * M_PI * 1370 * t) *
          std::sin(2 * M_PI * 0.5 * t));
    }
  return s;
}

void SetRealTime(benchmark::State& state, double secondsPerIteration) {
  state.counters["x_realtime"] =
      benchmark::Counter(secondsPerIteration, benchmark::Counter::kIsIterationInvariantRate);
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

}  // namespace
