/*
 * Turns a range of disc positions into per-track segments of sample frames and renders them as
 * 16-bit stereo, pass after pass. Play builds the segments and opens the first; Render then walks
 * them through segment_ and at_, calling OpenSegment at each boundary and EndPass after the last.
 * One stream is open at a time, and streamTrack_ tells whose it is.
 */
#include "formats/cd_player.h"

#include <algorithm>

#include "formats/media_error.h"

namespace m32vn {

int32_t CdPlayer::Play(uint32_t from, uint32_t to, int32_t repeat) {
  Stop();
  CdRange range;
  if (const int32_t rc = ResolveCdRange(disc_, from, to, range); rc != kMediaOk) return rc;
  // Starts at 2 because track 1 is the data track and has no sound.
  for (int n = 2; n <= disc_.count(); ++n) {
    const CdTrack& t = disc_.tracks[static_cast<size_t>(n - 1)];
    const int64_t a = std::max(range.from, t.startFrames), b = std::min(range.to, t.startFrames + t.lengthFrames);
    // Both ends count from the track's start: at 44,100 Hz, a range entering 10 CD frames into a
    // track begins at sample frame 5880.
    if (a < b)
      segments_.push_back(
          {n, CdFramesToSamples(a - t.startFrames, rate_), CdFramesToSamples(b - t.startFrames, rate_)});
  }
  // OpenSegment(0) needs a segment to index, and passes of no length under a repeat would keep
  // Render looping without filling anything.
  if (passFrames() == 0) {
    segments_.clear();
    return kMediaOutOfRange;
  }
  if (!OpenSegment(0)) {
    segments_.clear();
    return kMediaTrackUnreadable;
  }
  repeat_ = RepeatCount(repeat);
  playing_ = true;
  return kMediaOk;
}

// The stream stays open, so a later Play on the same track only seeks.
void CdPlayer::Stop() {
  playing_ = false;
  segments_.clear();
  segment_ = 0;
}

int64_t CdPlayer::passFrames() const {
  int64_t n = 0;
  for (const Segment& s : segments_) n += s.end - s.begin;
  return n;
}

// Positions the stream at a segment's start, opening its track when it is not the open
// one; a track without a file plays as silence.
bool CdPlayer::OpenSegment(size_t index) {
  segment_ = index;
  const Segment& s = segments_[index];
  at_ = s.begin;
  if (!stream_ || streamTrack_ != s.track) {
    stream_.reset();
    streamTrack_ = 0;
    const auto& file = disc_.tracks[static_cast<size_t>(s.track - 1)].file;
    if (file.empty()) return true;
    ++opens_;
    stream_ = OpenCdTrack(file, rate_);
    if (!stream_) return false;
    streamTrack_ = s.track;
  }
  return stream_->SeekFrame(s.begin);
}

void CdPlayer::EndPass() {
  ++passes_;
  if (reopen_) {
    stream_.reset();
    streamTrack_ = 0;
  }
  if (!repeat_.NextPass() || !OpenSegment(0)) {
    playing_ = false;
    stream_.reset();
    streamTrack_ = 0;
  }
}

size_t CdPlayer::Render(std::span<int16_t> out) {
  const size_t want = out.size() / 2;
  size_t done = 0;
  while (playing_ && done < want) {
    const Segment& s = segments_[segment_];
    const size_t n = static_cast<size_t>(std::min<int64_t>(s.end - at_, static_cast<int64_t>(want - done)));
    std::span<int16_t> dest = out.subspan(done * 2, n * 2);
    const size_t got = stream_ && streamTrack_ == s.track ? stream_->Read(dest) : 0;
    std::fill(dest.begin() + static_cast<ptrdiff_t>(got * 2), dest.end(), int16_t{0});
    done += n;
    // Advances by the frames asked for, not those read, so a short file keeps the disc's timing.
    at_ += static_cast<int64_t>(n);
    if (at_ < s.end) continue;
    if (segment_ + 1 < segments_.size()) {
      if (!OpenSegment(segment_ + 1)) stream_.reset();  // the rest of that track is silence
    } else {
      EndPass();
    }
  }
  std::fill(out.begin() + static_cast<ptrdiff_t>(done * 2), out.end(), int16_t{0});
  return done;
}

}  // namespace m32vn
