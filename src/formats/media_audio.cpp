/*
 * Turns the sound stream of a media file into 16-bit stereo at one fixed rate, pulled by the
 * caller. Read copies from a small buffer of converted frames and has Refill decode and convert
 * one more when it runs dry; Refill rebuilds the converter when the input format changes. A seek
 * moves the input, empties the buffer and leaves a count of frames to drop, which the next decoded
 * frame's time corrects and Read works off. Calls share this state without a lock, so one stream
 * serves one thread at a time.
 */
#include "formats/media_audio.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace m32vn {

namespace {
constexpr int kMaxRate = 384'000;
// Per decoded frame, as a bound on what one damaged frame may make us allocate.
constexpr int kMaxFrameSamples = 1 << 20;
}  // namespace

SoundResult<std::unique_ptr<AudioStream>> AudioStream::Open(std::unique_ptr<ByteSource> source, int rate) {
  using Result = SoundResult<std::unique_ptr<AudioStream>>;
  if (rate < 1000 || rate > kMaxRate) return Result::Fail("the output rate is out of range");
  auto input = MediaInput::Open(std::move(source), 0);
  if (!input) return Result::Fail(input.error());
  std::unique_ptr<AudioStream> s(new AudioStream());
  s->input_ = std::move(*input);
  s->rate_ = rate;
  s->frame_ = av_frame_alloc();
  if (!s->frame_ || !s->ResetConverter()) return Result::Fail("the sound's format cannot be converted");
  return s;
}

AudioStream::~AudioStream() {
  swr_free(&swr_);
  av_frame_free(&frame_);
}

bool AudioStream::ResetConverter() {
  const AVCodecContext* c = input_->codec();
  return Configure(c->sample_rate, c->sample_fmt, &c->ch_layout);
}

// Sets the converter up for input of that rate, format and layout (a layout without an
// order is taken as the default one of its channel count).
bool AudioStream::Configure(int rate, int format, const AVChannelLayout* layout) {
  // Freeing the old converter also discards the samples it still holds, so after a seek no sound
  // from the old position leaks out.
  swr_free(&swr_);
  flushed_ = false;
  if (rate <= 0 || rate > kMaxRate || layout->nb_channels <= 0 || layout->nb_channels > 64) return false;
  AVChannelLayout in{};
  if (layout->order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, layout->nb_channels);
  } else if (av_channel_layout_copy(&in, layout) < 0) {
    return false;
  }
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  const int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, rate_, &in, static_cast<AVSampleFormat>(format),
                                     rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  if (rc < 0 || swr_init(swr_) < 0) return false;
  inRate_ = rate;
  inFormat_ = format;
  inChannels_ = layout->nb_channels;
  return true;
}

int64_t AudioStream::lengthFrames() const {
  const int64_t us = input_->durationUs();
  return us < 0 ? -1 : av_rescale(us, rate_, 1'000'000);
}

int64_t AudioStream::CountFrames() {
  const int64_t back = position_;
  if (!SeekFrame(0)) return -1;
  int16_t scratch[4096];
  int64_t n = 0;
  for (size_t got; (got = Read(scratch)) > 0;) n += static_cast<int64_t>(got);
  // Saved before seeking back, because a successful SeekFrame clears failed_.
  const bool bad = failed_;
  if (!SeekFrame(back)) return -1;
  return bad ? -1 : n;
}

// Decodes one frame into pending_; false at the end of the stream or on a failure.
bool AudioStream::Refill() {
  pending_.clear();
  pendingAt_ = 0;
  if (flushed_) return false;
  const int got = input_->NextFrame(frame_);
  if (got < 0) failed_ = true;
  // A stream may change its format midway (and some decoders only know it at the first
  // frame): the converter follows.
  if (got > 0 && (frame_->nb_samples > kMaxFrameSamples ||
                  ((frame_->sample_rate != inRate_ || frame_->format != inFormat_ ||
                    frame_->ch_layout.nb_channels != inChannels_) &&
                   !Configure(frame_->sample_rate, frame_->format, &frame_->ch_layout)))) {
    av_frame_unref(frame_);
    failed_ = true;
    return false;
  }
  if (got > 0 && timed_) {
    timed_ = false;
    const int64_t us = input_->FrameUs(frame_);
    if (us >= 0) {
      const int64_t at = av_rescale(us, rate_, 1'000'000);
      // The seek may land early, so the gap is dropped: at 44100 Hz, a target of frame 44100 and a
      // decoded time of 900000 us give at = 39690 and skip_ = 4410. A landing past the target
      // drops nothing.
      skip_ = std::max<int64_t>(0, position_ - at);
    }
  }
  const int inSamples = got > 0 ? frame_->nb_samples : 0;
  // An upper bound that includes samples the resampler still holds; the buffer is cut to the real
  // count after converting.
  const int room = swr_get_out_samples(swr_, inSamples);
  if (room < 0) return false;
  pending_.resize(static_cast<size_t>(room) * 2);
  auto* out = reinterpret_cast<uint8_t*>(pending_.data());
  // Null input drains the tail the resampler held back; flushed_ then keeps this from happening
  // twice.
  const int made = got > 0
                       ? swr_convert(swr_, &out, room, const_cast<const uint8_t**>(frame_->extended_data), inSamples)
                       : swr_convert(swr_, &out, room, nullptr, 0);
  if (got <= 0) flushed_ = true;
  av_frame_unref(frame_);
  pending_.resize(made > 0 ? static_cast<size_t>(made) * 2 : 0);
  // A decoded frame counts as progress even if the resampler kept all of it and made is 0; Read
  // then simply asks again.
  return got > 0 || made > 0;
}

size_t AudioStream::Read(std::span<int16_t> out) {
  const size_t want = out.size() / 2;
  size_t done = 0;
  while (done < want) {
    if (pendingAt_ >= pending_.size() && !Refill() && pending_.empty()) break;
    size_t avail = (pending_.size() - pendingAt_) / 2;
    if (skip_ > 0) {
      const size_t drop = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(avail)));
      skip_ -= static_cast<int64_t>(drop);
      pendingAt_ += drop * 2;
      avail -= drop;
    }
    const size_t n = std::min(avail, want - done);
    std::memcpy(out.data() + done * 2, pending_.data() + pendingAt_, n * 2 * sizeof(int16_t));
    pendingAt_ += n * 2;
    done += n;
  }
  // Dropped frames are not counted, since position_ already stood at the seek target.
  position_ += static_cast<int64_t>(done);
  return done;
}

bool AudioStream::SeekFrame(int64_t frame) {
  if (frame < 0) frame = 0;
  // After a flush or failure even the same position needs a real seek, as that is what clears both
  // flags.
  if (frame == position_ && !flushed_ && !failed_) return true;
  if (!input_->Seek(av_rescale(frame, 1'000'000, rate_)) || !ResetConverter()) {
    failed_ = true;
    return false;
  }
  pending_.clear();
  pendingAt_ = 0;
  failed_ = false;
  position_ = frame;
  // Assumes decoding restarts at frame 0, which holds as the drop count if the first frame carries
  // no time.
  skip_ = frame;  // until a frame's time says better
  timed_ = true;
  return true;
}

}  // namespace m32vn
