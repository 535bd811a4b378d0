// The SDL backend under SDL's dummy video driver: the check that refuses a display that
// shows nothing, and the picture as the window presents it (aspect kept, black bars,
// whole multiples for the integer choice).
#include "platform/sdl/sdl_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/cp932.h"
#include "golden.h"
#include "platform/png_writer.h"
#include "platform/ui/debug_ui.h"
#include "platform/ui/dialog_ui.h"

namespace m32vn {
namespace {

class SdlDummy : public testing::Test {
 protected:
  void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
  // The backend on the dummy driver, asked for by name as a test run does.
  static auto Asked() {
    SdlOptions o;
    o.videoDriverAsked = true;
    return MakeSdlPlatform(o);
  }
};

TEST_F(SdlDummy, ADriverThatShowsNothingIsRefusedUnlessAskedFor) {
  testing::internal::CaptureStderr();
  auto unasked = MakeSdlPlatform({});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(unasked, nullptr);
  EXPECT_NE(said.find("no display found: run on a desktop, or use --headless"), std::string::npos) << said;
  SdlOptions asked;
  asked.videoDriverAsked = true;
  auto p = MakeSdlPlatform(asked);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(SdlVideoDriver(*p), "dummy");
}

// A 40 x 30 picture: red, with a green top-left pixel and a blue bottom-right one.
struct Picture {
  std::vector<uint32_t> px = std::vector<uint32_t>(40 * 30, 0xFF0000u);
  Picture() {
    px.front() = 0x00FF00u;
    px.back() = 0x0000FFu;
  }
  Frame frame() const {
    Frame f;
    f.width = 40;
    f.height = 30;
    f.bitsPerPixel = 32;
    f.stride = 160;
    f.pixels = reinterpret_cast<const uint8_t*>(px.data());
    return f;
  }
};

TEST_F(SdlDummy, ThePresentedPictureKeepsItsAspectInAnyWindow) {
  struct Case {
    ScaleFilter filter;
    int windowW, windowH;
    PixelRect picture;  // where it must be
  } cases[] = {
      {ScaleFilter::Nearest, 200, 90, {40, 0, 120, 90}},   // pillar-boxed, 3x
      {ScaleFilter::Nearest, 80, 120, {0, 30, 80, 60}},    // letter-boxed, 2x
      {ScaleFilter::Integer, 150, 100, {15, 5, 120, 90}},  // 3x, not 3.33x
      {ScaleFilter::Linear, 100, 100, {0, 12, 100, 75}},
  };
  for (const Case& c : cases) {
    SdlOptions o;
    o.videoDriverAsked = true;
    o.filter = c.filter;
    auto p = MakeSdlPlatform(o);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->OpenMainWindow("t", 40, 30));
    SDL_Window* w = SDL_GetWindowFromID(static_cast<uint32_t>(p->FindWindow("t", "")));
    ASSERT_NE(w, nullptr);
    SDL_SetWindowSize(w, c.windowW, c.windowH);
    std::vector<InputEvent> events;
    p->StartTimer(1);
    p->WaitTick(events);
    EXPECT_TRUE(events.empty() || events[0].kind != InputKind::Resize);  // the window's size is the player's
    Picture pic;
    p->Present(pic.frame());
    std::vector<uint32_t> shown;
    int sw = 0, sh = 0;
    ASSERT_TRUE(ReadPresentedPixels(*p, shown, sw, sh));
    ASSERT_EQ(sw, c.windowW);
    ASSERT_EQ(sh, c.windowH);
    const PixelRect& r = c.picture;
    auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * sw + x] & 0xFFFFFFu; };
    // The bars are black, the picture's corners where they belong.
    if (r.x > 0) {
      EXPECT_EQ(at(r.x - 1, r.y + r.h / 2), 0u);
    }
    if (r.y > 0) {
      EXPECT_EQ(at(r.x + r.w / 2, r.y - 1), 0u);
    }
    if (r.x + r.w < sw) {
      EXPECT_EQ(at(r.x + r.w, r.y + r.h / 2), 0u);
    }
    if (r.y + r.h < sh) {
      EXPECT_EQ(at(r.x + r.w / 2, r.y + r.h), 0u);
    }
    EXPECT_EQ(at(r.x + r.w / 2, r.y + r.h / 2), 0xFF0000u);
    if (c.filter != ScaleFilter::Linear) {
      EXPECT_EQ(at(r.x, r.y), 0x00FF00u);
      EXPECT_EQ(at(r.x + r.w - 1, r.y + r.h - 1), 0x0000FFu);
      // Nearest keeps whole pixels: the corner pixel is as wide as the scale.
      const int scale = r.w / 40;
      if (scale >= 2) {
        EXPECT_EQ(at(r.x + scale - 1, r.y), 0x00FF00u);
      }
      EXPECT_EQ(at(r.x + scale, r.y), 0xFF0000u);
    }
  }
}

