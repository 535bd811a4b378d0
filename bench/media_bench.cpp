// CPU share of one core for the media players: "cpu_share" is the work time per second of
// media played (0.10 = 10 % of a core). The movie is 800 x 600 MPEG-1 at 30 frames a
// second with MPEG audio, made by the ffmpeg command line in a temporary folder; every
// frame is decoded and drawn into a 24-bit surface and the sound decoded at 44,100 Hz.
// The MIDI tune is four-note chords in sixteenths through the default soundfont, by the
// synth alone and as a game plays it: _play_midi on a headless engine, its stream's worker
// and the null device's mix included (process CPU time, both threads). The engine movie
// figures are the same movie played by a script on a headless engine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "formats/midi_synth.h"
#include "formats/movie_decoder.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

namespace {

using namespace m32vn;

constexpr int kRate = 44100;
constexpr int kMovieSeconds = 4;

void SetShare(benchmark::State& state, double mediaSecondsPerIteration) {
  state.counters["cpu_share"] = benchmark::Counter(
      mediaSecondsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Movie800x600(benchmark::State& state) {
  TempFolder tmp("m32vn-bench-");
  const auto file = tmp.path() / (state.range(0) ? "movie.avi" : "movie.mpg");
  const std::string codecs = state.range(0) ? "-c:v mpeg4 -q:v 4 -c:a pcm_s16le" : "-c:v mpeg1video -q:v 4 -c:a mp2";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=800x600:r=30:d=" +
                          std::to_string(kMovieSeconds) +
                          " -f lavfi -i sine=f=440:r=44100:d=" + std::to_string(kMovieSeconds) + " " + codecs + " '" +
                          file.string() + "'";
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

// The whole engine path: a headless engine plays the MPEG-1 movie with _play_movie and
// waits for it, the sound mixed on the null device, each new frame composed over its
// window and presented. Scaled 0: at its own size on the main window; 1: scaled to
// 640 x 480 in a true-colour window.
void BM_MovieOnEngine(benchmark::State& state) {
  TempFolder tmp("m32vn-bench-");
  const auto file = tmp.path() / "MOVIE.MPG";
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=800x600:r=30:d=" +
                          std::to_string(kMovieSeconds) +
                          " -f lavfi -i sine=f=440:r=44100:d=" + std::to_string(kMovieSeconds) +
                          " -c:v mpeg1video -q:v 4 -c:a mp2 '" + file.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    state.SkipWithError("the ffmpeg command line is not installed");
    return;
  }
  const std::string source = state.range(0)
                                 ? "_create_window 6, 1, 60, 40, 660, 500, 0, 0\n_change_color 6, 24\n"
                                   "_play_movie v[1], \"MOVIE.MPG\", 6, 10, 10, 640, 480, 0, 1\n_wait_movie\nend\n"
                                 : "_play_movie v[1], \"MOVIE.MPG\", 0, 0, 0, 0, 0, 0, 1\n_wait_movie\nend\n";
  AsmResult r = Assemble(source);
  if (!r.errors.empty()) {
    state.SkipWithError(FormatAsmError(r.errors.front()).c_str());
    return;
  }
  for (auto _ : state) {
    // The engine's start-up (fonts, the first surfaces) is not the movie's.
    state.PauseTiming();
    auto platform = std::make_unique<HeadlessPlatform>();
    std::unique_ptr<Engine> engine = AssembleEngine(*platform, Configuration::Defaults());
    StartEngine(*engine, tmp.path(), std::make_unique<ImageBuffer>(r.image));
    state.ResumeTiming();
    engine->Run();
    state.PauseTiming();
    const bool played = engine->m.vars.Get(1) == 0;
    engine.reset();
    platform.reset();
    state.ResumeTiming();
    if (!played) {
      state.SkipWithError("the movie did not play");
      return;
    }
  }
  SetShare(state, kMovieSeconds);
}
BENCHMARK(BM_MovieOnEngine)->Arg(0)->Arg(1)->ArgName("scaled")->Unit(benchmark::kMillisecond);

std::vector<MidiNote> ChordTune() {
  std::vector<MidiNote> notes;
  for (int i = 0; i < 80; ++i) {  // 80 sixteenths at 120 a minute: 10 s
    const uint8_t key = static_cast<uint8_t>(48 + (i * 5) % 24);
    notes.push_back({key,
                     100,
                     120,
                     0,
                     {static_cast<uint8_t>(key + 4), static_cast<uint8_t>(key + 7), static_cast<uint8_t>(key + 12)}});
  }
  return notes;
}

void BM_MidiTune(benchmark::State& state) {
  MidiSynth synth(kRate, kDefaultSoundfont);
  if (!synth.hasSoundfont()) {
    state.SkipWithError(synth.warning().c_str());
    return;
  }
  const std::vector<MidiNote> notes = ChordTune();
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

void BM_MidiOnTheEngine(benchmark::State& state) {
  if (!MidiSynth(kRate, kDefaultSoundfont).hasSoundfont()) {
    state.SkipWithError("no default soundfont");
    return;
  }
  const std::vector<MidiNote> notes = ChordTune();
  const TempFolder game("m32vn-bench-");
  // Arg 2: a tune of one short note, what starting the synth (loading its soundfont)
  // costs once per run.
  const MidiNote blip[] = {{60, 100, 24, 0}};
  const std::vector<uint8_t> tune = state.range(0) == 2 ? WriteMidiFile(blip) : WriteMidiFile(notes);
  std::ofstream(game.path() / "TUNE.MID", std::ios::binary)
      .write(reinterpret_cast<const char*>(tune.data()), static_cast<std::streamsize>(tune.size()));
  // Arg 0: the same passes without the tune, what the engine costs by itself.
  const std::string ticks = std::to_string(MidiFileLengthUs(notes) / 55'000 + 1);
  AsmResult r = Assemble(state.range(0) ? R"(
        _play_midi "TUNE.MID", 1
  poll: _wait_time 55
        _is_midi_playing v[1]
        if_goto poll, v[1] == 1
        end)"
                                        : "        let v[1], " + ticks + R"(
  poll: _wait_time 55
        dec v[1]
        if_goto poll, v[1] > 0
        end)");
  if (!r.errors.empty()) {
    state.SkipWithError(FormatAsmError(r.errors.front()).c_str());
    return;
  }
  for (auto _ : state) {
    HeadlessPlatform platform;
    std::unique_ptr<Engine> engine = AssembleEngine(platform, Configuration::Defaults());
    StartEngine(*engine, game.path(), std::make_unique<ImageBuffer>(r.image));
    engine->Run();
  }
  SetShare(state, static_cast<double>(MidiFileLengthUs(notes)) / 1e6);
}
BENCHMARK(BM_MidiOnTheEngine)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("tune")
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
