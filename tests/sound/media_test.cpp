// CD audio and MIDI as scripts use them, headless on the null device: the table of
// contents of a disc of known lengths, a play range to the frame in what was played,
// repeats with and without reopening, the waits ending at the right virtual time, bad
// and missing files, the error texts' bounds and the virtual drive.
#include "sound/media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "formats/media_error.h"
#include "formats/pkv.h"
#include "machine/engine_state.h"
#include "platform/temp_folder.h"
#include "sound/media_fixtures.h"
#include "sound/sound.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::RampWav;
using Files = std::vector<std::pair<std::string, Bytes>>;

// Two tracks of known lengths: track 2 one second (75 CD frames), track 3 half a second
// (37.5, so 38 frames). Their left samples count their own frames from 1 and from 7.
Files TwoTracks() {
  return {{"CD/track02.wav", RampWav(44100, 44100, 1)}, {"CD/Track3.WAV", RampWav(22050, 44100, 7)}};
}

struct Played {
  std::vector<int32_t> cells;
  std::vector<int16_t> left;
  int passes = 0, opens = 0;
  bool stoppedByError = false;
  std::vector<std::string> boxes;
};

struct MediaSetup {
  Files files;
  std::initializer_list<int> cells;
  uint64_t ticks = 60;
  std::string soundfont;  // "" the default
  BoxPolicy boxes = BoxPolicy::Ok;
  // Called after the first `midwayTicks` passes.
  uint64_t midwayTicks = 0;
  std::function<void(test::ScriptRun&)> midway;
};

// Runs the script with the files in its game folder and gives back the cells asked for
// and the left channel of everything played.
Played Play(const std::string& source, const MediaSetup& s) {
  test::RunSettings settings;
  settings.boxes = s.boxes;
  test::ScriptRun run = test::StartScript(source, settings);
  EXPECT_TRUE(run.started);
  for (const auto& [name, bytes] : s.files) test::WriteBytes(run.dir->path() / name, bytes);
  Media& media = run.engine->media();
  media.SetCdFolders(run.dir->path(), {});
  if (!s.soundfont.empty()) media.soundfont = s.soundfont;
  const fs::path out = run.dir->path() / "played.wav";
  EXPECT_TRUE(run.platform->SetAudioOut(out.string()));
  if (s.midway) {
    run.Continue(s.midwayTicks);
    s.midway(run);
  }
  run.Continue(s.ticks - s.midwayTicks);
  Played p;
  for (int c : s.cells) p.cells.push_back(run.cell(c));
  p.passes = media.cdCounters().passes.load();
  p.opens = media.cdCounters().opens.load();
  p.stoppedByError = run.stoppedByError();
  p.boxes = run.boxes();
  run.engine.reset();
  run.platform.reset();  // completes the file
  std::ifstream in(out, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), {});
  for (size_t i = 44; i + 3 < file.size(); i += 4) p.left.push_back(static_cast<int16_t>(file[i] | file[i + 1] << 8));
  return p;
}

size_t FirstSound(const std::vector<int16_t>& left) {
  for (size_t i = 0; i < left.size(); ++i)
    if (left[i] != 0) return i;
  return left.size();
}

TEST(MediaCd, FindingTheDriveReadsTheTable) {
  const Played p = Play(R"(
      _find_cdda_drive v[1]
      _get_cdda_tracks v[2]
      end)",
                        {TwoTracks(), {1, 2}, 5});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{17, 3}));
}

