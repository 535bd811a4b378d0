/*
 * Decodes sounds into 16-bit frames and mixes them into one stereo output. A voice reads its
 * source directly or through StreamPcm, whose worker thread decodes ahead into a ring. Render tops
 * up each unfinished voice by Fill and FeedChunk, which resample to the device rate into the
 * voice's ready queue, then scales and sums under mutex_, the lock the control calls take too. It
 * only marks voices finished; Add or a Stop call removes them. Resume rebuilds a voice by
 * replaying its source through the same FeedChunk. The last functions do volume and fade
 * arithmetic.
 */
#include "formats/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "formats/ogg.h"
#include "formats/wa1.h"

namespace m32vn {

std::shared_ptr<MemoryPcm> MemoryPcm::FromWave(const PcmFormat& format, std::span<const uint8_t> pcm) {
  return std::make_shared<MemoryPcm>(format.rate, format.channels, PcmTo16(format, pcm));
}

size_t MemoryPcm::Read(int16_t* dest, size_t frames) {
  // pos_ and n count samples, not frames. With 10 samples left of a stereo sound and 8 frames
  // asked for, n is min(16, 10) = 10 and the call returns 5 frames.
  const size_t n = std::min(frames * channels_, samples_.size() - pos_);
  if (n == 0) return 0;  // an empty sound has no buffer to copy from
  std::memcpy(dest, samples_.data() + pos_, n * sizeof(int16_t));
  pos_ += n;
  return n / channels_;
}

// --- file producers ---------------------------------------------------------------------

namespace {

class OggPcm final : public SeekablePcm {
 public:
  // source_ is built from *file_ after the parameter was moved from, so file_ has to stay declared
  // before source_. Open() must have succeeded before any other method, since they use decoder_
  // unchecked.
  explicit OggPcm(std::shared_ptr<const std::vector<uint8_t>> file) : file_(std::move(file)), source_(*file_) {}
  bool Open() {
    auto d = OggDecoder::Open(source_);
    if (!d) return false;
    decoder_ = std::move(*d);
    return true;
  }
  uint32_t rate() const override { return decoder_->info().format.rate; }
  uint16_t channels() const override { return decoder_->info().format.channels; }
  size_t frames() const override {
    return static_cast<size_t>(decoder_->info().decodedBytes / decoder_->info().format.FrameBytes());
  }
  size_t position() const override { return pos_; }
  void SetPosition(size_t frame) override {
    pos_ = std::min(frame, frames());
    if (!decoder_->SeekFrame(pos_)) pos_ = frames();  // a stream that cannot seek has ended
  }
  uint64_t bytesHeld() const override { return file_->size(); }
  size_t Read(int16_t* dest, size_t n) override {
    auto got = decoder_->Read(std::span(reinterpret_cast<uint8_t*>(dest), n * channels() * 2));
    if (!got) {
      // A decoding error ends the sound like a normal end: the position moves to the last frame
      // and the caller sees 0 frames.
      pos_ = frames();
      return 0;
    }
    // 16-bit little-endian, as the machine is.
    const size_t f = *got / (channels() * 2u);
    pos_ += f;
    if (f == 0) pos_ = frames();
    return f;
  }
  bool Rewind() override {
    SetPosition(0);
    // A failed seek leaves pos_ at frames(), so this comparison is also the test of whether the
    // seek worked.
    return pos_ == 0;
  }
  // A decoder of its own over the same file.
  std::shared_ptr<SeekablePcm> Again() const override {
    auto again = std::make_shared<OggPcm>(file_);
    return again->Open() ? again : nullptr;
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> file_;
  MemorySource source_;
  std::unique_ptr<OggDecoder> decoder_;
  size_t pos_ = 0;
};

class RiffProducer final : public PcmSource {
 public:
  RiffProducer(std::unique_ptr<ByteSource> src, const RiffLayout& layout) : src_(std::move(src)), layout_(layout) {}
  uint32_t rate() const override { return layout_.format.rate; }
  uint16_t channels() const override { return layout_.format.channels; }
  size_t Read(int16_t* dest, size_t frames) override {
    const uint32_t fb = layout_.format.FrameBytes();
    // Only whole frames count. With 4-byte frames and 10 bytes of data, left is 2 and the last 2
    // bytes are never played.
    const uint64_t left = (layout_.dataSize - pos_) / fb;
    bytes_.resize(static_cast<size_t>(std::min<uint64_t>(frames, left)) * fb);
    // A short read is cut to whole frames too: 7 bytes of 4-byte frames count as 4, and pos_ stays
    // on a frame boundary so that the next call reads the other 3 again.
    const size_t got = src_->ReadAt(layout_.dataOffset + pos_, bytes_) / fb * fb;
    pos_ += got;
    const std::vector<int16_t> pcm = PcmTo16(layout_.format, std::span(bytes_.data(), got));
    std::copy(pcm.begin(), pcm.end(), dest);
    return got / fb;
  }
  bool Rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::unique_ptr<ByteSource> src_;
  RiffLayout layout_;
  uint64_t pos_ = 0;
  std::vector<uint8_t> bytes_;
};

class Wa1Producer final : public PcmSource {
 public:
  Wa1Producer(std::unique_ptr<ByteSource> src, Wa1Decoder decoder)
      : src_(std::move(src)), decoder_(std::move(decoder)) {}
  uint32_t rate() const override { return decoder_->header().format.rate; }
  uint16_t channels() const override { return decoder_->header().format.channels; }
  size_t Read(int16_t* dest, size_t frames) override {
    const PcmFormat& f = decoder_->header().format;
    bytes_.resize(std::max<size_t>(frames * f.FrameBytes(), 4));
    auto got = decoder_->Read(bytes_);
    if (!got) return 0;
    const size_t n = *got / f.FrameBytes();
    const std::vector<int16_t> pcm = PcmTo16(f, std::span(bytes_.data(), n * f.FrameBytes()));
    std::copy(pcm.begin(), pcm.end(), dest);
    return n;
  }
  bool Rewind() override {
    // The new decoder is opened before the old one is replaced, so a failure returns false and
    // leaves the old one in place.
    auto d = Wa1Decoder::Open(*src_);
    if (!d) return false;
    decoder_.emplace(std::move(*d));
    return true;
  }

