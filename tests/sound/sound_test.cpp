#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "sound/sound_fixtures.h"
#include "sound/wa1.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::Bytes;

// A 16-bit stereo RIFF file of `frames` frames of a constant value.
Bytes ConstantWave(size_t frames, int16_t value, uint32_t rate = 44100) {
  Bytes data;
  for (size_t i = 0; i < frames * 2; ++i) test::Le(data, static_cast<uint16_t>(value), 2);
  return test::Riff({test::Chunk("fmt ", test::FmtBody(1, 2, rate, 16)), test::Chunk("data", data)});
}

// Runs the script for `ticks` passes with the files in its folder and gives back the
// left channel of everything played.
struct Played {
  std::vector<int16_t> left;
  std::vector<int32_t> cells;
};
Played PlayScript(const std::string& source, const std::vector<std::pair<std::string, Bytes>>& files, uint64_t ticks,
           std::initializer_list<int> cells = {}) {
  test::ScriptRun run = test::StartScript(source);
  EXPECT_TRUE(run.started);
  for (const auto& [name, bytes] : files) run.dir->Write(name, bytes);
  const auto out = run.dir->path() / "played.wav";
  EXPECT_TRUE(run.platform->SetAudioOut(out.string()));
  run.Continue(ticks);
  Played p;
  for (int c : cells) p.cells.push_back(run.cell(c));
  run.engine.reset();
  run.platform.reset();  // completes the file
  std::ifstream in(out, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), {});
  for (size_t i = 44; i + 3 < file.size(); i += 4) p.left.push_back(static_cast<int16_t>(file[i] | file[i + 1] << 8));
  return p;
}

constexpr size_t kFramesPerTick = 2425;  // 55 ms at 44,100 Hz, give or take a frame

TEST(SoundChannels, LoadPlayAtBaseVolumeStopAndState) {
  // Base 32,768 with the fader full: -6.19 dB.
  const Played p = PlayScript(R"(
    _dsound_is_active v[1]
    _dsound_init
    _dsound_is_active v[2]
    _dsound_load 0, "A.WAV", 3
    _dsound_get_length v[3], 0
    _dsound_play 0, 1, 0
    _dsound_is_playing v[4], 0
    _mixer_set_dsound_fader_vol 0, 32768
    _mixer_get_dsound_fader_vol 0, v[5]
    _wait_time 275
    _dsound_stop 0
    _dsound_is_playing v[6], 0
    _wait_time 20000
  )", {{"A.WAV", ConstantWave(4410, 10000)}}, 12, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{0, 1, 100, 1, 32768, 0}));
  // Fader 32,768, base 65,535: v = 32,767, -619 hundredths of a decibel.
  const int16_t expect = static_cast<int16_t>((10000 * GainOfAttenuation(-619) + 32768) >> 16);
  ASSERT_GT(p.left.size(), 10 * kFramesPerTick);
  size_t loud = 0;
  for (int16_t s : p.left) {
    if (s != 0) {
      ASSERT_EQ(s, expect);
      ++loud;
    }
  }
  // Looped from the first pass to the stop after five ticks of wait.
  EXPECT_GT(loud, 4 * kFramesPerTick);
  EXPECT_LT(loud, 7 * kFramesPerTick);
}

TEST(SoundChannels, FadeOutWithEndRuleOneStopsTheChannel) {
  const Played p = PlayScript(R"(
    _dsound_init
    _dsound_load 1, "A.WAV", 0
    _dsound_set_fade_end 1, 1
    _dsound_play 1, 1, 0
    _dsound_set_fade 1, -4096, 2
    _wait_time 20000
  )", {{"A.WAV", ConstantWave(1000, 20000)}}, 40);
  // The level falls every second tick and is silent from tick 32 on.
  std::vector<int16_t> perTick;
  for (size_t t = 0; t + 1 < p.left.size() / kFramesPerTick; ++t) perTick.push_back(p.left[t * kFramesPerTick + 1200]);
  ASSERT_GT(perTick.size(), 36u);
  for (size_t t = 3; t < 30; ++t) EXPECT_LE(perTick[t + 1], perTick[t]) << t;
  EXPECT_GT(perTick[5], perTick[28]);
  for (size_t t = 34; t < perTick.size(); ++t) EXPECT_EQ(perTick[t], 0) << t;
}

TEST(SoundChannels, StreamsAWa1FileAndRefusesWhatIsMissing) {
  std::vector<int16_t> tone(44100 * 3);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.03));
  auto wa1 = EncodeWa1(0, 44100, tone);
  ASSERT_TRUE(wa1);
  const Played p = PlayScript(R"(
    _dsound_init
    _dsound_load_play 1, 2, "M.WA1", 9, 0, 0, 0
    let v[1], 1
    _dsound_load_play 1, 3, "NONE.WA1", 9, 0, 0, 0
    let v[2], 1
    _wait_time 20000
  )", {{"M.WA1", *wa1}}, 70, {1, 2});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{1, 1}));
  size_t loud = 0;
  for (int16_t s : p.left) loud += s != 0;
  EXPECT_NEAR(static_cast<double>(loud), 44100.0 * 3, 44100.0 * 0.1);
}

TEST(SoundChannels, TooLoudAFaderStopsTheMachine) {
  test::ScriptRun run = test::RunScript("_mixer_set_dsound_fader_vol 0, 65536\nlet v[1], 1\n");
  EXPECT_TRUE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 0);
  ASSERT_EQ(run.boxes().size(), 1u);
}

TEST(SoundChannels, ADeviceThatCannotOpenLeavesTheGameSilentButRunning) {
  test::ScriptRun run = test::StartScript(R"(
    _dsound_init
    _dsound_is_active v[1]
    _dsound_load 0, "A.WAV", 0
    _dsound_play 0, 0, 0
    _dsound_is_playing v[2], 0
    let v[3], 1
  )");
  run.platform->SetAudioUnavailable(true);
  run.dir->Write("A.WAV", ConstantWave(100, 5));
  run.Continue(5);
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_FALSE(run.stoppedByError());
}

}  // namespace
}  // namespace m32vn
