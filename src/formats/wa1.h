// WA1 compressed waves: a 4-byte codec number, the canonical 44-byte header of the wave
// the data decodes to (its "data" size D is the decoded size), and 4-bit ADPCM codes
// from offset 48.
//
// Codecs: 0 Yamaha nibbles, mono 16-bit; 1 the same with 8-bit output; 2 OKI, mono
// 16-bit; 3 OKI 8-bit; 4 Yamaha prefix-coded, mono 16-bit; 8 Yamaha nibbles, stereo
// 16-bit, channel after channel; 9 the same with 8-bit output; 12 Yamaha prefix-coded
// stereo. Every other number decodes as codec 0.
//
// Wa1Decoder decodes block by block and keeps its state between blocks, so a player can
// decode a file as it plays; decoding in blocks of any size gives the bytes of decoding
// whole. Damaged or lying files are refused (see docs/sound.md for the exact rules);
// nothing outside the file or the destination is touched.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/byte_source.h"
#include "formats/sound_result.h"
#include "formats/wave_image.h"

namespace m32vn {

constexpr size_t kWa1HeaderSize = 48;

enum class Wa1Algorithm { kYamahaNibbles, kYamahaPrefix, kOki };

struct Wa1Codec {
  uint32_t number;  // the codec this number decodes as
  Wa1Algorithm algorithm;
  uint16_t channels;
  uint16_t bits;
};

Wa1Codec Wa1CodecFor(uint32_t number);
// The numbers with a codec of their own (the encoder takes only these).
bool IsWa1CodecNumber(uint32_t number);

struct Wa1Header {
  uint32_t codecNumber = 0;  // as stored
  Wa1Codec codec{};
  PcmFormat format;
  uint32_t dataSize = 0;          // D, bytes of decoded PCM
  uint32_t framesPerChannel = 0;  // D / frame bytes
  uint32_t codesPerChannel = 0;   // codes the file holds per channel (<= frames)
  uint64_t rightStart = 0;        // nibble (or bit) index of the right channel's first code
};

// Reads and checks the 48-byte header of a file of fileSize bytes.
SoundResult<Wa1Header> ReadWa1Header(std::span<const uint8_t> head, uint64_t fileSize);

// The Yamaha step adaptation of one channel.
struct YamahaState {
  int32_t step = 127;
  int32_t sample = 0;
  int32_t Next(uint32_t code) {
    static constexpr int32_t kScale[8] = {57, 57, 57, 57, 77, 102, 128, 153};
    const uint32_t m = code & 7;
    const int32_t diff = static_cast<int32_t>((2 * m + 1) * static_cast<uint32_t>(step)) >> 3;
    sample += (code & 8) ? -diff : diff;
    sample = sample < -32768 ? -32768 : (sample > 32767 ? 32767 : sample);
    step = (step * kScale[m]) >> 6;
    step = step < 127 ? 127 : (step > 24576 ? 24576 : step);
    return sample;
  }
};

// The OKI (Dialogic) step adaptation: 10-bit samples, a 49-entry step table.
struct OkiState {
  int32_t sample = 0;
  int32_t index = 0;
  int32_t Next(uint32_t code);
};

class Wa1Decoder {
 public:
  // Reads the header from the source (which must outlive the decoder). For codec 12 the
  // left channel's codes are read through once to find where the right channel begins.
  // Compressed data is read readBlock bytes at a time per channel.
  static SoundResult<Wa1Decoder> Open(ByteSource& source, size_t readBlock = 64 * 1024);

  const Wa1Header& header() const { return header_; }
  uint64_t remaining() const { return header_.dataSize - produced_; }

  // Decodes the next bytes of PCM into dest and returns how many it wrote: all that
  // remain if they fit, else as many whole frames as fit (so dest should hold a frame;
  // 4 bytes always do, and 0 means the end only then). Fails (and stays failed) when
  // the compressed data ends early or cannot be read.
  SoundResult<size_t> Read(std::span<uint8_t> dest);

 private:
  struct Channel {
    uint64_t pos = 0;  // next code: nibble index, or bit index for prefix codes
    uint32_t codesLeft = 0;
    YamahaState yamaha;
    OkiState oki;
    std::vector<uint8_t> buf;  // compressed bytes [bufStart, bufStart + bufLen)
    uint64_t bufStart = 0;
    size_t bufLen = 0;
  };

  Wa1Decoder(ByteSource& source, const Wa1Header& header, size_t readBlock);
  bool Fill(Channel& ch, uint64_t byte);
  template <bool kWrite>
  bool DecodeChannel(Channel& ch, uint8_t* dest, size_t stride, size_t count);
  template <bool kWrite>
  bool DecodePrefix(Channel& ch, uint8_t* dest, size_t stride, size_t count);

  ByteSource* source_;
  Wa1Header header_;
  uint64_t compressedSize_ = 0;
  size_t readBlock_;
  uint64_t produced_ = 0;
  bool failed_ = false;
  Channel channels_[2];
};

// A whole WA1 file to its wave image (canonical 44-byte header and D bytes of PCM).
SoundResult<std::vector<uint8_t>> DecodeWa1(std::span<const uint8_t> file);

// Encodes PCM as a WA1 file with the given codec (one of IsWa1CodecNumber). `samples` are
// 16-bit, interleaved, with the codec's channel count; codecs with 8-bit output store
// them as 8-bit. At every sample the code whose decoded value is nearest the input is
// chosen, so the decoder reproduces exactly what the encoder tracked.
SoundResult<std::vector<uint8_t>> EncodeWa1(uint32_t codec, uint32_t rate, std::span<const int16_t> samples);

}  // namespace m32vn
