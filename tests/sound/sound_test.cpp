#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "formats/ogg.h"
#include "formats/wa1.h"
#include "sound/ogg_fixtures.h"
#include "sound/sound_fixtures.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::Bytes;

// A 16-bit stereo RIFF file of `frames` frames of a constant value.
Bytes ConstantWave(size_t frames, int16_t value, uint32_t rate = 44100) {
  // A constant has no seam when it loops, so a sample taken anywhere in the recording shows the
  // gain alone.
  Bytes data;
  for (size_t i = 0; i < frames * 2; ++i) test::Le(data, static_cast<uint16_t>(value), 2);
  return test::Riff({test::Chunk("fmt ", test::FmtBody(1, 2, rate, 16)), test::Chunk("data", data)});
}

// Runs the script for `ticks` passes with the files in its folder and gives back the
// left channel of everything played.
struct Played {
  std::vector<int16_t> left;
  // In the order in which the caller listed the cell numbers, not by cell number.
  std::vector<int32_t> cells;
};
// With deviceOff, as if the command line had the letters that switch the device path off.
Played PlayScript(const std::string& source, const std::vector<std::pair<std::string, Bytes>>& files, uint64_t ticks,
                  std::initializer_list<int> cells = {}, bool deviceOff = false) {
  test::ScriptRun run = test::StartScript(source);
  EXPECT_TRUE(run.started);
  if (deviceOff) run.engine->sound().Disable();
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
  )",
                              {{"A.WAV", ConstantWave(4410, 10000)}}, 12, {1, 2, 3, 4, 5, 6});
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

// A stopped channel plays on from where it stopped; one that played to its end, and one
// filled again, start from the beginning.
TEST(SoundChannels, PlayGoesOnWhereTheStopLeftTheSound) {
  // Half a second whose frame f holds f + 1.
  constexpr size_t kFrames = 22050;
  Bytes data;
  for (size_t f = 0; f < kFrames; ++f) test::Le(data, static_cast<uint16_t>(f + 1), 2);
  const Bytes ramp = test::Riff({test::Chunk("fmt ", test::FmtBody(1, 1, 44100, 16)), test::Chunk("data", data)});
  const Played p = PlayScript(R"(
    _dsound_init
    _load_wav 5, "R.WAV"
    _dsound_load 0, "R.WAV", 0
    _dsound_play 0, 0, 0
    _wait_time 220
    _dsound_stop 0
    _wait_time 200
    _dsound_play 0, 0, 0
    _wait_time 600
    _dsound_is_playing v[1], 0
    _dsound_play 0, 0, 0
    _wait_time 110
    _dsound_stop 0
    _wait_time 110
    _dsound_load 0, "R.WAV", 0
    _dsound_play 0, 0, 0
    _wait_time 110
    _dsound_stop 0
    _wait_time 110
    _dsound_set_sample 0, 5
    _dsound_play 0, 0, 0
    _wait_time 20000
  )",
                              {{"R.WAV", ramp}}, 80, {1});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{0}));
  const int32_t g = GainOfAttenuation(ChannelAttenuation(65535, 65535));
  auto scaled = [&](size_t frame) { return static_cast<int16_t>((static_cast<int32_t>(frame + 1) * g + 32768) >> 16); };
  // The runs of sound between silences.
  std::vector<std::vector<int16_t>> runs;
  for (size_t i = 0; i < p.left.size(); ++i) {
    if (p.left[i] == 0) continue;
    if (i == 0 || p.left[i - 1] == 0) runs.emplace_back();
    runs.back().push_back(p.left[i]);
  }
  ASSERT_EQ(runs.size(), 5u);
  // Stopped after four passes, on from the next frame to the end.
  const size_t first = runs[0].size();
  EXPECT_GT(first, 3 * kFramesPerTick);
  EXPECT_LT(first, 6 * kFramesPerTick);
  EXPECT_EQ(runs[0].front(), scaled(0));
  EXPECT_EQ(runs[1].front(), scaled(first));
  EXPECT_EQ(runs[1].back(), scaled(kFrames - 1));
  EXPECT_EQ(first + runs[1].size(), kFrames);
  // After the end, after a load and after setting the sample: from the start.
  for (size_t r = 2; r < 5; ++r) EXPECT_EQ(runs[r].front(), scaled(0)) << r;
  EXPECT_EQ(runs[4].size(), kFrames);
}

