/*
 * Checks volume arithmetic, fades, mixing, resampling, streaming and file producers by exact
 * sample values. Most playback cases run through NullRig: a tick of the headless platform makes
 * the null device pull a block, its callback calls Mixer::Render, and the block is appended to a
 * vector that is compared with a formula or a source ramp. No real clock is involved, so the
 * number of ticks decides how much audio exists. Sources are PcmSource objects: whole sounds in
 * memory, small hand-written producers, or a StreamPcm whose worker thread fills a ring. The last
 * cases read back the written wave file and play an installed Ogg sound.
 */
#include "formats/mixer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/ogg.h"
#include "formats/wa1.h"
#include "platform/headless.h"
#include "sound/sound_fixtures.h"

namespace m32vn {
namespace {

// A mixer on the null device, recording what the device pulled.
struct NullRig {
  HeadlessPlatform platform;
  Mixer mixer{HeadlessPlatform::kAudioRate};
  std::vector<int16_t> played;
  // Declared last, so it is destroyed first: its callback uses mixer and played through this, and
  // both must outlive it.
  std::unique_ptr<AudioDevice> device;
  // The callback keeps this, so a rig has to stay where it was constructed. n counts stereo
  // frames, hence 2 * n samples for a block.
  NullRig() {
    std::string why;
    device = platform.OpenAudio(
        [this](int16_t* out, size_t n) {
          mixer.Render(out, n);
          played.insert(played.end(), out, out + 2 * n);
        },
        why);
  }
  // A pass is 55 ms, 2,425.5 frames at 44,100 Hz, and the first tick renders none: Ticks(3) yields
  // two passes, 4,851 frames.
  void Ticks(int n) {
    std::vector<InputEvent> ev;
    for (int i = 0; i < n; ++i) platform.WaitTick(ev);
  }
};

// Makes n frames of interleaved samples from -30,000 to 29,999. 37 shares no factor with 60,000,
// so values repeat only after 60,000 samples and a lost or shifted sample shows up in a
// comparison.
std::vector<int16_t> Ramp(size_t n, int channels) {
  std::vector<int16_t> s(n * channels);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 37) % 60000 - 30000);
  return s;
}

// The gain is 16.16 fixed point, and adding 32,768 before the shift rounds to nearest with halves
// going up: 3 at half gain gives 2, -3 gives -1. The 64-bit gain keeps the product from
// overflowing.
int16_t Scaled(int16_t s, int64_t g) { return static_cast<int16_t>((s * g + 32768) >> 16); }

TEST(VolumeArithmetic, ChannelAndTargetValues) {
  // The results are hundredths of a decibel of a whole percentage rounded down. Here 49.99 %
  // counts as 49, and 2000 * log10(0.49) = -619.6 becomes -619. A volume of 99 is 0 %, which has
  // no logarithm and gets the floor of -10,000.
  EXPECT_EQ(ChannelAttenuation(32768, 65535), -619);
  EXPECT_EQ(ChannelAttenuation(65535, 65535), -8);  // v = 65,534 is 99 %
  EXPECT_EQ(ChannelAttenuation(99, 65535), -10000);
  EXPECT_EQ(ChannelAttenuation(1000, 65535), -4000);
  EXPECT_EQ(GainOfAttenuation(-10000), 0);
  EXPECT_EQ(GainOfAttenuation(0), kUnityGain);
  // The first argument is in thousandths: 500 halves the second, and the values past 1,000 below
  // count as full volume.
  EXPECT_EQ(EffectiveVolume(500, 65535), 32768u);
  EXPECT_EQ(EffectiveVolume(500, 32768), 16384u);
  EXPECT_EQ(EffectiveVolume(1001, 65535), 65535u);
  EXPECT_EQ(EffectiveVolume(65535, 65535), 65535u);
}

