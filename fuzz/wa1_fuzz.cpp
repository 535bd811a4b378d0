// The WA1 decoder on arbitrary bytes: it must refuse or decode without reading outside
// the file or writing outside its destination, and decoding in blocks (of a size the
// first byte picks) must give the bytes of decoding whole. The input read as samples
// must come back through each encoder as a file the decoder takes, of the right size.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/wa1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  if (size < 1) return 0;
  const size_t block = 4 + data[0] * 3;  // at least a frame
  const std::span<const uint8_t> file(data + 1, size - 1);

  const auto whole = DecodeWa1(file);
  MemorySource source(file);
  auto decoder = Wa1Decoder::Open(source);
  if (!decoder.ok() && whole.ok()) std::abort();
  if (decoder.ok()) {
    std::vector<uint8_t> buffer(block), pcm;
    bool failed = false;
    for (;;) {
      auto n = decoder->Read(buffer);
      if (!n) {
        failed = true;  // damage found part-way
        break;
      }
      if (*n > buffer.size()) std::abort();
      if (*n == 0) break;
      pcm.insert(pcm.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(*n));
    }
    // Damage is found whichever way the file is decoded; otherwise the bytes agree.
    if (failed == whole.ok()) std::abort();
    if (whole.ok()) {
      if (whole->size() != kWaveHeaderSize + decoder->header().dataSize) std::abort();
      if (pcm.size() != decoder->header().dataSize) std::abort();
      if (!std::equal(pcm.begin(), pcm.end(), whole->begin() + kWaveHeaderSize)) std::abort();
    }
  }

  static constexpr uint32_t kCodecs[] = {0, 1, 2, 3, 4, 8, 9, 12};
  const uint32_t codec = kCodecs[data[0] % 8];
  std::vector<int16_t> samples(file.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(file[2 * i] | file[2 * i + 1] << 8);
  samples.resize(samples.size() / Wa1CodecFor(codec).channels * Wa1CodecFor(codec).channels);
  const auto encoded = EncodeWa1(codec, 22050, samples);
  if (!encoded) std::abort();
  const auto back = DecodeWa1(*encoded);
  if (!back || back->size() != kWaveHeaderSize + samples.size() * Wa1CodecFor(codec).bits / 8) std::abort();
  return 0;
}