TEST(MediaCd, TableOfContentsAndTheVirtualDrive) {
  const Played p = Play(R"(
      _get_cdda_tracks v[1]
      _read_cdda_toc v[2]
      _get_cdda_tracks v[3]
      _get_cdda_track v[4], v[5], 1
      _get_cdda_track v[6], v[7], 2
      _get_cdda_track v[8], v[9], 3
      let v[10], 7
      let v[11], 7
      _get_cdda_track v[10], v[11], 4
      _get_cdda_drive v[12]
      _find_cdda_drive v[13]
      _get_cdda_drive v[14]
      _set_cdda_drive 3
      _get_cdda_drive v[15]
      _set_cdda_drive 40
      _get_cdda_drive v[16]
      _get_drive_type v[17], "R:\\"
      _get_logical_drives v[18]
      _get_drive_type v[19], "D:\\"
      end)",
                        {TwoTracks(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 5});
  // Lengths and starts as minute | second << 8 | frame << 16: track 1 the 2-second data
  // track after the 2-second lead-in, then 1 s and 38 frames.
  EXPECT_EQ(p.cells, (std::vector<int32_t>{0, 0, 3, 2 << 8, 2 << 8, 1 << 8, 4 << 8, 38 << 16, 5 << 8, 0, 0, -1, 17, -1,
                                           3, -1, 5, (1 << 2) | (1 << 3) | (1 << 17), 5}));
}

TEST(MediaCd, ARangePlaysFrameToFrame) {
  // Track 2 from its frame 10 to track 3's frame 5: 44,100 - 5,880 + 2,940 sample frames.
  const Played p = Play(R"(
      _play_cdda v[1], 2, 0, 0, 10, 3, 0, 0, 5, 1
      _is_cdda_playing v[2]
      _wait_time 20000)",
                        {TwoTracks(), {1, 2}, 30});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{0, 1}));
  const size_t s0 = FirstSound(p.left);
  ASSERT_LT(s0 + 41160 + 1000, p.left.size());
  for (size_t i = 0; i < 38220; ++i) ASSERT_EQ(p.left[s0 + i], (1 + 5880 + i) % 30000) << i;
  for (size_t i = 0; i < 2940; ++i) ASSERT_EQ(p.left[s0 + 38220 + i], (7 + i) % 30000) << i;
  for (size_t i = s0 + 41160; i < p.left.size(); ++i) ASSERT_EQ(p.left[i], 0) << i;
}

TEST(MediaCd, RepeatsWithAndWithoutReopeningAtTheCdLevel) {
  for (int reopen : {0, 1}) {
    // Ten CD frames three times, at CD level 500: half the samples' value.
    const Played p = Play(std::string(R"(
        _init_volume v[200]
        _mixer_set_cdda_vol 500
        _set_setting 5, )") + std::to_string(reopen) +
                              R"(
        _play_cdda v[1], 2, 0, 0, 0, 2, 0, 0, 10, 3
        _wait_cdda
        _is_cdda_playing v[2]
        _wait_time 20000)",
                          {TwoTracks(), {1, 2}, 30});
    EXPECT_EQ(p.cells, (std::vector<int32_t>{0, 0})) << reopen;
    EXPECT_EQ(p.passes, 3) << reopen;
    EXPECT_EQ(p.opens, reopen ? 3 : 1);
    const size_t s0 = FirstSound(p.left);
    ASSERT_LT(s0 + 3 * 5880, p.left.size());
    for (size_t i = 0; i < 3 * 5880; ++i)
      ASSERT_EQ(p.left[s0 + i], ((1 + i % 5880) * 32768 + 32768) >> 16) << reopen << " " << i;
    for (size_t i = s0 + 3 * 5880; i < p.left.size(); ++i) ASSERT_EQ(p.left[i], 0) << reopen << " " << i;
  }
}

