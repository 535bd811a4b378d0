/*
 * Builds and parses PCM waves in memory. ReadRiffLayout walks the chunks of a general RIFF file to
 * find its format and samples, and ReadRiffWave uses it to rebuild such a file as a plain image
 * with the data chunk directly after fmt, the one layout that ViewWaveImage accepts. Both parsers
 * pass the format through ReadFmtBody and so CheckPcmFormat, which must succeed before sizes are
 * divided by the frame size.
 */
#include "formats/wave_image.h"

#include <cstring>
#include <string>

#include "formats/picture_bits.h"

namespace m32vn {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

bool TagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// For error messages: bytes outside printable ASCII become "?", so a damaged tag cannot put
// control characters into the text.
std::string TagText(const uint8_t* p) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '?';
  return s;
}

// Reads the PCM description of a fmt chunk body of `size` bytes (at least 16).
SoundResult<PcmFormat> ReadFmtBody(const uint8_t* body, uint32_t size) {
  uint16_t tag = static_cast<uint16_t>(Le16(body));
  // The extensible form names its real coding in the first two bytes of a sub-format
  // GUID at offset 24; only plain PCM under it is taken.
  if (tag == kFormatExtensible && size >= 40) tag = static_cast<uint16_t>(Le16(body + 24));
  // An extensible body shorter than 40 bytes has no complete GUID, so it keeps the tag 65534 and
  // is refused here.
  if (tag != kFormatPcm) return SoundResult<PcmFormat>::Fail("format tag " + std::to_string(tag) + " is not PCM");
  const PcmFormat format{.channels = static_cast<uint16_t>(Le16(body + 2)),
                         .rate = Le32(body + 4),
                         .bits = static_cast<uint16_t>(Le16(body + 14))};
  if (const char* why = CheckPcmFormat(format); *why) return SoundResult<PcmFormat>::Fail(why);
  return format;
}

}  // namespace

// Returns the reason for a refusal, or an empty string, never null, when the format is accepted.
const char* CheckPcmFormat(const PcmFormat& format) {
  if (format.channels == 0) return "zero channels";
  if (format.channels > 2) return "more than two channels";
  if (format.bits != 8 && format.bits != 16) return "samples are neither 8 nor 16 bits";
  if (format.rate == 0) return "zero sample rate";
  if (format.rate > kMaxPcmRate) return "sample rate above 1,000,000";
  return "";
}

