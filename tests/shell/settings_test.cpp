// The player's settings file: its text form, the display settings in it, and a round
// trip through the disk.
#include "shell/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "formats/registry.h"

#include "support/script_run.h"

namespace m32vn {
namespace {

TEST(SettingsFile, ParsesKeepsUnknownKeysAndRoundTrips) {
  // Only three of these lines yield entries. The comment, the line without an equals sign and the
  // line with nothing before its equals sign yield none, and the indented scale merges with the
  // later one, which shows that spaces around a key are not part of it.
  const SettingsFile f = SettingsFile::Parse(
      "# a comment\n  scale = 150 \r\nno equals sign\nsoundfont = /usr/share/sounds/sf2/x.sf2\n"
      "=orphan\nscale=200\n\nfilter=linear");
  EXPECT_EQ(f.Get("scale"), "200");  // the last one counts
  EXPECT_EQ(f.Get("soundfont"), "/usr/share/sounds/sf2/x.sf2");
  EXPECT_EQ(f.Get("filter"), "linear");
  EXPECT_FALSE(f.Get("orphan"));
  EXPECT_EQ(f.entries().size(), 3u);
  // Text is compared through a second parse, so what has to survive is the entries and their
  // order, not the layout or comments of the input.
  const SettingsFile again = SettingsFile::Parse(f.Text());
  EXPECT_EQ(again.entries(), f.entries());
}

TEST(SettingsFile, DisplaySettingsAcceptOnlyTheirValues) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true. Rows give just the leading members, so an omitted one is
    // expected at its default: "volume = 0" expects windowed, 100 percent and Sharp beside the
    // volume it sets. The rows also pin the limits, since volume 100 passes and 101 does not, and
    // scale 10 passes while 5 does not.
    DisplaySettings want;
  } cases[] = {
      {"", true, {}},
      {"fullscreen = on\nscale = 150\nfilter = integer", true, {true, 150, ScaleFilter::Integer}},
      {"volume = 0", true, {false, 100, ScaleFilter::Sharp, 0}},
      {"volume = 100\nscale = 10", true, {false, 10, ScaleFilter::Sharp, 100}},
      {"volume = 101", false, {}},
      {"volume = -1", false, {}},
      {"volume = loud", false, {}},
      {"fullscreen = no\nfilter = linear", true, {false, 100, ScaleFilter::Linear}},
      {"fullscreen = maybe", false, {}},
      {"scale = 5", false, {}},
      {"scale = 150%", false, {}},
      {"filter = bicubic", false, {}},
  };
  for (const Case& c : cases) {
    DisplaySettings d;
    auto err = ReadDisplaySettings(SettingsFile::Parse(c.text), d);
    EXPECT_EQ(!err.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(d.fullscreen, c.want.fullscreen) << c.text;
    EXPECT_EQ(d.scalePercent, c.want.scalePercent) << c.text;
    EXPECT_EQ(d.filter, c.want.filter) << c.text;
    EXPECT_EQ(d.volumePercent, c.want.volumePercent) << c.text;
  }
}

TEST(SettingsFile, SavedSettingsReadBackTheSame) {
  test::TempDir dir;
  // The folder "sub" does not exist yet, so Save has to create it before it can write.
  const auto file = dir.path() / "sub" / "settings.txt";
  std::string why;
  auto missing = SettingsFile::Load(file, why);
  ASSERT_TRUE(missing);  // a missing file is an empty one
  EXPECT_TRUE(missing->entries().empty());
  SettingsFile f = SettingsFile::Parse("soundfont = x.sf2\n");
  // Adds the display settings to a file that already holds a key they know nothing about; that key
  // must still be there after the round trip.
  WriteDisplaySettings({true, 175, ScaleFilter::Linear, 35}, f);
  ASSERT_EQ(f.Save(file), "");
  auto back = SettingsFile::Load(file, why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->entries(), f.entries());
  DisplaySettings d;
  EXPECT_FALSE(ReadDisplaySettings(*back, d));
  EXPECT_TRUE(d.fullscreen);
  EXPECT_EQ(d.scalePercent, 175);
  EXPECT_EQ(d.filter, ScaleFilter::Linear);
  EXPECT_EQ(d.volumePercent, 35);
  EXPECT_EQ(back->Get("soundfont"), "x.sf2");
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// A writer killed (kill -9) while it rewrites the registry or the settings over and over
// leaves one whole version of the file, never a cut one.
TEST(KilledWriterTest, RegistryAndSettingsStayWhole) {
  test::TempDir dir;
  const std::filesystem::path reg = dir.path() / "registry.txt", set = dir.path() / "settings.txt";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child stays in this endless loop until it is killed, so it never returns into the test
    // framework. No destructor runs at the end either, so the registry file must be written by the
    // Set calls themselves.
    Registry r(reg);
    for (int gen = 0;; ++gen) {
      // Each round fills both values with a single letter, so round 27 writes 'b' throughout. A
      // file mixed from two rounds would show two letters, and a cut one would be too short.
      const char c = static_cast<char>('a' + gen % 26);
      r.Set(1, "Software\\Game", "Big", {Registry::kBinary, std::vector<uint8_t>(20000, static_cast<uint8_t>(c))});
      SettingsFile s;
      s.Set("big", std::string(20000, c));
      s.Save(set);
    }
  }
  // Kill it once both files have been replaced a few times.
  int changes = 0;
  std::filesystem::file_time_type last{};
  for (int i = 0; i < 100000 && changes < 5; ++i) {
    // The file may not be there yet; with an error code the query reports that instead of
    // throwing.
    std::error_code ec;
    auto t = std::filesystem::last_write_time(set, ec);
    if (!ec && t != last) {
      // The first sighting counts as a change too, so five changes mean one creation and at least
      // four replacements.
      last = t;
      ++changes;
    }
    ::usleep(1000);
  }
  ::kill(child, SIGKILL);
  int status = 0;
  // The signal takes effect asynchronously. Waiting for the child makes sure that nothing is still
  // writing when the files are read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  Registry r(reg);
  auto v = r.Get(1, "Software\\Game", "Big");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->bytes.size(), 20000u);
  EXPECT_EQ(std::count(v->bytes.begin(), v->bytes.end(), v->bytes[0]), 20000);
  std::string why;
  auto s = SettingsFile::Load(set, why);
  ASSERT_TRUE(s) << why;
  auto big = s->Get("big");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 20000u);
  EXPECT_EQ(std::count(big->begin(), big->end(), (*big)[0]), 20000);
}

}  // namespace
}  // namespace m32vn
