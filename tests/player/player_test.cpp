// The player features around the game, driven as a player drives them: held Ctrl, the
// skip and auto switches, the backlog and the controller, through headless input lines.
#include "player/player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "sound/sound_fixtures.h"
#include "support/script_run.h"
#include "text/fixed_cells.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

using test::ScriptRun;

// Every page the text hook is given, with its mark.
struct Hook final : TextSink {
  std::vector<std::string> lines;
  void Page(const std::string& cp932) override { lines.push_back(Cp932ToUtf8(cp932)); }
  void SkippedPage(const std::string& cp932) override { lines.push_back("[skipped] " + Cp932ToUtf8(cp932)); }
  void BacklogPage(const std::string& cp932) override { lines.push_back("[backlog] " + Cp932ToUtf8(cp932)); }
};

// A message window at the top of slot 0; slow text (one character a tick).
const std::string kArea = "let v[1020], 8\nlet v[1023], 7\n_set_text_area 0, 0, 0, 256, 64\n";

// Pages "page 1" .. "page n", each ended by a wait mark.
std::string Pages(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "_mes 0, \"page " + std::to_string(i) + "$H0\"\n";
  return s;
}

const std::string kChoice =
    "_clear_select\n_add_select_text 10, \"one\"\n_add_select_text 20, \"two\"\n_add_select_text 30, \"three\"\n"
    "Select v[1], 3, 0, 0, 100, 200, 48\nlet v[2], 1\nend\n";

struct Run {
  ScriptRun run;
  Hook hook;
  PlayerFeatures& player() { return run.engine->features(); }
  int mode() { return run.engine->m.waits.current(); }
};

std::unique_ptr<Run> Start(const std::string& source, const std::string& input = "", bool fonts = false) {
  auto r = std::make_unique<Run>();
  test::RunSettings s;
  s.maxTicks = 0;
  s.input = input;
  r->run = fonts ? test::StartScript(source, s) : test::StartFixed(source, s);
  EXPECT_TRUE(r->run.started);
  r->run.engine->text().sink = &r->hook;
  return r;
}

// Runs pass by pass until the mode is `mode` or `limit` passes have run; the passes run.
int RunUntilMode(Run& r, int mode, int limit) {
  for (int n = 1; n <= limit; ++n) {
    r.run.Continue(1);
    if (r.mode() == mode) return n;
  }
  return -1;
}

TEST(PlayerSkip, HeldCtrlReachesTheChoiceInAFewPassesAndStopsThere) {
  // A long timed wait and a slow fill transition among the pages are cut short too.
  auto r = Start(kArea + Pages(1, 5) + "_wait_time 5000\ncls 5, 3, 0, 0, 0, 640, 480\n" + Pages(6, 10) + kChoice,
                 "1 keydown 17\n");
  const int passes = RunUntilMode(*r, wait::kChoice, 60);
  ASSERT_GT(passes, 0) << "the choice was not reached";
  EXPECT_LE(passes, 40);  // three passes a page at most; a page at speed 7 alone takes 7
  r->run.Continue(20);
  EXPECT_EQ(r->mode(), wait::kChoice);  // skipping never picks an item
  EXPECT_EQ(r->run.cell(2), 0);
  ASSERT_EQ(r->hook.lines.size(), 11u);
  EXPECT_EQ(r->hook.lines.front(), "[skipped] page 1");
  EXPECT_EQ(r->hook.lines[9], "[skipped] page 10");
  // Without Ctrl the first page still waits.
  auto idle = Start(kArea + Pages(1, 10) + kChoice);
  idle->run.Continue(40);
  EXPECT_EQ(idle->mode(), wait::kPage);
  EXPECT_EQ(idle->hook.lines, (std::vector<std::string>{"page 1"}));
}

TEST(PlayerSkip, HeldSkipEndsWithItsKeyEvenWhenAFlushTookTheRelease) {
  auto r = Start(kArea + Pages(1, 30) + "end\n", "1 keydown 17\n");
  r->run.Continue(6);
  ASSERT_TRUE(r->player().state.skipHeld);
  std::vector<TimedInput> up;
  ASSERT_FALSE(ParseInputScript(std::to_string(r->run.platform->ticks()) + " keyup 17\n", up));
  r->run.platform->SetInput(up);
  r->run.platform->FlushInput();  // as a game's _flush_input or a box would
  r->run.Continue(40);
  EXPECT_FALSE(r->player().state.skipHeld);
  EXPECT_EQ(r->mode(), wait::kPage);
  ASSERT_FALSE(r->hook.lines.empty());
  EXPECT_EQ(r->hook.lines.back().rfind("[skipped]", 0), std::string::npos) << r->hook.lines.back();
}

