#include "formats/cd_track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/cd_disc.h"
#include "formats/file_source.h"
#include "formats/media_audio.h"
#include "formats/ogg.h"
#include "formats/resampler.h"

namespace m32vn {
namespace {

// Decoded a piece at a time: about 90 ms at 44,100 Hz.
constexpr size_t kPieceFrames = 4096;
constexpr double kCentreLevel = 0.70710678118654752;  // -3 dB

class OggTrack final : public CdTrackStream {
 public:
  static std::unique_ptr<OggTrack> Open(std::unique_ptr<FileSource> file, int rate) {
    if (!file) return nullptr;
    std::unique_ptr<OggTrack> t(new OggTrack(std::move(file), rate));
    auto ogg = OggDecoder::Open(*t->file_);
    if (!ogg || (*ogg)->info().format.channels < 1 || (*ogg)->info().format.channels > 2) return nullptr;
    t->ogg_ = std::move(*ogg);
    if (!t->Restart()) return nullptr;
    return t;
  }

  const OggInfo& info() const { return ogg_->info(); }

  size_t Read(std::span<int16_t> out) override {
    const size_t want = out.size() / 2;
    size_t done = 0;
    while (done < want) {
      if (pendingAt_ >= pending_.size() && !Refill()) break;
      const size_t n = std::min(want - done, (pending_.size() - pendingAt_) / 2);
      std::copy_n(pending_.begin() + static_cast<ptrdiff_t>(pendingAt_), n * 2,
                  out.begin() + static_cast<ptrdiff_t>(done * 2));
      pendingAt_ += n * 2;
      done += n;
    }
    return done;
  }

  // At the file's own rate the decoder seeks to the very frame. Resampled, it seeks to
  // the file's frame at or before the target and drops the converter's frames up to it.
  bool SeekFrame(int64_t frame) override {
    if (frame < 0) return false;
    const uint32_t in = info().format.rate;
    const auto from = static_cast<uint64_t>(frame) * in / static_cast<uint64_t>(rate_);
    if (!ogg_->SeekFrame(from) || !Restart()) return false;
    skip_ = frame - static_cast<int64_t>(from * static_cast<uint64_t>(rate_) / in);
    return true;
  }

 private:
  OggTrack(std::unique_ptr<FileSource> file, int rate) : file_(std::move(file)), rate_(rate) {}

  bool Restart() {
    pending_.clear();
    pendingAt_ = 0;
    skip_ = 0;
    ended_ = false;
    resampler_.reset();
    if (info().format.rate == static_cast<uint32_t>(rate_)) return true;
    auto r = Resampler::Create(info().format.rate, static_cast<uint32_t>(rate_), 2);
    if (!r) return false;
    resampler_ = std::move(*r);
    return true;
  }

  // The next piece into pending_, converted to stereo at our rate; false at the end.
  bool Refill() {
    pending_.clear();
    pendingAt_ = 0;
    while (pending_.empty()) {
      if (ended_) return false;
      const uint16_t channels = info().format.channels;
      raw_.resize(kPieceFrames * channels * 2);
      const auto got = ogg_->Read(raw_);
      const size_t frames = got ? *got / (channels * 2u) : 0;
      stereo_.resize(frames * 2);
      for (size_t i = 0; i < frames; ++i) {
        int16_t l, r;
        std::memcpy(&l, raw_.data() + i * channels * 2, 2);
        std::memcpy(&r, raw_.data() + (i * channels + channels - 1) * 2, 2);
        // A mono track goes to both sides 3 dB down, as FFmpeg's channel mixing (the
        // other formats' path) spreads a centre channel.
        if (channels == 1) l = r = static_cast<int16_t>(std::lrint(l * kCentreLevel));
        stereo_[2 * i] = l, stereo_[2 * i + 1] = r;
      }
      if (frames == 0) ended_ = true;
      if (!resampler_) pending_.swap(stereo_);
      else if (frames == 0) resampler_->Flush(pending_);
      else resampler_->Process(stereo_, pending_);
      const size_t drop = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(pending_.size() / 2)));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(drop * 2));
      skip_ -= static_cast<int64_t>(drop);
    }
    return true;
  }

  std::unique_ptr<FileSource> file_;
  std::unique_ptr<OggDecoder> ogg_;
  std::unique_ptr<Resampler> resampler_;  // none at the file's own rate
  int rate_;
  std::vector<uint8_t> raw_;
  std::vector<int16_t> stereo_, pending_;
  size_t pendingAt_ = 0;  // in samples
  int64_t skip_ = 0;      // frames still to drop after a seek
  bool ended_ = false;
};

class FfmpegTrack final : public CdTrackStream {
 public:
  explicit FfmpegTrack(std::unique_ptr<AudioStream> s) : s_(std::move(s)) {}
  size_t Read(std::span<int16_t> out) override { return s_->Read(out); }
  bool SeekFrame(int64_t frame) override { return s_->SeekFrame(frame); }

 private:
  std::unique_ptr<AudioStream> s_;
};

// Only a file that starts as Ogg is offered to libvorbisfile, so the others never pay
// for its probing.
std::unique_ptr<OggTrack> OpenOggTrack(const std::filesystem::path& file, int rate) {
  auto source = FileSource::Open(file);
  if (!source) return nullptr;
  uint8_t head[4] = {};
  if (source->ReadAt(0, head) != sizeof head || !LooksLikeOgg(head)) return nullptr;
  return OggTrack::Open(std::move(source), rate);
}

}  // namespace

std::unique_ptr<CdTrackStream> OpenCdTrack(const std::filesystem::path& file, int rate) {
  if (auto ogg = OpenOggTrack(file, rate)) return ogg;
  auto opened = AudioStream::Open(FileSource::Open(file), rate);
  if (!opened) return nullptr;
  return std::make_unique<FfmpegTrack>(std::move(*opened));
}

std::optional<int64_t> ProbeTrackLengthUs(const std::filesystem::path& file) {
  constexpr int kRate = 48'000;
  if (auto ogg = OpenOggTrack(file, kRate)) {
    // The stream's last position, rounded to the nearest microsecond as FFmpeg gives it.
    const PcmFormat& f = ogg->info().format;
    const auto frames = static_cast<int64_t>(ogg->info().decodedBytes / f.FrameBytes());
    return (frames * 1'000'000 + f.rate / 2) / f.rate;
  }
  auto stream = AudioStream::Open(FileSource::Open(file), kRate);
  if (!stream) return std::nullopt;
  if (const int64_t us = (*stream)->lengthUs(); us >= 0) return us;
  const int64_t frames = (*stream)->CountFrames();
  if (frames < 0) return std::nullopt;
  return frames * 1'000'000 / kRate;
}

}  // namespace m32vn
