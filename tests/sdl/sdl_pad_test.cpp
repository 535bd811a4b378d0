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

// One pass as the engine runs it: the picture presented (which draws the layer's frame),
// then the wait for the timer with the input that came.
std::vector<InputEvent> PadEvents(Platform& p) {
  static const std::vector<uint32_t> black(40 * 30, 0);
  Frame f;
  f.width = 40;
  f.height = 30;
  f.bitsPerPixel = 32;
  f.stride = 160;
  f.pixels = reinterpret_cast<const uint8_t*>(black.data());
  p.Present(f);
  std::vector<InputEvent> all, pad;
  p.WaitTick(all);
  for (const InputEvent& e : all)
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

}  // namespace
}  // namespace m32vn