// dest must have room for 28 + fmtSize bytes. Sizes 16 and 18 have every header byte written; with
// any other, the bytes between the fields and the data tag keep what they held.
void WriteWaveHeader(const PcmFormat& format, uint32_t dataSize, uint8_t* dest, uint32_t fmtSize) {
  std::memcpy(dest, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: with fmtSize 16 the header is 44 bytes and the
  // field holds dataSize + 36.
  PutLe32At(dest + 4, dataSize + 20 + fmtSize);
  std::memcpy(dest + 8, "WAVEfmt ", 8);
  PutLe32At(dest + 16, fmtSize);
  PutLe16At(dest + 20, kFormatPcm);
  PutLe16At(dest + 22, format.channels);
  PutLe32At(dest + 24, format.rate);
  PutLe32At(dest + 28, format.BytesPerSecond());
  PutLe16At(dest + 32, format.FrameBytes());
  PutLe16At(dest + 34, format.bits);
  uint8_t* data = dest + 20 + fmtSize;
  // The 18-byte form ends with the length of its extra format data, which is zero here.
  if (fmtSize == 18) PutLe16At(dest + 36, 0);
  std::memcpy(data, "data", 4);
  PutLe32At(data + 4, dataSize);
}

std::vector<uint8_t> MakeWaveImage(const PcmFormat& format, std::span<const uint8_t> pcm, uint32_t fmtSize) {
  const size_t header = 28 + fmtSize;
  std::vector<uint8_t> image(header + pcm.size());
  WriteWaveHeader(format, static_cast<uint32_t>(pcm.size()), image.data(), fmtSize);
  if (!pcm.empty()) std::memcpy(image.data() + header, pcm.data(), pcm.size());
  return image;
}

SoundResult<WaveView> ViewWaveImage(std::span<const uint8_t> image) {
  using R = SoundResult<WaveView>;
  const uint8_t* p = image.data();
  // The size test comes first so that the tags are read only when 44 bytes exist; it also keeps
  // the subtraction of 28 below from wrapping.
  if (image.size() < kWaveHeaderSize || !TagIs(p, "RIFF") || !TagIs(p + 8, "WAVE") || !TagIs(p + 12, "fmt "))
    return R::Fail("not a wave image");
  const uint32_t fmtSize = Le32(p + 16);
  // The upper limit leaves room for the 8-byte data chunk header after fmt, which is read next.
  if (fmtSize < 16 || fmtSize > image.size() - 28) return R::Fail("wave image fmt chunk size is wrong");
  auto format = ReadFmtBody(p + 20, fmtSize);
  if (!format) return R::Fail(format.error());
  if (!TagIs(p + 20 + fmtSize, "data")) return R::Fail("wave image has no data chunk after fmt");
  const uint32_t size = Le32(p + 24 + fmtSize);
  if (size > image.size() - (28 + fmtSize)) return R::Fail("wave image data runs past its end");
  // Bytes after the last whole frame are left out of the view: 10 bytes of 4-byte frames give 8.
  // The view points into image, so image must outlive it.
  return WaveView{*format, image.subspan(28 + fmtSize, size - size % format->FrameBytes())};
}

SoundResult<RiffLayout> ReadRiffLayout(std::span<const uint8_t> head, uint64_t fileSize) {
  using R = SoundResult<RiffLayout>;
  const uint8_t* p = head.data();
  // head may be just the beginning of the file. Only chunk headers up to data and the fmt body
  // have to lie inside it; the samples need not.
  if (head.size() > fileSize) head = head.first(static_cast<size_t>(fileSize));
  if (head.size() < 12 || !TagIs(p, "RIFF") || !TagIs(p + 8, "WAVE")) return R::Fail("not a RIFF/WAVE file");
  // The RIFF size is not trusted: writers that stream leave it wrong, so the walk runs to
  // the end of the file.
  std::optional<PcmFormat> format;
  uint64_t pos = 12;
  // Positions are 64-bit, so adding 32-bit chunk sizes cannot wrap. Fewer than 8 bytes at the end
  // of the file are ignored.
  while (pos + 8 <= fileSize) {
    if (pos + 8 > head.size()) return R::Fail("chunk headers run past the part of the file read");
    const uint8_t* chunk = p + pos;
    const uint32_t size = Le32(chunk + 4);
    const uint64_t body = pos + 8;
    if (TagIs(chunk, "data")) {
      if (!format) return R::Fail("data chunk comes before the fmt chunk");
      if (body + size > fileSize) return R::Fail("data chunk runs past the end of the file");
      // The walk ends at the first data chunk, so anything after it is never looked at.
      return RiffLayout{*format, body, size - size % format->FrameBytes()};
    }
    if (body + size > fileSize) return R::Fail("chunk \"" + TagText(chunk) + "\" runs past the end of the file");
    if (TagIs(chunk, "fmt ")) {
      if (format) return R::Fail("second fmt chunk");
      if (size < 16) return R::Fail("fmt chunk shorter than 16 bytes");
      if (body + size > head.size()) return R::Fail("fmt chunk runs past the part of the file read");
      auto read = ReadFmtBody(p + body, size);
      if (!read) return R::Fail(read.error());
      format = *read;
    }
    // A chunk of 5 bytes moves on by 6. The pad byte is not part of the check above, so a last
    // chunk without one simply ends the loop.
    pos = body + size + (size & 1);  // odd-sized chunks carry a pad byte
  }
  return R::Fail(format ? "no data chunk" : "no fmt chunk");
}

SoundResult<std::vector<uint8_t>> ReadRiffWave(std::span<const uint8_t> file) {
  // The whole file serves as head, so the offset and size found lie within it and can be cut out
  // directly.
  auto layout = ReadRiffLayout(file, file.size());
  if (!layout) return SoundResult<std::vector<uint8_t>>::Fail(layout.error());
  return MakeWaveImage(layout->format, file.subspan(static_cast<size_t>(layout->dataOffset), layout->dataSize));
}

// Channels stay interleaved. 8-bit samples are unsigned around 128, so 0 becomes -32768, 128
// becomes 0 and 255 becomes 32512.
std::vector<int16_t> PcmTo16(const PcmFormat& format, std::span<const uint8_t> pcm) {
  if (format.bits == 8) {
    std::vector<int16_t> out(pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) out[i] = static_cast<int16_t>((pcm[i] - 128) * 256);
    return out;
  }
  // An odd last byte of 16-bit data is dropped.
  std::vector<int16_t> out(pcm.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<int16_t>(Le16(pcm.data() + 2 * i));
  return out;
}

}  // namespace m32vn
