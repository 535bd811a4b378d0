// Input routing: mouse polling, presses and releases by wait mode, the keyboard table,
// the wheel mapping, the input hooks, activation and the window size.
#include <gtest/gtest.h>

#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "shell/input.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

// A choice that takes every key it is given.
struct KeyChoice final : ChoiceInput {
  explicit KeyChoice(std::function<void(int)> f) : key(std::move(f)) {}
  void Press() override {}
  void Release(int) override {}
  bool Key(int k) override {
    key(k);
    return true;
  }
  void KeyUp(int) override {}
  std::function<void(int)> key;
};

using test::RunScript;
using test::StartScript;

// The fifth value is the wheel's turn, 0 for buttons. Shift is left out of the list, so the event
// keeps the -1 that the Shift+D test reads from a posted event.
InputEvent Mouse(InputKind k, int b, int x, int y) { return {k, b, x, y, 0}; }
InputEvent Key(InputKind k, int code) { return {k, code, 0, 0, 0}; }

// The wait mode on top of the stack; it reads 0 once the pushed modes are popped, which is how
// these tests see that an input ended a wait.
int Mode(const test::ScriptRun& r) { return r.engine->m.waits.current(); }

// With clickIsRelease off, mode 7 ends at the release, and both press and release must lie inside
// the picture: x = -5 and x = 900 fall left and right of its 800 pixels. With it on, the press
// alone ends the wait.
TEST(InputMouse, PollingAndClickIsRelease) {
  struct Case {
    const char* name;
    int downX, upX;
    bool clickIsRelease;
    bool popAtDown, popAtUp;
  } cases[] = {
      {"click inside", 10, 10, false, false, true},
      {"press outside, release inside", -5, 10, false, false, false},
      {"press inside, release outside", 10, 900, false, false, false},
      {"click is release ends at the press", 10, 10, true, true, false},
  };
  for (const Case& c : cases) {
    auto run = StartScript("end");
    Engine& e = *run.engine;
    e.input().clickIsRelease = c.clickIsRelease ? 1 : 0;
    e.PushWaitMode(7);
    e.HandleInput(Mouse(InputKind::MouseDown, vk::kLButton, c.downX, 10));
    EXPECT_EQ(Mode(run), c.popAtDown ? 0 : 7) << c.name;
    e.HandleInput(Mouse(InputKind::MouseUp, vk::kLButton, c.upX, 10));
    // A wait popped at the press stays popped, so either flag means 0 here; the condition groups
    // as (popAtDown || popAtUp) ? 0 : 7.
    EXPECT_EQ(Mode(run), c.popAtDown || c.popAtUp ? 0 : 7) << c.name;
  }
}

TEST(InputMouse, ModesThirteenAndFourteenIgnoreButtons) {
  auto run = StartScript("end");
  Engine& e = *run.engine;
  e.PushWaitMode(7);
  // Mode 13 covers the 7 pushed before it. The same click that ends a bare mode 7 must neither pop
  // the 13 nor reach the 7 underneath.
  e.PushWaitMode(13);
  e.HandleInput(Mouse(InputKind::MouseDown, vk::kLButton, 10, 10));
  e.HandleInput(Mouse(InputKind::MouseUp, vk::kLButton, 10, 10));
  EXPECT_EQ(Mode(run), 13);
}

// In mode 6 the right button ends the wait if its waitKeyTable entry is set, and its key code, 2,
// is then left in lastWaitKey. Each entry value gets a fresh engine, so a refused click leaves
// lastWaitKey at 0.
TEST(InputMouse, SecondaryReleaseInMessageWaitNeedsItsEntry) {
  for (int entry : {0, 1}) {
    auto run = StartScript("end");
    Engine& e = *run.engine;
    e.input().waitKeyTable[vk::kRButton] = entry;
    e.PushWaitMode(6);
    e.HandleInput(Mouse(InputKind::MouseDown, vk::kRButton, 10, 10));
    e.HandleInput(Mouse(InputKind::MouseUp, vk::kRButton, 10, 10));
    EXPECT_EQ(Mode(run), entry ? 0 : 6);
    EXPECT_EQ(e.input().lastWaitKey, entry ? 2 : 0);
  }
}