TEST_F(SdlDummy, ClicksOnThePictureArriveInItsPixelsAndPlayerKeysStayThePlayers) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("t", 40, 30));
  SDL_Window* w = SDL_GetWindowFromID(static_cast<uint32_t>(p->FindWindow("t", "")));
  SDL_SetWindowSize(w, 200, 90);  // the picture: 120 x 90 at x = 40
  Picture pic;
  p->Present(pic.frame());
  std::vector<InputEvent> events;
  p->StartTimer(1);
  p->WaitTick(events);
  events.clear();
  SDL_Event click{};
  click.type = SDL_MOUSEBUTTONDOWN;
  click.button.windowID = SDL_GetWindowID(w);
  click.button.button = SDL_BUTTON_LEFT;
  click.button.x = 40 + 3 * 10 + 1;  // picture pixel (10, 5)
  click.button.y = 3 * 5 + 2;
  SDL_PushEvent(&click);
  SDL_Event f11{};
  f11.type = SDL_KEYDOWN;
  f11.key.windowID = SDL_GetWindowID(w);
  f11.key.keysym.sym = SDLK_F11;
  SDL_PushEvent(&f11);
  p->WaitTick(events);
  ASSERT_EQ(events.size(), 1u);  // F11 switched full screen and went no further
  EXPECT_EQ(events[0].kind, InputKind::MouseDown);
  EXPECT_EQ(events[0].x, 10);
  EXPECT_EQ(events[0].y, 5);
}

// F10 opens and closes the player's own menu; neither the key nor what is typed while
// the menu is open reaches the game. The master volume and the text hook it sets are the
// platform's and start at full volume, off.
TEST_F(SdlDummy, TheEngineMenuKeepsItsKeysFromTheGame) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("t", 40, 30));
  EXPECT_EQ(p->masterVolume(), 100);
  EXPECT_FALSE(p->textHookOn());
  const uint32_t id = static_cast<uint32_t>(p->FindWindow("t", ""));
  auto key = [&](SDL_Keycode k, bool down) {
    SDL_Event ev{};
    ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.windowID = id;
    ev.key.keysym.sym = k;
    SDL_PushEvent(&ev);
  };
  std::vector<InputEvent> events;
  p->StartTimer(1);
  p->WaitTick(events);
  events.clear();
  key(SDLK_F10, true);
  key(SDLK_F10, false);
  key(SDLK_a, true);
  key(SDLK_a, false);
  p->WaitTick(events);
  EXPECT_TRUE(events.empty()) << events.size();
  key(SDLK_F10, true);
  key(SDLK_F10, false);
  key(SDLK_a, true);
  p->WaitTick(events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, InputKind::KeyDown);
  EXPECT_EQ(events[0].code, 'A');
}

// Sound devices that fail to open, as on a machine without a sound card, must leave
// SDL's event queue alive: without it no key or click reaches the game and the window
// looks frozen. (SDL's disk driver fails to open when its file cannot be written.)
TEST_F(SdlDummy, InputStillArrivesAfterSoundDevicesFailToOpen) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("t", 40, 30));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/nonexistent-m32vn-folder/sound.raw", 1);
  for (int i = 0; i < 3; ++i) {
    std::string why;
    EXPECT_EQ(p->OpenAudio([](int16_t*, size_t) {}, why), nullptr);
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_NE(SDL_WasInit(SDL_INIT_EVENTS), 0u);
  SDL_Event ev{};
  ev.type = SDL_KEYDOWN;
  ev.key.windowID = static_cast<uint32_t>(p->FindWindow("t", ""));
  ev.key.keysym.sym = SDLK_a;
  SDL_PushEvent(&ev);
  std::vector<InputEvent> events;
  p->StartTimer(1);
  p->WaitTick(events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, 'A');
}

