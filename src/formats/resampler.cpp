/*
 * Converts a stream of 16-bit frames from one rate to another by one of three ways that Create
 * picks: plain copying, linear interpolation or the soxr filter. Process sends each piece down the
 * chosen way and Flush ends the stream. Filter state or last_ and phase_ carry over between calls,
 * so pieces must come in stream order.
 */
#include "formats/resampler.h"

#include <soxr.h>

#include <algorithm>
#include <string>

#include "formats/wave_image.h"

namespace m32vn {

Resampler::Resampler(uint32_t inRate, uint32_t outRate, uint16_t channels)
    : inRate_(inRate), outRate_(outRate), channels_(channels) {}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(static_cast<soxr_t>(soxr_));
}

SoundResult<std::unique_ptr<Resampler>> Resampler::Create(uint32_t inRate, uint32_t outRate, uint16_t channels) {
  using R = SoundResult<std::unique_ptr<Resampler>>;
  if (inRate == 0 || outRate == 0 || inRate > kMaxPcmRate || outRate > kMaxPcmRate)
    return R::Fail("resampling rate out of range");
  if (channels == 0 || channels > 2) return R::Fail("resampling takes one or two channels");
  std::unique_ptr<Resampler> r(new Resampler(inRate, outRate, channels));
  if (inRate == outRate) return r;
  // From 1 Hz to 48000 Hz, 16 is below 48000 and interpolation is chosen; from 3000 Hz the product
  // is exactly 48000 and the filter still serves. The product is taken in 64 bits so that it
  // cannot wrap.
  if (uint64_t{inRate} * kMaxFilteredRatio < outRate) {
    r->linear_ = true;
    return r;
  }
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
  // No dither: the same input always gives the same output, however it is cut up.
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no worker threads of its own
  soxr_error_t error = nullptr;
  r->soxr_ = soxr_create(inRate, outRate, channels, &error, &io, &quality, &runtime);
  if (error || !r->soxr_) return R::Fail(std::string("cannot start resampling: ") + (error ? error : "?"));
  return r;
}

void Resampler::Run(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  auto* s = static_cast<soxr_t>(soxr_);
  // The expected output plus slack: 441 frames from 44100 to 48000 Hz give 480 + 256 = 736. The
  // slack also gives a flush, with its zero frames, somewhere to write.
  const size_t room = static_cast<size_t>(uint64_t{frames} * outRate_ / inRate_) + 256;
  for (;;) {
    const size_t base = out.size();
    out.resize(base + room * channels_);
    size_t used = 0, made = 0;
    soxr_process(s, in, in ? frames : 0, &used, out.data() + base, room, &made);
    out.resize(base + made * channels_);
    if (in) {
      in += used * channels_;
      frames -= used;
      // A completely filled buffer may mean that more output is waiting, so the loop goes round
      // again.
      if (frames == 0 && made < room) return;
    } else if (made == 0) {
      return;
    }
  }
}

void Resampler::Interpolate(const int16_t* in, size_t frames, std::vector<int16_t>& out) {
  for (size_t f = 0; f < frames; ++f) {
    const int16_t* next = in ? in + f * channels_ : last_;  // the end holds the last frame
    if (!primed_) {
      std::copy(next, next + channels_, last_);
      primed_ = true;
      continue;
    }
    // From 2 Hz to 35 Hz the phases 0, 2 to 34 give 18 frames and leave 36 - 35 = 1; the next
    // input gives 17 from phases 1 to 33 and leaves 0. Carrying the remainder keeps the rate
    // exact.
    for (; phase_ < outRate_; phase_ += inRate_)
      for (uint16_t c = 0; c < channels_; ++c)
        out.push_back(
            static_cast<int16_t>(last_[c] + (int64_t{next[c]} - last_[c]) * static_cast<int64_t>(phase_) / outRate_));
    phase_ -= outRate_;
    std::copy(next, next + channels_, last_);
  }
}

void Resampler::Process(std::span<const int16_t> in, std::vector<int16_t>& out) {
  const size_t frames = in.size() / channels_;
  if (linear_) {
    Interpolate(in.data(), frames, out);
    return;
  }
  if (!soxr_) {
    out.insert(out.end(), in.begin(), in.begin() + static_cast<ptrdiff_t>(frames * channels_));
    return;
  }
  // An empty span may have a null pointer, which Run would take for the end of the stream.
  if (frames) Run(in.data(), frames, out);
}

void Resampler::Flush(std::vector<int16_t>& out) {
  if (soxr_) Run(nullptr, 0, out);
  if (linear_ && primed_) {
    Interpolate(nullptr, 1, out);
    // A second Flush then adds nothing, and the next frame that comes in starts afresh.
    primed_ = false;
  }
}

}  // namespace m32vn