TEST(PlayerSkip, SkipModeEndsAtABox) {
  auto r = Start(kArea + Pages(1, 2) + "_message_box v[9], 0, \"x\"\n" + Pages(3, 4) + "end\n", "0 skip on\n");
  r->player().settings.skipAll = true;
  r->run.Continue(40);
  EXPECT_EQ(r->mode(), wait::kPage);
  EXPECT_FALSE(r->player().state.skipMode);
  EXPECT_EQ(r->hook.lines, (std::vector<std::string>{"[skipped] page 1", "[skipped] page 2", "page 3"}));
}

TEST(PlayerSkip, AGameThatReadsCtrlKeepsItAndTheSecondKeySkips) {
  const std::string reads =
      "_set_key_event key\n_set_key_event_mode 17, 1\n" + kArea + Pages(1, 3) + "end\nkey: inc v[5]\n_return_event 1\n";
  auto r = Start(reads, "1 keydown 17\n");
  r->run.Continue(30);
  EXPECT_EQ(r->mode(), wait::kPage);  // Ctrl is the game's: page 1 waits
  EXPECT_EQ(r->run.cell(5), 1);
  auto f5 = Start(reads, "1 keydown 115\n");  // F4
  f5->run.Continue(30);
  EXPECT_TRUE(f5->run.stopped());
  EXPECT_EQ(f5->run.cell(5), 0);  // the player's key never reaches the game
}

// A game that polls Ctrl itself (its own skip) keeps it while it looks; F4 skips then,
// and once the game has stopped looking Ctrl is the player's again.
TEST(PlayerSkip, AGameThatPollsCtrlKeepsItWhileItLooks) {
  const std::string polls = kArea + "_get_key v[5], 17\n" + Pages(1, 3) + "end\n";
  auto r = Start(polls, "1 keydown 17\n");
  r->run.Continue(30);
  EXPECT_EQ(r->mode(), wait::kPage);
  EXPECT_EQ(r->hook.lines, (std::vector<std::string>{"page 1"}));
  r->run.Continue(PlayerFeatures::kPollPasses);
  EXPECT_TRUE(r->run.stopped()) << "Ctrl skips once the game no longer polls it";
  auto f4 = Start(polls, "1 keydown 115\n");
  f4->run.Continue(30);
  EXPECT_TRUE(f4->run.stopped());
}

TEST(PlayerSkip, ReadOnlyModeSkipsWhatTheFirstRunShowedAndStopsAtTheFirstNewPage) {
  // Pages ended by their own wait marks, and pages that wait through one shared routine.
  std::string shared = kArea;
  for (int i = 1; i <= 5; ++i) shared += "_mes 0, \"page " + std::to_string(i) + "\"\ngosub wait\n";
  shared += "end\nwait: _mes_wait 0\nreturn\n";
  for (const std::string& script : {kArea + Pages(1, 5) + "end\n", shared}) {
    test::TempDir data;
    const auto record = data.path() / "read-text.txt";
    {
      // The first run reads three pages and ends there.
      auto first = Start(script, "20 key 13\n40 key 13\n");
      first->player().read.Load(record);
      first->run.Continue(60);
      EXPECT_EQ(first->hook.lines, (std::vector<std::string>{"page 1", "page 2", "page 3"}));
    }
    std::ifstream saved(record);
    ASSERT_TRUE(saved.good()) << "the record was not written";
    auto second = Start(script, "1 skip on\n");
    second->player().read.Load(record);
    EXPECT_EQ(second->player().read.size(), 3u);
    second->run.Continue(60);
    EXPECT_EQ(second->mode(), wait::kPage);
    EXPECT_FALSE(second->player().state.skipMode);  // stopped at the new page
    EXPECT_EQ(second->hook.lines,
              (std::vector<std::string>{"[skipped] page 1", "[skipped] page 2", "[skipped] page 3", "page 4"}));
  }
  // A record that lists rubbish loses nothing else.
  test::TempDir other;
  other.Write("read-text.txt", std::string("# x\n12 0 A.SO4\nnot a line\n-1 2 B\n7 1 C D.SO4\n"));
  ReadText t;
  EXPECT_EQ(t.Load(other.path() / "read-text.txt"), "");
  EXPECT_EQ(t.size(), 2u);
  EXPECT_TRUE(t.Contains({"C D.SO4", 7, 1}));
}

