#include "formats/wa1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sound/sound_fixtures.h"

namespace m32vn {
namespace {

using test::Bytes;
using test::S16;
using test::Wa1;

// The PCM of a decoded file (the image minus its 44-byte header).
Bytes Pcm(const Bytes& file) {
  auto image = DecodeWa1(file);
  EXPECT_TRUE(image.ok()) << image.error();
  if (!image) return {};
  EXPECT_EQ(Bytes(image->begin(), image->begin() + 44), Bytes(file.begin() + 4, file.begin() + 48));
  return Bytes(image->begin() + 44, image->end());
}

std::vector<int32_t> Samples16(const Bytes& pcm) {
  std::vector<int32_t> s;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) s.push_back(S16(&pcm[i]));
  return s;
}

// Expected samples worked out by hand from the step rules. Yamaha codes 8, 0, 1, 7 from
// a fresh state: -15 (step 113 raised to 127), 0, +47, +238 = 285 (step 303); a second 7
// adds (15 * 303) >> 3 = 568 (853).
struct Fixture {
  const char* name;
  uint32_t codec;
  uint16_t channels, bits;
  uint32_t dataSize;
  Bytes codes;
  std::vector<int32_t> expected;  // 16-bit samples, or bytes for 8-bit output
};

const Fixture kFixtures[] = {
    {"yamaha16", 0, 1, 16, 8, {0x80, 0x17}, {-15, 0, 47, 285}},
    {"unknown_codec_is_0", 77, 1, 16, 8, {0x80, 0x17}, {-15, 0, 47, 285}},
    {"yamaha8", 1, 1, 8, 4, {0x80, 0x17}, {127, 128, 128, 129}},
    // One code per output byte is the full count; a file holding only half of them (the
    // 16-bit codecs' count) gives them and then silence.
    {"yamaha8_half_count", 1, 1, 8, 8, {0x80, 0x17}, {127, 128, 128, 129, 128, 128, 128, 128}},
    // OKI, low nibble first: 0 (+2, 128), 8 (-2, 0), 7 (+30, index 8, 1920), 4 ((9 * 34) >> 3
    // = 38, 68 * 64 = 4352).
    {"oki16", 2, 1, 16, 8, {0x80, 0x47}, {128, 0, 1920, 4352}},
    {"oki8", 3, 1, 8, 4, {0x80, 0x47}, {128, 128, 135, 145}},
    // Prefix codes 8 "00", 0 "01", 1 "101", 7 "11111101", read from bit 0: 15 bits, the
    // sixteenth ignored.
    {"prefix16", 4, 1, 16, 8, {0xD8, 0x5F}, {-15, 0, 47, 285}},
    // Three codes a channel: left 8, 0, 1 (bytes 0 and 1 high); right from byte 1's high
    // nibble (shared): 1, 7, 7.
    {"stereo_odd", 8, 2, 16, 12, {0x80, 0x17, 0x70}, {-15, 47, 0, 285, 47, 853}},
    // Two a channel: left 8, 0; right 7 (238, step 303), 1 (+113 = 351).
    {"stereo_even", 8, 2, 16, 8, {0x80, 0x71}, {-15, 238, 0, 351}},
    {"stereo8", 9, 2, 8, 6, {0x80, 0x17, 0x70}, {127, 128, 128, 129, 128, 131}},
    {"stereo8_half_count",
     9,
     2,
     8,
     12,
     {0x80, 0x17, 0x70},
     {127, 128, 128, 129, 128, 131, 128, 128, 128, 128, 128, 128}},
    // The same 15 bits: the left channel's two codes, then the right's continuing in
    // the same bit stream with a fresh step and sample.
    {"prefix_stereo", 12, 2, 16, 8, {0xD8, 0x5F}, {-15, 47, 0, 285}},
    // A sample count that is not whole frames: the odd byte is silence.
    {"odd_size", 0, 1, 16, 5, {0x80, 0x17}, {-15, 0}},
};

TEST(Wa1Decode, HandMadeFixtures) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const Bytes pcm = Pcm(Wa1(f.codec, f.channels, f.bits, f.dataSize, f.codes));
    ASSERT_EQ(pcm.size(), f.dataSize);
    const std::vector<int32_t> got = f.bits == 8 ? std::vector<int32_t>(pcm.begin(), pcm.end()) : Samples16(pcm);
    EXPECT_EQ(got, f.expected);
    if (f.dataSize % 2) {
      EXPECT_EQ(pcm.back(), 0);
    }
  }
}