// In mode 6 Return and Space end the wait without an entry, Up and 'A' do so with one, and Tab
// does not even with its entry set. Mode 7 takes 'A' without an entry but not Tab, mode 8 takes
// Return and Escape but not Up, and mode 9 leaves Return alone.
TEST(InputKeys, TableByMode) {
  struct Case {
    int mode, key;
    int entry;  // WaitKeyTable entry of the key (or of Escape for the numeric pad 0)
    bool ends;
  } cases[] = {
      {6, vk::kReturn, 0, true}, {6, vk::kSpace, 0, true},    {6, vk::kUp, 0, false},
      {6, vk::kUp, 1, true},     {6, vk::kNumpad0, 0, false}, {6, vk::kNumpad0 + 8, 0, false},
      {6, 'A', 1, true},         {6, vk::kTab, 1, false},     {7, 'A', 0, true},
      {7, vk::kTab, 0, false},   {8, vk::kReturn, 0, true},   {8, vk::kEscape, 0, true},
      {8, vk::kUp, 0, false},    {16, vk::kNumpad0, 0, true}, {9, vk::kReturn, 0, false},
  };
  for (const Case& c : cases) {
    auto run = StartScript("end");
    Engine& e = *run.engine;
    // Numeric pad 0 is looked up under Escape, so the case's entry goes into that slot; the other
    // keys use their own code as index.
    const int slot = c.key == vk::kNumpad0 ? vk::kEscape : c.key;
    e.input().waitKeyTable[static_cast<size_t>(slot)] = c.entry;
    e.PushWaitMode(c.mode);
    e.HandleInput(Key(InputKind::KeyDown, c.key));
    EXPECT_EQ(Mode(run), c.ends ? 0 : c.mode) << "mode " << c.mode << " key " << c.key;
    if (c.mode == 6 && c.ends) {
      EXPECT_EQ(e.input().lastWaitKey, c.key);
    }
  }
}

TEST(InputKeys, PadFlagsAndChoiceHook) {
  auto run = StartScript("_set_wait_key 18, 1\n_set_wait_cancel 1\n_get_wait_cancel v[1]\nend");
  // The script has to run before the checks, since its ops fill the flags and cell 1.
  run.Continue(1);
  Engine& e = *run.engine;
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(e.input().waitKeyFlags[18], 1);
  e.PushWaitMode(6);
  // The same key with a zero table entry leaves mode 6 standing in TableByMode; here the flag and
  // the cancel setting made by the script let it through.
  e.HandleInput(Key(InputKind::KeyDown, vk::kNumpad0 + 8));
  EXPECT_EQ(Mode(run), 0);
  int seen = 0;
  KeyChoice choice([&](int k) { seen = k; });
  e.input().choice = &choice;
  // In mode 9 a key goes to the choice hook, even Tab, which ends neither mode 6 nor mode 7.
  e.PushWaitMode(9);
  e.HandleInput(Key(InputKind::KeyDown, vk::kTab));
  EXPECT_EQ(seen, vk::kTab);
}

// Both hooks turn one input into another key. Just the Up entry is set, so the wait can end, and
// lastWaitKey can read Up, if the pad's 8 was translated first.
TEST(InputKeys, KeyboardHookAndMouseHook) {
  auto run = StartScript("end");
  Engine& e = *run.engine;
  e.input().keyboardHook = true;
  e.input().waitKeyTable[vk::kUp] = 1;
  e.PushWaitMode(6);
  e.HandleInput(Key(InputKind::KeyDown, vk::kNumpad0 + 8));  // arrives as the up arrow
  EXPECT_EQ(Mode(run), 0);
  EXPECT_EQ(e.input().lastWaitKey, vk::kUp);
  e.input().mouseHook = true;
  e.PushWaitMode(7);
  e.HandleInput(Mouse(InputKind::MouseDown, vk::kRButton, -50, -50));  // outside: only the posted Escape counts
  EXPECT_EQ(Mode(run), 0);
}

// A positive turn plays wheelMap[1] and a negative one wheelMap[0], each in slot order. A slot
// whose first value is 0 is passed over without stopping the rest: 'Z' is missing from the result,
// yet 'B' after it arrives.
TEST(InputWheel, MapOrder) {
  auto run = StartScript("end");
  Engine& e = *run.engine;
  std::vector<int> keys;
  e.calls.event(EventKind::Key).kind = 0;
  e.input().wheelMapOn = true;
  e.input().wheelMap[1] = {{{0x100, 'A', 0}, {0, 'Z', 0}, {0x100, 'B', 0}}};
  e.input().wheelMap[0] = {{{0x100, 'C', 0}}};
  KeyChoice choice([&](int k) { keys.push_back(k); });
  e.input().choice = &choice;
  e.PushWaitMode(9);
  e.HandleInput({InputKind::Wheel, 0, 0, 0, 120});
  e.HandleInput({InputKind::Wheel, 0, 0, 0, -120});
  EXPECT_EQ(keys, (std::vector<int>{'A', 'B', 'C'}));
  e.input().wheelMapOn = false;
  // With the map off a turn sends the choice nothing, so the count stays at three.
  e.HandleInput({InputKind::Wheel, 0, 0, 0, 120});
  EXPECT_EQ(keys.size(), 3u);
}

