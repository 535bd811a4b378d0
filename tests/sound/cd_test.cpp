// The virtual CD: which files are tracks, where they are looked for, the table of
// contents from their lengths, play ranges to the frame, repeats, and bad discs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "formats/cd_player.h"
#include "formats/file_source.h"
#include "formats/media_audio.h"
#include "formats/media_error.h"
#include "platform/temp_folder.h"
#include "sound/media_fixtures.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using test::RampWav;
using test::WriteBytes;

constexpr int kRate = 44100;

TEST(CdTracks, NumbersFromNames) {
  const std::pair<const char*, int> cases[] = {
      {"track02.ogg", 2},  {"Track2.FLAC", 2},  {"TRACK10.wav", 10}, {"track002.mp3", 2}, {"track99.ogg", 99},
      {"track01.ogg", 0},  {"track1.wav", 0},   {"track02.aac", 0},  {"tracks02.ogg", 0}, {"track.ogg", 0},
      {"track100.ogg", 0}, {"xtrack02.ogg", 0}, {"track0x2.ogg", 0}, {"track02", 0},
  };
  for (const auto& [name, n] : cases) EXPECT_EQ(CdTrackNumberOf(name), n) << name;
}

TEST(CdTracks, FolderOrderAndPreferredFile) {
  TempFolder tmp;
  const fs::path game = tmp.path() / "game";
  WriteBytes(game / "MUSIC" / "track02.wav", RampWav(10));
  WriteBytes(game / "Cd" / "Track03.wav", RampWav(10));
  WriteBytes(game / "bgm" / "track02.wav", RampWav(10));
  // The cd folder comes before music and bgm, whatever its case.
  auto tracks = FindCdTracks(CdTrackFolders(game, {}));
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks.begin()->second, game / "Cd" / "Track03.wav");
  // Files in the game folder itself win; of one number ogg beats wav.
  WriteBytes(game / "track2.wav", RampWav(10));
  WriteBytes(game / "TRACK02.OGG", RampWav(10));
  WriteBytes(game / "track05.mp3", RampWav(10));
  tracks = FindCdTracks(CdTrackFolders(game, {}));
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks.at(2), game / "TRACK02.OGG");
  EXPECT_EQ(tracks.at(5), game / "track05.mp3");
  // A given folder is the only one searched.
  EXPECT_EQ(FindCdTracks(CdTrackFolders(game, game / "bgm")).at(2), game / "bgm" / "track02.wav");
  EXPECT_TRUE(FindCdTracks(CdTrackFolders(game, tmp.path() / "none")).empty());
}

// Tracks 2 (1 s), 3 (0.5 s, 37.5 frames), 4 missing and 5 (2 s); track 6 unreadable.
struct Disc {
  TempFolder tmp;
  CdDisc disc;
  Disc() {
    WriteBytes(tmp.path() / "track02.wav", RampWav(kRate));
    WriteBytes(tmp.path() / "track03.wav", RampWav(kRate / 2, kRate, 20000));
    WriteBytes(tmp.path() / "track05.wav", RampWav(2 * kRate));
    WriteBytes(tmp.path() / "track06.wav", test::Bytes(100, 0x55));
    disc = BuildCdDisc(FindCdTracks({tmp.path()}), ProbeTrackLengthUs);
  }
};

TEST(CdDiscToc, FromTheFilesLengths) {
  Disc d;
  ASSERT_EQ(d.disc.count(), 6);
  const int64_t starts[] = {150, 300, 375, 413, 563, 713};
  const int64_t lengths[] = {150, 75, 38, 150, 150, 150};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.disc.tracks[i].startFrames, starts[i]) << "track " << i + 1;
    EXPECT_EQ(d.disc.tracks[i].lengthFrames, lengths[i]) << "track " << i + 1;
  }
  EXPECT_TRUE(d.disc.tracks[3].file.empty());
  EXPECT_TRUE(d.disc.tracks[5].file.empty());
  EXPECT_EQ(ToMsf(d.disc.tracks[4].startFrames), (Msf{0, 7, 38}));
  EXPECT_EQ(PackMsf(Msf{1, 2, 3}), 0x030201u);
  EXPECT_EQ(Tmsf::Unpack(Tmsf{2, 1, 30, 74}.Pack()).second, 30);
}

