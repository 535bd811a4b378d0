/*
 * Checks Ogg Vorbis decoding on installed theme sounds, and the resampler on a generated tone and
 * short sample lists. No expected Ogg samples are stored: the announced size, the wave image, the
 * decode into a buffer and the block reads are held against each other. The Ogg tests skip
 * themselves when there are no theme sounds, while the resampler tests need no files.
 */
#include "formats/ogg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/mixer.h"
#include "formats/resampler.h"
#include "sound/sound_fixtures.h"

namespace m32vn {
namespace {

using test::Bytes;

// Sounds that no one here wrote: the freedesktop sound theme, when it is installed.
const char kThemeDir[] = "/usr/share/sounds/freedesktop/stereo";

std::vector<std::filesystem::path> ThemeSounds() {
  std::vector<std::filesystem::path> files;
  // With an error code the iterator does not throw on a missing directory: it starts at its end,
  // so the list stays empty and the tests skip.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(kThemeDir, ec))
    if (e.path().extension() == ".oga") files.push_back(e.path());
  // Directory order is unspecified; sorting makes sounds.front() the same file in every test.
  std::sort(files.begin(), files.end());
  return files;
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A macro, because GTEST_SKIP returns from the function it stands in, and because it leaves
// `sounds` declared in the test body. Use it once per scope, before anything that reads `sounds`.
#define NEED_THEME()                 \
  const auto sounds = ThemeSounds(); \
  if (sounds.empty()) GTEST_SKIP() << "sound-theme-freedesktop not installed (" << kThemeDir << ")"

TEST(Ogg, ThemeSoundsDecodeToWaveImages) {
  NEED_THEME();
  for (const auto& path : sounds) {
    SCOPED_TRACE(path.filename().string());
    const Bytes file = ReadFile(path);
    ASSERT_TRUE(LooksLikeOgg(file));
    const auto info = ReadOggInfo(file);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_GE(info->format.rate, 8000u);
    EXPECT_GT(info->decodedBytes, 0u);
    const auto image = DecodeOggImage(file);
    ASSERT_TRUE(image.ok()) << image.error();
    const auto view = ViewWaveImage(*image);
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->format, info->format);
    EXPECT_EQ(view->pcm.size(), info->decodedBytes);
    // Byte 16 is the low byte of the fmt chunk's size, after the 12-byte RIFF header and the
    // 4-byte tag.
    EXPECT_EQ((*image)[16], 18);
    int peak = 0;
    // The peak shows that the PCM holds real sound: silence of the right size would pass the
    // checks above. Taking the absolute value as an int lets -32768 become 32768.
    for (size_t i = 0; i + 1 < view->pcm.size(); i += 2) peak = std::max(peak, std::abs(int{test::S16(&view->pcm[i])}));
    EXPECT_GT(peak, 1000);
  }
}

// What the engine's three calls need: the size first, then the PCM into a buffer of it.
TEST(Ogg, DecodeIntoAGivenBufferAndInBlocks) {
  NEED_THEME();
  const Bytes file = ReadFile(sounds.front());
  const auto info = ReadOggInfo(file);
  ASSERT_TRUE(info.ok());
  // The 0xEE filler makes bytes the decoder leaves unwritten show up in the comparison with the
  // streamed PCM below.
  Bytes whole(static_cast<size_t>(info->decodedBytes), 0xEE);
  const auto n = DecodeOgg(file, whole);
  ASSERT_TRUE(n.ok()) << n.error();
  EXPECT_EQ(*n, whole.size());

  MemorySource source(file);
  auto decoder = OggDecoder::Open(source);
  ASSERT_TRUE(decoder.ok());
  // 4099 is odd, so no 16-bit frame size divides it: with 4-byte frames a read can fill at most
  // 4096 bytes. This makes the whole-frame check in the loop mean something.
  Bytes streamed, block(4099);
  for (;;) {
    auto got = (*decoder)->Read(block);
    ASSERT_TRUE(got.ok()) << got.error();
    // Zero bytes without an error marks the end of the stream.
    if (*got == 0) break;
    EXPECT_EQ(*got % info->format.FrameBytes(), 0u);
    streamed.insert(streamed.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(*got));
  }
  EXPECT_EQ(streamed, whole);
}

TEST(Ogg, AnOggSoundPlaysAgainFromItsStartBesideItself) {
  NEED_THEME();
  const auto file = std::make_shared<const Bytes>(ReadFile(sounds.front()));
  auto first = OpenOggPcm(file);
  ASSERT_TRUE(first.ok()) << first.error();
  std::vector<int16_t> a(2048 * 2), b(2048 * 2);
  (*first)->Read(a.data(), 1024);  // halfway through its first block
  // Taken after the first sound has moved on 1024 frames, so position 0 shows that the new one
  // does not inherit its place.
  auto again = (*first)->Again();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->position(), 0u);
  (*first)->SetPosition(0);
  (*first)->Read(a.data(), 2048);
  again->Read(b.data(), 2048);
  EXPECT_EQ(a, b);
}

TEST(Ogg, StrayFirstByteAndDamage) {
  NEED_THEME();
  const Bytes file = ReadFile(sounds.front());
  // One byte longer than the file and filled with 'h'; the copy starts at index 1, so only byte 0
  // stays stray.
  Bytes stray(file.size() + 1, 'h');
  std::copy(file.begin(), file.end(), stray.begin() + 1);
  ASSERT_TRUE(LooksLikeOgg(stray));
  const auto a = ReadOggInfo(file), b = ReadOggInfo(stray);
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a->decodedBytes, b->decodedBytes);