// Times as the script reads them, around two page waits: one without a voice, one with
// a two-second voice started with it.
TEST(PlayerAuto, APageWaitEndsAfterItsDelayAndNotBeforeItsVoice) {
  auto r = Start(kArea + R"(
    _dsound_init
    _get_time v[20]
    _mes 0, "ab$H0"
    _get_time v[10]
    _dsound_load_play 0, 0, "V.WAV", 0, 0, 0, 0
    _get_time v[21]
    _mes 0, "cd$H0"
    _get_time v[11]
    end
  )",
                 "0 auto on\n");
  std::vector<uint8_t> data(44100 * 2 * 4, 0);
  for (size_t i = 0; i < data.size(); i += 2) data[i] = 0x10;
  r->run.dir->Write("V.WAV",
                    test::Riff({test::Chunk("fmt ", test::FmtBody(1, 2, 44100, 16)), test::Chunk("data", data)}));
  r->player().settings.autoBaseMs = 500;
  r->player().settings.autoCharMs = 100;  // 700 ms for two characters
  r->run.Continue(100);
  ASSERT_TRUE(r->run.stopped());
  const int32_t plain = r->run.cell(10) - r->run.cell(20), voiced = r->run.cell(11) - r->run.cell(21);
  EXPECT_GE(plain, 700);
  EXPECT_LT(plain, 700 + 6 * 55);  // with the characters written one a pass
  EXPECT_GE(voiced, 2000);
  EXPECT_LT(voiced, 2000 + 6 * 55);
}

TEST(PlayerBacklog, ShowsThePreviousPagesHoldsTheGameAndReplaysAVoice) {
  auto r = Start(kArea + R"(
    _dsound_init
    cls 0, 7, 0, 0, 100, 640, 380
    _dsound_load_play 0, 0, "V.WAV", 0, 0, 0, 0
    _mes 0, "first page$H0"
    _mes 0, "second page$H0"
    _mes 0, "third page$H0"
    _mes 0, "fourth page$H0"
    inc v[3]
    end
  )",
                 "20 key 13\n40 key 13\n60 key 13\n", true);
  std::vector<uint8_t> data(44100 / 5 * 4, 0);  // a fifth of a second
  for (size_t i = 0; i < data.size(); i += 2) data[i + 1] = 0x20;
  r->run.dir->Write("V.WAV",
                    test::Riff({test::Chunk("fmt ", test::FmtBody(1, 2, 44100, 16)), test::Chunk("data", data)}));
  const auto out = r->run.dir->path() / "played.wav";
  ASSERT_TRUE(r->run.platform->SetAudioOut(out.string()));
  r->run.Continue(80);
  ASSERT_EQ(r->mode(), wait::kPage);
  PresentScreen(*r->run.engine);
  const std::vector<uint8_t> before = r->run.platform->frameRgb();
  r->hook.lines.clear();

  std::vector<TimedInput> input;
  ASSERT_FALSE(ParseInputScript("80 backlog open\n", input));
  r->run.platform->SetInput(input);
  r->run.Continue(2);
  EXPECT_EQ(r->mode(), wait::kModalBox);  // the game is held as under a box
  EXPECT_EQ(r->hook.lines, (std::vector<std::string>{"[backlog] first page", "[backlog] second page",
                                                     "[backlog] third page", "[backlog] fourth page"}));
  PresentScreen(*r->run.engine);
  const std::vector<uint8_t>& shot = r->run.platform->frameRgb();
  size_t white = 0, darker = 0;
  for (size_t i = 0; i + 2 < shot.size(); i += 3) {
    if (shot[i] == 0xFF && shot[i + 1] == 0xFF && shot[i + 2] == 0xFF) ++white;
    if (shot[i] == 0xA8 && shot[i + 1] == 0xC8 && shot[i + 2] == 0xE8) ++white;
    if (shot[i] < before[i] || shot[i + 1] < before[i + 1]) ++darker;
  }
  EXPECT_GT(white, 100u) << "no text in the backlog";
  EXPECT_GT(darker, shot.size() / 30) << "the game is not darkened under the backlog";

  // The first page's voice button replays it; the game's channel is long silent.
  ASSERT_EQ(r->player().voiceButtons().size(), 1u);
  const Rect b = r->player().voiceButtons()[0].rect;
  input.clear();
  const std::string click = "85 mousedown left " + std::to_string(b.x + 2) + " " + std::to_string(b.y + b.h / 2) +
                            "\n85 mouseup left 0 0\n90 wheel -120\n";
  ASSERT_FALSE(ParseInputScript(click, input));
  r->run.platform->SetInput(input);
  r->run.Continue(12);
  EXPECT_FALSE(r->player().state.backlogOpen);  // the wheel down past the newest page closed it
  EXPECT_EQ(r->run.cell(3), 0);                 // and no page was turned by it
  r->run.engine.reset();
  r->run.platform.reset();
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  auto loudIn = [&](int fromTick, int toTick) {
    size_t n = 0;
    for (size_t f = size_t(fromTick) * 2425; f < size_t(toTick) * 2425 && 44 + 4 * f + 1 < file.size(); ++f)
      if (file[44 + 4 * f] != 0 || file[44 + 4 * f + 1] != 0) ++n;
    return n;
  };
  EXPECT_GT(loudIn(0, 10), 1000u);  // the voice as the game played it
  EXPECT_EQ(loudIn(20, 84), 0u);
  EXPECT_GT(loudIn(85, 92), 1000u);  // replayed
}

