// Wave images and the RIFF/WAVE reader.
//
// A wave image is the in-memory form every sample and channel plays from: "RIFF", size,
// "WAVE", a "fmt " chunk of 16 bytes (18 for images made from Ogg files, whose two extra
// bytes are a zero extension count), then at once the "data" chunk. The PCM is 8-bit
// unsigned (silence 128) or 16-bit signed little-endian, mono or stereo interleaved left,
// right. Because "data" follows "fmt " directly, the data size is at 24 + fmt size and the
// PCM at 28 + fmt size.
//
// RIFF files from elsewhere are richer; ReadRiffWave walks their chunks and rebuilds them
// in this form. What it takes and refuses is in docs/sound.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/sound_result.h"

namespace m32vn {

struct PcmFormat {
  uint16_t channels = 0;  // 1 or 2
  uint32_t rate = 0;      // frames per second
  uint16_t bits = 0;      // 8 or 16
  uint32_t FrameBytes() const { return uint32_t{channels} * (bits / 8u); }
  uint32_t BytesPerSecond() const { return rate * FrameBytes(); }
  bool operator==(const PcmFormat&) const = default;
};

// Highest rate accepted anywhere; far above any real sound, low enough that rate x frame
// bytes never overflows 32 bits.
constexpr uint32_t kMaxPcmRate = 1'000'000;

// The canonical header length (fmt chunk of 16) and the Ogg form's (fmt chunk of 18).
constexpr size_t kWaveHeaderSize = 44;
constexpr size_t kOggWaveHeaderSize = 46;

// "" when the format is one the engine plays, else why not.
const char* CheckPcmFormat(const PcmFormat& format);

// Writes the 44-byte canonical header (or the 46-byte one when fmtSize is 18) for dataSize
// bytes of PCM into dest, which must hold it.
void WriteWaveHeader(const PcmFormat& format, uint32_t dataSize, uint8_t* dest, uint32_t fmtSize = 16);
std::vector<uint8_t> MakeWaveImage(const PcmFormat& format, std::span<const uint8_t> pcm, uint32_t fmtSize = 16);

struct WaveView {
  PcmFormat format;
  std::span<const uint8_t> pcm;
};

// Reads an image in the fixed layout above (data chunk right after the fmt chunk).
SoundResult<WaveView> ViewWaveImage(std::span<const uint8_t> image);

// Where a RIFF file's PCM lies, for callers that read it a block at a time. The data
// size is cut to whole frames.
struct RiffLayout {
  PcmFormat format;
  uint64_t dataOffset = 0;
  uint32_t dataSize = 0;
};

// Walks the chunks of a RIFF/WAVE file of fileSize bytes of which `head` holds the first
// ones (the whole file, or enough of its start to reach the data chunk's header).
SoundResult<RiffLayout> ReadRiffLayout(std::span<const uint8_t> head, uint64_t fileSize);

// A whole RIFF/WAVE file to a wave image (fmt chunk of 16).
SoundResult<std::vector<uint8_t>> ReadRiffWave(std::span<const uint8_t> file);

// 8-bit PCM widened to 16-bit (a byte b becomes (b - 128) * 256), or 16-bit PCM copied;
// frames stay interleaved.
std::vector<int16_t> PcmTo16(const PcmFormat& format, std::span<const uint8_t> pcm);

}  // namespace m32vn
