// Movies through FFmpeg: the frame current at given times (whole pictures compared with
// the pattern they were made from), the sound beside them, repeats against a clock,
// pictures through a palette, and damaged files. The movies are made with the ffmpeg
// command line in a temporary folder; without it the tests are skipped.
#include <gtest/gtest.h>

#include <numeric>

#include "platform/temp_folder.h"
#include "sound/media_fixtures.h"
#include "formats/movie_decoder.h"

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
    made = test::HaveFfmpegTool() && test::Ffmpeg(std::string(kPattern) + "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le", avi) &&
           test::Ffmpeg("-f lavfi -i \"nullsrc=s=64x48:r=25:d=2,format=rgb24,geq=r='N*5':g=128:b=64\" "
                        "-f lavfi -i \"sine=f=440:d=2:r=44100\" -c:v mpeg1video -q:v 2 -c:a mp2", mpg);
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
  const std::pair<int64_t, int> cases[] = {{0, 0}, {50'000, 0}, {100'000, 1}, {990'000, 9},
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

}  // namespace
}  // namespace m32vn