TEST(Wa1Decode, EveryPrefixCodeOfTheTable) {
  // Each code alone from a fresh state: magnitude m moves the sample by ((2m + 1) * 127) >> 3.
  const struct {
    const char* bits;
    int32_t sample;
  } kCodes[] = {{"01", 15},       {"101", 47},       {"1101", 79},       {"11101", 111},
                {"111101", 142},  {"1111101", 174},  {"11111110", 206},  {"11111101", 238},
                {"00", -15},      {"100", -47},      {"1100", -79},      {"11100", -111},
                {"111100", -142}, {"1111100", -174}, {"11111111", -206}, {"11111100", -238}};
  for (const auto& c : kCodes) {
    SCOPED_TRACE(c.bits);
    uint8_t byte = 0;
    for (size_t i = 0; c.bits[i]; ++i) byte |= static_cast<uint8_t>((c.bits[i] == '1') << i);
    EXPECT_EQ(Samples16(Pcm(Wa1(4, 1, 16, 2, {byte}))), std::vector<int32_t>{c.sample});
  }
}

TEST(Wa1Decode, EmptyAndClamped) {
  auto image = DecodeWa1(Wa1(0, 1, 16, 0, {}));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image->size(), 44u);
  // Code 7 over and over: the sample clamps at 32,767 and the step at 24,576; code 15
  // then takes (15 * 24576) >> 3 = 46,080 off (-13,313), and again, clamping at -32,768.
  Bytes codes(20, 0x77);
  codes.push_back(0xFF);
  const auto s = Samples16(Pcm(Wa1(0, 1, 16, 84, codes)));
  EXPECT_EQ(s[39], 32767);
  EXPECT_EQ(s[40], -13313);
  EXPECT_EQ(s[41], -32768);
  // OKI clamps at 511 (32,704 out).
  const auto oki = Samples16(Pcm(Wa1(2, 1, 16, 80, Bytes(20, 0x77))));
  EXPECT_EQ(oki.back(), 511 * 64);
}

TEST(Wa1Decode, RefusesDamagedAndLyingFiles) {
  const struct {
    const char* name;
    Bytes file;
  } kBad[] = {
      {"short", Bytes(40, 0)},
      {"no_header", Bytes(60, 0x41)},
      {"truncated_codes", Wa1(0, 1, 16, 16, {0x80, 0x17})},
      {"huge_size", Wa1(4, 1, 16, 0xFFFFFFF0u, {0x80})},
      {"truncated_prefix", Wa1(4, 1, 16, 8, {0xD8})},
      {"truncated_stereo", Wa1(8, 2, 16, 12, {0x80, 0x17})},
      {"channels_lie", Wa1(8, 1, 16, 8, {0x80, 0x71})},
      {"bits_lie", Wa1(0, 1, 8, 4, {0x80, 0x17})},
      {"zero_channels", Wa1(0, 0, 16, 4, {0x80})},
      {"zero_rate", Wa1(0, 1, 16, 4, {0x80}, 0)},
      {"eight_bit_short_of_half", Wa1(1, 1, 8, 16, {0x80, 0x17})},
  };
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.name);
    const auto image = DecodeWa1(bad.file);
    EXPECT_FALSE(image.ok());
    EXPECT_FALSE(image.error().empty());
  }
}

// Decoding through the streaming decoder in blocks of any size gives the whole decode.
TEST(Wa1Decode, BlockwiseEqualsWhole) {
  for (uint32_t codec : {0u, 1u, 2u, 3u, 4u, 8u, 9u, 12u}) {
    SCOPED_TRACE(codec);
    const Wa1Codec c = Wa1CodecFor(codec);
    // Compressed data over many read blocks of 1,000 bytes; an odd frame count.
    const auto tone = test::Tone(20001, c.channels);
    const auto file = EncodeWa1(codec, 44100, tone);
    ASSERT_TRUE(file.ok()) << file.error();
    const auto whole = DecodeWa1(*file);
    ASSERT_TRUE(whole.ok()) << whole.error();
    for (size_t block : {size_t{7u * c.channels * c.bits / 8u}, size_t{4093}, size_t{1} << 20}) {
      MemorySource source(*file);
      auto decoder = Wa1Decoder::Open(source, 1000);
      ASSERT_TRUE(decoder.ok()) << decoder.error();
      Bytes pcm, buffer(block);
      for (;;) {
        auto n = decoder->Read(buffer);
        ASSERT_TRUE(n.ok()) << n.error();
        if (*n == 0) break;
        pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(*n));
      }
      EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), whole->begin() + 44, whole->end()) &&
                  pcm.size() + 44 == whole->size())
          << "block " << block;
    }
  }
}