TEST(MediaCd, WaitEndsAtTheEndForeverUntilStoppedAndAFadeStopsIt) {
  const Played p = Play(R"(
      _play_cdda v[1], 2, 0, 0, 0, 3, 0, 0, 0, 1
      _get_time v[2]
      _wait_cdda
      _get_time v[3]
      _is_cdda_playing v[4]
      _play_cdda v[5], 2, 0, 0, 0, 2, 0, 0, 10, 0
      _wait_time 1000
      _read_cdda_toc v[11]
      _set_cdda_drive 2
      _is_cdda_playing v[6]
      _stop_cdda
      _is_cdda_playing v[7]
      _play_cdda v[8], 2, 0, 0, 0, 2, 0, 0, 10, 0
      _set_cdda_fade_end 1
      _mixer_set_cdda_fade -65535, 1
      _wait_time 200
      _is_cdda_playing v[9]
      _wait_cdda
      let v[10], 1
      end)",
                        {TwoTracks(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 80});
  ASSERT_EQ(p.cells.size(), 10u);
  EXPECT_EQ(p.cells[0], 0);
  // One second of track 2: it started with the pass's frames and ended in a later
  // pass's, and the wait saw it on the pass after.
  const int32_t waited = p.cells[2] - p.cells[1];
  EXPECT_GE(waited, 1000 - 55);
  EXPECT_LE(waited, 1000 + 2 * 55);
  EXPECT_EQ(p.cells[3], 0);
  EXPECT_EQ(p.cells[4], 0);
  EXPECT_EQ(p.cells[5], 1);  // repeat 0 plays on, through a table read and a drive choice
  EXPECT_EQ(p.cells[6], 0);
  EXPECT_EQ(p.cells[7], 0);
  EXPECT_EQ(p.cells[8], 0);  // the CD level's fade with end rule 1 stopped it
  EXPECT_EQ(p.cells[9], 1);
}