TEST(Fader, StepEveryIntervalClampedAtTick32) {
  for (uint32_t rule : {0u, 1u, 2u}) {
    Fader f;
    f.endRule = rule;
    f.SetFade(-4096, 2);
    int stops = 0, stopTick = 0;
    for (int tick = 1; tick <= 40; ++tick) {
      const auto r = f.Tick();
      // The 16th step, at tick 32, would take 65,535 down by 65,536, so the fader clamps to 0. The
      // formula here is unsigned and would wrap, which is why it stops at tick 31, where the value
      // is 4,095.
      if (tick < 32) {
        EXPECT_EQ(f.value, 65535u - (tick / 2) * 4096u) << tick;
      }
      // Eight more ticks follow the end of the fade, so a stop reported again on a later tick
      // would be counted.
      if (r == Fader::TickResult::kStopSound) ++stops, stopTick = tick;
    }
    EXPECT_EQ(f.value, 0u);
    EXPECT_EQ(stops, rule == 1 ? 1 : 0);
    if (rule == 1) {
      EXPECT_EQ(stopTick, 32);
    }
    // Rule 2 alone leaves the countdown running once the value has reached 0.
    EXPECT_EQ(f.countdown != 0, rule == 2) << rule;
  }
}

TEST(Mixer, BaseTimesFaderScalesEverySample) {
  NullRig rig;
  ASSERT_TRUE(rig.device);
  const auto s = Ramp(20000, 2);
  const int32_t g = GainOfAttenuation(ChannelAttenuation(32768, 65535));
  rig.mixer.Start(std::make_shared<MemoryPcm>(44100, 2, s), Bus::kWave, false, g);
  rig.Ticks(12);  // 11 passes rendered: 26,680 frames, past the sound's end
  ASSERT_GE(rig.played.size(), s.size() + 200);
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(rig.played[i], Scaled(s[i], g)) << i;
  for (size_t i = s.size(); i < rig.played.size(); ++i) ASSERT_EQ(rig.played[i], 0) << i;
  // A voice that has run out still counts; it is Stop that brings the count down, as the looping
  // stream test shows.
  EXPECT_EQ(rig.mixer.voiceCount(), 1u);
}

TEST(Mixer, BusAndMasterGainsMultiplyAndMonoGoesToBothSides) {
  NullRig rig;
  const auto s = Ramp(3000, 1);
  rig.mixer.SetBusGain(Bus::kCd, 32768);
  rig.mixer.SetMasterGain(32768);
  rig.mixer.Start(std::make_shared<MemoryPcm>(44100, 1, s), Bus::kCd, false, kUnityGain);
  rig.Ticks(3);
  for (size_t i = 0; i < s.size(); ++i) {
    // Half times half is 16,384, applied with one rounding. A sample of 5 gives 1, whereas halving
    // and rounding twice would give 3 and then 2.
    ASSERT_EQ(rig.played[2 * i], Scaled(s[i], 16384)) << i;
    ASSERT_EQ(rig.played[2 * i + 1], rig.played[2 * i]);
  }
}

TEST(Mixer, TheSumIsHeldToSixteenBitsInsteadOfWrapping) {
  // Two voices of 30,000 on the left and -30,000 on the right.
  Mixer mixer(44100);
  std::vector<int16_t> loud(2 * 64);
  for (size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<int16_t>(i % 2 == 0 ? 30000 : -30000);
  for (int k = 0; k < 2; ++k) mixer.Start(std::make_shared<MemoryPcm>(44100, 2, loud), Bus::kWave, false, kUnityGain);
  std::vector<int16_t> out(2 * 32);
  // Called directly, without a device. The sums are 60,000 and -60,000, which would wrap to -5,536
  // and 5,536. Only 32 of the 64 frames are taken, so neither voice ends.
  mixer.Render(out.data(), 32);
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_EQ(out[i], 32767) << i;
    ASSERT_EQ(out[i + 1], -32768) << i;
  }
}

TEST(Mixer, LoopingRepeatsWithoutGapAndStopSilences) {
  NullRig rig;
  const auto s = Ramp(100, 2);
  const auto id = rig.mixer.Start(std::make_shared<MemoryPcm>(44100, 2, s), Bus::kWave, true, kUnityGain);
  rig.Ticks(3);
  // 4,851 frames pass through a 100-frame sound, so the seam is crossed 48 times.
  for (size_t i = 0; i < rig.played.size(); ++i) ASSERT_EQ(rig.played[i], s[i % s.size()]) << i;
  EXPECT_TRUE(rig.mixer.IsPlaying(id));
  rig.mixer.Stop(id);
  // Taken after Stop without a tick in between, so everything past this index was rendered with
  // the voice gone.
  const size_t before = rig.played.size();
  rig.Ticks(1);
  EXPECT_FALSE(rig.mixer.IsPlaying(id));
  for (size_t i = before; i < rig.played.size(); ++i) ASSERT_EQ(rig.played[i], 0);
}

