// MIDI through FluidSynth: completion after the tune's length in rendered frames, repeats,
// a missing soundfont (one warning, silence, the same timing), and input that is no MIDI.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
}  // namespace m32vn