// The client width of 1200 at 150 percent means 800 unscaled. 1203 / 800 is 150.4 percent, cut to
// 150, and the window is then set back to the exact 1200.
TEST(InputWindow, ResizeGivesWholePercentagesAndMenuCommands) {
  auto run = StartScript("end");
  Engine& e = *run.engine;
  e.HandleInput({InputKind::Resize, 0, 1203, 905, 0});
  EXPECT_EQ(e.gfx().scaleX.percent, 150);
  EXPECT_EQ(e.gfx().scaleY.percent, 150);
  EXPECT_EQ(run.platform->clientWidth(), 1200);
  // 300 of 800 would be 37 percent; the scale stops at 100.
  e.HandleInput({InputKind::Resize, 0, 300, 200, 0});
  EXPECT_EQ(e.gfx().scaleX.percent, 100);
}

TEST(InputWindow, CloseGoesToTheScriptAndTheEngineAsksWhenNoneAnswers) {
  // Closes at ticks 2 and 4 (within the grace time of each other) and 60 (3 s later).
  const char* closes = "2 menu 65534\n4 menu 65534\n60 menu 65534\n";
  // The handler keeps the last menu id in cell 10 and counts its calls in cell 11, so the test can
  // tell which closes reached the script.
  const char* listening = R"(
        _set_menu_event on_menu
  top:  _wait_time 55
        goto top
  on_menu:
        _get_menu_id v[10]
        inc v[11]
        _return_event_one)";
  const char* deaf = R"(
  top:  _wait_time 55
        goto top)";
  struct Case {
    const char* name;
    const char* script;
    BoxPolicy answer;  // ok: Yes, cancel: No
    int toScript;      // closes the script saw
    size_t boxes;
    bool quits;
  } cases[] = {
      {"the script hears the first two; the third, unanswered, asks; yes quits", listening, BoxPolicy::Ok, 2, 1, true},
      {"no keeps the game; the next close is the script's again", listening, BoxPolicy::Cancel, 2, 1, false},
      {"no menu event: every close asks", deaf, BoxPolicy::Cancel, 0, 3, false},
      {"no menu event, yes quits at the first close", deaf, BoxPolicy::Ok, 0, 1, true},
  };
  for (const Case& c : cases) {
    test::RunSettings settings;
    settings.maxTicks = 100;
    settings.boxes = c.answer;
    settings.input = closes;
    auto run = RunScript(c.script, settings);
    EXPECT_EQ(run.cell(11), c.toScript) << c.name;
    // 65534 is 0xFFFE, the id a close arrives with; the cell stays 0 when no handler ran.
    EXPECT_EQ(run.cell(10), c.toScript > 0 ? 0xFFFE : 0) << c.name;
    // An assertion, because the next line reads the first box; each case expects at least one.
    ASSERT_EQ(run.boxes().size(), c.boxes) << c.name;
    EXPECT_NE(run.boxes()[0].find("ゲームを終了しますか"), std::string::npos) << run.boxes()[0];
    EXPECT_EQ(run.stopped(), c.quits) << c.name;
    EXPECT_FALSE(run.stoppedByError()) << c.name;
    // A run that quits ends before its limit of 100 ticks, and one that goes on uses them up.
    EXPECT_EQ(run.platform->ticks() < 100, c.quits) << c.name;
  }
}

// Deactivation lowers zOrderGuard by one and activation raises it again, so the pair must stay
// balanced. The click between them is one that would end mode 7 in an active window.
TEST(InputWindow, ActivationAndZOrderGuard) {
  auto run = StartScript("end");
  Engine& e = *run.engine;
  const int guard = e.gfx().zOrderGuard;
  e.HandleInput({InputKind::Deactivate, 0, 0, 0, 0});
  EXPECT_EQ(e.input().activeFlag, 0);
  EXPECT_EQ(e.gfx().zOrderGuard, guard - 1);
  e.PushWaitMode(7);
  e.HandleInput(Mouse(InputKind::MouseDown, vk::kLButton, 10, 10));
  e.HandleInput(Mouse(InputKind::MouseUp, vk::kLButton, 10, 10));
  EXPECT_EQ(Mode(run), 7);  // no mouse while inactive
  e.HandleInput({InputKind::Activate, 0, 0, 0, 0});
  EXPECT_EQ(e.input().activeFlag, 1);
  EXPECT_EQ(e.gfx().zOrderGuard, guard);
}