// An hour of silence in a few hundred KB, loaded into every channel and eight samples:
// what is held stays near the compressed size, and the channels play it.
TEST(SoundMemory, ALongOggLoadedManyTimesCostsItsCompressedSize) {
  const Bytes hour = test::LongSilentOgg(3600);
  ASSERT_LT(hour.size(), 1u << 20);
  const auto info = ReadOggInfo(hour);
  ASSERT_TRUE(info) << info.error();
  EXPECT_GT(info->decodedBytes, 600u << 20);
  test::ScriptRun run = test::StartScript(R"(
    _dsound_init
    _dsound_load 0, "H.OGG", 0
    _dsound_load 1, "H.OGG", 1
    _dsound_load 2, "H.OGG", 2
    _dsound_load 3, "H.OGG", 3
    _load_wav 10, "H.OGG"
    _load_wav 11, "H.OGG"
    _load_wav 12, "H.OGG"
    _load_wav 13, "H.OGG"
    _load_wav 14, "H.OGG"
    _load_wav 15, "H.OGG"
    _load_wav 16, "H.OGG"
    _load_wav 17, "H.OGG"
    _dsound_get_length v[1], 0
    _dsound_play 0, 1, 0
    _dsound_set_sample 1, 12
    _dsound_play 1, 0, 0
    _wait_time 500
    _dsound_is_playing v[2], 0
    _dsound_is_playing v[3], 1
    _dsound_get_length v[4], 1
    let v[5], 1
  )");
  ASSERT_TRUE(run.started);
  run.dir->Write("H.OGG", hour);
  run.Continue(20);
  EXPECT_EQ(run.cell(5), 1);
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_NEAR(run.cell(1), 3600000, 100);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_NEAR(run.cell(4), 3600000, 100);
  EXPECT_LT(run.engine->sound().bytesHeld(), 16 * hour.size());
  EXPECT_LT(run.engine->memory.inUse(), uint64_t{64} << 20);
}

// Beyond the memory budget a sample load fails through its failure path (the box, and
// Cancel stops the machine), a channel load quietly.
TEST(SoundMemory, LoadsBeyondTheBudgetFail) {
  test::RunSettings settings;
  settings.boxes = BoxPolicy::Cancel;
  test::ScriptRun run = test::StartScript(R"(
    _dsound_init
    _dsound_load 0, "BIG.WAV", 0
    let v[1], v[0]
    _dsound_load 1, "SMALL.WAV", 1
    let v[2], v[0]
    _load_wav 5, "BIG.WAV"
    let v[3], 1
  )",
                                          settings);
  ASSERT_TRUE(run.started);
  run.dir->Write("BIG.WAV", ConstantWave(1 << 20, 100));  // 4 MB
  run.dir->Write("SMALL.WAV", ConstantWave(1000, 100));
  run.engine->memory.limitBytes = 8 << 20;
  run.Continue(20);
  EXPECT_EQ(run.cell(3), 0);
  EXPECT_TRUE(run.stoppedByError() || run.stopped());
  ASSERT_EQ(run.boxes().size(), 1u);
  EXPECT_NE(run.boxes()[0].find("load wav allocate"), std::string::npos) << run.boxes()[0];
  EXPECT_EQ(run.engine->sound().channel(0).pcm, nullptr);
  EXPECT_NE(run.engine->sound().channel(1).pcm, nullptr);
}

TEST(SoundChannels, FadeOutWithEndRuleOneStopsTheChannel) {
  const Played p = PlayScript(R"(
    _dsound_init
    _dsound_load 1, "A.WAV", 0
    _dsound_set_fade_end 1, 1
    _dsound_play 1, 1, 0
    _dsound_set_fade 1, -4096, 2
    _wait_time 20000
  )",
                              {{"A.WAV", ConstantWave(1000, 20000)}}, 40);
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
  )",
                              {{"M.WA1", *wa1}}, 70, {1, 2});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{1, 1}));
  size_t loud = 0;
  for (int16_t s : p.left) loud += s != 0;
  EXPECT_NEAR(static_cast<double>(loud), 44100.0 * 3, 44100.0 * 0.1);
}

TEST(SoundChannels, TooLoudAFaderStopsTheMachine) {
  // 65,536 is one above the full level of 65,535. The script halts at that instruction, so the
  // cell after it keeps its 0.
  test::ScriptRun run = test::RunScript("_mixer_set_dsound_fader_vol 0, 65536\nlet v[1], 1\n");
  EXPECT_TRUE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 0);
  ASSERT_EQ(run.boxes().size(), 1u);
}

