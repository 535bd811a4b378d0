// MIDI through FluidSynth: completion after the tune's length in rendered frames, repeats,
// a missing soundfont (one warning, silence, the same timing), and input that is no MIDI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "formats/midi_synth.h"

namespace m32vn {
namespace {

constexpr int kRate = 44100;
// Two notes of half a second each, the second after a quarter second's rest: 1.25 s.
const MidiNote kTune[] = {{60, 100, 480, 0}, {67, 100, 480, 240}};

struct Played {
  size_t frames = 0;
  bool sound = false;
};

Played RenderToEnd(MidiSynth& synth, size_t block = 512) {
  Played p;
  std::vector<int16_t> buf(block * 2);
  while (synth.playing() && p.frames < size_t{60} * kRate) {
    p.frames += synth.Render(buf);
    p.sound |= std::any_of(buf.begin(), buf.end(), [](int16_t s) { return s != 0; });
  }
  return p;
}

TEST(MidiFile, LengthOfWrittenTune) {
  EXPECT_EQ(MidiFileLengthUs(kTune), 1'250'000);
  const auto file = WriteMidiFile(kTune);
  ASSERT_GE(file.size(), 22u);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MThd");
}

TEST(MidiSynthPlay, CompletesAfterTheTunesFrames) {
  MidiSynth synth(kRate, kDefaultSoundfont);
  if (!synth.hasSoundfont()) GTEST_SKIP() << synth.warning();
  EXPECT_TRUE(synth.warning().empty());
  ASSERT_TRUE(synth.Play(WriteMidiFile(kTune), 1));
  const Played p = RenderToEnd(synth, 300);
  const size_t expected = size_t{kRate} * 5 / 4;
  EXPECT_GE(p.frames, expected);
  EXPECT_LE(p.frames, expected + 64 + 300);  // the sequencer's block, and our block
  EXPECT_TRUE(p.sound);
  EXPECT_EQ(synth.passes(), 1);
}

TEST(MidiSynthPlay, RepeatsAndStop) {
  MidiSynth synth(kRate, kDefaultSoundfont);
  ASSERT_TRUE(synth.Play(WriteMidiFile(kTune), 3));
  const Played p = RenderToEnd(synth);
  EXPECT_EQ(synth.passes(), 3);
  EXPECT_GE(p.frames, 3 * size_t{kRate} * 5 / 4);
  EXPECT_LE(p.frames, 3 * (size_t{kRate} * 5 / 4 + 64) + 512);
  ASSERT_TRUE(synth.Play(WriteMidiFile(kTune), 0));
  std::vector<int16_t> buf(2 * 4096);
  for (int i = 0; i < 100; ++i) synth.Render(buf);  // over 9 s: seven passes and more
  EXPECT_TRUE(synth.playing());
  EXPECT_GE(synth.passes(), 3 + 7);
  synth.Stop();
  EXPECT_FALSE(synth.playing());
}

TEST(MidiSynthPlay, MissingSoundfontKeepsTimeInSilence) {
  MidiSynth synth(kRate, "/nonexistent/font.sf2");
  EXPECT_FALSE(synth.hasSoundfont());
  EXPECT_NE(synth.warning().find("/nonexistent/font.sf2"), std::string::npos);
  ASSERT_TRUE(synth.Play(WriteMidiFile(kTune), 1));
  const Played p = RenderToEnd(synth, 256);
  EXPECT_FALSE(p.sound);
  EXPECT_GE(p.frames, size_t{kRate} * 5 / 4);
  EXPECT_LE(p.frames, size_t{kRate} * 5 / 4 + 64 + 256);
}

TEST(MidiSynthPlay, BadFilesEndAtOnce) {
  MidiSynth synth(kRate, "");
  EXPECT_FALSE(synth.Play({'R', 'I', 'F', 'F'}, 1));
  EXPECT_FALSE(synth.playing());
  // A header and a track that runs past the end of the file: the player ends, quickly.
  std::vector<uint8_t> cut = WriteMidiFile(kTune);
  cut.resize(cut.size() - 10);
  if (synth.Play(cut, 0)) RenderToEnd(synth);
  std::vector<uint8_t> junk = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 9, 0, 0};
  if (synth.Play(junk, 0)) RenderToEnd(synth);
  EXPECT_FALSE(synth.playing());
}

// 100,000 notes within 3 microseconds, repeated for ever: each block sends at most its
// share of events, so a pass lasts as long as the events take to send and rendering a
// second costs what a second of any tune costs.
TEST(MidiSynthPlay, ADenseTuneIsSentInBoundedPiecesPerBlock) {
  MidiSynth synth(kRate, kDefaultSoundfont);
  ASSERT_TRUE(synth.Play(WriteDenseMidiFile(100'000), 0));
  std::vector<int16_t> buf(2 * 4410);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(synth.Render(buf), 4410u);
  EXPECT_TRUE(synth.playing());
  // 200,000 events at 32 a block of 64 frames take 400,000 frames to send.
  EXPECT_EQ(synth.passes(), 0);
  synth.Stop();
  EXPECT_FALSE(synth.playing());
}

struct Level {
  double rmsDb = -200;
  int peak = 0;
};
Level LevelOf(std::vector<uint8_t> file) {
  MidiSynth synth(kRate, kDefaultSoundfont);
  EXPECT_TRUE(synth.Play(std::move(file), 1));
  std::vector<int16_t> buf(2 * 512);
  double sum = 0;
  size_t n = 0;
  Level l;
  while (synth.playing()) {
    const size_t got = synth.Render(buf);
    for (size_t i = 0; i < got * 2; ++i) {
      sum += static_cast<double>(buf[i]) * buf[i];
      l.peak = std::max(l.peak, std::abs(int{buf[i]}));
    }
    n += got * 2;
  }
  if (sum > 0) l.rmsDb = 10 * std::log10(sum / static_cast<double>(n) / (32768.0 * 32768.0));
  return l;
}

// MIDI sits where a General MIDI module puts it, near the wave sounds; the densest
// tune stays under full scale.
TEST(MidiSynthPlay, LevelOfAGeneralMidiModuleWithoutClipping) {
  if (!std::filesystem::exists(kDefaultSoundfont)) GTEST_SKIP() << "no soundfont";
  std::vector<MidiNote> eight;
  for (uint8_t k = 0; k < 8; ++k) eight.push_back({static_cast<uint8_t>(60 + k), 100, 480, 0});
  EXPECT_GE(LevelOf(WriteMidiFile(eight)).rmsDb, -30.0);
  // All 16 channels at full volume and expression, four-note chords at velocity 127.
  std::vector<uint8_t> t;
  for (uint8_t ch = 0; ch < 16; ++ch)
    t.insert(t.end(), {0x00, static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(ch * 8), 0x00,
                       static_cast<uint8_t>(0xB0 | ch), 7, 127, 0x00, static_cast<uint8_t>(0xB0 | ch), 11, 127});
  for (int bar = 0; bar < 4; ++bar) {
    for (uint8_t ch = 0; ch < 16; ++ch)
      for (uint8_t k = 0; k < 4; ++k)
        t.insert(t.end(), {0x00, static_cast<uint8_t>(0x90 | ch), static_cast<uint8_t>(36 + ch * 3 + k * 4), 127});
    t.insert(t.end(), {0x83, 0x60, 0xB0, 123, 0});
    for (uint8_t ch = 1; ch < 16; ++ch) t.insert(t.end(), {0x00, static_cast<uint8_t>(0xB0 | ch), 123, 0});
  }
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> dense = {'M',
                                'T',
                                'h',
                                'd',
                                0,
                                0,
                                0,
                                6,
                                0,
                                0,
                                0,
                                1,
                                0x01,
                                0xE0,
                                'M',
                                'T',
                                'r',
                                'k',
                                0,
                                0,
                                static_cast<uint8_t>(t.size() >> 8),
                                static_cast<uint8_t>(t.size())};
  dense.insert(dense.end(), t.begin(), t.end());
  const Level loud = LevelOf(dense);
  EXPECT_LT(loud.peak, 32767);
  EXPECT_GT(loud.rmsDb, -12.0);  // it is loud: the limiter works, the tune is not silenced
}

TEST(MidiTune, TimesFromTheTempoMapAndDivisions) {
  // Two tracks (format 1): a tempo change at tick 480 in the first, notes in the second.
  auto track = [](std::vector<uint8_t> body) {
    std::vector<uint8_t> t = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(body.size())};
    t.insert(t.end(), body.begin(), body.end());
    return t;
  };
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0x01, 0xE0};  // 480 a quarter
  for (const auto& t : {track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,                 // 500,000 us a quarter
                               0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,           // at 480: 1,000,000 us
                               0x00, 0xFF, 0x2F, 0x00}),
                        track({0x00, 0x90, 60, 100,      // 0 s
                               0x83, 0x60, 62, 100,      // 0.5 s, running status
                               0x83, 0x60, 0x80, 60, 0,  // 1.5 s
                               0x00, 0xFF, 0x2F, 0x00})})
    file.insert(file.end(), t.begin(), t.end());
  MidiTune tune;
  ASSERT_TRUE(ReadMidiTune(file, 1000, tune));
  ASSERT_EQ(tune.events.size(), 3u);
  EXPECT_EQ(tune.events[0].frame, 0);
  EXPECT_EQ(tune.events[1].frame, 500);
  EXPECT_EQ(tune.events[1].status, 0x90);
  EXPECT_EQ(tune.events[1].data1, 62);
  EXPECT_EQ(tune.events[2].frame, 1500);
  EXPECT_EQ(tune.lengthFrames, 1500);
  // SMPTE: 25 frames of 40 ticks, a millisecond a tick.
  file[12] = static_cast<uint8_t>(-25), file[13] = 40;
  ASSERT_TRUE(ReadMidiTune(file, 1000, tune));
  EXPECT_EQ(tune.events[2].frame, 960);
  file[12] = file[13] = 0;  // no ticks a quarter note
  EXPECT_FALSE(ReadMidiTune(file, 1000, tune));
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// A tune's samples do not depend on how it is read (a mixer's chunks of 1,024 frames,
// a stream's blocks of 22,050, odd pieces) nor on what the synthesizer played before: a
// tune played again is the same, sample for sample, as the first time.
TEST(MidiSynthPlay, TheSamplesAreTheSameHoweverReadAndWhenPlayedAgain) {
  auto render = [](MidiSynth& synth, size_t piece) {
    EXPECT_TRUE(synth.Play(WriteMidiFile(kTune), 1));
    std::vector<int16_t> all, buf(piece * 2);
    while (all.size() < size_t{2} * kRate * 3 / 2) {
      synth.Render(buf);
      all.insert(all.end(), buf.begin(), buf.end());
    }
    all.resize(size_t{2} * kRate * 3 / 2);
    return all;
  };
  MidiSynth first(kRate, kDefaultSoundfont);
  const std::vector<int16_t> reference = render(first, 1024);
  if (!first.hasSoundfont()) GTEST_SKIP() << "no soundfont";
  ASSERT_TRUE(std::any_of(reference.begin(), reference.end(), [](int16_t s) { return s != 0; }));
  for (size_t piece : {1024, 22050, 333, 1}) {
    MidiSynth synth(kRate, kDefaultSoundfont);
    EXPECT_EQ(render(synth, piece), reference) << piece;
  }
  // The same synthesizer, stopped half-way through the tune and played again.
  MidiSynth again(kRate, kDefaultSoundfont);
  std::vector<int16_t> half(kRate);
  ASSERT_TRUE(again.Play(WriteMidiFile(kTune), 1));
  again.Render(half);
  again.Stop();
  EXPECT_EQ(render(again, 1024), reference);
}

}  // namespace
}  // namespace m32vn