TEST(MediaCd, NoTracksFailsAsWithoutAnAudioCdAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  const Played p = Play(R"(
      _read_cdda_toc v[1]
      _get_cdda_tracks v[2]
      _play_cdda v[3], 2, 0, 0, 0, 3, 0, 0, 0, 1
      _wait_cdda
      _is_cdda_playing v[4]
      _find_cdda_drive v[5]
      _get_drive_type v[6], "R:\\"
      _play_cdda v[7], 2, 0, 0, 0, 3, 0, 0, 0, 1
      let v[8], 1
      end)",
                        {{}, {1, 2, 3, 4, 5, 6, 7, 8}, 10});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.cells, (std::vector<int32_t>{kMediaNoDisc, 0, kMediaNoDisc, 0, -1, 1, kMediaNoDisc, 1}));
  size_t lines = 0;
  for (size_t at = err.find("no CD track files"); at != std::string::npos; at = err.find("no CD track files", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << err;
}

TEST(MediaCd, DamagedAndVanishedTracksAndRangesOffTheDisc) {
  Files files = TwoTracks();
  files[0] = {"CD/track02.wav", Bytes{'R', 'I', 'F', 'F', 1, 2, 3}};
  MediaSetup setup{files, {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 120};
  // Track 3's file goes after the table of contents was read.
  setup.midwayTicks = 60;
  setup.midway = [](test::ScriptRun& run) { fs::remove(run.dir->path() / "CD" / "Track3.WAV"); };
  const Played p = Play(R"(
      _read_cdda_toc v[1]
      _get_cdda_track v[2], v[3], 2
      _play_cdda v[4], 2, 0, 0, 0, 3, 0, 0, 0, 1
      _get_time v[5]
      _wait_cdda
      _get_time v[6]
      _play_cdda v[7], 9, 0, 0, 0, 0, 0, 0, 0, 1
      _play_cdda v[8], 1, 0, 0, 0, 3, 0, 0, 0, 1
      _play_cdda v[9], 3, 0, 60, 0, 0, 0, 0, 0, 1
      _wait_time 2000
      _play_cdda v[10], 3, 0, 0, 0, 0, 0, 0, 0, 1
      _wait_cdda
      _is_cdda_playing v[11]
      let v[12], 1
      end)",
                        setup);
  ASSERT_EQ(p.cells.size(), 11u);
  // The damaged track keeps its place as two silent seconds, and plays as such.
  EXPECT_EQ(p.cells[0], 0);
  EXPECT_EQ(p.cells[1], 2 << 8);
  EXPECT_EQ(p.cells[2], 0);
  EXPECT_GE(p.cells[4] - p.cells[3], 2000 - 55);
  EXPECT_LE(p.cells[4] - p.cells[3], 2000 + 2 * 55);
  EXPECT_EQ(p.cells[5], kMediaOutOfRange);
  EXPECT_EQ(p.cells[6], kMediaDataTrack);
  EXPECT_EQ(p.cells[7], kMediaOutOfRange);
  EXPECT_EQ(p.cells[8], kMediaTrackUnreadable);
  EXPECT_EQ(p.cells[9], 0);
  EXPECT_EQ(p.cells[10], 1);
  EXPECT_EQ(FirstSound(p.left), p.left.size());
  EXPECT_FALSE(p.stoppedByError);
}

TEST(MediaCd, ErrorTextsStayInsideTheirStringVariable) {
  test::ScriptRun run = test::StartScript(R"(
      _get_mci_error 1, 0, 256, 1
      _get_mci_error 2, 250, 100, 1
      _get_mci_error 4, 10, 4, 2
      _get_mci_error 5, -1, 10, 1
      _get_mci_error 5, 256, 10, 1
      _get_mci_error 5, 0, 0, 1
      _get_mci_error 6, 3, 64, 999
      end)");
  ASSERT_TRUE(run.started);
  Engine& e = *run.engine;
  auto bytesOf = [&](int s) {
    std::string b;
    for (int i = 0; i < kStrVarBytes; ++i)
      b.push_back(static_cast<char>(e.m.vars.GetByte(e.m.strVars.ByteOffset(s) + i)));
    return b;
  };
  for (int s = 1; s <= 6; ++s)
    for (int i = 0; i < kStrVarBytes; ++i) e.m.vars.SetByte(e.m.strVars.ByteOffset(s) + i, 'x');
  run.Continue(3);
  ASSERT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  const std::string noDisc(MediaErrorText(kMediaNoDisc));
  EXPECT_EQ(bytesOf(1).substr(0, noDisc.size() + 1), noDisc + '\0');
  // Five bytes of text and the NUL in the variable's last byte; the next variable untouched.
  EXPECT_EQ(bytesOf(2).substr(250), noDisc.substr(0, 5) + '\0');
  EXPECT_EQ(bytesOf(3), std::string(kStrVarBytes, 'x'));
  EXPECT_EQ(bytesOf(4).substr(8, 8),
            std::string("xx") + std::string(MediaErrorText(kMediaOutOfRange)).substr(0, 3) + '\0' + "xx");
  EXPECT_EQ(bytesOf(5), std::string(kStrVarBytes, 'x'));
  EXPECT_EQ(bytesOf(6).substr(0, 24), "xxxunknown media error" + std::string(1, '\0') + "x");
}

// --- MIDI --------------------------------------------------------------------------

// Two notes of half a second, the second after a quarter second's rest: 1.25 s.
const MidiNote kTune[] = {{60, 100, 480, 0}, {67, 100, 480, 240}};

TEST(MediaMidi, CompletionEndsThePollAtTheTunesEndWithOrWithoutASoundfont) {
  const TempFolder fonts("m32vn-test-");
  const std::string damaged = (fonts.path() / "damaged.sf2").string();
  test::WriteBytes(damaged, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 's', 'f', 'b', 'k'});
  for (const std::string& soundfont : {std::string(kDefaultSoundfont), std::string("/nonexistent/none.sf2"), damaged}) {
    testing::internal::CaptureStderr();
    const Played p = Play(R"(
        _play_midi "TUNE.MID", 2
        _get_time v[1]
  poll: _is_midi_playing v[3]
        if_goto poll, v[3] == 1
        _get_time v[2]
        _play_midi "BAD.MID", 1
        _is_midi_playing v[4]
        let v[5], 1
        end)",
                          {{{"TUNE.MID", WriteMidiFile(kTune)}, {"BAD.MID", Bytes{'M', 'T', 'h', 'd', 0, 0}}},
                           {1, 2, 3, 4, 5},
                           80,
                           soundfont});
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(p.cells.size(), 5u);
    // Twice 1.25 s, seen by the first poll after the last frame was mixed.
    const int32_t waited = p.cells[1] - p.cells[0];
    EXPECT_GE(waited, 2500 - 55) << soundfont;
    EXPECT_LE(waited, 2500 + 2 * 55) << soundfont;
    EXPECT_EQ(p.cells[3], 0) << soundfont;  // a damaged file is silent, without a box
    EXPECT_EQ(p.cells[4], 1) << soundfont;
    EXPECT_TRUE(p.boxes.empty()) << soundfont;
    const bool sound = FirstSound(p.left) < p.left.size();
    if (soundfont != kDefaultSoundfont) {
      // One warning line naming it, and silence.
      EXPECT_FALSE(sound) << soundfont;
      const std::string name = fs::path(soundfont).filename().string();
      EXPECT_NE(err.find(name), std::string::npos) << err;
      EXPECT_EQ(err.find(name), err.rfind(name)) << err;
    } else if (fs::exists(soundfont)) {
      EXPECT_TRUE(sound);
    }
  }
}

