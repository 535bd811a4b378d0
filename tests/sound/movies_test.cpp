// The movie instructions on the engine: frames on the screen at given virtual times,
// the waits and what ends them, repeats, the file lookup, damaged files and test mode,
// and a playing movie kept in a snapshot and taken up again.
// The movies are made with the ffmpeg command line in a temporary folder; without it
// the tests are skipped.
#include "sound/movies.h"

#include <gtest/gtest.h>

#include <fstream>

#include "formats/file_layer.h"
#include "formats/media_error.h"
#include "formats/pkv.h"
#include "graphics/graphics.h"
#include "machine/engine_state.h"
#include "platform/temp_folder.h"
#include "shell/input.h"
#include "sound/media_fixtures.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

// 64 x 48 at 10 frames a second for 2 s, stored losslessly: frame n's pixel (x, y) is
// red n * 12, green x * 4, blue y * 5; a 440 Hz tone beside it.
constexpr char kPattern[] =
    "-f lavfi -i \"nullsrc=s=64x48:r=10:d=2,format=rgb24,geq=r='N*12':g='X*4':b='Y*5'\" "
    "-f lavfi -i \"sine=f=440:d=2:r=22050\" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le";

// The pattern as the demo's movie is stored: MPEG-4 pictures, a key frame every eight
// and frames predicted both ways between them, MPEG audio.
constexpr char kLossy[] =
    "-f lavfi -i \"nullsrc=s=64x48:r=10:d=2,format=rgb24,geq=r='N*12':g='X*4':b='Y*5'\" "
    "-f lavfi -i \"sine=f=440:d=2:r=22050\" -c:v mpeg4 -q:v 5 -g 8 -bf 2 -c:a mp2 -b:a 64k";