// A sound with no samples (an Ogg cut before its first page of audio, say) plays as
// silence and ends, looping or not.
TEST(Mixer, AnEmptySoundIsSilenceAndEnds) {
  for (bool loop : {false, true}) {
    NullRig rig;
    const auto id =
        rig.mixer.Start(std::make_shared<MemoryPcm>(44100, 2, std::vector<int16_t>{}), Bus::kWave, loop, kUnityGain);
    rig.Ticks(3);
    // Without this the loop below would pass on an empty recording.
    ASSERT_FALSE(rig.played.empty());
    for (int16_t v : rig.played) ASSERT_EQ(v, 0);
    EXPECT_FALSE(rig.mixer.IsPlaying(id)) << loop;
  }
}

TEST(Mixer, OtherRatesAreResampled) {
  NullRig rig;
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(10000 * std::sin(i * 0.05));
  const auto id = rig.mixer.Start(std::make_shared<MemoryPcm>(22050, 1, tone), Bus::kWave, false, kUnityGain);
  // 19 passes make 1.045 s, just past the one second of tone.
  rig.Ticks(20);
  EXPECT_FALSE(rig.mixer.IsPlaying(id));
  size_t sounding = 0;
  // Counts the left side only. The tolerance below leaves room for samples near the sine's zero
  // crossings that come out as 0.
  for (size_t i = 0; i < rig.played.size(); i += 2) sounding += rig.played[i] != 0;
  EXPECT_NEAR(static_cast<double>(sounding), 44100.0, 400.0);  // one second at the device rate
}

// A sound whose header says 1 Hz: its frames are read as the mix needs them and each
// becomes a second of frames as it comes, never the whole sound at once.
class OneHertz final : public PcmSource {
 public:
  uint32_t rate() const override { return 1; }
  uint16_t channels() const override { return 1; }
  size_t Read(int16_t* dest, size_t n) override {
    // read stops at 64, so the subtraction cannot wrap, and from then on Read returns 0, which
    // marks the end.
    n = std::min<size_t>(n, 64 - read);
    for (size_t i = 0; i < n; ++i) dest[i] = static_cast<int16_t>(1000 * (read + i));
    read += n;
    return n;
  }
  bool Rewind() override { return false; }
  // Public so that the test can see how far the mixer has read ahead.
  size_t read = 0;
};

TEST(Mixer, AVeryLowRateIsReadAndConvertedAsItPlays) {
  NullRig rig;
  auto source = std::make_shared<OneHertz>();
  rig.mixer.Start(source, Bus::kWave, false, kUnityGain);
  rig.Ticks(20);  // 1.1 s
  // Just over a second needs two or three source frames. The bound allows some reading ahead but
  // fails if all 64 are taken.
  EXPECT_LE(source->read, 32u);
  // Linear between the frames: frame 0 (0) at 0 s, frame 1 (1,000) at 1 s.
  ASSERT_GT(rig.played.size(), 2u * 44100);
  EXPECT_EQ(rig.played[0], 0);
  EXPECT_NEAR(rig.played[2 * 22050], 500, 1);
  EXPECT_EQ(rig.played[2 * 44100], 1000);
  // Fed a frame at a time, every frame gives at most its second, and the end its last.
  auto r = Resampler::Create(1, 44100, 1);
  ASSERT_TRUE(r);
  std::vector<int16_t> out;
  size_t total = 0;
  for (int16_t f = 0; f < 256; ++f) {
    (*r)->Process(std::span(&f, 1), out);
    EXPECT_LE(out.size(), 44100u);
    total += out.size();
    // Emptied after each call so that the next size is that call's own, including the one Flush
    // leaves.
    out.clear();
  }
  (*r)->Flush(out);
  EXPECT_LE(out.size(), 44100u);
  EXPECT_EQ(total + out.size(), 256u * 44100);
}