// The synthesizer is freed once the game has seen its tune end (or stopped it); a tune
// played after that sounds as the first one did.
TEST(MediaMidi, ATunePlayedAfterTheLastOneEndedSoundsTheSame) {
  if (!fs::exists(kDefaultSoundfont)) GTEST_SKIP() << "no soundfont";
  auto sounding = [](const std::string& plays) {
    const Played p = Play(plays + "let v[1], 1\nend", {{{"TUNE.MID", WriteMidiFile(kTune)}}, {1}, 120});
    EXPECT_EQ(p.cells, (std::vector<int32_t>{1}));
    return std::count_if(p.left.begin(), p.left.end(), [](int16_t v) { return v != 0; });
  };
  auto once = [](const std::string& label) {
    return "_play_midi \"TUNE.MID\", 1\n" + label + ": _is_midi_playing v[2]\nif_goto " + label + ", v[2] == 1\n";
  };
  const std::string stopped = "_play_midi \"TUNE.MID\", 1\n_wait_time 2000\n_stop_midi\n";
  const auto one = sounding(once("a"));
  EXPECT_GT(one, 0);
  EXPECT_EQ(sounding(once("a") + once("b")), 2 * one);
  EXPECT_EQ(sounding(stopped + once("a")), 2 * one);
}

TEST(MediaMidi, FoundInTheArchivePlaysOnTheMidiLineAndStops) {
  SplitArchive a = BuildSplitArchive({{"INARC.MID", WriteMidiFile(kTune), {}}});
  for (int level : {1000, 0}) {
    const Played p = Play(R"(
        _init_volume v[200]
        _mixer_set_midi_vol )" +
                              std::to_string(level) + R"(
        _open_pkv_multi 3, "G.DAT", "G.LST", "G.TAG"
        _play_midi "INARC.MID", 0
        _wait_time 2000
        _is_midi_playing v[1]
        _stop_midi
        _is_midi_playing v[2]
        end)",
                          {{{"G.DAT", a.data}, {"G.LST", a.directory}, {"G.TAG", a.tags}}, {1, 2}, 80});
    EXPECT_EQ(p.cells, (std::vector<int32_t>{1, 0})) << level;
    // The MIDI level silences it; at full level it sounds (with the default soundfont).
    if (level == 0) {
      EXPECT_EQ(FirstSound(p.left), p.left.size());
    } else if (fs::exists(kDefaultSoundfont)) {
      EXPECT_LT(FirstSound(p.left), p.left.size());
    }
  }
}