// A file that shrinks under a stream (the source delivers less than its size said) fails
// the read that finds it, and every read after it.
TEST(Wa1Decode, SourceThatRunsDryFailsTheRead) {
  struct Shrunk final : ByteSource {
    std::span<const uint8_t> bytes;
    uint64_t Size() const override { return bytes.size() + 100000; }
    size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) override {
      return MemorySource(bytes).ReadAt(offset, dest);
    }
  };
  const auto file = EncodeWa1(8, 44100, test::Tone(1000, 2));
  ASSERT_TRUE(file.ok());
  Shrunk source;
  source.bytes = *file;
  auto decoder = Wa1Decoder::Open(source);
  ASSERT_TRUE(decoder.ok()) << decoder.error();
  Bytes buffer(4000);
  EXPECT_EQ(*decoder->Read({}), 0u);
  EXPECT_FALSE(decoder->Read(buffer).ok());
  EXPECT_FALSE(decoder->Read(buffer).ok());
}

// The encoder's output read back: each sample within the quantiser's reach of its
// input. For a signal the step can follow, the Yamaha codecs stay within step / 8 of it
// and the OKI codecs within a 10-bit step / 8 (times 64); 8-bit output adds its own 256.
TEST(Wa1Encode, RoundTripWithinTheCodecsBound) {
  const struct {
    uint32_t codec;
    int32_t maxError;
    double minSnrDb;
  } kCases[] = {{0, 200, 29}, {1, 460, 27}, {2, 700, 25}, {3, 800, 24},
                {4, 200, 29}, {8, 200, 29}, {9, 460, 27}, {12, 200, 29}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.codec);
    const Wa1Codec c = Wa1CodecFor(k.codec);
    for (size_t frames : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{22051}}) {
      const auto tone = test::Tone(frames, c.channels);
      const auto file = EncodeWa1(k.codec, 44100, tone);
      ASSERT_TRUE(file.ok()) << file.error();
      const Bytes pcm = Pcm(*file);
      ASSERT_EQ(pcm.size(), tone.size() * c.bits / 8);
      int32_t worst = 0;
      double signal = 0, noise = 0;
      for (size_t i = 0; i < tone.size(); ++i) {
        const int32_t back = c.bits == 8 ? (pcm[i] - 128) * 256 : S16(&pcm[2 * i]);
        worst = std::max(worst, std::abs(back - tone[i]));
        signal += static_cast<double>(tone[i]) * tone[i];
        noise += double(back - tone[i]) * (back - tone[i]);
      }
      EXPECT_LE(worst, k.maxError) << frames << " frames";
      if (frames > 1000) {
        EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), k.minSnrDb);
      }
    }
  }
}

// The bound itself, sample by sample: whenever the input is within the largest move the
// current step allows (15/8 of it), the decoded sample is within step / 8 + 1 of it.
TEST(Wa1Encode, EverySampleWithinAnEighthOfItsStep) {
  std::vector<int16_t> input = test::Tone(20000, 1, 12000);
  for (size_t i = 10000; i < 10100; ++i) input[i] = static_cast<int16_t>(i & 1 ? 20000 : -20000);  // overload
  const auto file = EncodeWa1(0, 44100, input);
  ASSERT_TRUE(file.ok());
  const auto back = Samples16(Pcm(*file));
  YamahaState state;
  size_t checked = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    const int32_t step = state.step, before = state.sample;
    state.Next((*file)[48 + i / 2] >> (i & 1 ? 0 : 4) & 15);
    ASSERT_EQ(state.sample, back[i]);
    if (std::abs(input[i] - before) > (15 * step) >> 3) continue;
    ++checked;
    ASSERT_LE(std::abs(back[i] - input[i]), step / 8 + 1) << "sample " << i;
  }
  EXPECT_GT(checked, input.size() * 9 / 10);
}

TEST(Wa1Encode, RefusesWhatItCannotWrite) {
  EXPECT_FALSE(EncodeWa1(5, 44100, std::vector<int16_t>(4)).ok());
  EXPECT_FALSE(EncodeWa1(8, 44100, std::vector<int16_t>(3)).ok());
  EXPECT_FALSE(EncodeWa1(0, 0, std::vector<int16_t>(4)).ok());
}

}  // namespace
}  // namespace m32vn
