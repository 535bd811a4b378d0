// Arbitrary bytes through our FFmpeg wrapping: probed and opened as a sound stream and as
// a movie from memory, a bounded amount decoded, pictures drawn into small surfaces of
// both depths. Nothing may read outside the bytes or keep a call busy without end.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/media_audio.h"
#include "formats/movie_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  const std::span<const uint8_t> bytes(data, size);
  if (auto sound = AudioStream::Open(std::make_unique<MemorySource>(bytes), 22050)) {
    std::vector<int16_t> pcm(2 * 2048);
    for (int i = 0; i < 16 && (*sound)->Read(pcm) > 0; ++i) {}
    (*sound)->SeekFrame(100);
    (*sound)->Read(pcm);
  }
  if (auto movie = MovieDecoder::Open(MemoryOpener(bytes), 22050)) {
    Surface bgr, words, indexed;
    bgr.Create(24, 16, 24);
    words.Create(20, 12, 32);
    indexed.Create(16, 8, 8);
    Palette palette{};
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i * 0x010101);
    MoviePlayer player(std::move(*movie), 2);
    for (int64_t us = 0; us < 400'000 && player.playing(); us += 40'000) {
      player.Update(us);
      player.movie().Draw(bgr);
      player.movie().Draw(words, nullptr, true);
      player.movie().Draw(indexed, &palette);
    }
    if (AudioStream* s = player.movie().sound()) {
      std::vector<int16_t> pcm(2 * 1024);
      s->Read(pcm);
    }
  }
  return 0;
}