// A channel number of 4 or more refuses the command and the script goes on after all of
// it: neither the name nor the numbers after the channel run as instructions.
TEST(SoundChannels, AChannelOutOfRangeSkipsTheWholeCommand) {
  const Played p = PlayScript(R"(
    _dsound_init
    _dsound_play 7, 1, 0
    let v[1], 1
    _dsound_load 4, "S.WAV", 4
    let v[2], 1
    _dsound_load_play 0, -1, "S.WAV", 4, 1, 0, 0
    let v[3], 1
    _mixer_get_dsound_vol 9, v[5]
    let v[4], 1
  )",
                              {{"S.WAV", ConstantWave(441, 1000)}}, 5, {1, 2, 3, 4, 5});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{1, 1, 1, 1, 0}));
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
  // Set before the first Continue, so the script's _dsound_init already meets the failure.
  run.platform->SetAudioUnavailable(true);
  run.dir->Write("A.WAV", ConstantWave(100, 5));
  run.Continue(5);
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_FALSE(run.stoppedByError());
}

// The gain the mixer gives a channel voice at base x fader under a wave line and master.
int16_t Mixed(int16_t s, uint32_t base, uint32_t fader, int32_t wave, int32_t master) {
  // Gains are fixed point with 16 fraction bits, and the product of two can need more than 32
  // bits. Each shift drops a fraction, so the order of the stages matters for an exact match; only
  // the last step rounds to nearest.
  const int64_t voice = GainOfAttenuation(ChannelAttenuation(base, fader));
  const int64_t g = (voice * wave >> 16) * master >> 16;
  return static_cast<int16_t>((s * g + 32768) >> 16);
}

// Taken near the end, when the volume instructions have long taken effect. A recording that is not
// empty must hold at least 100 frames; six ticks give about 14,500.
int16_t Steady(const Played& p) { return p.left.empty() ? 0 : p.left[p.left.size() - 100]; }

TEST(SoundVolumes, TargetsAndSlidersScaleTheChannels) {
  const auto wave = ConstantWave(2000, 10000);
  struct Case {
    const char* lines;
    int16_t expect;
  } cases[] = {
      {"_dsound_play 0, 1, 0", Mixed(10000, 65535, 65535, kUnityGain, kUnityGain)},
      // Level 500 on the main line: e = 32,768.
      {"_mixer_set_main_vol 500\n _dsound_play 0, 1, 0", Mixed(10000, 65535, 65535, kUnityGain, 32768)},
      // The wave line's fader halves it; level 1,001 clamps at full.
      {"_mixer_set_wave_vol 1001\n _mixer_set_wave_fader_vol 32768\n _dsound_play 0, 1, 0",
       Mixed(10000, 65535, 65535, 32768, kUnityGain)},
      // A voice slider's cell is the base volume, by slider or by character number.
      {"let v[50], 16384\n _set_voice_slider_var 2, v[50]\n _dsound_play_slider 0, 1, 0, 2",
       Mixed(10000, 16384, 65535, kUnityGain, kUnityGain)},
      {"let v[51], 8192\n _set_voice_slider_var 4, v[51]\n _set_voice_slider_range 4, 10, 20\n _dsound_play_char 0, 1, "
       "0, 15",
       Mixed(10000, 8192, 65535, kUnityGain, kUnityGain)},
      {"_dsound_play_char 0, 1, 0, 15", Mixed(10000, 65535, 65535, kUnityGain, kUnityGain)},
      // The no-control method leaves the main line alone.
      {"let v[200], 1\n _init_volume v[200]\n _mixer_set_main_vol 100\n _dsound_play 0, 1, 0",
       Mixed(10000, 65535, 65535, kUnityGain, kUnityGain)},
  };
  for (const Case& c : cases) {
    const Played p = PlayScript(std::string("_dsound_init\n _init_volume v[200]\n _dsound_load 0, \"A.WAV\", 0\n") +
                                    c.lines + "\n _wait_time 20000\n",
                                {{"A.WAV", wave}}, 6);
    EXPECT_EQ(Steady(p), c.expect) << c.lines;
  }
}