// The menu bar above the picture and a dialog over it, against golden pictures.
TEST_F(SdlDummy, TheMenuBarSitsAboveThePictureAndADialogOverIt) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  MenuBarItem file{Utf8ToCp932("ﾌｧｲﾙ(&F)"), 0};
  file.popup = true;
  file.children = {{"Save", 10}, {"Load", 11}};
  MenuBarItem help{Utf8ToCp932("ﾍﾙﾌﾟ(&H)"), 0};
  help.popup = true;
  p->SetMenuBar({file, help});
  ASSERT_TRUE(p->OpenMainWindow("t", 160, 120));
  std::vector<InputEvent> events;
  p->StartTimer(1);
  std::vector<uint32_t> px(160 * 120, 0xFF0000u);
  Frame f{160, 120, 32, 640, reinterpret_cast<const uint8_t*>(px.data())};
  p->Present(f);
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPresentedPixels(*p, shown, w, h));
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 120 + kMenuBarHeight);
  auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; };
  EXPECT_EQ(at(80, kMenuBarHeight), 0xFF0000u);  // the picture starts below the bar
  EXPECT_EQ(at(80, h - 1), 0xFF0000u);
  int ink = 0;
  for (int y = 0; y < kMenuBarHeight; ++y)
    for (int x = 0; x < w; ++x) {
      EXPECT_NE(at(x, y), 0xFF0000u);
      ink += at(x, y) < 0x808080u;
    }
  EXPECT_GT(ink, 20);  // the items' text
  test::ExpectLooksLike("menu_bar.png", shown, w, h);

  DialogRequest d;
  d.title = Utf8ToCp932("名前");
  d.prompt = Utf8ToCp932("名前を入れて下さい");
  d.text = Utf8ToCp932("太郎");
  d.maxBytes = 8;
  ConfirmSdlDialogsAfter(*p, 3);
  EXPECT_EQ(p->ShowDialogBox(d), BoxResult::Ok);
  EXPECT_EQ(d.text, Utf8ToCp932("太郎"));
  ASSERT_TRUE(ReadPresentedPixels(*p, shown, w, h));
  EXPECT_NE(at(80, 70), 0xFF0000u);  // the dialog covers the middle
  EXPECT_EQ(at(1, h - 1), 0xFF0000u);
  test::ExpectLooksLike("dialog.png", shown, w, h);
}

// What moves faster than the timer (a movie's frames) runs while the platform waits for
// the next tick, and no more once the hook is dropped.
TEST_F(SdlDummy, TheIdleHookRunsWhileWaitingForTheTimer) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("t", 40, 30));
  int calls = 0;
  p->SetIdleHook([&calls] { ++calls; }, 1);
  std::vector<InputEvent> events;
  p->StartTimer(50);
  p->WaitTick(events);
  p->WaitTick(events);
  EXPECT_GE(calls, 1);
  p->SetIdleHook({}, 0);
  const int before = calls;
  p->WaitTick(events);
  EXPECT_EQ(calls, before);
}

// An open popup of the bar with a picture item: the picture's pixels are in the window
// where the item is.
TEST_F(SdlDummy, AnOpenPopupWithAPictureItem) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  MenuBarItem file{Utf8ToCp932("ﾌｧｲﾙ(&F)"), 0};
  file.popup = true;
  MenuBarItem picture;
  picture.id = 12;
  picture.pictureWidth = 24;
  picture.pictureHeight = 8;
  picture.picture.assign(24 * 8, 0x00C000u);  // green, a blue column at its right edge
  for (int y = 0; y < 8; ++y) picture.picture[static_cast<size_t>(y) * 24 + 23] = 0x0000FFu;
  MenuBarItem checked{"Load", 11};
  checked.checked = true;
  MenuBarItem greyed{"Quit", 13};
  greyed.enabled = false;
  file.children = {{"Save", 10}, checked, {"", 0, true}, picture, greyed};
  p->SetMenuBar({file});
  ASSERT_TRUE(p->OpenMainWindow("t", 160, 120));
  std::vector<uint32_t> px(160 * 120, 0x800000u);
  Frame f{160, 120, 32, 640, reinterpret_cast<const uint8_t*>(px.data())};
  p->Present(f);
  SDL_Window* win = SDL_GetWindowFromID(static_cast<uint32_t>(p->FindWindow("t", "")));
  ASSERT_NE(win, nullptr);
  // Alt+F opens the popup; it is drawn from the next frames on.
  SDL_Event alt{};
  alt.type = SDL_KEYDOWN;
  alt.key.windowID = SDL_GetWindowID(win);
  alt.key.keysym.sym = SDLK_f;
  alt.key.keysym.mod = KMOD_LALT;
  SDL_PushEvent(&alt);
  std::vector<InputEvent> events;
  p->StartTimer(1);
  for (int i = 0; i < 4; ++i) p->WaitTick(events);
  EXPECT_TRUE(events.empty());  // the access key is the bar's
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPresentedPixels(*p, shown, w, h));
  int green = 0, blue = 0;
  for (uint32_t c : shown) {
    green += (c & 0xFFFFFFu) == 0x00C000u;
    blue += (c & 0xFFFFFFu) == 0x0000FFu;
  }
  EXPECT_EQ(green, 23 * 8);  // the whole picture, unscaled
  EXPECT_EQ(blue, 8);
  test::ExpectLooksLike("popup.png", shown, w, h);

  // A popup menu at a point, dismissed: nothing picked.
  DismissSdlPopupsAfter(*p, 3);
  EXPECT_EQ(p->TrackPopupMenu(file.children, 10, 10), -1);
}

