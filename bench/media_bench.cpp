// CPU share of one core for the media players: "cpu_share" is the work time per second of
// media played (0.10 = 10 % of a core). The movie is 800 x 600 MPEG-1 at 30 frames a
// second with MPEG audio, made by the ffmpeg command line in a temporary folder; every
// frame is decoded and drawn into a 24-bit surface and the sound decoded at 44,100 Hz.
// The MIDI tune is four-note chords in sixteenths through the default soundfont.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "sound/midi_synth.h"
#include "sound/movie_decoder.h"

namespace {

using namespace m32vn;

constexpr int kRate = 44100;
constexpr int kMovieSeconds = 4;

void SetShare(benchmark::State& state, double mediaSecondsPerIteration) {
  state.counters["cpu_share"] = benchmark::Counter(mediaSecondsPerIteration,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_Movie800x600(benchmark::State& state) {
  TempFolder tmp("m32vn-bench-");
  const auto file = tmp.path() / (state.range(0) ? "movie.avi" : "movie.mpg");
  const std::string codecs = state.range(0) ? "-c:v mpeg4 -q:v 4 -c:a pcm_s16le" : "-c:v mpeg1video -q:v 4 -c:a mp2";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=800x600:r=30:d=" +
                          std::to_string(kMovieSeconds) + " -f lavfi -i sine=f=440:r=44100:d=" +
                          std::to_string(kMovieSeconds) + " " + codecs + " '" + file.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    state.SkipWithError("the ffmpeg command line is not installed");
    return;
  }
  Surface screen;
  screen.Create(800, 600, 24);
  std::vector<int16_t> pcm(2 * kRate / 30);
  for (auto _ : state) {
    auto movie = MovieDecoder::Open(FileOpener(file), kRate);
    if (!movie) {
      state.SkipWithError(movie.error().c_str());
      return;
    }
    MovieDecoder& m = **movie;
    for (int64_t us = 0; !m.EndedAt(us); us += 1'000'000 / 30) {
      if (m.Advance(us)) m.Draw(screen);
      if (m.sound()) m.sound()->Read(pcm);
    }
    benchmark::DoNotOptimize(screen.data());
  }
  SetShare(state, kMovieSeconds);
}
BENCHMARK(BM_Movie800x600)->Arg(0)->Arg(1)->ArgName("avi")->Unit(benchmark::kMillisecond);

void BM_MidiTune(benchmark::State& state) {
  MidiSynth synth(kRate, kDefaultSoundfont);
  if (!synth.hasSoundfont()) {
    state.SkipWithError(synth.warning().c_str());
    return;
  }
  std::vector<MidiNote> notes;
  for (int i = 0; i < 80; ++i) {  // 80 sixteenths at 120 a minute: 10 s
    const uint8_t key = static_cast<uint8_t>(48 + (i * 5) % 24);
    notes.push_back({key, 100, 120, 0, {static_cast<uint8_t>(key + 4), static_cast<uint8_t>(key + 7),
                                        static_cast<uint8_t>(key + 12)}});
  }
  const auto file = WriteMidiFile(notes);
  const double seconds = static_cast<double>(MidiFileLengthUs(notes)) / 1e6;
  std::vector<int16_t> block(2 * 1024);
  for (auto _ : state) {
    synth.Play(file, 1);
    while (synth.playing()) synth.Render(block);
    benchmark::DoNotOptimize(block.data());
  }
  SetShare(state, seconds);
}
BENCHMARK(BM_MidiTune)->Unit(benchmark::kMillisecond);

}  // namespace
