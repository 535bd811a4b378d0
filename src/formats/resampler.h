// Rate conversion for the audio device through libsoxr: 16-bit interleaved frames in at
// one rate, out at another, fed in pieces of any size as a stream plays.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/sound_result.h"

namespace m32vn {

class Resampler {
 public:
  // Equal rates pass the frames through unchanged.
  static SoundResult<std::unique_ptr<Resampler>> Create(uint32_t inRate, uint32_t outRate, uint16_t channels);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Takes whole frames and appends to out the frames ready so far; the filter holds a
  // few back until more input or Flush.
  void Process(std::span<const int16_t> in, std::vector<int16_t>& out);
  // Appends the frames still held back at the end of the stream.
  void Flush(std::vector<int16_t>& out);

  uint32_t inRate() const { return inRate_; }
  uint32_t outRate() const { return outRate_; }

 private:
  Resampler(uint32_t inRate, uint32_t outRate, uint16_t channels);
  void Run(const int16_t* in, size_t frames, std::vector<int16_t>& out);

  uint32_t inRate_, outRate_;
  uint16_t channels_;
  void* soxr_ = nullptr;  // soxr_t, kept out of this header
};

}  // namespace m32vn
