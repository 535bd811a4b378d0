// Game controllers on the SDL backend, with SDL's virtual joystick under the dummy
// driver: plugged in, pressed, pulled out.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/sdl/sdl_platform.h"

namespace m32vn {
namespace {

// One pass as the engine runs it: the picture presented (all of it new, or, as on a page
// wait, none of it: then nothing but the input draws the layer again), then the wait for
// the timer. Every message the pass brought.
std::vector<InputEvent> Pass(Platform& p, bool pictureChanged) {
  static const std::vector<uint32_t> black(40 * 30, 0);
  Frame f;
  f.width = 40;
  f.height = 30;
  f.bitsPerPixel = 32;
  f.stride = 160;
  f.pixels = reinterpret_cast<const uint8_t*>(black.data());
  if (!pictureChanged) f.dirtyWidth = f.dirtyHeight = 0;
  p.Present(f);
  std::vector<InputEvent> all;
  p.WaitTick(all);
  return all;
}

std::vector<InputEvent> StillPass(Platform& p) { return Pass(p, false); }

// The controller's messages of a pass whose picture changed.
std::vector<InputEvent> PadEvents(Platform& p) {
  std::vector<InputEvent> pad;
  for (const InputEvent& e : Pass(p, true))
    if (e.kind == InputKind::Pad) pad.push_back(e);
  return pad;
}

std::vector<std::pair<int, int>> Pairs(const std::vector<InputEvent>& events) {
  std::vector<std::pair<int, int>> out;
  for (const InputEvent& e : events) out.emplace_back(e.code, e.x);
  return out;
}

TEST(SdlPads, AVirtualControllerPlugsInPressesAndLetsGoAsItLeaves) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // A window of the dummy driver never has the focus, without which SDL keeps controllers
  // quiet.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SdlOptions o;
  o.videoDriverAsked = true;
  auto p = MakeSdlPlatform(o);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("pad", 40, 30));
  p->StartTimer(1);
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int index = SDL_JoystickAttachVirtualEx(&d);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* j = SDL_JoystickOpen(index);
  ASSERT_NE(j, nullptr);
  EXPECT_TRUE(PadEvents(*p).empty());
  EXPECT_EQ(SdlOpenControllers(*p), 1u);  // hot-plugged: opened as it came

  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  const int a = static_cast<int>(PadButton::A), down = static_cast<int>(PadButton::Down),
            rt = static_cast<int>(PadButton::RightTrigger), up = static_cast<int>(PadButton::Up);
  auto got = Pairs(PadEvents(*p));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{a, 1}, {down, 1}, {rt, 1}}));

  // The stick counts past half its travel, and lets go only below a quarter.
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -20000);
  EXPECT_EQ(Pairs(PadEvents(*p)), (std::vector<std::pair<int, int>>{{up, 1}}));
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -12000);
  EXPECT_TRUE(PadEvents(*p).empty());
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, 0);
  EXPECT_EQ(Pairs(PadEvents(*p)), (std::vector<std::pair<int, int>>{{up, 0}}));

  // While a menu of the game's bar is open (Back opens the first), the pad is the menu's.
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);  // a trigger's rest
  got = Pairs(PadEvents(*p));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{a, 0}, {down, 0}, {rt, 0}}));
  MenuBarItem file{"&File", 0, false, false, true, {MenuBarItem{"&Open", 101}}, true};
  p->SetMenuBar({file});
  p->OpenMenuBar();
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  EXPECT_TRUE(PadEvents(*p).empty());
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  PadEvents(*p);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0);
  EXPECT_TRUE(PadEvents(*p).empty()) << "a release whose press the menu took";
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 1);  // closes the menu
  PadEvents(*p);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_B, 0);
  PadEvents(*p);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1);
  SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 30000);
  got = Pairs(PadEvents(*p));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{a, 1}, {down, 1}, {rt, 1}})) << "the menu closed";

  // Pulled out with buttons held: they are let go, so no skip stays held.
  SDL_JoystickClose(j);
  ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
  got = Pairs(PadEvents(*p));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{a, 0}, {down, 0}, {rt, 0}}));
  EXPECT_EQ(SdlOpenControllers(*p), 0u);
}

// A virtual controller on the dummy driver, its buttons pressed and let go between passes.
struct VirtualPad {
  int index = -1;
  SDL_Joystick* joystick = nullptr;
  bool Attach() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    index = SDL_JoystickAttachVirtualEx(&d);
    joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    return joystick != nullptr;
  }
  ~VirtualPad() {
    if (joystick != nullptr) SDL_JoystickClose(joystick);
    if (index >= 0) SDL_JoystickDetachVirtual(index);
  }
  void Set(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0); }
};

// A button pressed on one pass and let go on the next; the messages both brought.
std::vector<InputEvent> Press(Platform& p, VirtualPad& pad, SDL_GameControllerButton b) {
  pad.Set(b, true);
  std::vector<InputEvent> got = StillPass(p);
  pad.Set(b, false);
  for (const InputEvent& e : StillPass(p)) got.push_back(e);
  return got;
}

std::vector<InputEvent> OfKind(const std::vector<InputEvent>& events, InputKind kind) {
  std::vector<InputEvent> out;
  for (const InputEvent& e : events)
    if (e.kind == kind) out.push_back(e);
  return out;
}

class SdlPadMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SdlOptions o;
    o.videoDriverAsked = true;
    p = MakeSdlPlatform(o);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->OpenMainWindow("pad", 40, 30));
    p->StartTimer(1);
    ASSERT_TRUE(pad.Attach()) << SDL_GetError();
    StillPass(*p);
    ASSERT_EQ(SdlOpenControllers(*p), 1u);
  }
  std::unique_ptr<Platform> p;
  VirtualPad pad;
};

