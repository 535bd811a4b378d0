// The virtual CD drive's player: a play range on a disc of track files, repeated as the
// script asked, rendered as 16-bit stereo at the mixer's rate on request. The range is
// honoured to the CD frame: a range of n frames gives exactly n * rate / 75 sample
// frames (rounded down at each end), whatever the files hold — a file shorter than its
// table of contents entry is padded with silence, so the timing the script sees is the
// disc's. With close-and-reopen every pass closes the track files and opens them again;
// without it a pass seeks the open file back.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/cd_disc.h"
#include "formats/cd_track.h"
#include "formats/media_repeat.h"

namespace m32vn {

class CdPlayer {
 public:
  CdPlayer(CdDisc disc, int rate) : disc_(std::move(disc)), rate_(rate) {}

  const CdDisc& disc() const { return disc_; }
  void SetCloseAndReopen(bool on) { reopen_ = on; }
  // Starts the range (packed track/minute/second/frame positions); 0 or a MediaError
  // code. A failure leaves the player stopped. The first track file is opened at once,
  // so a missing or damaged file fails here.
  int32_t Play(uint32_t from, uint32_t to, int32_t repeat);
  void Stop();
  bool playing() const { return playing_; }
  // Fills out (stereo frames) with the playing range, silence after its end, and returns
  // the frames that belonged to the range; playing() turns false on the frame it ends.
  size_t Render(std::span<int16_t> out);

  // The sample frames of one pass of the current range.
  int64_t passFrames() const;
  // Track files opened since the player was made (what close-and-reopen changes).
  int opens() const { return opens_; }
  int passes() const { return passes_; }

 private:
  struct Segment {
    int track;           // 1-based
    int64_t begin, end;  // sample frames from the track's start
  };
  bool OpenSegment(size_t index);
  void EndPass();

  CdDisc disc_;
  int rate_;
  bool reopen_ = false, playing_ = false;
  RepeatCount repeat_;
  std::vector<Segment> segments_;
  size_t segment_ = 0;
  int64_t at_ = 0;  // sample frame within the current segment's track
  std::unique_ptr<CdTrackStream> stream_;
  int streamTrack_ = 0;
  int opens_ = 0, passes_ = 0;
};

}  // namespace m32vn
