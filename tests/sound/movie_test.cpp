// Movies through FFmpeg: the frame current at given times (whole pictures compared with
// the pattern they were made from), the sound beside them, repeats against a clock,
// pictures through a palette, and damaged files. The movies are made with the ffmpeg
// command line in a temporary folder; without it the tests are skipped.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <numeric>

#include "formats/movie_decoder.h"
#include "platform/temp_folder.h"
#include "sound/media_fixtures.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

// 64 x 48 at 10 frames a second for 2 s, stored losslessly: frame n's pixel (x, y) is
// red n * 12, green x * 4, blue y * 5; a 440 Hz tone at 22,050 Hz beside it.
constexpr char kPattern[] =
    "-f lavfi -i \"nullsrc=s=64x48:r=10:d=2,format=rgb24,geq=r='N*12':g='X*4':b='Y*5'\" "
    "-f lavfi -i \"sine=f=440:d=2:r=22050\" ";

struct Movies {
  TempFolder tmp;
  fs::path avi = tmp.path() / "pattern.avi", mpg = tmp.path() / "ramp.mpg";
  bool made = false;
  Movies() {
    made = test::HaveFfmpegTool() &&
           test::Ffmpeg(std::string(kPattern) + "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le", avi) &&
           test::Ffmpeg(
               "-f lavfi -i \"nullsrc=s=64x48:r=25:d=2,format=rgb24,geq=r='N*5':g=128:b=64\" "
               "-f lavfi -i \"sine=f=440:d=2:r=44100\" -c:v mpeg1video -q:v 2 -c:a mp2",
               mpg);
  }
};

#define NEED_MOVIES(m) \
  if (!(m).made) GTEST_SKIP() << "the ffmpeg command line is not installed (Debian package ffmpeg)"

uint64_t Fnv(const Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width() * s.bitsPerPixel() / 8; ++x) h = (h ^ s.row(y)[x]) * 1099511628211ull;
  return h;
}

Surface PatternFrame(int n) {
  Surface s;
  s.Create(64, 48, 24);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = s.row(y) + x * 3;
      p[0] = static_cast<uint8_t>(y * 5), p[1] = static_cast<uint8_t>(x * 4), p[2] = static_cast<uint8_t>(n * 12);
    }
  return s;
}