 private:
  std::unique_ptr<ByteSource> src_;
  std::optional<Wa1Decoder> decoder_;
  std::vector<uint8_t> bytes_;
};

}  // namespace

SoundResult<std::shared_ptr<SeekablePcm>> OpenOggPcm(std::shared_ptr<const std::vector<uint8_t>> file) {
  using R = SoundResult<std::shared_ptr<SeekablePcm>>;
  if (!file) return R::Fail("no file");
  auto pcm = std::make_shared<OggPcm>(std::move(file));
  if (!pcm->Open()) return R::Fail("not an Ogg Vorbis file we read");
  return R(std::shared_ptr<SeekablePcm>(std::move(pcm)));
}

SoundResult<std::unique_ptr<PcmSource>> OpenFileProducer(std::unique_ptr<ByteSource> source) {
  using R = SoundResult<std::unique_ptr<PcmSource>>;
  // At most the first 64 KiB are read to tell the format and find the layout; the whole size is
  // passed to ReadRiffLayout separately. What does not begin with RIFF, files under 4 bytes
  // included, is left to the WA1 decoder to accept or refuse.
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(source->Size(), 64 * 1024)));
  head.resize(source->ReadAt(0, head));
  if (head.size() >= 4 && std::memcmp(head.data(), "RIFF", 4) == 0) {
    auto layout = ReadRiffLayout(head, source->Size());
    if (!layout) return R::Fail(layout.error());
    return R(std::make_unique<RiffProducer>(std::move(source), *layout));
  }
  auto decoder = Wa1Decoder::Open(*source);
  if (!decoder) return R::Fail(decoder.error());
  // Moving the unique_ptr does not move the ByteSource itself, so the object the decoder was
  // opened on keeps its address and lives as long as the producer.
  return R(std::make_unique<Wa1Producer>(std::move(source), std::move(*decoder)));
}

// --- streams ---------------------------------------------------------------------------