  // Cut short: what is left decodes, and the size says so.
  const Bytes half(file.begin(), file.begin() + static_cast<ptrdiff_t>(file.size() / 2));
  const auto cut = DecodeOggImage(half);
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_LT(ViewWaveImage(*cut)->pcm.size(), a->decodedBytes);

  // Headers cut or garbled, or no Ogg at all: refused.
  for (const Bytes& bad : {Bytes(file.begin(), file.begin() + 100), Bytes(4000, 'O'), Bytes{}}) {
    EXPECT_FALSE(ReadOggInfo(bad).ok());
    EXPECT_FALSE(DecodeOggImage(bad).ok());
  }
  Bytes garbled = file;
  // Bytes before 40 stay intact, so the page's opening mark is still found and the refusal must
  // come from the damaged headers. XOR with a nonzero value changes each byte it touches.
  for (size_t i = 40; i < 200 && i < garbled.size(); ++i) garbled[i] ^= 0x5A;
  EXPECT_FALSE(DecodeOggImage(garbled).ok());
}

// Samples are interleaved, so at double the rate input frame f starts at tone[2 * f] and its
// output frame 2 * f at a[4 * f]: f = 4000 compares a[16000] with tone[8000].
TEST(Resampler, ConvertsRateInPiecesAsWhole) {
  const auto tone = test::Tone(22050, 2, 9000, 22050);
  auto whole = Resampler::Create(22050, 44100, 2);
  ASSERT_TRUE(whole.ok()) << whole.error();
  std::vector<int16_t> a, b;
  (*whole)->Process(tone, a);
  (*whole)->Flush(a);
  EXPECT_NEAR(static_cast<double>(a.size()), 2.0 * tone.size(), 4);

  auto pieces = Resampler::Create(22050, 44100, 2);
  // Each piece is 1001 whole stereo frames, the last one perhaps shorter. The resampler must carry
  // its state from one piece to the next, and Flush comes once, after the last; flushing between
  // pieces would end the stream early.
  for (size_t at = 0; at < tone.size(); at += 2 * 1001)
    (*pieces)->Process(std::span(tone).subspan(at, std::min<size_t>(2 * 1001, tone.size() - at)), b);
  (*pieces)->Flush(b);
  EXPECT_EQ(a, b);
  // Every second output frame lands on an input frame: past the filter's start the
  // tone comes through nearly unchanged.
  for (size_t f = 4000; f < 10000; f += 97) EXPECT_NEAR(a[4 * f], tone[2 * f], 300) << f;
}

TEST(Resampler, SameRatePassesThroughAndBadRatesAreRefused) {
  auto same = Resampler::Create(44100, 44100, 1);
  ASSERT_TRUE(same.ok());
  const std::vector<int16_t> in = {1, -2, 3};
  std::vector<int16_t> out;
  (*same)->Process(in, out);
  (*same)->Flush(out);
  // Equal rates must add no delay, and Flush no tail.
  EXPECT_EQ(out, in);
  EXPECT_FALSE(Resampler::Create(0, 44100, 1).ok());
  EXPECT_FALSE(Resampler::Create(44100, 0, 1).ok());
  EXPECT_FALSE(Resampler::Create(44100, 48000, 3).ok());
}

}  // namespace
}  // namespace m32vn