TEST(SoundVolumes, GettersSettersAndRefusals) {
  const Played p = PlayScript(R"(
    _set_cdda_vol 700, 5
    _get_cdda_vol v[1], v[2]
    _mixer_set_midi_fader_vol 1234
    _mixer_get_midi_fader_vol v[3]
    _mixer_get_cdda_vol v[4]
    let v[2], 99
    _get_cdda_fader_vol v[5], v[2]
    _set_voice_slider_kind 7, 1
    let v[6], 1
    _mixer_set_wave_vol 65536
    let v[7], 1
  )",
                              {}, 10, {1, 2, 3, 4, 5, 6, 7});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{700, 0, 1234, 700, 65535, 1, 0}));
}

TEST(SoundVolumes, AMainFadeWithEndRuleOneStopsTheCdAndMidiLines) {
  test::ScriptRun run = test::StartScript(R"(
    _dsound_init
    _mixer_set_main_fade_end 1
    _mixer_set_main_fade -8192, 1
    _wait_time 20000
  )");
  run.Continue(2);
  Mixer* m = run.engine->sound().mixer();
  ASSERT_NE(m, nullptr);
  const auto cd =
      m->Start(std::make_shared<MemoryPcm>(44100, 1, std::vector<int16_t>(44100 * 5, 100)), Bus::kCd, true, kUnityGain);
  std::vector<VolumeTargetId> told;
  run.engine->sound().onTargetStop = [&](VolumeTargetId id) { told.push_back(id); };
  run.Continue(4);
  EXPECT_TRUE(m->IsPlaying(cd));
  run.Continue(6);
  EXPECT_FALSE(m->IsPlaying(cd));
  EXPECT_EQ(told, std::vector<VolumeTargetId>{VolumeTargetId::kMain});
}

TEST(SoundFallback, PriorityRuleDecidesWhatPlays) {
  const Bytes wave = ConstantWave(1000, 3000);
  struct Case {
    int mode, threshold, priority;
    bool plays;
  } cases[] = {{0, 5, 4, false}, {0, 5, 5, true}, {0, 5, 9, true}, {1, 5, 5, true}, {1, 5, 6, false}, {2, 0, 0, false}};
  for (const Case& c : cases) {
    const Played p =
        PlayScript("_dsound_init\n _dsound_is_active v[1]\n _wav_set_priority " + std::to_string(c.mode) + ", " +
                       std::to_string(c.threshold) + "\n _dsound_load 0, \"A.WAV\", 3\n _dsound_play 0, 1, " +
                       std::to_string(c.priority) + "\n _dsound_get_length v[2], 0\n _wait_time 20000\n",
                   {{"A.WAV", wave}}, 6, {1, 2}, true);
    EXPECT_EQ(p.cells, (std::vector<int32_t>{0, 22})) << c.priority;
    EXPECT_EQ(Steady(p) == 3000, c.plays) << c.mode << " " << c.priority;
  }
}

TEST(SoundFallback, PlayWavLoopsStopWavStopsAnd22050IsDoubled) {
  Bytes data;
  for (int i = 0; i < 300; ++i) test::Le(data, static_cast<uint16_t>(i * 10), 2);
  const Bytes mono22 = test::Riff({test::Chunk("fmt ", test::FmtBody(1, 1, 22050, 16)), test::Chunk("data", data)});
  for (bool keep : {false, true}) {
    test::ScriptRun run = test::StartScript("_load_wav 7, \"A.WAV\"\n _play_wav 7, 9\n _wait_time 20000\n");
    // Set before the first pass, since the rate is converted when the file is loaded.
    run.engine->sound().settings.keep22050 = keep;
    run.dir->Write("A.WAV", mono22);
    run.Continue(3);
    EXPECT_TRUE(run.boxes().empty());
    auto view = ViewWaveImage(run.engine->sound().sample(7));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->format.rate, keep ? 22050u : 44100u);
    // 300 mono samples are 600 bytes; at twice the rate they become 1,200.
    ASSERT_EQ(view->pcm.size(), keep ? 600u : 1200u);
    if (!keep) {
      EXPECT_EQ(view->pcm[4] | view->pcm[5] << 8, 10);  // frame 2 is input frame 1
    }
    // The sound lasts under 14 ms and three passes have gone by, so it can still be playing only
    // because it loops.
    EXPECT_TRUE(run.engine->sound().FallbackPlaying());
    run.engine->sound().StopFallback();
    EXPECT_FALSE(run.engine->sound().FallbackPlaying());
  }
}

}  // namespace
}  // namespace m32vn