StreamPcm::StreamPcm(std::unique_ptr<PcmSource> producer, size_t ringFrames, bool loop, bool waitForData)
    : producer_(std::move(producer)),
      rate_(producer_->rate()),
      channels_(producer_->channels()),
      waitForData_(waitForData),
      loop_(loop),
      capacity_(std::max<size_t>(ringFrames, 1024)) {
  ring_.resize(capacity_ * channels_);
  // Started last, because Work() uses the ring and the other members at once.
  worker_ = std::thread([this] { Work(); });
}

StreamPcm::~StreamPcm() {
  {
    // Set under the lock so that the worker cannot check stop_, miss the change and then sleep
    // through the notification. The join below still waits for a producer read in progress.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void StreamPcm::Work() {
  // Blocks of a quarter ring: the worker decodes outside the lock and copies in.
  const size_t block = capacity_ / 4;
  std::vector<int16_t> buf(block * channels_);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The room seen here is still there after the unlocked decoding: only this thread adds
      // frames, and Read can only free more.
      changed_.wait(lock, [&] { return stop_ || capacity_ - count_ >= block; });
      if (stop_) return;
    }
    size_t got = producer_->Read(buf.data(), block);
    if (got < block && loop_ && producer_->Rewind()) {
      // A looping sound goes on from its start in the same block; an empty sound
      // that rewinds would loop forever without a frame, so it ends.
      if (got > 0 || produced_.load() > 0)
        while (got < block) {
          const size_t more = producer_->Read(buf.data() + got * channels_, block - got);
          if (more == 0) break;
          got += more;
        }
    }
    std::lock_guard lock(mutex_);
    // head_ + count_ is the first free frame; the index is taken in samples and wraps at the
    // ring's end. Read moves head_ up by what it takes off count_, so this write place stays the
    // same modulo the capacity.
    for (size_t i = 0; i < got * channels_; ++i) ring_[((head_ + count_) * channels_ + i) % ring_.size()] = buf[i];
    count_ += got;
    produced_ += got;
    // A short block means the producer has ended or cannot go on looping. Its frames are stored
    // first, and Read reports the end only once the ring is empty as well.
    if (got < block) ended_ = true;
    changed_.notify_all();
    if (ended_) return;
  }
}

size_t StreamPcm::Read(int16_t* dest, size_t frames) {
  size_t done = 0;
  bool ended = false;
  while (done < frames) {
    std::unique_lock lock(mutex_);
    // Waiting takes whatever the ring holds each time: the ring may be smaller than
    // the request.
    if (waitForData_) changed_.wait(lock, [&] { return ended_ || count_ > 0; });
    const size_t n = std::min(frames - done, count_);
    for (size_t i = 0; i < n * channels_; ++i)
      dest[done * channels_ + i] = ring_[(head_ * channels_ + i) % ring_.size()];
    head_ = (head_ + n) % capacity_;
    count_ -= n;
    done += n;
    ended = ended_ && count_ == 0;
    lock.unlock();
    changed_.notify_all();
    if (ended || !waitForData_) break;
  }
  if (done == frames || ended) return done;
  // The worker fell behind: silence now rather than a stall of the device.
  std::fill(dest + done * channels_, dest + frames * channels_, int16_t{0});
  ++underruns_;
  // The silence counts as delivered frames. A return of 0 would make FeedChunk take the source for
  // finished and end the voice.
  return frames;
}

// --- the mixer ---------------------------------------------------------------------------

Mixer::~Mixer() {
  // Declared outside the locked block so that the voices, and with them possibly the last
  // reference to a source, are destroyed after the lock is released.
  std::vector<std::unique_ptr<Voice>> dying;
  {
    std::lock_guard lock(mutex_);
    dying.swap(voices_);
  }
}

