// Ogg Vorbis through libvorbisfile, giving what the engine needs of an Ogg file: its
// channels, rate and decoded size, and its samples as 16-bit little-endian PCM,
// interleaved. OggDecoder decodes as it is read, pulling the compressed data from a
// ByteSource a block at a time, so a long piece of music need not be decoded before it
// starts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/byte_source.h"
#include "formats/sound_result.h"
#include "formats/wave_image.h"

namespace m32vn {

// Ogg files start "Ogg"; files that start "hOg" (one stray byte before the first page)
// are taken too, as the decoder finds the first page after it.
bool LooksLikeOgg(std::span<const uint8_t> head);

struct OggInfo {
  PcmFormat format;           // always 16 bits
  uint64_t decodedBytes = 0;  // as the stream's positions give it
};

class OggDecoder {
 public:
  // The source must outlive the decoder. Refuses streams with more than two channels,
  // links of differing formats, or a decoded size beyond 32 bits.
  static SoundResult<std::unique_ptr<OggDecoder>> Open(ByteSource& source);
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;

  const OggInfo& info() const { return info_; }
  // Decodes the next whole frames into dest and returns the bytes written; 0 at the end.
  // Never gives more than info().decodedBytes in all, even if the stream holds more.
  SoundResult<size_t> Read(std::span<uint8_t> dest);
  // Goes to a frame from the start; false when the stream cannot seek there.
  bool SeekFrame(uint64_t frame);

 private:
  struct Handle;
  OggDecoder();
  std::unique_ptr<Handle> handle_;
  OggInfo info_;
  uint64_t produced_ = 0;
};

SoundResult<OggInfo> ReadOggInfo(std::span<const uint8_t> file);

// Decodes into dest (which should hold the decoded size) and returns the bytes decoded;
// what the stream does not fill is left silent.
SoundResult<size_t> DecodeOgg(std::span<const uint8_t> file, std::span<uint8_t> dest);

// An Ogg file to a wave image with an 18-byte fmt chunk. Its data size is what the
// stream really decoded to (at most the size its positions give).
SoundResult<std::vector<uint8_t>> DecodeOggImage(std::span<const uint8_t> file);

}  // namespace m32vn