TEST(PlayerBacklog, TheCloseButtonStillReachesTheGame) {
  auto r = Start(kArea + Pages(1, 2) + "end\n", "10 backlog open\n12 menu 65534\n");
  r->run.Continue(11);
  EXPECT_TRUE(r->player().state.backlogOpen);
  r->run.Continue(4);
  EXPECT_FALSE(r->player().state.backlogOpen);
  EXPECT_TRUE(r->run.stopped());  // no menu event: the engine asked, the answer was yes
}

TEST(PlayerPad, APickTheChoiceItemTheDpadMovedTo) {
  auto r = Start(kChoice, "5 pad down\n7 pad down\n9 pad up\n11 pad a\n");
  r->run.Continue(20);
  EXPECT_EQ(r->run.cell(2), 1);
  EXPECT_EQ(r->run.cell(1), 20);
}

TEST(PlayerPad, TheDpadMovesThePointerBetweenTheGamesButtonsAndAClicks) {
  // Two screen buttons either side of the picture's middle; a pick leaves its id in v[10].
  auto r = Start(
      "_set_button 1, 100, 0, 100, 300, 40, 40, 0, 0, 500, 0, 0, 500, 0, 0, 500\n"
      "_set_button 2, 200, 0, 400, 300, 40, 40, 0, 0, 500, 0, 0, 500, 0, 0, 500\n"
      "_set_menu_event on_menu\n_wait_time 100000\nend\n"
      "on_menu: _get_menu_id v[10]\ninc v[11]\n_return_event_one\n",
      "3 pad left\n5 pad a\n8 pad right\n10 pad a\n");
  r->run.Continue(7);
  EXPECT_EQ(r->player().state.pointerX, 120);
  EXPECT_EQ(r->player().state.pointerY, 320);
  EXPECT_EQ(r->run.cell(10), 100);
  r->run.Continue(6);
  EXPECT_EQ(r->run.cell(10), 200);
  EXPECT_EQ(r->run.cell(11), 2);
}

TEST(PlayerWheel, DownTurnsThePageAndUpOpensTheBacklogOnlyWhereTheGameLeavesTheWheel) {
  const std::string script = kArea + Pages(1, 3) + "end\n";
  auto free = Start(script, "20 wheel -120\n40 wheel 120\n");
  free->run.Continue(42);
  EXPECT_EQ(free->hook.lines.size(), 2u + 2u);  // page 2 came; the backlog shows both
  EXPECT_TRUE(free->player().state.backlogOpen);
  // A game with its wheel mapping on keeps the wheel.
  auto taken = Start("_wheel_init\n_wheel_on\n" + script, "20 wheel -120\n40 wheel 120\n");
  taken->run.Continue(42);
  EXPECT_EQ(taken->hook.lines, (std::vector<std::string>{"page 1"}));
  EXPECT_FALSE(taken->player().state.backlogOpen);
}