TEST_F(SdlPadMenus, StartOpensTheEngineMenuTheDpadMovesInItAPicksAndBCloses) {
  // The player's entries follow the window's own six: full screen, scale, filter,
  // volume, debug windows, text hook. The first press lights the first item.
  p->SetPlayerMenu({{"Skip read text", PlayerCommand::SkipMode, 1, false, true, "F6"},
                    {"Auto mode", PlayerCommand::AutoMode, 1, false, true, "F3"}});
  // Start reaches the player features, whose mapping opens the menu (once: the platform
  // does not open it too).
  auto start = OfKind(Press(*p, pad, SDL_CONTROLLER_BUTTON_START), InputKind::Pad);
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0].code, static_cast<int>(PadButton::Start));
  p->OpenEngineMenu();
  StillPass(*p);
  std::vector<InputEvent> got;
  for (int i = 0; i < 7; ++i) {
    auto moved = Press(*p, pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(OfKind(moved, InputKind::Pad).empty()) << "the D-pad is the menu's while it is open";
  }
  got = OfKind(Press(*p, pad, SDL_CONTROLLER_BUTTON_A), InputKind::Player);
  ASSERT_EQ(got.size(), 1u) << "A picks the item the D-pad moved to";
  EXPECT_EQ(got[0].code, static_cast<int>(PlayerCommand::SkipMode));
  EXPECT_EQ(got[0].x, 1);
  // Picking closes the menu: the controller is the game's again.
  EXPECT_EQ(OfKind(Press(*p, pad, SDL_CONTROLLER_BUTTON_A), InputKind::Pad).size(), 2u);

  // Opened again, B closes it without a pick.
  p->OpenEngineMenu();
  StillPass(*p);
  Press(*p, pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  auto closed = Press(*p, pad, SDL_CONTROLLER_BUTTON_B);
  EXPECT_TRUE(OfKind(closed, InputKind::Player).empty());
  EXPECT_TRUE(OfKind(closed, InputKind::Pad).empty());
  auto after = Press(*p, pad, SDL_CONTROLLER_BUTTON_A);
  EXPECT_TRUE(OfKind(after, InputKind::Player).empty());
  EXPECT_EQ(OfKind(after, InputKind::Pad).size(), 2u) << "B closed the menu";
}

TEST_F(SdlPadMenus, BackOpensTheGamesMenuBarAndTheDpadAndAPickInIt) {
  MenuBarItem file{"&File", 0, false, false, true, {MenuBarItem{"&Open", 101}, MenuBarItem{"&Save", 102}}, true};
  MenuBarItem help{"&Help", 0, false, false, true, {MenuBarItem{"&About", 201}}, true};
  p->SetMenuBar({file, help});
  // The player features open the bar on Back; the platform gives it over as any button.
  auto back = OfKind(Press(*p, pad, SDL_CONTROLLER_BUTTON_BACK), InputKind::Pad);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].code, static_cast<int>(PadButton::Back));
  p->OpenMenuBar();
  StillPass(*p);
  // The first press lights the first item, the second moves on to the next.
  Press(*p, pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  Press(*p, pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  auto picked = OfKind(Press(*p, pad, SDL_CONTROLLER_BUTTON_A), InputKind::Menu);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].code, 102);
  // Again, with B: closed, nothing picked, the pad the game's once more.
  p->OpenMenuBar();
  StillPass(*p);
  auto closed = Press(*p, pad, SDL_CONTROLLER_BUTTON_B);
  EXPECT_TRUE(OfKind(closed, InputKind::Menu).empty());
  EXPECT_TRUE(OfKind(closed, InputKind::Pad).empty());
  EXPECT_EQ(OfKind(Press(*p, pad, SDL_CONTROLLER_BUTTON_A), InputKind::Pad).size(), 2u);
}

// The name input box, answered with the controller alone: B cancels, the D-pad moves from
// the field to OK and on to Cancel, A presses the button it is on.
TEST_F(SdlPadMenus, TheNameInputBoxIsAnsweredWithTheController) {
  using B = SDL_GameControllerButton;
  struct Case {
    const char* what;
    std::vector<B> presses;
    BoxResult answer;
  };
  const Case cases[] = {
      {"B", {SDL_CONTROLLER_BUTTON_B}, BoxResult::Cancel},
      {"down to OK, A", {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_A}, BoxResult::Ok},
      {"down, right to Cancel, A",
       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_A},
       BoxResult::Cancel},
  };
  constexpr int kFrames = 120;  // the dialog confirms itself after these: an answer before is the pad's
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int last = 0;
    // Each press: down for three frames, up for three, after a few frames to settle.
    OnSdlModalFrames(*p, [&](int frame) {
      last = frame;
      const int step = frame - 4;
      if (step < 0 || step / 6 >= static_cast<int>(c.presses.size())) return;
      const B b = c.presses[static_cast<size_t>(step / 6)];
      if (step % 6 == 0) pad.Set(b, true);
      if (step % 6 == 3) pad.Set(b, false);
    });
    DialogRequest d;
    d.title = "name";
    d.prompt = "your name";
    d.text = "Taro";
    d.maxBytes = 8;
    ConfirmSdlDialogsAfter(*p, kFrames);
    EXPECT_EQ(p->ShowDialogBox(d), c.answer);
    EXPECT_LT(last, kFrames - 10) << "the controller did not answer it";
    EXPECT_EQ(d.text, "Taro");
    OnSdlModalFrames(*p, {});
    // The button that answered is let go after the dialog: the game is not given the
    // release of a press the dialog took.
    for (B b : c.presses) pad.Set(b, false);
    EXPECT_TRUE(OfKind(StillPass(*p), InputKind::Pad).empty());
  }
}

}  // namespace
}  // namespace m32vn