template <typename Pred>
std::vector<std::unique_ptr<Mixer::Voice>> Mixer::Take(Pred pred) {
  // The removed voices go back to the caller and die there, after the lock is gone. Destroying a
  // StreamPcm joins its thread, and under the lock that wait would hold up Render.
  std::vector<std::unique_ptr<Voice>> taken;
  std::lock_guard lock(mutex_);
  for (auto it = voices_.begin(); it != voices_.end();) {
    if (pred(**it)) {
      taken.push_back(std::move(*it));
      it = voices_.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::unique_ptr<Mixer::Voice> Mixer::MakeVoice(std::shared_ptr<PcmSource> source, Bus bus, bool loop, int32_t gain) {
  // Render reads one or two samples a frame, so other channel counts are refused here. The
  // resampler is made for this source's rate and channels, which is why Resume checks both before
  // it swaps the source.
  if (!source || source->channels() < 1 || source->channels() > 2) return nullptr;
  auto resampler = Resampler::Create(source->rate(), rate_, source->channels());
  if (!resampler) return nullptr;
  auto v = std::make_unique<Voice>();
  v->source = std::move(source);
  v->resampler = std::move(*resampler);
  v->bus = bus;
  v->loop = loop;
  v->gain = gain;
  return v;
}

Mixer::VoiceId Mixer::Add(std::unique_ptr<Voice> v) {
  if (!v) return 0;
  // Voices that ran out are released here, on the machine's thread.
  Take([](const Voice& v) { return v.finished; });
  std::lock_guard lock(mutex_);
  v->id = nextId_++;
  // 0 is what a failed start returns, so the counter skips it when it wraps.
  if (nextId_ == 0) nextId_ = 1;
  const VoiceId id = v->id;
  voices_.push_back(std::move(v));
  return id;
}

Mixer::VoiceId Mixer::Start(std::shared_ptr<PcmSource> source, Bus bus, bool loop, int32_t gain) {
  return Add(MakeVoice(std::move(source), bus, loop, gain));
}

std::optional<Mixer::Progress> Mixer::ProgressOf(VoiceId id) const {
  std::lock_guard lock(mutex_);
  for (const auto& v : voices_)
    if (v->id == id) return Progress{v->fed, v->dropped + v->readyPos, v->sourceDone, v->finished};
  return std::nullopt;
}

std::array<int32_t, kBusCount + 1> Mixer::Gains() const {
  std::lock_guard lock(mutex_);
  // Bus gains in index order, then the master, the layout SetGains takes back. The four indexes
  // are written out and must agree with kBusCount.
  return {busGain_[0], busGain_[1], busGain_[2], busGain_[3], masterGain_};
}

void Mixer::SetGains(const std::array<int32_t, kBusCount + 1>& gains) {
  std::lock_guard lock(mutex_);
  for (int b = 0; b < kBusCount; ++b) busGain_[b] = gains[static_cast<size_t>(b)];
  masterGain_ = gains[kBusCount];
}

Mixer::VoiceId Mixer::Resume(std::shared_ptr<PcmSource> source, Bus bus, bool loop, int32_t gain, const Progress& at,
                             const std::function<std::shared_ptr<PcmSource>()>& then) {
  auto v = MakeVoice(std::move(source), bus, loop, gain);
  if (!v) return 0;
  // Not yet shared with the sound thread: the replay needs no lock, only its own scratch.
  std::vector<int16_t> scratch;
  auto drop = [&](uint64_t upTo) {
    const uint64_t n = std::min<uint64_t>(upTo - v->dropped, v->ready.size());
    v->ready.erase(v->ready.begin(), v->ready.begin() + static_cast<std::ptrdiff_t>(n));
    v->dropped += n;
  };
  // If the source had already ended, fed alone is not enough: the loop runs on until the end is
  // seen again and the resampler is flushed.
  while (!v->sourceDone && (v->fed < at.fed || at.sourceDone)) {
    const uint64_t before = v->fed;
    FeedChunk(*v, scratch, rate_);
    // Dropping what was already heard after each chunk keeps the queue short during a long replay.
    drop(at.mixed);
    if (v->fed == before && !v->sourceDone) break;  // a source that gives less this time
  }
  drop(at.mixed);
  v->mixed = at.mixed / std::max<uint16_t>(v->source->channels(), 1);
  v->finished = at.finished || (v->sourceDone && v->ready.empty());
  if (then) {
    auto next = then();
    if (!next || next->channels() != v->source->channels() || next->rate() != v->source->rate()) return 0;
    v->source = std::move(next);
  }
  return Add(std::move(v));
}

void Mixer::Stop(VoiceId id) {
  Take([id](const Voice& v) { return v.id == id; });
}
void Mixer::StopBus(Bus bus) {
  Take([bus](const Voice& v) { return v.bus == bus; });
}
void Mixer::StopAll() {
  Take([](const Voice&) { return true; });
}

void Mixer::SetGain(VoiceId id, int32_t gain) {
  std::lock_guard lock(mutex_);
  for (auto& v : voices_)
    if (v->id == id) v->gain = gain;
}
void Mixer::SetBusGain(Bus bus, int32_t gain) {
  std::lock_guard lock(mutex_);
  busGain_[static_cast<int>(bus)] = gain;
}
void Mixer::SetMasterGain(int32_t gain) {
  std::lock_guard lock(mutex_);
  masterGain_ = gain;
}

bool Mixer::IsPlaying(VoiceId id) const {
  std::lock_guard lock(mutex_);
  for (const auto& v : voices_)
    if (v->id == id) return !v->finished;
  // A finished voice and an unknown id both give false. FramesMixed tells them apart until the
  // finished voice is removed: it still gives the count for the one and -1 for the other.
  return false;
}

int64_t Mixer::FramesMixed(VoiceId id) const {
  std::lock_guard lock(mutex_);
  for (const auto& v : voices_)
    if (v->id == id) return static_cast<int64_t>(v->mixed);
  return -1;
}

size_t Mixer::voiceCount() const {
  std::lock_guard lock(mutex_);
  return voices_.size();
}

void Mixer::FeedChunk(Voice& v, std::vector<int16_t>& scratch, uint32_t deviceRate) {
  const uint16_t ch = v.source->channels();
  // A chunk is about 1,024 device frames of the source, and never less than 16 source
  // frames: a sound at a very low rate is converted a piece at a time instead of a whole
  // chunk at once (one second of 1 Hz sound is 44,100 frames here). The size depends on
  // the rates alone, so a voice replayed from its start reads the same chunks again.
  const size_t kChunk = static_cast<size_t>(
      std::clamp<uint64_t>(uint64_t{1024} * v.source->rate() / std::max<uint32_t>(deviceRate, 1), 16, 1024));
  // On a 44,100 Hz device a 22,050 Hz source gives chunks of 512 frames, a 1 Hz source is raised
  // from 0 to 16, and a 96,000 Hz source is cut from 2,229 to 1,024.
  scratch.resize(kChunk * ch);
  size_t got = v.source->Read(scratch.data(), kChunk);
  // A loop goes on without a gap, the resampler's filter running straight across it;
  // a sound with no frames at all ends instead.
  while (got < kChunk && v.loop && v.source->Rewind()) {
    const size_t more = v.source->Read(scratch.data() + got * ch, kChunk - got);
    if (more == 0) break;
    got += more;
  }
  v.fed += got;
  v.resampler->Process(std::span(scratch.data(), got * ch), v.ready);
  // Only a chunk without any frame ends the source; after a short one the next call finds the end.
  // Flush therefore runs once, after the last Process.
  if (got == 0) {
    v.sourceDone = true;
    v.resampler->Flush(v.ready);
  }
}

void Mixer::Fill(Voice& v, size_t frames) {
  const uint16_t ch = v.source->channels();
  while (!v.sourceDone && (v.ready.size() - v.readyPos) / ch < frames) {
    // Played samples are erased only once they make up half the queue, which saves moving the rest
    // on every call. dropped grows by what readyPos loses, so their sum, the progress ProgressOf
    // reports, does not change.
    if (v.readyPos > 0 && v.readyPos >= v.ready.size() / 2) {
      v.ready.erase(v.ready.begin(), v.ready.begin() + static_cast<std::ptrdiff_t>(v.readyPos));
      v.dropped += v.readyPos;
      v.readyPos = 0;
    }
    FeedChunk(v, scratch_, rate_);
  }
}

void Mixer::Render(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  // The sum is kept in 32 bits and clamped only at the end, so loud voices that cancel each other
  // are not clipped one by one.
  acc_.assign(frames * 2, 0);
  for (auto& vp : voices_) {
    Voice& v = *vp;
    if (v.finished) continue;
    Fill(v, frames);
    const uint16_t ch = v.source->channels();
    // The gains are 16.16 fixed point, multiplied in 64 bits. Voice 32768, bus 65536 and master
    // 32768 give 32768 and then 16384, a quarter; the 32768 added to each product below rounds to
    // the nearest sample.
    const int64_t g = (int64_t{v.gain} * busGain_[static_cast<int>(v.bus)] >> 16) * masterGain_ >> 16;
    const size_t n = std::min(frames, (v.ready.size() - v.readyPos) / ch);
    const int16_t* s = v.ready.data() + v.readyPos;
    for (size_t i = 0; i < n; ++i) {
      const int32_t l = static_cast<int32_t>((s[i * ch] * g + 32768) >> 16);
      const int32_t r = ch == 2 ? static_cast<int32_t>((s[i * 2 + 1] * g + 32768) >> 16) : l;
      acc_[2 * i] += l;
      acc_[2 * i + 1] += r;
    }
    v.readyPos += n * ch;
    v.mixed += n;
    // Both conditions are needed: an empty queue alone may be filled again, and an ended source
    // may still have samples queued.
    if (v.sourceDone && v.readyPos >= v.ready.size()) v.finished = true;
  }
  for (size_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(acc_[i], -32768, 32767));
}

// --- volume arithmetic -----------------------------------------------------------------

int32_t ChannelAttenuation(uint32_t base, uint32_t fader) {
  // Works in whole percent, in hundredths of a decibel. Base 65535 with fader 32768 gives v =
  // 32767, p = 49 and -619. Very small values take the fixed results below, which also keeps a p
  // of 0 away from the logarithm.
  const uint64_t v = uint64_t{base} * fader / 65536;
  if (v <= 99) return -10000;
  const uint64_t p = v * 100 / 65535;
  if (p <= 1) return -4000;
  return static_cast<int32_t>(2000.0 * std::log10(static_cast<double>(p) / 100.0));
}

int32_t GainOfAttenuation(int32_t hundredthsDb) {
  if (hundredthsDb <= -10000) return 0;
  if (hundredthsDb >= 0) return kUnityGain;
  // 2000 hundredths are a factor of ten in amplitude, so -2000 gives a tenth of kUnityGain.
  // Positive input was cut to unity above: this never amplifies.
  return static_cast<int32_t>(std::lround(kUnityGain * std::pow(10.0, hundredthsDb / 2000.0)));
}

uint32_t EffectiveVolume(uint32_t levelPerMille, uint32_t fader) {
  // 1000 per mille would be 65536 and is cut to 65535. A level of 500 is 32768, and with a fader
  // of 32768 the result is 16384.
  const uint64_t level = std::min<uint64_t>(uint64_t{levelPerMille} * 65536 / 1000, 65535);
  return static_cast<uint32_t>(level * std::min<uint32_t>(fader, 65535) / 65535);
}

int32_t GainOfEffective(uint32_t effective) {
  // EffectiveVolume stops at 65535, so that value stands for full volume and becomes exact unity;
  // lower ones serve as the gain unchanged.
  return effective >= 65535 ? kUnityGain : static_cast<int32_t>(effective);
}

Fader::TickResult Fader::Tick() {
  // A countdown of 0 means the fade is idle. Otherwise one step is made every `interval` ticks; an
  // interval of 0 stops it after one step.
  if (countdown == 0) return TickResult::kNone;
  if (--countdown != 0) return TickResult::kNone;
  countdown = interval;
  const int64_t next = int64_t{value} + step;
  // Landing exactly on a bound is not yet the end: from 1000 with step -1000 the value becomes 0,
  // and the end rule applies one interval later, when the next step would pass it.
  const bool clamped = next < 0 || next > 65535;
  value = static_cast<uint32_t>(std::clamp<int64_t>(next, 0, 65535));
  if (!clamped) return TickResult::kChanged;
  // Rules 0 and 1 stop the fade at the bound, and 1 also tells the caller to stop the sound. Under
  // another rule it keeps running, held at the bound and reporting kChanged.
  if (endRule == 0 || endRule == 1) countdown = 0;
  return endRule == 1 ? TickResult::kStopSound : TickResult::kChanged;
}

}  // namespace m32vn