TEST(PlayerHide, HidesTheMessageWindowUntilAnyInput) {
  auto r = Start(R"(
    _create_window 1, 1, 0, 0, 64, 32, 0, 0
    let v[1020], 8
    _set_text_area 1, 0, 0, 64, 32
    _mes 1, "a$H0"
    end
  )",
                 "5 hide\n8 keydown 65\n9 keyup 65\n");
  r->run.Continue(6);
  EXPECT_TRUE(r->player().HidesSlot(1));
  EXPECT_FALSE(r->player().HidesSlot(0));
  EXPECT_FALSE(r->player().state.notice);
  r->run.Continue(5);
  EXPECT_FALSE(r->player().state.hidden);
  EXPECT_EQ(r->mode(), wait::kPage);  // the key that showed it did nothing else
}

// Text written into the main picture itself cannot be taken off it: hiding says so in a
// notice over the picture, which the next input takes away and which keeps nothing back.
TEST(PlayerHide, TextInTheMainPictureGivesANoticeUntilTheNextInput) {
  auto r = Start(kArea + Pages(1, 2) + "end\n", "30 hide\n40 keydown 13\n41 keyup 13\n");
  r->run.Continue(30);
  ASSERT_EQ(r->mode(), wait::kPage);
  PresentScreen(*r->run.engine);
  const std::vector<uint8_t> before = r->run.platform->frameRgb();
  r->run.Continue(2);
  EXPECT_TRUE(r->player().state.notice);
  EXPECT_FALSE(r->player().state.hidden);
  PresentScreen(*r->run.engine);
  const std::vector<uint8_t> shown = r->run.platform->frameRgb();
  ASSERT_EQ(shown.size(), before.size());
  const size_t width = static_cast<size_t>(r->run.engine->gfx().composedWidth);
  // The band along the top, at the right edge where the text does not reach.
  const size_t corner = 3 * (2 * width + width - 2);
  EXPECT_EQ(shown[corner], 0x20);
  EXPECT_NE(before[corner], 0x20);
  size_t changed = 0;
  for (size_t i = 0; i < shown.size(); ++i) changed += shown[i] != before[i];
  EXPECT_GT(changed, 0u);
  EXPECT_LT(changed, shown.size() / 4) << "a short band, not the whole picture";
  r->run.Continue(10);
  EXPECT_FALSE(r->player().state.notice);
  r->run.Continue(20);
  EXPECT_EQ(r->hook.lines, (std::vector<std::string>{"page 1", "page 2"})) << "the key went on to the game";
  PresentScreen(*r->run.engine);
  EXPECT_NE(r->run.platform->frameRgb()[corner], 0x20);
}

TEST(PlayerSettingsFile, KeysPadMapAndBadValues) {
  struct Case {
    std::string key, value;
    bool ok;
  } cases[] = {{"key-skip", "F9 Q", true},      {"key-hide", "Nothing", false},        {"auto-base-ms", "800", true},
               {"auto-char-ms", "-4", false},   {"pad-map", "a:cancel b:click", true}, {"pad-map", "z:click", false},
               {"wheel-advance", "on", true},   {"skip-all", "maybe", false},          {"auto-speed", "fast", true},
               {"voice-channels", "0 1", true}, {"voice-channels", "4", false}};
  for (const Case& c : cases) {
    PlayerSettings s;
    auto faults = ReadPlayerSettings(
        [&](std::string_view k) { return k == c.key ? std::optional<std::string>(c.value) : std::nullopt; }, s);
    EXPECT_EQ(faults.empty(), c.ok) << c.key << " = " << c.value;
  }
  PlayerSettings s;
  ReadPlayerSettings(
      [](std::string_view k) -> std::optional<std::string> {
        if (k == "key-skip") return "F9 Q";
        if (k == "pad-map") return "a:cancel b:click";
        return std::nullopt;
      },
      s);
  EXPECT_EQ(s.keySkip, (std::vector<int>{vk::kF1 + 8, 'Q'}));
  EXPECT_EQ(s.pad[static_cast<size_t>(PadButton::A)], PadAction::Cancel);
  EXPECT_EQ(s.pad[static_cast<size_t>(PadButton::X)], PadAction::Backlog);  // the others stay
  EXPECT_EQ(KeyOfName("ctrl"), vk::kControl);
  EXPECT_EQ(KeyOfName("F12"), vk::kF1 + 11);
  EXPECT_EQ(KeyOfName("0x41"), 'A');
  EXPECT_EQ(KeyOfName("F0"), 0);
}

}  // namespace
}  // namespace m32vn