TEST(MovieFrames, FrameCurrentAtGivenTimes) {
  Movies m;
  NEED_MOVIES(m);
  auto opened = MovieDecoder::Open(FileOpener(m.avi), 44100);
  ASSERT_TRUE(opened) << opened.error();
  MovieDecoder& movie = **opened;
  EXPECT_EQ(movie.info().width, 64);
  EXPECT_EQ(movie.info().height, 48);
  EXPECT_TRUE(movie.info().hasSound);
  Surface out;
  out.Create(64, 48, 24);
  const std::pair<int64_t, int> cases[] = {{0, 0},          {50'000, 0},     {100'000, 1},   {990'000, 9},
                                           {1'000'000, 10}, {1'550'000, 15}, {1'999'000, 19}};
  for (const auto& [us, n] : cases) {
    while (movie.frameUs() < us - 99'999 && movie.Advance(us, 2)) {}  // a caller far behind catches up
    movie.Advance(us);
    ASSERT_TRUE(movie.Draw(out));
    EXPECT_EQ(Fnv(out), Fnv(PatternFrame(n))) << "at " << us << " us";
    EXPECT_FALSE(movie.EndedAt(us));
  }
  movie.Advance(2'000'000);
  EXPECT_TRUE(movie.EndedAt(2'000'000));
  // The sound: two seconds at our rate, not silent.
  std::vector<int16_t> pcm(2 * 4096);
  size_t frames = 0;
  int peak = 0;
  for (size_t n; (n = movie.sound()->Read(pcm)) > 0;) {
    frames += n;
    for (size_t i = 0; i < n * 2; ++i) peak = std::max(peak, std::abs(int{pcm[i]}));
  }
  EXPECT_NEAR(static_cast<double>(frames), 88200, 64);
  EXPECT_GT(peak, 1000);
}

TEST(MovieFrames, MpegAndPaletteAndScaling) {
  Movies m;
  NEED_MOVIES(m);
  auto opened = MovieDecoder::Open(FileOpener(m.mpg), 0);
  ASSERT_TRUE(opened) << opened.error();
  MovieDecoder& movie = **opened;
  EXPECT_FALSE(movie.info().hasSound);
  Surface out;
  out.Create(32, 24, 24);  // drawn at half size
  for (const int n : {0, 12, 30, 49}) {
    const int64_t us = n * 40'000 + 20'000;
    movie.Advance(us, 64);
    ASSERT_TRUE(movie.Draw(out));
    EXPECT_NEAR(out.row(12)[16 * 3 + 2], n * 5, 6) << "frame " << n;
    EXPECT_NEAR(out.row(12)[16 * 3 + 1], 128, 6);
  }
  // Through a palette: the nearest of black, mid grey and the frame's green.
  Palette palette{};
  palette[1] = 0x808080;
  palette[2] = 0xF08040;
  Surface indexed;
  indexed.Create(64, 48, 8);
  ASSERT_TRUE(movie.Draw(indexed, &palette));
  EXPECT_EQ(indexed.row(20)[20], 2);  // red 245, green 128, blue 64
  EXPECT_FALSE(movie.Draw(indexed));  // 8 bits need a palette
}

TEST(MoviePlayback, RepeatsAgainstTheClock) {
  Movies m;
  NEED_MOVIES(m);
  auto opened = MovieDecoder::Open(FileOpener(m.avi), 0);
  ASSERT_TRUE(opened);
  MoviePlayer player(std::move(*opened), 2);
  Surface out;
  out.Create(64, 48, 24);
  for (int64_t us = 0; us <= 2'000'000; us += 100'000) player.Update(us);
  EXPECT_TRUE(player.playing());
  EXPECT_EQ(player.passes(), 1);
  player.Update(2'350'000);  // the second pass, frame 3
  ASSERT_TRUE(player.movie().Draw(out));
  EXPECT_EQ(Fnv(out), Fnv(PatternFrame(3)));
  for (int64_t us = 2'400'000; us <= 4'000'000 && player.playing(); us += 100'000) player.Update(us);
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.passes(), 2);
}

TEST(MoviePlayback, DamagedFilesEnd) {
  Movies m;
  NEED_MOVIES(m);
  const test::Bytes junk(5000, 0x47);
  EXPECT_FALSE(MovieDecoder::Open(MemoryOpener(junk), 44100));
  EXPECT_FALSE(MovieDecoder::Open(FileOpener(m.tmp.path() / "missing.avi"), 44100));
  // The first third of each movie: it opens, plays what it holds and ends.
  int opens = 0;
  for (const fs::path& file : {m.avi, m.mpg}) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    bytes.resize(bytes.size() / 3);
    auto opened = MovieDecoder::Open(MemoryOpener(bytes), 44100);
    if (!opened) continue;
    ++opens;
    MoviePlayer player(std::move(*opened), 1);
    int64_t us = 0;
    for (; us < 10'000'000 && player.playing(); us += 50'000) player.Update(us);
    EXPECT_FALSE(player.playing()) << file;
    std::vector<int16_t> pcm(2 * 1024);
    while (player.movie().sound() && player.movie().sound()->Read(pcm) > 0) {}
  }
  EXPECT_EQ(opens, 2);
}

// An IVF movie of 20 frames at 10 a second whose last frame says it shows at 10^12
// frames (and whose header, in the second case, also claims 2^32 - 1 frames): the
// movie ends soon after its real frames, not in a million years.
TEST(MoviePlayback, ADamagedFrameTimeDoesNotHoldTheMovieForEver) {
  TempFolder tmp;
  const fs::path ivf = tmp.path() / "m.ivf";
  if (!test::HaveFfmpegTool() || !test::Ffmpeg("-f lavfi -i testsrc=s=64x48:r=10:d=2 -c:v libvpx -b:v 200k", ivf))
    GTEST_SKIP() << "the ffmpeg command line with libvpx is not installed";
  std::ifstream in(ivf, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 32u);
  // The frame headers: 4 bytes of size, 8 of time.
  size_t last = 0;
  for (size_t at = 32; at + 12 <= bytes.size();
       at += 12 + (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | size_t{bytes[at + 3]} << 24))
    last = at;
  ASSERT_GT(last, 32u);
  const uint64_t huge = 1'000'000'000'000ull;
  for (int i = 0; i < 8; ++i) bytes[last + 4 + i] = static_cast<uint8_t>(huge >> (8 * i));
  for (const bool damagedHeader : {false, true}) {
    if (damagedHeader) std::fill(bytes.begin() + 24, bytes.begin() + 28, uint8_t{0xFF});
    auto opened = MovieDecoder::Open(MemoryOpener(bytes), 0);
    ASSERT_TRUE(opened) << opened.error();
    MoviePlayer player(std::move(*opened), 1);
    int64_t us = 0;
    for (; us < 60'000'000 && player.playing(); us += 50'000) player.Update(us);
    EXPECT_FALSE(player.playing()) << damagedHeader;
    // Its real 1.9 s and at most the hold of one damaged frame.
    EXPECT_LE(us, 8'000'000) << damagedHeader;
    EXPECT_GE(us, 1'900'000) << damagedHeader;
  }
}

// Bit-flipped IVF and WMV movies of 20 frames: each that opens ends within a bound set
// by the frames it decoded, whatever its damaged times and header say.
TEST(MoviePlayback, BitFlippedMoviesEndWithinABound) {
  TempFolder tmp;
  if (!test::HaveFfmpegTool()) GTEST_SKIP() << "the ffmpeg command line is not installed";
  for (const char* args : {"-f lavfi -i testsrc=s=64x48:r=10:d=2 -c:v libvpx -b:v 200k -f ivf",
                           "-f lavfi -i testsrc=s=64x48:r=10:d=2 -f lavfi -i sine=d=2 -c:v wmv2 -c:a wmav2 -f asf"}) {
    const fs::path file = tmp.path() / "m";
    if (!test::Ffmpeg(args, file)) continue;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> original((std::istreambuf_iterator<char>(in)), {});
    uint32_t seed = 1;
    for (int t = 0; t < 100; ++t) {
      std::vector<uint8_t> bytes = original;
      for (int k = 0; k < 8; ++k) {
        seed = seed * 1103515245u + 12345u;
        bytes[(seed >> 8) % bytes.size()] ^= static_cast<uint8_t>(1u << ((seed >> 4) & 7));
      }
      auto opened = MovieDecoder::Open(MemoryOpener(bytes), 0);
      if (!opened) continue;
      MoviePlayer player(std::move(*opened), 1);
      int64_t us = 0;
      for (; us < 120'000'000 && player.playing(); us += 50'000) player.Update(us);
      // 20 frames at a second each at most, twice, one hold and the last frame's second.
      EXPECT_LE(us, 47'000'000) << args << " flip set " << t;
    }
  }
}

// A "movie" that is a session description, a playlist or a list of other files is
// refused after probing, before FFmpeg reads its header (where a session description
// binds UDP ports and waits for packets, and a list opens the files it names).
TEST(MoviePlayback, FilesThatNameOtherInputsAreRefused) {
  const char* const hostile[] = {
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=MOVIE\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
      "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\nm=audio 5006 RTP/AVP 0\r\n",
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/etc/passwd\n#EXT-X-ENDLIST\n",
      "ffconcat version 1.0\nfile '/etc/passwd'\n",
  };
  for (const char* text : hostile) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    auto opened = MovieDecoder::Open(MemoryOpener(bytes), 44100);
    ASSERT_FALSE(opened) << text;
    EXPECT_NE(opened.error().find("not a media file we play"), std::string::npos) << opened.error();
  }
  for (const char* name : {"sdp", "rtp", "rtsp", "hls", "dash", "concat", "image2", "ffmetadata", "tee"})
    EXPECT_FALSE(MediaContainerAllowed(name)) << name;
  for (const char* name : {"avi", "mpeg", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "asf", "ivf", "ogg"})
    EXPECT_TRUE(MediaContainerAllowed(name)) << name;
}

}  // namespace
}  // namespace m32vn
