// The engine menu's master volume: the backend scales what the device plays, after the
// game's mix.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/headless.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::TempDir;

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MasterVolume, ScalesBothChannelsByTheSquareOfTheShare) {
  struct Case {
    int percent;
    int16_t in, out;
  };
  const Case cases[] = {
      {100, 20000, 20000}, {50, 20000, 5000}, {50, -32768, -8192},   {10, 30000, 300},
      {0, 32767, 0},       {-20, 12345, 0},   {180, -12345, -12345},
  };
  for (const Case& c : cases) {
    int16_t frames[4] = {c.in, c.in, static_cast<int16_t>(-c.in / 2), c.in};
    ApplyMasterVolume(frames, 2, c.percent);
    EXPECT_EQ(frames[0], c.out) << c.percent;
    EXPECT_EQ(frames[1], c.out) << c.percent;
    EXPECT_EQ(frames[3], c.out) << c.percent;
  }
  // Only the frames asked for are touched.
  int16_t frames[4] = {1000, 1000, 1000, 1000};
  ApplyMasterVolume(frames, 1, 0);
  EXPECT_EQ(frames[1], 0);
  EXPECT_EQ(frames[2], 1000);
}

TEST(MasterVolume, TheHeadlessDeviceWritesTheMixAtThePlayersVolume) {
  TempDir d;
  const auto out = d.path() / "played.wav";
  {
    HeadlessPlatform p;
    EXPECT_EQ(p.masterVolume(), 100);
    p.SetMasterVolume(250);
    EXPECT_EQ(p.masterVolume(), 100);
    p.SetMasterVolume(50);
    ASSERT_TRUE(p.SetAudioOut(out.string()));
    std::string why;
    auto device = p.OpenAudio([](int16_t* f, size_t n) { std::fill(f, f + 2 * n, int16_t{16000}); }, why);
    ASSERT_NE(device, nullptr) << why;
    std::vector<InputEvent> events;
    ASSERT_TRUE(p.WaitTick(events));
    ASSERT_TRUE(p.WaitTick(events));
    p.SetMasterVolume(0);
    ASSERT_TRUE(p.WaitTick(events));
    device.reset();
  }
  const std::string wav = ReadAll(out);
  ASSERT_GT(wav.size(), 44u);
  std::vector<int16_t> samples;
  for (size_t i = 44; i + 1 < wav.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(wav[i]) | static_cast<uint8_t>(wav[i + 1]) << 8));
  // Each pass renders the frames due since the previous one: half the level while the
  // volume was 50, silence once it was 0, nothing at the full level in between.
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.front(), 4000);
  EXPECT_EQ(samples.back(), 0);
  const auto firstSilent = std::find(samples.begin(), samples.end(), int16_t{0});
  EXPECT_TRUE(std::all_of(samples.begin(), firstSilent, [](int16_t s) { return s == 4000; }));
  EXPECT_TRUE(std::all_of(firstSilent, samples.end(), [](int16_t s) { return s == 0; }));
}

}  // namespace
}  // namespace m32vn