// A tune of 100,000 notes a tick apart played for ever: the run of 100 passes ends,
// the tune plays on until it is stopped.
TEST(MediaMidi, ADenseTuneRepeatedForEverNeitherHangsNorOutlivesItsStop) {
  const Played p = Play(R"(
        _play_midi "DENSE.MID", 0
        _wait_time 3000
        _is_midi_playing v[1]
        _stop_midi
        _is_midi_playing v[2]
        let v[3], 1
        end)",
                        {{{"DENSE.MID", WriteDenseMidiFile(100'000)}}, {1, 2, 3}, 100});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{1, 0, 1}));
}

TEST(MediaMidi, AFileFoundNowhereAsksAndCancelStopsTheMachine) {
  const Played p = Play(R"(
      _play_midi "NONE.MID", 1
      let v[1], 1
      end)",
                        {{}, {1}, 10, "", BoxPolicy::Cancel});
  EXPECT_EQ(p.cells, (std::vector<int32_t>{0}));
  EXPECT_TRUE(p.stoppedByError);
  ASSERT_EQ(p.boxes.size(), 1u);
  EXPECT_NE(p.boxes[0].find("PlayMciMidiFIle に失敗しました"), std::string::npos) << p.boxes[0];
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// --- snapshots -------------------------------------------------------------------------

// The engine's state saved and put back at once, mid-way through the CD or the tune:
// every sample from then on is the one the run that never left mixed.
TEST(MediaSnapshot, SavedAndLoadedAtOnceTheCdAndTheTuneGoOnSampleForSample) {
  struct Case {
    const char* what;
    const char* script;
    Files files;
  };
  // An Ogg track, decoded as it plays, as a player's ripped disc has them.
  Files ogg;
  if (test::HaveFfmpegTool()) {
    const TempFolder tmp("m32vn-test-");
    const fs::path file = tmp.path() / "track02.ogg";
    if (test::Ffmpeg("-f lavfi -i sine=frequency=330:duration=3:sample_rate=44100 -ac 2 -c:a libvorbis", file)) {
      std::ifstream in(file, std::ios::binary);
      ogg.push_back({"CD/track02.ogg", Bytes((std::istreambuf_iterator<char>(in)), {})});
    }
  }
  const Case cases[] = {
      {"cd ogg", R"(
          _play_cdda v[1], 2, 0, 0, 0, 3, 0, 0, 0, 1
          _wait_time 20000)",
       ogg},
      {"cd", R"(
          _play_cdda v[1], 2, 0, 0, 0, 3, 0, 0, 0, 2
          _wait_cdda
          _wait_time 20000)",
       TwoTracks()},
      {"midi",
       R"(
          _play_midi "TUNE.MID", 1
          _wait_time 20000)",
       {{"TUNE.MID", WriteMidiFile(kTune)}}},
  };
  for (const Case& c : cases) {
    if (c.files.empty()) continue;
    for (uint64_t at : {3, 25}) {
      MediaSetup setup{c.files, {1}, 60};
      const Played straight = Play(c.script, setup);
      setup.midwayTicks = at;
      setup.midway = [](test::ScriptRun& run) {
        const std::vector<uint8_t> state = SaveEngineState(*run.engine);
        std::string why;
        ASSERT_TRUE(RestoreEngineState(*run.engine, state, why)) << why;
      };
      const Played loaded = Play(c.script, setup);
      ASSERT_EQ(loaded.left.size(), straight.left.size()) << c.what << " " << at;
      ASSERT_LT(FirstSound(straight.left), straight.left.size()) << c.what;
      size_t differ = 0, first = straight.left.size();
      for (size_t i = 0; i < straight.left.size(); ++i)
        if (loaded.left[i] != straight.left[i]) {
          ++differ;
          first = std::min(first, i);
        }
      EXPECT_EQ(differ, 0u) << c.what << " loaded at pass " << at << ": from frame " << first;
    }
  }
}

}  // namespace
}  // namespace m32vn