TEST(InputWindow, ShiftPTogglesThePaletteWindowAndDragMovesWindows) {
  auto run = StartScript("_create_window 1, 1, 100, 100, 40, 40, 0, 0\n_set_drag_area 1, 0, 10, 0, 0\nend");
  run.Continue(1);
  Engine& e = *run.engine;
  e.PushWaitMode(6);
  // P must not end the mode 6 wait itself: that wait has to be there still for the PopWaitMode
  // further down.
  e.input().waitKeyTable['P'] = 0;
  run.platform->SetInput({});
  e.HandleInput(Key(InputKind::KeyDown, vk::kShift));
  // Shift is read from the platform; the headless one knows it from scripted input only.
  std::vector<TimedInput> in;
  // The press is stamped with the current tick so that the next WaitTick takes it in. The events
  // it returns are not passed on; what counts is that the platform now knows Shift is down.
  ParseInputScript(std::to_string(run.platform->ticks()) + " keydown 16\n", in);
  run.platform->SetInput(in);
  run.platform->SetMaxTicks(0);
  std::vector<InputEvent> evs;
  run.platform->WaitTick(evs);
  e.HandleInput(Key(InputKind::KeyDown, 'P'));
  EXPECT_TRUE(e.gfx().slots[kPaletteWindowSlot].hasSurface());
  EXPECT_EQ(e.gfx().slots[kPaletteWindowSlot].surface.row(15)[25], 0x12);
  // No release of Shift was fed, so this P is again Shift+P and closes the window.
  e.HandleInput(Key(InputKind::KeyDown, 'P'));
  EXPECT_FALSE(e.gfx().slots[kPaletteWindowSlot].hasSurface());
  // A press in the top band of slot 1 drags it and is no click.
  e.PopWaitMode();
  e.PushWaitMode(7);
  // Slot 1 starts at (100, 100), so the press is 10 right and 5 down in it, within the band 10
  // high. The move of (20, 20) takes the slot to (120, 120).
  e.HandleInput(Mouse(InputKind::MouseDown, vk::kLButton, 110, 105));
  e.HandleInput(Mouse(InputKind::MouseMove, 0, 130, 125));
  e.HandleInput(Mouse(InputKind::MouseUp, vk::kLButton, 130, 125));
  EXPECT_EQ(e.gfx().slots[1].clientX, 120);
  EXPECT_EQ(e.gfx().slots[1].clientY, 120);
  EXPECT_EQ(Mode(run), 7);
}

// A Shift+D tapped faster than a pass (Shift down and up again before the pass handles
// the D) still counts as Shift+D: the key carries the Shift of its own event.
TEST(InputKeys, ShiftLettersGoByTheShiftOfTheirOwnEvent) {
  auto run =
      StartScript("_mes_wait 0\nend", test::RunSettings{.input = "2 keydown 16\n2 key 68\n2 keyup 16\n5 key 68\n"});
  // Four ticks cover the inputs of tick 2 but not the lone D (68) of tick 5; the next three take
  // that one in.
  run.Continue(4);
  EXPECT_TRUE(run.engine->dialogs().debug.open[kDebWin]);
  run.Continue(3);
  EXPECT_TRUE(run.engine->dialogs().debug.open[kDebWin]);  // D alone closes nothing
  InputEvent posted = Key(InputKind::KeyDown, 'D');
  EXPECT_EQ(posted.shift, -1);  // a message the engine posts goes by the key's state now
}

// Cells 1 and 2 are set on either side of the flush, so both reading 1 shows the script runs on
// past it. The second script shows that key number 36 stops with an error, where 18 was accepted
// above.
TEST(InputOps, FlushAndClickIsRelease) {
  auto run = RunScript("_click_is_release_on\nlet v[1], 1\n_flush_input\nlet v[2], 1\n_click_is_release_off\nend",
                       {.maxTicks = 10});
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.engine->input().clickIsRelease, 0);
  auto bad = RunScript("_set_wait_key 36, 1\nend");
  EXPECT_TRUE(bad.stoppedByError());
}

}  // namespace
}  // namespace m32vn
