// Small builders shared by the sound tests: WA1 files from a header and hand-written
// code bytes, RIFF files from chunks, and test tones.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace m32vn::test {

using Bytes = std::vector<uint8_t>;

inline void Le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Tag(Bytes& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

inline Bytes FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes b;
  Le(b, tag, 2);
  Le(b, channels, 2);
  Le(b, rate, 4);
  Le(b, rate * channels * bits / 8, 4);
  Le(b, channels * bits / 8, 2);
  Le(b, bits, 2);
  return b;
}

inline Bytes Chunk(const char* id, const Bytes& body, bool pad = true) {
  Bytes b;
  Tag(b, id);
  Le(b, static_cast<uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  if (pad && (body.size() & 1)) b.push_back(0);
  return b;
}

inline Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body;
  Tag(body, "WAVE");
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes b;
  Tag(b, "RIFF");
  Le(b, static_cast<uint32_t>(body.size()), 4);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A WA1 file: codec number, canonical header declaring channels, rate, bits and D, then
// the code bytes.
inline Bytes Wa1(uint32_t codec, uint16_t channels, uint16_t bits, uint32_t dataSize, const Bytes& codes,
                 uint32_t rate = 22050) {
  Bytes b;
  Le(b, codec, 4);
  Bytes fmt = FmtBody(1, channels, rate, bits);
  Tag(b, "RIFF");
  Le(b, 36 + dataSize, 4);
  Tag(b, "WAVE");
  Tag(b, "fmt ");
  Le(b, 16, 4);
  b.insert(b.end(), fmt.begin(), fmt.end());
  Tag(b, "data");
  Le(b, dataSize, 4);
  b.insert(b.end(), codes.begin(), codes.end());
  return b;
}

// A tone of two sines, as 16-bit samples of `channels` interleaved channels (the right
// channel a fifth above the left), rising from silence over its first 512 frames.
inline std::vector<int16_t> Tone(size_t frames, int channels, double amplitude = 9000, uint32_t rate = 44100) {
  std::vector<int16_t> s(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / rate, base = 330.0 * (c ? 1.5 : 1.0);
      const double gain = amplitude * std::min(1.0, static_cast<double>(f) / 512);
      s[f * channels + c] = static_cast<int16_t>(
          std::lround(gain * (0.7 * std::sin(2 * M_PI * base * t) + 0.3 * std::sin(2 * M_PI * 3.1 * base * t))));
    }
  return s;
}

inline int16_t S16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

}  // namespace m32vn::test