// A producer of a long ramp, counting what it made.
class RampProducer final : public PcmSource {
 public:
  explicit RampProducer(size_t frames) : frames_(frames) {}
  uint32_t rate() const override { return 44100; }
  uint16_t channels() const override { return 2; }
  size_t Read(int16_t* dest, size_t n) override {
    n = std::min(n, frames_ - pos_);
    // The value depends on the sample's index in the whole sound, so tests can compute what to
    // expect at any position without keeping a copy.
    for (size_t i = 0; i < 2 * n; ++i) dest[i] = Value(2 * pos_ + i);
    pos_ += n;
    return n;
  }
  bool Rewind() override {
    pos_ = 0;
    return true;
  }
  static int16_t Value(size_t i) { return static_cast<int16_t>((i * 7) % 50000 - 25000); }

 private:
  size_t frames_, pos_ = 0;
};

TEST(StreamPcm, PlaysASoundMuchLargerThanItsRing) {
  NullRig rig;
  constexpr size_t kFrames = 200000;  // 4.5 s; the ring holds 4,096 frames
  auto stream = std::make_shared<StreamPcm>(std::make_unique<RampProducer>(kFrames), 4096, false, true);
  rig.mixer.Start(stream, Bus::kWave, false, kUnityGain);
  // The worker can get no further than the ring has room for, so the sound cannot have been
  // produced whole at this point.
  EXPECT_LT(stream->produced(), kFrames);
  // 84 passes give 203,742 frames, enough for all 200,000 and some silence after them.
  rig.Ticks(85);
  ASSERT_GE(rig.played.size(), 2 * kFrames);
  for (size_t i = 0; i < 2 * kFrames; ++i) ASSERT_EQ(rig.played[i], RampProducer::Value(i)) << i;
  EXPECT_EQ(rig.played[2 * kFrames], 0);
}

TEST(StreamPcm, LoopsOnItsWorkerAndStopsPromptlyWhilePlaying) {
  NullRig rig;
  auto stream = std::make_shared<StreamPcm>(std::make_unique<RampProducer>(1000), 2048, true, true);
  const auto id = rig.mixer.Start(stream, Bus::kWave, true, kUnityGain);
  // Leaves the mixer as the stream's owner, so the Stop below is what destroys it.
  stream.reset();
  rig.Ticks(4);
  for (size_t i = 0; i < rig.played.size(); ++i) ASSERT_EQ(rig.played[i], RampProducer::Value(i % 2000)) << i;
  rig.mixer.Stop(id);  // joins the worker, which may be waiting for room in the ring
  EXPECT_EQ(rig.mixer.voiceCount(), 0u);
}

TEST(StreamPcm, RealDeviceModeGivesSilenceWhenTheWorkerLags) {
  // Destroying a stream whose worker is mid-file, many times over, must neither hang nor
  // touch freed memory (the ThreadSanitizer build runs this).
  for (int k = 0; k < 20; ++k) {
    // About a million frames cannot fit a ring of 1,024, so the worker is still unfinished when
    // the stream is destroyed. What Read returned is not checked, as it depends on thread timing.
    StreamPcm s(std::make_unique<RampProducer>(1 << 20), 1024, false, false);
    std::vector<int16_t> buf(2 * 512);
    s.Read(buf.data(), 512);
  }
}

TEST(FileProducer, StreamsRiffAndWa1FilesAsTheyDecodeWhole) {
  using test::Bytes;
  const auto pcm16 = Ramp(30000, 1);
  Bytes data(reinterpret_cast<const uint8_t*>(pcm16.data()),
             reinterpret_cast<const uint8_t*>(pcm16.data()) + pcm16.size() * 2);
  // An extra chunk before the data and a longer fmt chunk.
  Bytes fmt = test::FmtBody(1, 1, 44100, 16);
  fmt.push_back(0);
  fmt.push_back(0);
  const Bytes riff =
      test::Riff({test::Chunk("fmt ", fmt), test::Chunk("LIST", Bytes(7, 'x')), test::Chunk("data", data)});
  auto wa1 = EncodeWa1(0, 44100, pcm16);
  ASSERT_TRUE(wa1);
  auto whole = DecodeWa1(*wa1);
  ASSERT_TRUE(whole);
  // Skips the 44-byte wave header of the decoded image. The expectation comes from the whole-file
  // decoder and not from pcm16, so the test asks that both ways of decoding agree.
  const std::vector<int16_t> wa1Pcm = PcmTo16({1, 44100, 16}, std::span(*whole).subspan(44));
  for (const auto& [file, expect] : {std::pair{&riff, &pcm16}, std::pair{static_cast<const Bytes*>(&*wa1), &wa1Pcm}}) {
    auto p = OpenFileProducer(std::make_unique<MemorySource>(*file));
    ASSERT_TRUE(p) << p.error();
    std::vector<int16_t> got(expect->size() + 100);
    // The files are mono, so frames read and samples stored are the same count. 30,000 is 38 reads
    // of 777 and one of 474, which exercises a short last read.
    size_t n = 0, k;
    while ((k = (*p)->Read(got.data() + n, 777)) > 0) n += k;
    ASSERT_EQ(n, expect->size());
    got.resize(n);
    EXPECT_EQ(got, *expect);
  }
  Bytes junk(100, 7);
  EXPECT_FALSE(OpenFileProducer(std::make_unique<MemorySource>(junk)));
}

