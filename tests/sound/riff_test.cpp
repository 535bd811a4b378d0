/*
 * Checks that RIFF wave files of many shapes are reduced to one canonical image, and that
 * malformed ones are refused with a message. Inputs are built in memory from chunks, then read by
 * ReadRiffWave or, from the first bytes alone, by ReadRiffLayout. ViewWaveImage reads the images
 * back for their format and PCM, and the last test covers widening samples to 16 bits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/wave_image.h"
#include "sound/sound_fixtures.h"

namespace m32vn {
namespace {

using test::Bytes;
using test::Chunk;
using test::FmtBody;
using test::Riff;

// Eight bytes are two 16-bit stereo frames or eight 8-bit mono ones, so neither format used with
// them loses a partial frame.
const Bytes kPcm = {1, 2, 3, 4, 5, 6, 7, 8};

Bytes Fmt(uint16_t channels = 2, uint32_t rate = 22050, uint16_t bits = 16) {
  return Chunk("fmt ", FmtBody(1, channels, rate, bits));
}

TEST(RiffReader, CanonicalFileIsItsOwnImage) {
  const Bytes file = Riff({Fmt(), Chunk("data", kPcm)});
  // 44 is the 12-byte RIFF header, 8 + 16 for the fmt chunk and 8 for the data chunk's header.
  ASSERT_EQ(file.size(), 44 + kPcm.size());
  const auto image = ReadRiffWave(file);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(*image, file);
  const auto view = ViewWaveImage(*image);
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->format, (PcmFormat{2, 22050, 16}));
  EXPECT_EQ(Bytes(view->pcm.begin(), view->pcm.end()), kPcm);
}

TEST(RiffReader, RicherFilesBecomeCanonicalImages) {
  // The two zero bytes added are the extra-size field, saying that no extension follows.
  Bytes fmt18 = FmtBody(1, 1, 11025, 8);
  fmt18.insert(fmt18.end(), {0, 0});
  // 0xFFFE marks the extensible form. Its extension is 22 bytes: 2 for valid bits, 4 for the
  // channel mask and 16 for the GUID, whose first two bytes carry the real format tag, 1 for PCM.
  Bytes extensible = FmtBody(0xFFFE, 1, 11025, 8);
  test::Le(extensible, 22, 2);
  test::Le(extensible, 8, 2);  // valid bits
  test::Le(extensible, 4, 4);  // channel mask
  const Bytes guid = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  extensible.insert(extensible.end(), guid.begin(), guid.end());
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"list_before_fmt",
       Riff({Chunk("LIST", Bytes(10, 'x')), Chunk("fmt ", FmtBody(1, 1, 11025, 8)), Chunk("data", kPcm)})},
      {"odd_chunk_padded", Riff({Chunk("fmt ", FmtBody(1, 1, 11025, 8)), Chunk("junk", Bytes(3, 'j')),
                                 Chunk("data", kPcm), Chunk("cue ", Bytes(5, 'c'))})},
      {"fmt_18", Riff({Chunk("fmt ", fmt18), Chunk("data", kPcm)})},
      {"extensible_pcm", Riff({Chunk("fmt ", extensible), Chunk("data", kPcm)})},
      {"odd_data_unpadded_at_end",
       Riff({Chunk("fmt ", FmtBody(1, 1, 11025, 8)), Chunk("data", kPcm), Chunk("note", Bytes(1, 'n'), false)})},
  };
  // Each case holds the same format and PCM, so one image serves for all; extra chunks and longer
  // fmt forms must leave no trace in it.
  const Bytes expected = MakeWaveImage(PcmFormat{1, 11025, 8}, kPcm);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto image = ReadRiffWave(c.file);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(*image, expected);
  }
}

// A frame is 4 bytes here, so 11 bytes hold two whole frames: 8 bytes stay and 3 are dropped.
TEST(RiffReader, DataCutToWholeFrames) {
  const auto image = ReadRiffWave(Riff({Fmt(2, 8000, 16), Chunk("data", Bytes(11, 9))}));
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(ViewWaveImage(*image)->pcm.size(), 8u);
}

TEST(RiffReader, RefusesDamagedLyingAndHostileFiles) {
  // The data chunk still claims 8 bytes, but only 7 remain.
  Bytes pastEnd = Riff({Fmt(), Chunk("data", kPcm)});
  pastEnd.resize(pastEnd.size() - 1);
  // The size field and the 4-byte body are the last eight bytes; the size goes from 4 to 255 with
  // 4 bytes left.
  Bytes chunkPastEnd = Riff({Fmt(), Chunk("LIST", Bytes(4, 0))});
  chunkPastEnd[chunkPastEnd.size() - 8] = 0xFF;  // the LIST size's low byte
  Bytes huge = Riff({Fmt(), Chunk("data", kPcm)});
  // Bytes 40 to 43 are the data size. At 0xFFFFFFFF, adding it to offset 44 in 32 bits would wrap
  // to 43 and seem to fit.
  huge[40] = huge[41] = huge[42] = huge[43] = 0xFF;
  const Bytes good = Riff({Fmt(), Chunk("data", kPcm)});
  Bytes shortFmt = FmtBody(1, 1, 8000, 8);
  // Fourteen bytes end just before the bits-per-sample field.
  shortFmt.resize(14);
  const struct {
    const char* name;
    Bytes file;
  } kBad[] = {
      {"empty", {}},
      {"not_riff", Bytes(64, 'A')},
      {"header_only", Riff({})},
      {"truncated", Bytes(good.begin(), good.begin() + 20)},
      {"no_data", Riff({Fmt()})},
      {"no_fmt", Riff({Chunk("data", kPcm)})},
      {"data_before_fmt", Riff({Chunk("data", kPcm), Fmt()})},
      {"data_past_end", pastEnd},
      {"data_size_huge", huge},
      {"chunk_past_end", chunkPastEnd},
      {"zero_channels", Riff({Fmt(0), Chunk("data", kPcm)})},
      {"three_channels", Riff({Fmt(3), Chunk("data", kPcm)})},
      {"zero_rate", Riff({Fmt(2, 0), Chunk("data", kPcm)})},
      {"24_bit", Riff({Fmt(2, 44100, 24), Chunk("data", kPcm)})},
      {"float", Riff({Chunk("fmt ", FmtBody(3, 2, 44100, 32)), Chunk("data", kPcm)})},
      {"fmt_too_short", Riff({Chunk("fmt ", shortFmt), Chunk("data", kPcm)})},
      {"two_fmt", Riff({Fmt(), Fmt(), Chunk("data", kPcm)})},
  };
  for (const auto& bad : kBad) {
    SCOPED_TRACE(bad.name);
    const auto image = ReadRiffWave(bad.file);
    EXPECT_FALSE(image.ok());
    EXPECT_FALSE(image.error().empty());
  }
}

// Streaming readers give only the start of the file; the layout says where the PCM is.
TEST(RiffReader, LayoutFromTheStartOfALargeFile) {
  // The data header is appended by hand, so its size can claim 4,000,000 bytes that are never
  // allocated.
  Bytes head = Riff({Chunk("LIST", Bytes(6, 'x')), Fmt(2, 44100, 16)});
  test::Tag(head, "data");
  test::Le(head, 4'000'000, 4);
  // The second argument is the whole file's size, here exactly where the data ends; one byte less
  // must be refused.
  const auto layout = ReadRiffLayout(head, head.size() + 4'000'000);
  ASSERT_TRUE(layout.ok()) << layout.error();
  EXPECT_EQ(layout->dataOffset, head.size());
  EXPECT_EQ(layout->dataSize, 4'000'000u);
  EXPECT_FALSE(ReadRiffLayout(head, head.size() + 3'999'999).ok());
  // Thirty bytes end right after the "fmt " tag: 12 for the RIFF header, 14 for LIST and 4 for the
  // tag. A sufficient file size does not make up for a start that is too short.
  EXPECT_FALSE(ReadRiffLayout(std::span(head).first(30), head.size() + 4'000'000).ok());
}

TEST(WaveImage, OggFormHasAnEighteenByteFmt) {
  const Bytes image = MakeWaveImage(PcmFormat{1, 48000, 16}, kPcm, 18);
  // The fmt body is two bytes longer than in the 44-byte form, which moves the data tag to 12 + 8
  // + 18 = 38.
  ASSERT_EQ(image.size(), 46 + kPcm.size());
  EXPECT_EQ(image[16], 18);
  EXPECT_EQ(std::string(image.begin() + 38, image.begin() + 42), "data");
  const auto view = ViewWaveImage(image);
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->format, (PcmFormat{1, 48000, 16}));
  EXPECT_EQ(view->pcm.size(), kPcm.size());
}

TEST(WaveImage, EightBitWidensAroundSilence) {
  // Eight-bit samples are unsigned with silence at 128: 255 becomes (255 - 128) * 256 = 32512, so
  // full positive scale is not reached.
  EXPECT_EQ(PcmTo16(PcmFormat{1, 8000, 8}, Bytes{0, 128, 255}), (std::vector<int16_t>{-32768, 0, 32512}));
  // Sixteen-bit samples are little-endian: 0x00, 0x80 is 0x8000, or -32768.
  EXPECT_EQ(PcmTo16(PcmFormat{1, 8000, 16}, Bytes{0x34, 0x12, 0x00, 0x80}), (std::vector<int16_t>{0x1234, -32768}));
}

}  // namespace
}  // namespace m32vn
