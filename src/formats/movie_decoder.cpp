#include "formats/movie_decoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "formats/media_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace m32vn {

namespace {

constexpr int kCubeBits = 5;
// Frame times come from the file, and a damaged one can say anything: a frame is shown
// at most this long after the one before it (the first at most this long after the
// start), and not long past the container's duration when that is a sane one (a
// quarter more, at least a second: durations estimated from the bit rate run short).
// Nor, all in all, longer than twice what its frame rate gives the frames decoded so far
// (or its sound track says, for a movie of few pictures over its sound) plus one hold;
// a frame rate under one a second is taken as one a second.
constexpr int64_t kMaxHoldUs = 5'000'000;
constexpr int64_t kMaxSaneDurationUs = int64_t{24} * 3600 * 1'000'000;
// How far before a frame a seek that landed after it tries first (then twice as far).
constexpr int64_t kSeekBackUs = 1'000'000;

uint8_t NearestIndex(const Palette& palette, int r, int g, int b) {
  int best = 0;
  int64_t bestDistance = INT64_MAX;
  for (int i = 0; i < 256; ++i) {
    const int dr = static_cast<int>(palette[i] >> 16 & 0xFF) - r, dg = static_cast<int>(palette[i] >> 8 & 0xFF) - g,
              db = static_cast<int>(palette[i] & 0xFF) - b;
    const int64_t d = int64_t{dr} * dr * 3 + int64_t{dg} * dg * 4 + int64_t{db} * db * 2;
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

SoundResult<std::unique_ptr<MovieDecoder>> MovieDecoder::Open(const SourceOpener& open, int rate, int32_t* code) {
  using Result = SoundResult<std::unique_ptr<MovieDecoder>>;
  bool noStream = false;
  auto video = MediaInput::Open(open(), 1, &noStream);
  if (code != nullptr) *code = video ? kMediaOk : noStream ? kMediaNoVideo : kMediaFileUnreadable;
  if (!video) return Result::Fail(video.error());
  if (code != nullptr) *code = kMediaFileUnreadable;  // until the picture size is known to be fine
  std::unique_ptr<MovieDecoder> m(new MovieDecoder());
  m->video_ = std::move(*video);
  const AVCodecContext* c = m->video_->codec();
  if (c->width <= 0 || c->height <= 0 || c->width > kMaxSurfaceSide || c->height > kMaxSurfaceSide)
    return Result::Fail("the movie's picture size is out of range");
  m->info_.width = c->width;
  m->info_.height = c->height;
  m->info_.lengthUs = m->video_->durationUs();
  // The longest sound track the container names, when the number is a sane one.
  const AVFormatContext* fc = m->video_->format();
  for (unsigned i = 0; i < fc->nb_streams; ++i) {
    const AVStream* st = fc->streams[i];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || st->duration == AV_NOPTS_VALUE || st->duration <= 0) continue;
    const int64_t us = av_rescale_q(st->duration, st->time_base, AVRational{1, 1'000'000});
    if (us > 0 && us <= kMaxSaneDurationUs) m->soundTrackUs_ = std::max(m->soundTrackUs_, us);
  }
  const AVStream* s = m->video_->format()->streams[m->video_->stream()];
  const AVRational fps = s->avg_frame_rate.num > 0 ? s->avg_frame_rate : s->r_frame_rate;
  if (fps.num > 0 && fps.den > 0)
    m->frameStepUs_ = std::clamp<int64_t>(av_rescale(1'000'000, fps.den, fps.num), 1000, 1'000'000);
  if (rate > 0) {
    if (auto sound = AudioStream::Open(open(), rate)) m->sound_ = std::move(*sound);
  }
  m->info_.hasSound = m->sound_ != nullptr;
  m->current_ = av_frame_alloc();
  m->next_ = av_frame_alloc();
  if (!m->current_ || !m->next_) return Result::Fail("out of memory opening the movie");
  if (code != nullptr) *code = kMediaOk;
  return m;
}

MovieDecoder::~MovieDecoder() {
  sws_freeContext(sws_);
  av_frame_free(&current_);
  av_frame_free(&next_);
}

bool MovieDecoder::DecodeNext() {
  if (ended_) return false;
  const int got = video_->NextFrame(next_);
  if (got <= 0) {
    failed_ = got < 0;
    ended_ = true;
    return false;
  }
  const int64_t us = video_->FrameUs(next_);
  nextUs_ = us >= 0 ? us : (haveCurrent_ ? currentUs_ + frameStepUs_ : 0);
  const int64_t from = haveCurrent_ ? currentUs_ : 0;
  int64_t latest = from + kMaxHoldUs;
  if (info_.lengthUs > 0 && info_.lengthUs <= kMaxSaneDurationUs)
    latest = std::min(latest, std::max(info_.lengthUs + std::max<int64_t>(info_.lengthUs / 4, 1'000'000), from));
  ++decoded_;
  latest = std::min(latest, std::max(decoded_ * 2 * frameStepUs_, soundTrackUs_) + kMaxHoldUs);
  nextUs_ = std::min(nextUs_, std::max(latest, from));
  haveNext_ = true;
  return true;
}

bool MovieDecoder::Advance(int64_t us, int maxFrames) {
  bool changed = false;
  for (int work = 0;;) {
    if (!haveNext_) {
      if (work++ >= maxFrames || !DecodeNext()) break;
    }
    // The first frame shows from the start, whatever its time.
    if (haveCurrent_ && nextUs_ > us) break;
    av_frame_unref(current_);
    av_frame_move_ref(current_, next_);
    currentUs_ = haveCurrent_ ? std::max(nextUs_, currentUs_) : std::max<int64_t>(nextUs_, 0);
    haveCurrent_ = true;
    haveNext_ = false;
    changed = true;
  }
  return changed;
}

bool MovieDecoder::EndedAt(int64_t us) const { return ended_ && !haveNext_ && (!haveCurrent_ || us >= endUs()); }

bool MovieDecoder::Rewind() {
  av_frame_unref(current_);
  av_frame_unref(next_);
  haveCurrent_ = haveNext_ = ended_ = failed_ = false;
  currentUs_ = nextUs_ = -1;
  decoded_ = 0;
  const bool ok = video_->Seek(0);
  if (sound_) sound_->SeekFrame(0);
  return ok;
}

bool MovieDecoder::ResumeAt(int64_t us, int64_t decoded) {
  if (!Rewind()) return false;
  // The frame's own time must be met on the way: the first frame, or one whose time was
  // clamped, is reached only by decoding from the start, as the play did. A seek lands
  // on a key frame by its decoding time, which in a file of frames predicted both ways
  // can show after the frame sought: then it seeks further back.
  for (int64_t back = 0; us > 0; back = back == 0 ? kSeekBackUs : back * 2) {
    const int64_t target = std::max<int64_t>(us - back, 0);
    if (!video_->Seek(target)) break;
    bool first = true, past = false;
    while (video_->NextFrame(next_) > 0) {
      const int64_t t = video_->FrameUs(next_);
      if (t < 0 || t > us) {
        past = first && t > us;
        break;
      }
      first = false;
      if (t < us) continue;
      av_frame_move_ref(current_, next_);
      currentUs_ = us;
      haveCurrent_ = true;
      decoded_ = decoded;
      return true;
    }
    if (!past || target == 0) break;
  }
  if (!Rewind()) return false;
  Advance(us, std::numeric_limits<int>::max());
  return haveCurrent_;
}

bool MovieDecoder::Draw(Surface& dest, const Palette* palette, bool exact) {
  if (!haveCurrent_ || dest.empty()) return false;
  const AVFrame* f = current_;
  if (f->width <= 0 || f->height <= 0 || f->width > kMaxSurfaceSide || f->height > kMaxSurfaceSide) return false;
  const bool indexed = dest.bitsPerPixel() == 8;
  if (indexed && !palette) return false;
  // The library's fast paths unless asked to be exact (the same bytes on every machine,
  // at several times the cost); 32-bit surfaces take the screen's own words directly.
  const int flags = exact ? SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT : SWS_BILINEAR;
  const AVPixelFormat out = dest.bitsPerPixel() == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
  sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), dest.width(),
                              dest.height(), out, flags, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  const int bgrStride = dest.width() * 3;
  if (indexed) bgr_.resize(static_cast<size_t>(bgrStride) * static_cast<size_t>(dest.height()));
  uint8_t* planes[4] = {indexed ? bgr_.data() : dest.data(), nullptr, nullptr, nullptr};
  int strides[4] = {indexed ? bgrStride : dest.stride(), 0, 0, 0};
  if (sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, strides) <= 0) return false;
  if (!indexed) return true;
  if (nearest_.empty() || nearestFor_ != *palette) {
    constexpr int side = 1 << kCubeBits;
    nearest_.resize(side * side * side);
    const auto mid = [](int v) { return (v << (8 - kCubeBits)) | (1 << (7 - kCubeBits)); };
    for (int r = 0; r < side; ++r)
      for (int g = 0; g < side; ++g)
        for (int b = 0; b < side; ++b)
          nearest_[static_cast<size_t>((r << (2 * kCubeBits)) | (g << kCubeBits) | b)] =
              NearestIndex(*palette, mid(r), mid(g), mid(b));
    nearestFor_ = *palette;
  }
  constexpr int shift = 8 - kCubeBits;
  for (int y = 0; y < dest.height(); ++y) {
    const uint8_t* src = bgr_.data() + static_cast<size_t>(y) * bgrStride;
    uint8_t* out = dest.row(y);
    for (int x = 0; x < dest.width(); ++x, src += 3)
      out[x] = nearest_[static_cast<size_t>((src[2] >> shift) << (2 * kCubeBits) | (src[1] >> shift) << kCubeBits |
                                            (src[0] >> shift))];
  }
  return true;
}

bool MoviePlayer::Update(int64_t us) {
  if (!playing_) return false;
  bool changed = movie_->Advance(us - passStartUs_);
  if (!movie_->EndedAt(us - passStartUs_)) return changed;
  ++passes_;
  const bool again = movie_->anyFrame() && !movie_->failed() && repeat_.NextPass();
  if (!again) {
    playing_ = false;
    return changed;
  }
  passStartUs_ += movie_->endUs();
  if (!movie_->Rewind()) {
    playing_ = false;
    return changed;
  }
  return movie_->Advance(us - passStartUs_) || changed;
}

}  // namespace m32vn