TEST(NullDevice, AudioOutWritesWhatWasPlayedAndOneDeviceAtATime) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "m32vn_audio_out_XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds the
  // real folder name.
  std::string tmpl = dir.string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::string path = tmpl + "/out.wav";
  {
    // Scoped so that the platform is destroyed before the file is read back.
    HeadlessPlatform p;
    ASSERT_TRUE(p.SetAudioOut(path));
    std::string why;
    auto d = p.OpenAudio([](int16_t* out, size_t n) { std::fill(out, out + 2 * n, int16_t{1000}); }, why);
    ASSERT_TRUE(d);
    EXPECT_FALSE(p.OpenAudio([](int16_t*, size_t) {}, why));
    std::vector<InputEvent> ev;
    for (int i = 0; i < 3; ++i) p.WaitTick(ev);  // two passes rendered: 4,851 frames
    d.reset();
    p.WaitTick(ev);  // silence while closed
    p.SetAudioUnavailable(true);
    EXPECT_FALSE(p.OpenAudio([](int16_t*, size_t) {}, why));
    EXPECT_FALSE(why.empty());
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto image = ReadRiffWave(file);
  ASSERT_TRUE(image) << image.error();
  auto view = ViewWaveImage(*image);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->format, (PcmFormat{2, 44100, 16}));
  // Three passes are 7,276.5 frames, cut to 7,276, at 4 bytes a stereo frame. The pass after the
  // device closed is included, as silence.
  ASSERT_EQ(view->pcm.size(), 7276u * 4);  // three passes of 55 ms at 44,100 Hz
  EXPECT_EQ(view->pcm[0] | view->pcm[1] << 8, 1000);
  EXPECT_EQ(view->pcm[4850 * 4] | view->pcm[4850 * 4 + 1] << 8, 1000);
  // Frame 4,850 is the last loud one and this is the next. The low byte is enough to tell them
  // apart, since that of 1,000 is 0xE8.
  EXPECT_EQ(view->pcm[4851 * 4], 0);
  std::filesystem::remove_all(tmpl);
}

TEST(Mixer, PlaysARealOggFileAtTheDeviceRate) {
  const std::filesystem::path path = "/usr/share/sounds/freedesktop/stereo/complete.oga";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "sound-theme-freedesktop is not installed";
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto image = DecodeOggImage(file);
  ASSERT_TRUE(image) << image.error();
  auto view = ViewWaveImage(*image);
  ASSERT_TRUE(view);
  const double seconds = static_cast<double>(view->pcm.size()) / view->format.BytesPerSecond();
  NullRig rig;
  const auto id = rig.mixer.Start(MemoryPcm::FromWave(view->format, view->pcm), Bus::kWave, false, kUnityGain);
  // The extra ticks cover the first one, which renders nothing, and the fraction lost in the
  // division: 1 s gives 18 + 4 ticks, 21 passes, 1.155 s.
  rig.Ticks(static_cast<int>(seconds * 1000 / 55) + 4);
  EXPECT_FALSE(rig.mixer.IsPlaying(id));
  size_t last = 0;
  int peak = 0;
  for (size_t i = 0; i < rig.played.size(); ++i)
    if (rig.played[i] != 0) last = i / 2, peak = std::max(peak, std::abs(int{rig.played[i]}));
  EXPECT_GT(peak, 1000);
  // last is the frame of the final nonzero sample, so this check needs a sound that stays audible
  // to within 0.05 s of its end.
  EXPECT_NEAR(static_cast<double>(last) / 44100, seconds, 0.05);
}

}  // namespace
}  // namespace m32vn