TEST(CdDiscToc, RangesAndTheirErrors) {
  Disc d;
  CdRange r;
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{2}.Pack(), 0, r), kMediaOk);
  EXPECT_EQ(r.from, 300);
  EXPECT_EQ(r.to, d.disc.endFrames());
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{2}.Pack(), Tmsf{7}.Pack(), r), kMediaOk);
  EXPECT_EQ(r.to, d.disc.endFrames());
  // An offset past its track's end is that track's end.
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{3}.Pack(), Tmsf{3, 5}.Pack(), r), kMediaOk);
  EXPECT_EQ(r.to, 413);
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{1}.Pack(), 0, r), kMediaDataTrack);
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{8}.Pack(), 0, r), kMediaOutOfRange);
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{3}.Pack(), Tmsf{2}.Pack(), r), kMediaOutOfRange);
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{2, 0, 60}.Pack(), 0, r), kMediaOutOfRange);
  // Frames run 0-74 within a second.
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{2, 0, 0, 74}.Pack(), 0, r), kMediaOk);
  EXPECT_EQ(r.from, 300 + 74);
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{2, 0, 0, 75}.Pack(), 0, r), kMediaOutOfRange);
  EXPECT_EQ(ResolveCdRange(d.disc, Tmsf{2}.Pack(), Tmsf{2, 0, 1, 75}.Pack(), r), kMediaOutOfRange);
  EXPECT_EQ(ResolveCdRange(CdDisc{}, Tmsf{2}.Pack(), 0, r), kMediaNoDisc);
}

// Renders until the player stops (or limit frames), returning the frames of the range.
std::vector<int16_t> PlayOut(CdPlayer& p, size_t limit = 20 * kRate) {
  std::vector<int16_t> all, block(2 * 1000);
  while (p.playing() && all.size() / 2 < limit) {
    const size_t n = p.Render(block);
    all.insert(all.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(n * 2));
  }
  return all;
}

TEST(CdPlayerRange, FrameToFrameAcrossTracks) {
  Disc d;
  CdPlayer p(d.disc, kRate);
  // Track 2 from its frame 10 to track 3 frame 20: 65 + 20 frames.
  ASSERT_EQ(p.Play(Tmsf{2, 0, 0, 10}.Pack(), Tmsf{3, 0, 0, 20}.Pack(), 1), kMediaOk);
  const auto pcm = PlayOut(p);
  ASSERT_EQ(pcm.size() / 2, size_t{kRate - 5880 + 11760});
  EXPECT_EQ(pcm[0], 5880);  // track 2 from its frame 10 on
  EXPECT_EQ(pcm[1], -5880);
  EXPECT_EQ(pcm[2 * (kRate - 5880) - 2], (kRate - 1) % 30000);  // to track 2's last frame
  EXPECT_EQ(pcm[2 * (kRate - 5880)], 20000);                    // then track 3 from its start
  EXPECT_EQ(pcm[pcm.size() - 2], (20000 + 11759) % 30000);
  EXPECT_FALSE(p.playing());
}

TEST(CdPlayerRange, RepeatCountsWithAndWithoutReopening) {
  Disc d;
  for (const bool reopen : {false, true}) {
    CdPlayer p(d.disc, kRate);
    p.SetCloseAndReopen(reopen);
    ASSERT_EQ(p.Play(Tmsf{2, 0, 0, 70}.Pack(), Tmsf{3}.Pack(), 3), kMediaOk);
    const auto pcm = PlayOut(p);
    EXPECT_EQ(pcm.size() / 2, 3 * size_t{kRate - 41160}) << reopen;
    EXPECT_EQ(p.passes(), 3);
    EXPECT_EQ(p.opens(), reopen ? 3 : 1);
    EXPECT_EQ(pcm[2 * (kRate - 41160)], 41160 % 30000);  // the second pass starts where the first did
  }
  CdPlayer forever(d.disc, kRate);
  ASSERT_EQ(forever.Play(Tmsf{3}.Pack(), Tmsf{4}.Pack(), 0), kMediaOk);
  PlayOut(forever, 10 * forever.passFrames());
  EXPECT_TRUE(forever.playing());
  EXPECT_GE(forever.passes(), 9);
  forever.Stop();
  EXPECT_FALSE(forever.playing());
}

// FLAC (lossless: the seek lands on the very sample), Ogg and a 22,050 Hz WAV resampled:
// the range's frame count is the same whatever the files are.
TEST(CdPlayerRange, OtherFormatsAndRates) {
  if (!test::HaveFfmpegTool()) GTEST_SKIP() << "the ffmpeg command line is not installed (Debian package ffmpeg)";
  TempFolder tmp;
  WriteBytes(tmp.path() / "ramp.wav", RampWav(kRate));
  ASSERT_TRUE(test::Ffmpeg("-i '" + (tmp.path() / "ramp.wav").string() + "' -c:a flac", tmp.path() / "Track02.FLAC"));
  ASSERT_TRUE(
      test::Ffmpeg("-i '" + (tmp.path() / "ramp.wav").string() + "' -c:a libvorbis", tmp.path() / "track3.ogg"));
  WriteBytes(tmp.path() / "track04.wav", RampWav(kRate / 2, kRate / 2));
  const CdDisc disc = BuildCdDisc(FindCdTracks({tmp.path()}), ProbeTrackLengthUs);
  ASSERT_EQ(disc.count(), 4);
  EXPECT_EQ(disc.tracks[1].lengthFrames, 75);
  EXPECT_EQ(disc.tracks[3].lengthFrames, 75);
  CdPlayer p(disc, kRate);
  ASSERT_EQ(p.Play(Tmsf{2, 0, 0, 10}.Pack(), Tmsf{2, 0, 0, 30}.Pack(), 1), kMediaOk);
  auto pcm = PlayOut(p);
  ASSERT_EQ(pcm.size() / 2, size_t{11760});
  EXPECT_EQ(pcm[0], 5880);
  EXPECT_EQ(pcm[pcm.size() - 2], 5880 + 11759);
  for (const int track : {3, 4}) {
    ASSERT_EQ(p.Play(Tmsf{track, 0, 0, 15}.Pack(), Tmsf{track + 1}.Pack(), 1), kMediaOk);
    EXPECT_EQ(PlayOut(p).size() / 2, size_t{kRate - 8820}) << track;
  }
}