std::vector<uint8_t> Made(const char* args, const fs::path& out) {
  if (!test::Ffmpeg(args, out)) return {};
  std::ifstream in(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Fixture {
  TempFolder tmp{"m32vn-movies-"};
  fs::path avi = tmp.path() / "PAT.AVI";
  bool made = false;
  std::vector<uint8_t> bytes, lossy;
  Fixture() {
    made = test::HaveFfmpegTool() && !(bytes = Made(kPattern, avi)).empty();
    if (made) lossy = Made(kLossy, tmp.path() / "LOSSY.AVI");
  }
};

const Fixture& Movie() {
  static const Fixture f;
  return f;
}

#define NEED_MOVIE() \
  if (!Movie().made) GTEST_SKIP() << "the ffmpeg command line is not installed (Debian package ffmpeg)"

uint32_t PatternPixel(int n, int x, int y) {
  return (static_cast<uint32_t>(n * 12 & 0xFF) << 16) | static_cast<uint32_t>(x * 4) << 8 |
         static_cast<uint32_t>(y * 5);
}

// The composed screen's pixels in a rectangle, against frame n of the pattern placed
// there: the number of pixels that differ.
int Differences(Engine& e, int n, int left, int top) {
  const Frame f = ComposeScreen(e, true);
  int bad = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      if (FramePixel(f, left + x, top + y) != PatternPixel(n, x, y)) ++bad;
  return bad;
}

test::ScriptRun Start(const std::string& source, const std::string& input = "") {
  test::RunSettings s;
  s.input = input;
  test::ScriptRun run = test::StartScript(source, s);
  EXPECT_TRUE(run.started);
  test::WriteBytes(run.dir->path() / "PAT.AVI", Movie().bytes);
  return run;
}

TEST(MoviesOnScreen, FramesAtVirtualTimesOverTheSlotWindow) {
  NEED_MOVIE();
  // The movie in a true-colour window of its own at (10, 20) of it, at its own size.
  test::ScriptRun run = Start(R"(
    _create_window 3, 1, 100, 50, 200, 150, 0, 0
    _change_color 3, 24
    _set_clear_color 3, 0x204060
    _clear_text_area 3
    _play_movie v[1], "PAT.AVI", 3, 10, 20, 64, 48, 0, 1
    _wait_movie
    let v[2], 1
    _wait_time 100000
  )");
  const auto out = run.dir->path() / "played.wav";
  ASSERT_TRUE(run.platform->SetAudioOut(out.string()));
  run.Continue(1);
  EXPECT_EQ(run.cell(1), 0);
  Engine& e = *run.engine;
  const int left = e.gfx().slots[3].clientX + 10, top = e.gfx().slots[3].clientY + 20;
  // Passes every 55 ms from the one that started the movie: the frame of each is the
  // last whose time (n x 100 ms) has come.
  int ticks = 0;
  for (const auto& [at, frame] :
       std::initializer_list<std::pair<int, int>>{{1, 0}, {2, 1}, {9, 4}, {19, 10}, {36, 19}}) {
    run.Continue(static_cast<uint64_t>(at - ticks));
    ticks = at;
    EXPECT_EQ(e.movies().frameUs(Movies::kGraph), frame * 100'000) << "after " << at << " passes";
    EXPECT_EQ(Differences(e, frame, left, top), 0) << "after " << at << " passes";
    EXPECT_EQ(run.cell(2), 0);
  }
  // Around the movie the window's own picture; after it the window shows it again whole.
  EXPECT_EQ(FramePixel(ComposeScreen(e, true), left - 1, top), 0x604020u);
  run.Continue(2);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_FALSE(e.movies().GraphPlaying());
  EXPECT_EQ(FramePixel(ComposeScreen(e, true), left + 5, top + 5), 0x604020u);
  EXPECT_EQ(e.input().activationMarker, 2);  // the end stops the movie player's movie
  // Its sound went to the movie bus of the mixer.
  run.engine.reset();
  run.platform.reset();
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> wav((std::istreambuf_iterator<char>(in)), {});
  int peak = 0;
  for (size_t i = 44 + 4 * 44100 / 2; i + 1 < wav.size() && i < 44 + 4 * 44100; i += 4)
    peak = std::max(peak, std::abs(int{static_cast<int16_t>(wav[i] | wav[i + 1] << 8)}));
  EXPECT_GT(peak, 1000);
}

TEST(MoviesOnScreen, OwnSizeFullScreenAndLargeRectangles) {
  NEED_MOVIE();
  // Width 0: its own size at the window's origin; full screen: the whole main window
  // (4 : 3 like the movie); a rectangle far beyond the screen is clipped to its window.
  test::ScriptRun run = Start(R"(
    _play_avi v[1], "PAT.AVI", 0, 300, 300, 0, 0, 0, 0, 0
    _wait_time 120
    _play_movie v[2], "PAT.AVI", 0, 0, 0, 0, 0, 1, 0
    _wait_time 100000
  )");
  run.Continue(2);
  Engine& e = *run.engine;
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_TRUE(e.movies().VideoPlaying());
  EXPECT_EQ(Differences(e, 0, 0, 0), 0);
  run.Continue(3);
  ASSERT_EQ(run.cell(2), 0);
  const Frame f = ComposeScreen(e, true);
  ASSERT_EQ(f.width, 800);
  ASSERT_EQ(f.height, 600);
  // Scaled 12.5 times: the colour ramps of frame 0 show near the corners.
  EXPECT_NEAR(static_cast<int>(FramePixel(f, 799, 5) >> 8 & 0xFF), 63 * 4, 8);
  EXPECT_NEAR(static_cast<int>(FramePixel(f, 5, 599) & 0xFF), 47 * 5, 8);
  e.movies().StopGraph();
  e.movies().StopVideo();
  // A rectangle of 100,000 x 100,000 pixels is drawn at the movie's size and stretched.
  EXPECT_EQ(e.movies().PlayVideo("PAT.AVI", false, 0, {-50, -50, 100000, 100000}, 0, 1), 0);
  run.Continue(1);
  EXPECT_TRUE(e.movies().VideoPlaying());
  const Frame g = ComposeScreen(e, true);
  EXPECT_EQ(FramePixel(g, 0, 0), PatternPixel(0, 0, 0));
  EXPECT_LE(e.gfx().overlays[Movies::kVideo].picture.width(), 4 * 800);
}

TEST(MovieWaits, EndAtTheMovieEndWithRepeats) {
  NEED_MOVIE();
  struct Case {
    const char* play;
    const char* wait;
    int repeat;
  };
  const Case cases[] = {
      {"_play_movie v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, ", "_wait_movie", 1},
      {"_play_movie v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, ", "_wait_movie_or_click", 3},
      {"_play_avi v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, 0, ", "_wait_avi", 2},
      {"_play_avi v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, 0, ", "_wait_avi_or_click", 3},
  };
  for (const Case& c : cases) {
    test::ScriptRun run = Start(std::string("_get_time v[2]\n") + c.play + std::to_string(c.repeat) + "\n" + c.wait +
                                "\n_get_time v[3]\n_is_movie_playing v[4]\n_is_avi_playing v[5]\n_wait_time 100000\n");
    run.Continue(static_cast<uint64_t>(c.repeat * 40 + 4));
    EXPECT_EQ(run.cell(1), 0) << c.wait;
    const int32_t took = run.cell(3) - run.cell(2);
    EXPECT_GE(took, 2000 * c.repeat) << c.wait << " x" << c.repeat;
    EXPECT_LT(took, 2000 * c.repeat + 2 * 55) << c.wait << " x" << c.repeat;
    EXPECT_EQ(run.cell(4) + run.cell(5), 0) << c.wait;
  }
}

TEST(MovieWaits, RepeatZeroPlaysUntilStopped) {
  NEED_MOVIE();
  test::ScriptRun run = Start(R"(
    _play_avi v[1], "PAT.AVI", 0, 0, 0, 0, 0, 0, 0, 0
    _wait_time 7000
    _is_avi_playing v[2]
    _stop_avi
    _is_avi_playing v[3]
    _wait_avi
    let v[4], 1
  )");
  run.Continue(140);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 0);
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_GE(run.engine->movies().passes(Movies::kVideo), 0);
}

TEST(MovieWaits, ClickWaitsEndOnInputWhileTheMoviePlays) {
  NEED_MOVIE();
  struct Case {
    const char* input;
    int endsBy;  // the pass by which the script has gone on (0: only at the movie's end)
  };
  const Case cases[] = {
      {"10 mousedown 1 5 5\n10 mouseup 1 5 5\n", 11},
      {"10 mousedown 2 5 5\n10 mouseup 2 5 5\n", 11},
      {"10 mousedown 4 5 5\n10 mouseup 4 5 5\n", 11},
      {"10 key 13\n", 11},
      {"10 key 32\n", 11},
      {"10 key 27\n", 11},
      {"10 key 9\n", 0},  // Tab is no answer
      // A held middle button: the wait becomes the release wait, which ends only once
      // nothing is held.
      {"10 mousedown 4 5 5\n20 mouseup 4 5 5\n", 23},
  };
  for (const char* wait : {"_wait_movie_or_click", "_wait_avi_or_click"}) {
    for (const Case& c : cases) {
      const bool graph = wait[6] == 'm';
      test::ScriptRun run =
          Start(std::string(graph ? "_play_movie v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, 1\n"
                                  : "_play_avi v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, 0, 1\n") +
                    wait + "\nlet v[2], 1\n_is_movie_playing v[3]\n_is_avi_playing v[4]\n" + "_wait_time 100000\n",
                c.input);
      if (c.endsBy == 0) {
        run.Continue(30);
        EXPECT_EQ(run.cell(2), 0) << wait << " " << c.input;
        run.Continue(10);
        EXPECT_EQ(run.cell(2), 1) << wait << " " << c.input;
        continue;
      }
      run.Continue(static_cast<uint64_t>(c.endsBy - 1));
      EXPECT_EQ(run.cell(2), 0) << wait << " " << c.input;
      run.Continue(1);
      EXPECT_EQ(run.cell(2), 1) << wait << " " << c.input;
      EXPECT_EQ(run.cell(graph ? 3 : 4), 1) << wait << " " << c.input;  // still playing
    }
  }
}

TEST(MovieFiles, LookupDamagedFilesAndTestMode) {
  NEED_MOVIE();
  const std::vector<uint8_t>& good = Movie().bytes;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 3));
  std::vector<uint8_t> header(good.begin(), good.begin() + 200);
  test::ScriptRun run = Start("_wait_time 100000\n");
  test::TempDir install;
  const test::TempDir& game = *run.dir;
  game.Write("JUNK.AVI", std::vector<uint8_t>(4000, 0x47));
  game.Write("TONE.WAV", test::RampWav(4410));
  game.Write("HALF.AVI", truncated);
  game.Write("HEAD.AVI", header);
  game.Write("MOV/IN.AVI", good);
  game.Write("DIR.AVI/x", std::string("x"));
  // A session description named like a movie: refused, no socket bound, no wait.
  game.Write("MOVIE.AVI", std::string("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=M\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
                                      "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"));
  install.Write("INST.AVI", good);
  run.engine->files().installFolder = install.path();
  Movies& m = run.engine->movies();
  struct Case {
    const char* name;
    int32_t video, test, graph;
  };
  const Case cases[] = {
      {"PAT.AVI", kMediaOk, kMediaOk, 0},
      {"pat.avi", kMediaOk, kMediaOk, 0},
      {"INST.AVI", kMediaOk, kMediaOk, 0},     // the install folder
      {"MOV\\IN.AVI", kMediaOk, kMediaOk, 0},  // a folder part: as it stands
      {"C:\\GAME\\PAT.AVI", -1, -1, -1},       // a drive means the game folder
      {"IN.AVI", -1, -1, -1},
      {"MISSING.AVI", -1, -1, -1},
      {"DIR.AVI", -1, -1, -1},      // a folder is no candidate
      {"..\\PAT.AVI", -1, -1, -1},  // never outside the game's folders
      {"JUNK.AVI", kMediaFileUnreadable, kMediaFileUnreadable, 1},
      {"TONE.WAV", kMediaNoVideo, kMediaNoVideo, 1},
      {"HEAD.AVI", kMediaFileUnreadable, kMediaFileUnreadable, 1},
      {"MOVIE.AVI", kMediaFileUnreadable, kMediaFileUnreadable, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.PlayVideo(c.name, true, 0, {}, 0, 1), c.test) << c.name;
    EXPECT_FALSE(m.VideoPlaying()) << "test mode plays nothing: " << c.name;
    EXPECT_EQ(m.PlayVideo(c.name, false, 0, {}, 0, 1), c.video) << c.name;
    EXPECT_EQ(m.VideoPlaying(), c.video == kMediaOk) << c.name;
    EXPECT_EQ(m.PlayGraph(c.name, 0, {}, 0, 1), c.graph) << c.name;
    EXPECT_EQ(m.GraphPlaying(), c.graph == 0) << c.name;
    m.StopVideo();
    m.StopGraph();
  }
  // A member of the game's archive is found after the loose files.
  const SplitArchive arc = BuildSplitArchive({{"ARC.AVI", good, PKVTag{}}});
  game.Write("G.DAT", arc.data);
  game.Write("G.LST", arc.directory);
  game.Write("G.TAG", arc.tags);
  ASSERT_TRUE(run.engine->files().OpenPKVMulti(7, "G.DAT", "G.LST", "G.TAG", true));
  EXPECT_EQ(m.PlayVideo("ARC.AVI", true, 0, {}, 0, 1), kMediaOk);
  EXPECT_EQ(m.PlayVideo("ARC.AVI", false, 0, {}, 0, 1), kMediaOk);
  run.Continue(20);
  EXPECT_EQ(Differences(*run.engine, m.frameUs(Movies::kVideo) / 100'000, 0, 0), 0);
  run.Continue(20);
  EXPECT_FALSE(m.VideoPlaying());
  // A movie cut short plays what it holds and its wait ends.
  EXPECT_EQ(m.PlayGraph("HALF.AVI", 0, {}, 0, 3), 0);
  run.Continue(60);
  EXPECT_FALSE(m.GraphPlaying());
}

TEST(MovieWaits, AnEndAndAHeldButtonOnOnePassEndTheWaitOnce) {
  // Nothing plays and a button is held when the wait is polled: the wait ends, the
  // release wait takes its place, and the mode below it (the script's) survives.
  test::RunSettings s;
  s.input = "1 mousedown 4 5 5\n10 mouseup 4 5 5\n";
  test::ScriptRun run = test::StartScript("_wait_time 60\n_wait_movie_or_click\nlet v[1], 1\n_wait_time 100000\n", s);
  run.Continue(8);
  EXPECT_EQ(run.engine->m.waits.current(), wait::kReleaseService);
  EXPECT_EQ(run.cell(1), 0);
  run.Continue(5);
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_FALSE(run.stopped());
}

// The composer's overlays without a movie: a picture of another shape full screen keeps
// its proportions with black around it; over a slot, a window stacked above covers it and
// the slot's own picture is untouched.
TEST(MovieWaits, AHeldButtonSkipsOnlyWhileTheProgramIsActive) {
  NEED_MOVIE();
  // Inactive: the button held during the movie is no click; the movie's end ends the wait.
  test::ScriptRun run = Start(
      "_play_movie v[1], \"PAT.AVI\", 0, 0, 0, 0, 0, 0, 1\n_wait_movie_or_click\n"
      "let v[2], 1\n_wait_time 100000\n",
      "5 mousedown 4 5 5\n");
  run.engine->input().activeFlag = 0;
  run.Continue(30);
  EXPECT_EQ(run.engine->m.waits.current(), wait::kMovieOrClick);
  run.Continue(10);
  EXPECT_EQ(run.cell(2), 1);
}

TEST(MovieOverlay, FullScreenFitsAndWindowsAboveCover) {
  test::ScriptRun run = test::StartScript(R"(
    _create_window 3, 1, 100, 100, 200, 200, 0, 0
    _change_color 3, 24
    _set_clear_color 3, 0x0000FF
    _clear_text_area 3
    _create_window 4, 1, 250, 250, 200, 200, 0, 0
    _change_color 4, 24
    _set_clear_color 4, 0x00FF00
    _clear_text_area 4
    _wait_time 100000
  )");
  run.Continue(2);
  Engine& e = *run.engine;
  Graphics& g = e.gfx();
  auto fill = [](Surface& s, int w, int h, uint8_t b, uint8_t gr, uint8_t r) {
    ASSERT_TRUE(s.Create(w, h, 24));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.row(y)[3 * x] = b, s.row(y)[3 * x + 1] = gr, s.row(y)[3 * x + 2] = r;
  };
  const WinSlot& w3 = g.slots[3];
  const WinSlot& w4 = g.slots[4];
  ScreenOverlay& o = g.overlays[0];
  o.on = true;
  o.slot = 3;
  o.rect = {0, 0, 200, 200};  // under window 4 where the two overlap
  fill(o.picture, 10, 10, 0x11, 0x22, 0x33);
  MarkOverlayDirty(e, 0);
  Frame f = ComposeScreen(e, false);
  EXPECT_EQ(FramePixel(f, w3.clientX + 5, w3.clientY + 5), 0x332211u);
  EXPECT_EQ(FramePixel(f, w4.clientX + 5, w4.clientY + 5), 0x00FF00u);
  EXPECT_EQ(w3.windowImage.row(5)[3 * 5 + 2], 0xFF);  // the window's picture is its own
  MarkOverlayDirty(e, 0);
  o = ScreenOverlay{};
  f = ComposeScreen(e, false);
  EXPECT_EQ(FramePixel(f, w3.clientX + 5, w3.clientY + 5), 0xFF0000u);
  // 2 : 1 on the 4 : 3 screen: 800 x 400 in the middle, black above and below.
  ScreenOverlay& full = g.overlays[1];
  full.on = full.fullScreen = true;
  fill(full.picture, 100, 50, 0x40, 0x50, 0x60);
  MarkOverlayDirty(e, 1);
  f = ComposeScreen(e, false);
  EXPECT_EQ(FramePixel(f, 400, 99), 0u);
  EXPECT_EQ(FramePixel(f, 400, 100), 0x605040u);
  EXPECT_EQ(FramePixel(f, 0, 300), 0x605040u);
  EXPECT_EQ(FramePixel(f, w4.clientX + 5, w4.clientY + 5), 0x605040u);  // over every window
  EXPECT_EQ(FramePixel(f, 799, 499), 0x605040u);
  EXPECT_EQ(FramePixel(f, 400, 500), 0u);
  // A square picture: 600 x 600 in the middle, black left and right.
  fill(full.picture, 50, 50, 0x70, 0x80, 0x90);
  MarkOverlayDirty(e, 1);
  f = ComposeScreen(e, false);
  const std::pair<int, uint32_t> row300[] = {{99, 0u}, {100, 0x908070u}, {699, 0x908070u}, {700, 0u}};
  for (const auto& [x, colour] : row300) EXPECT_EQ(FramePixel(f, x, 300), colour) << x;
  EXPECT_EQ(FramePixel(f, 400, 0), 0x908070u);
  EXPECT_EQ(FramePixel(f, 400, 599), 0x908070u);
}

TEST(MoviePlayer, StatesAndScriptResults) {
  NEED_MOVIE();
  test::ScriptRun run = Start(R"(
    _is_movie_player_ready v[1]
    _init_movie_player v[2]
    _init_movie_player v[3]
    _is_movie_player_ready v[4]
    _exit_movie_player
    _is_movie_player_ready v[5]
    _play_movie v[6], "PAT.AVI", 0, 0, 0, 0, 0, 0, 1
    _is_movie_player_ready v[7]
    _is_movie_playing v[8]
    _test_avi v[9], "PAT.AVI", 0, 0
    _test_avi v[10], "NONE.AVI", 0, 0
    _play_movie v[11], "NONE.AVI", 0, 0, 0, 0, 0, 0, 1
    _play_avi v[12], "NONE.AVI", 0, 0, 0, 0, 0, 0, 0, 1
    _is_movie_playing v[13]
    _stop_movie
    _is_movie_playing v[14]
    _wait_movie
    let v[15], 1
  )");
  run.Continue(3);
  const int32_t expected[] = {0, 0, 1, 1, 0, 0, 1, 1, 0, -1, -1, -1, 1, 0, 1};
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(run.cell(i), expected[i - 1]) << "v[" << i << "]";
  EXPECT_EQ(run.engine->input().activationMarker, 2);
  run.engine->movies().DisableGraphPlayer();
  EXPECT_EQ(run.engine->movies().InitGraphPlayer(), -1);
  EXPECT_EQ(run.engine->movies().PlayGraph("PAT.AVI", 0, {}, 0, 1), 1);
}

// The composed screen as bytes, row by row.
std::vector<uint8_t> Screen(Engine& e) {
  const Frame f = ComposeScreen(e, true);
  std::vector<uint8_t> bytes;
  for (int y = 0; y < f.height; ++y)
    bytes.insert(bytes.end(), f.pixels + static_cast<size_t>(y) * f.stride,
                 f.pixels + static_cast<size_t>(y) * f.stride + static_cast<size_t>(f.width * f.bitsPerPixel / 8));
  return bytes;
}

TEST(MovieSnapshots, AMovieRestoredPlaysOnAsTheRunThatNeverLeft) {
  NEED_MOVIE();
  // Saved in the first pass and in the second, each loaded after a detour: from the load
  // on the screen, the frames, the cells and the sound are those of the run that went on
  // without the detour, and the wait on the movie ends on the same pass. The lossless
  // pattern is also checked pixel for pixel; the lossy one is sought to a key frame and
  // decoded up to the frame shown.
  const std::string script = R"(
    _create_window 3, 1, 100, 50, 200, 150, 0, 0
    _change_color 3, 24
    _play_movie v[1], "MOVIE.AVI", 3, 10, 20, 64, 48, 0, 2
    _play_avi v[3], "MOVIE.AVI", 0, 300, 300, 128, 96, 0, 0, 2
    _wait_movie
    let v[2], 1
    _wait_time 100000
  )";
  // Even pass counts, so that the sound of a pass count is whole frames (55 ms a pass).
  constexpr int kDetour = 18;
  for (const auto& [movie, savedAt] : std::initializer_list<std::pair<const std::vector<uint8_t>*, int>>{
           {&Movie().bytes, 16}, {&Movie().bytes, 44}, {&Movie().lossy, 16}, {&Movie().lossy, 44}}) {
    const bool lossless = movie == &Movie().bytes;
    ASSERT_FALSE(movie->empty());
    test::ScriptRun straight = Start(script), detour = Start(script);
    for (test::ScriptRun* run : {&straight, &detour}) test::WriteBytes(run->dir->path() / "MOVIE.AVI", *movie);
    const fs::path straightWav = straight.dir->path() / "out.wav", detourWav = detour.dir->path() / "out.wav";
    ASSERT_TRUE(straight.platform->SetAudioOut(straightWav.string()));
    ASSERT_TRUE(detour.platform->SetAudioOut(detourWav.string()));
    straight.Continue(static_cast<uint64_t>(savedAt));
    detour.Continue(static_cast<uint64_t>(savedAt));
    const std::vector<uint8_t> saved = SaveEngineState(*detour.engine);
    detour.Continue(kDetour);
    std::string why;
    ASSERT_TRUE(RestoreEngineState(*detour.engine, saved, why)) << why;
    EXPECT_EQ(SaveEngineState(*detour.engine), saved);
    Engine& a = *straight.engine;
    Engine& b = *detour.engine;
    // Compared at once, on the next pass, and every ten passes to the end.
    int on = 0;
    for (const int step : {0, 1, 9, 10, 10, 10, 10, 10, 10, 10, 10}) {
      straight.Continue(static_cast<uint64_t>(step));
      detour.Continue(static_cast<uint64_t>(step));
      on += step;
      const std::string at = std::string(lossless ? "lossless" : "lossy") + ", saved at " + std::to_string(savedAt) +
                             ", " + std::to_string(on) + " on";
      for (int which : {Movies::kVideo, Movies::kGraph}) {
        EXPECT_EQ(b.movies().playing(which), a.movies().playing(which)) << at;
        EXPECT_EQ(b.movies().frameUs(which), a.movies().frameUs(which)) << at;
        EXPECT_EQ(b.movies().passes(which), a.movies().passes(which)) << at;
      }
      EXPECT_EQ(detour.cell(2), straight.cell(2)) << at;
      EXPECT_TRUE(Screen(b) == Screen(a)) << at;
      if (lossless && b.movies().GraphPlaying()) {
        const int frame = static_cast<int>(b.movies().frameUs(Movies::kGraph) / 100'000);
        EXPECT_EQ(Differences(b, frame, b.gfx().slots[3].clientX + 10, b.gfx().slots[3].clientY + 20), 0) << at;
      }
    }
    // Both movies played their two passes and the wait ended.
    EXPECT_EQ(straight.cell(2), 1);
    EXPECT_FALSE(b.movies().GraphPlaying());
    // And the movies' sound from the load on is the sound from the save on.
    for (test::ScriptRun* run : {&straight, &detour}) run->engine.reset(), run->platform.reset();
    const auto soundFrom = [](const fs::path& wav, int pass) {
      std::ifstream in(wav, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
      const size_t from = 44 + static_cast<size_t>(pass) * 55 * 441 / 10 * 4;
      return std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(std::min(from, bytes.size())), bytes.end());
    };
    const std::vector<uint8_t> heard = soundFrom(straightWav, savedAt);
    EXPECT_GT(heard.size(), 44100u * 4);
    EXPECT_TRUE(soundFrom(detourWav, savedAt + kDetour) == heard) << lossless << " saved at " << savedAt;
  }
}

}  // namespace
}  // namespace m32vn
