// Rate conversion for the audio device through libsoxr: 16-bit interleaved frames in at
// one rate, out at another, fed in pieces of any size as a stream plays. Rates raised
// more than kMaxFilteredRatio times (a header that says 1 Hz) are interpolated linearly
// instead: the filter would hold back thousands of input frames and then give them as
// one burst of millions of frames, where interpolation gives each input frame's share
// as it comes.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/sound_result.h"

namespace m32vn {

class Resampler {
 public:
  static constexpr uint32_t kMaxFilteredRatio = 16;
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
  void Interpolate(const int16_t* in, size_t frames, std::vector<int16_t>& out);

  uint32_t inRate_, outRate_;
  uint16_t channels_;
  void* soxr_ = nullptr;  // soxr_t, kept out of this header
  bool linear_ = false;
  // Interpolation: the last input frame, and the next output's place after it in
  // 1/outRate steps of an input frame.
  int16_t last_[2] = {0, 0};
  bool primed_ = false;
  uint64_t phase_ = 0;
};

}  // namespace m32vn