// Ogg Vorbis tracks decode through libvorbisfile, the others through FFmpeg: the same
// length, the same seek targets and the same sound (within the two decoders' rounding; a
// file at another rate within the two resamplers' filters, which differ at the edges).
TEST(CdTrackStreams, OggThroughVorbisfileMatchesFfmpeg) {
  if (!test::HaveFfmpegTool()) GTEST_SKIP() << "the ffmpeg command line is not installed (Debian package ffmpeg)";
  struct Case {
    const char* name;
    const char* format;
    int maxDiff;
  };
  const Case cases[] = {{"stereo.ogg", "-ar 44100 -ac 2", 2}, {"mono22k.ogg", "-ar 22050 -ac 1", 100}};
  TempFolder tmp;
  for (const Case& c : cases) {
    const fs::path file = tmp.path() / c.name;
    ASSERT_TRUE(test::Ffmpeg(
        std::string("-f lavfi -i sine=frequency=300:sample_rate=44100:duration=1.3 ") + c.format + " -c:a libvorbis",
        file));
    auto ours = OpenCdTrack(file, kRate);
    auto ffmpeg = AudioStream::Open(FileSource::Open(file), kRate);
    ASSERT_TRUE(ours && ffmpeg) << c.name;
    auto all = [](auto read) {
      std::vector<int16_t> pcm, block(2 * 1000);
      while (const size_t n = read(block)) pcm.insert(pcm.end(), block.begin(), block.begin() + n * 2);
      return pcm;
    };
    auto maxDiff = [](const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
      int d = 0;
      for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(a[i] - b[i]));
      return d;
    };
    for (const int64_t at : {int64_t{0}, int64_t{12345}}) {
      ASSERT_TRUE(ours->SeekFrame(at) && (*ffmpeg)->SeekFrame(at)) << c.name;
      const auto a = all([&](std::span<int16_t> b) { return ours->Read(b); });
      const auto b = all([&](std::span<int16_t> b) { return (*ffmpeg)->Read(b); });
      EXPECT_EQ(a.size() / 2, size_t(kRate * 13 / 10 - at)) << c.name << " from " << at;
      EXPECT_EQ(a.size(), b.size()) << c.name << " from " << at;
      EXPECT_LE(maxDiff(a, b), c.maxDiff) << c.name << " from " << at;
    }
    EXPECT_EQ(ProbeTrackLengthUs(file), std::optional<int64_t>(1'300'000)) << c.name;
  }
}

TEST(CdPlayerRange, MissingAndVanishedTracks) {
  Disc d;
  CdPlayer p(d.disc, kRate);
  // A number without a readable file plays its two seconds of silence.
  ASSERT_EQ(p.Play(Tmsf{6}.Pack(), 0, 1), kMediaOk);
  const auto pcm = PlayOut(p);
  EXPECT_EQ(pcm.size() / 2, size_t{2 * kRate});
  EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
  // A file cut short since then is padded with silence to its length on the disc.
  fs::resize_file(d.tmp.path() / "track02.wav", 44 + 4 * kRate / 2);
  ASSERT_EQ(p.Play(Tmsf{2}.Pack(), Tmsf{3}.Pack(), 1), kMediaOk);
  const auto cut = PlayOut(p);
  ASSERT_EQ(cut.size() / 2, size_t{kRate});
  EXPECT_EQ(cut[2 * (kRate / 2 - 1)], kRate / 2 - 1);
  EXPECT_EQ(cut[2 * (kRate / 2)], 0);
  // A file gone since the table of contents was read fails the play.
  fs::remove(d.tmp.path() / "track05.wav");
  EXPECT_EQ(p.Play(Tmsf{5}.Pack(), 0, 1), kMediaTrackUnreadable);
  EXPECT_FALSE(p.playing());
  EXPECT_EQ(p.Play(Tmsf{1}.Pack(), 0, 1), kMediaDataTrack);
  EXPECT_EQ(MediaErrorText(kMediaDataTrack), "the track is a data track");
  EXPECT_EQ(MediaErrorText(999), "unknown media error");
}

}  // namespace
}  // namespace m32vn
