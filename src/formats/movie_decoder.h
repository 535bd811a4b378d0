// Movies of any container and codec FFmpeg reads (AVI, MPEG, ...): pictures converted
// into our surfaces (24-bit blue-green-red, or 8-bit through a palette), the sound as an
// AudioStream for the mixer, and the frame that is current at a time the caller gives:
// the audio clock while the sound plays, the virtual clock under the headless backend.
// Work per call is bounded: a caller far behind gets the newest frame it could reach
// and catches up on later calls. Pictures and sound read through two sources of the same
// file, so neither waits for the other's packets.
#pragma once
#include <cstdint>
#include <memory>

#include "formats/media_audio.h"
#include "formats/media_repeat.h"
#include "formats/surface.h"

struct SwsContext;

namespace m32vn {

struct MovieInfo {
  int width = 0, height = 0;
  int64_t lengthUs = -1;  // as the container gives it; -1 unknown
  bool hasSound = false;
};

class MovieDecoder {
 public:
  // Opens the pictures (required) and the sound at rate (when the file has any; rate 0
  // opens no sound). Refuses pictures larger than kMaxSurfaceSide. code, when given,
  // receives the error code a script gets for a failure (media_error.h).
  static SoundResult<std::unique_ptr<MovieDecoder>> Open(const SourceOpener& open, int rate, int32_t* code = nullptr);
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  const MovieInfo& info() const { return info_; }
  AudioStream* sound() { return sound_.get(); }

  // Makes the frame shown at us (microseconds from the start) current, decoding at most
  // maxFrames frames; true when the current frame changed.
  bool Advance(int64_t us, int maxFrames = 8);
  // True when the pictures have ended and us lies past the last frame's time.
  bool EndedAt(int64_t us) const;
  // The current frame's time (-1 before the first), and the time the last frame ends.
  int64_t frameUs() const { return currentUs_; }
  int64_t endUs() const { return currentUs_ + frameStepUs_; }
  bool anyFrame() const { return haveCurrent_; }
  bool failed() const { return failed_; }
  // Back to the first frame, sound too.
  bool Rewind();
  // The frames decoded in this pass (they bound the times of damaged files' frames).
  int64_t decodedFrames() const { return decoded_; }
  // Makes the frame of time us current as a pass that had decoded `decoded` frames had
  // it, for a play taken up again: sought to the key frame before it and decoded from
  // there, or, when the file's times do not lead there, decoded from the start.
  bool ResumeAt(int64_t us, int64_t decoded);

  // Draws the current frame into dest scaled to dest's size: 24 and 32 bits as is, 8 bits
  // as the nearest colours of palette. exact asks for the same bytes on every machine
  // (tests of lossless sources) instead of the converter's fast paths. False when there
  // is no frame yet or dest is empty.
  bool Draw(Surface& dest, const Palette* palette = nullptr, bool exact = false);

 private:
  MovieDecoder() = default;
  bool DecodeNext();
  std::unique_ptr<MediaInput> video_;
  std::unique_ptr<AudioStream> sound_;
  MovieInfo info_;
  struct AVFrame* current_ = nullptr;
  struct AVFrame* next_ = nullptr;
  bool haveCurrent_ = false, haveNext_ = false, ended_ = false, failed_ = false;
  int64_t currentUs_ = -1, nextUs_ = -1, frameStepUs_ = 40'000;
  int64_t decoded_ = 0;       // frames decoded in this pass
  int64_t soundTrackUs_ = 0;  // the container's sound track length, 0 unknown
  SwsContext* sws_ = nullptr;
  std::vector<uint8_t> bgr_;      // conversion buffer for 8-bit targets
  std::vector<uint8_t> nearest_;  // 32x32x32 colour cube to palette index
  Palette nearestFor_{};
};

// One play of a movie with its repeats against a clock: the movie time of a clock time,
// the frame current then, and the end of the last pass.
class MoviePlayer {
 public:
  MoviePlayer(std::unique_ptr<MovieDecoder> movie, int32_t repeat) : movie_(std::move(movie)), repeat_(repeat) {}
  MovieDecoder& movie() { return *movie_; }
  // Advances to clock time us (microseconds since the play began); returns true when the
  // current frame changed. A pass that ends starts the next one at its end time.
  bool Update(int64_t us);
  bool playing() const { return playing_; }
  int passes() const { return passes_; }

 private:
  std::unique_ptr<MovieDecoder> movie_;
  RepeatCount repeat_;
  int64_t passStartUs_ = 0;
  bool playing_ = true;
  int passes_ = 0;
};

}  // namespace m32vn