TEST(FolderList, PathsAsWindowsWritesThem) {
  EXPECT_EQ(ui::JoinFolder("C:\\", "SAVE"), "C:\\SAVE");
  EXPECT_EQ(ui::JoinFolder("C:\\SAVE", "A"), "C:\\SAVE\\A");
  EXPECT_EQ(ui::JoinFolder("C:\\SAVE\\A", ".."), "C:\\SAVE");
  EXPECT_EQ(ui::JoinFolder("C:\\SAVE", ".."), "C:\\");
  EXPECT_EQ(ui::JoinFolder("C:\\", ".."), "C:\\");
  // A trail byte of 0x5C is no separator: "ソ" is 0x83 0x5C.
  const std::string so = Utf8ToCp932("ソ");
  EXPECT_EQ(ui::JoinFolder("C:\\" + so, "A"), "C:\\" + so + "\\A");
  EXPECT_EQ(ui::JoinFolder("C:\\" + so + "\\A", ".."), "C:\\" + so);
}

TEST(DebugColumns, AClickFindsItsCharacterColumn) {
  EXPECT_EQ(ui::ColumnAt(0, 7), 0);
  EXPECT_EQ(ui::ColumnAt(6.9f, 7), 0);
  EXPECT_EQ(ui::ColumnAt(7 * 40, 7), 40);
  EXPECT_EQ(ui::ColumnAt(-3, 7), 0);
}

// Return and Escape close a dialog when they are pressed, not while they repeat: a key
// still held from the box before closes no dialog.
TEST(DialogKeys, AKeyHeldFromTheBoxBeforeClosesNoDialog) {
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(640, 480);
  io.DeltaTime = 0.1f;
  io.KeyMap[ImGuiKey_Escape] = 1;
  io.KeyMap[ImGuiKey_Enter] = 2;
  io.KeyMap[ImGuiKey_KeyPadEnter] = 3;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  auto frame = [&](const DialogRequest& d, ui::DialogState& s, bool down, int key) {
    io.KeysDown[key] = down;
    ImGui::NewFrame();
    const std::optional<BoxResult> r = ui::DrawDialog(d, s);
    ImGui::Render();
    return r;
  };
  struct Case {
    DialogRequest::Kind kind;
    int key;
    BoxResult closes;
  };
  const Case cases[] = {
      {DialogRequest::Kind::Input, 1, BoxResult::Cancel},
      {DialogRequest::Kind::Input, 2, BoxResult::Ok},
      {DialogRequest::Kind::Version, 1, BoxResult::Cancel},
      {DialogRequest::Kind::Version, 2, BoxResult::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " key " << c.key);
    DialogRequest d;
    d.kind = c.kind;
    d.title = "T";
    d.prompt = "P";
    d.maxBytes = 16;
    ui::DialogState first, second;
    ui::BeginDialog(d, first);
    // Two frames for the field to take the keyboard, then the press closes the first.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(frame(d, first, false, c.key).has_value());
    EXPECT_EQ(frame(d, first, true, c.key), std::optional<BoxResult>(c.closes));
    // The next dialog opens while the key is still held: a second of repeats closes nothing.
    ui::BeginDialog(d, second);
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(frame(d, second, true, c.key).has_value()) << "frame " << i;
    // Let go and press again: now it closes.
    EXPECT_FALSE(frame(d, second, false, c.key).has_value());
    EXPECT_EQ(frame(d, second, true, c.key), std::optional<BoxResult>(c.closes));
    EXPECT_FALSE(frame(d, second, false, c.key).has_value());
  }
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(before);
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// A box in the window is the dialog layer's: it answers with its buttons, Return the
// first and Escape the last, and a quit (Ctrl+C, SIGTERM, the window closed) answers it
// at once, as every later box, and ends the program's ticks.
TEST_F(SdlDummy, BoxesAreTheLayersAndAQuitAnswersThemAtOnce) {
  auto p = Asked();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("t", 160, 120));
  ConfirmSdlDialogsAfter(*p, 3);
  EXPECT_EQ(p->ShowMessageBox({"t", Utf8ToCp932("セーブしました。"), BoxButtons::YesNo, false}), BoxResult::Yes);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  ConfirmSdlDialogsAfter(*p, 1000);
  EXPECT_EQ(p->ShowMessageBox({"t", "a", BoxButtons::RetryCancel, true}), BoxResult::Cancel);
  EXPECT_EQ(p->ShowMessageBox({"t", "b", BoxButtons::YesNo, true}), BoxResult::No);
  std::vector<InputEvent> events;
  p->StartTimer(1);
  EXPECT_FALSE(p->WaitTick(events));
  EXPECT_TRUE(p->QuitRequested());
}

}  // namespace
}  // namespace m32vn
