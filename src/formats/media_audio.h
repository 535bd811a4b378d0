// A sound stream of any file FFmpeg reads (Ogg, FLAC, WAV, MP3, a movie's sound track),
// decoded as it is read into 16-bit stereo at the rate the mixer asks for. Nothing is
// decoded before it is asked for: a CD track or a movie's sound starts at once and takes
// memory for a packet and a frame, not for the whole piece.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/media_input.h"

struct SwrContext;
struct AVChannelLayout;

namespace m32vn {

class AudioStream {
 public:
  static SoundResult<std::unique_ptr<AudioStream>> Open(std::unique_ptr<ByteSource> source, int rate);
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  int rate() const { return rate_; }
  // The length in frames at our rate as the container gives it; -1 when it does not.
  int64_t lengthFrames() const;
  int64_t lengthUs() const { return input_->durationUs(); }
  // Counts the frames by decoding to the end (for files whose container gives no length),
  // then returns to where the stream was. -1 when decoding fails.
  int64_t CountFrames();
  // Fills out (left, right interleaved) and returns the frames given; fewer only at the
  // end of the stream or on a decoding failure (failed() then tells which).
  size_t Read(std::span<int16_t> out);
  // Moves to a frame position at our rate: a container seek to a point before it, then
  // decoding up to it. False when the stream cannot seek there.
  bool SeekFrame(int64_t frame);
  int64_t position() const { return position_; }
  bool failed() const { return failed_; }

 private:
  AudioStream() = default;
  bool Refill();
  bool ResetConverter();
  bool Configure(int rate, int format, const AVChannelLayout* layout);
  std::unique_ptr<MediaInput> input_;
  SwrContext* swr_ = nullptr;
  struct AVFrame* frame_ = nullptr;
  int rate_ = 0;
  int inRate_ = 0, inFormat_ = -1, inChannels_ = 0;  // what the converter takes
  std::vector<int16_t> pending_;                     // converted frames not yet read, stereo
  size_t pendingAt_ = 0;                             // in samples
  int64_t position_ = 0;                             // frames given so far (or the seek target)
  int64_t skip_ = 0;                                 // frames still to drop after a seek
  bool timed_ = false;                               // the next decoded frame sets the position from its time
  bool flushed_ = false, failed_ = false;
};

}  // namespace m32vn
