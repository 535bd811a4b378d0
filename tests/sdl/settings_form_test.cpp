// The detailed-settings dialog as the SDL backend draws it over the picture, against a
// golden picture drawn with the IPA P Gothic face (golden.h says how to renew it).
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "golden.h"
#include "platform/sdl/sdl_platform.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

TEST(SdlSettingsForm, TheDetailedSettingsDialogOverThePicture) {
  // The picture was drawn with Debian's fonts-ipafont-gothic 00303 (ipagp.ttf of
  // 6,235,712 bytes) and Dear ImGui 1.86; another face draws other pixels.
  const char* face = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
  std::error_code ec;
  if (std::filesystem::file_size(face, ec) != 6235712u || IMGUI_VERSION_NUM != 18600)
    GTEST_SKIP() << "the golden picture needs the IPA P Gothic face of fonts-ipafont-gothic 00303 and Dear ImGui 1.86";
  // The dialog's cells, set by a script run headless; the form goes to the SDL window.
  auto run = test::RunScript(R"(
    let v[10], 2
    let v[20], 5
    let v[21], 1
    _set_config_option_string 0, "なし"
    _set_config_option_string 1, "フェード"
    _set_config_option_var 2, 0, v[21]
    _set_config_option_value2 2, 0, 2
    _set_config_option_var 2, 1, v[20]
    _set_config_option_var 2, 2, v[20]
    _set_config_option_value 2, 2, 2
    _set_config_option_var 0, 0, v[22]
    _set_config_option_value 0, 0, 100
    end
  )");
  std::vector<int> pages;
  FormDialog form = run.engine->dialogs().settings.ConfigForm(*run.engine, 0x7FF, 10, pages);

  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SdlOptions o;
  o.videoDriverAsked = true;
  auto p = MakeSdlPlatform(o);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->OpenMainWindow("t", 480, 400));
  std::vector<uint32_t> px(480 * 400, 0x204080u);
  Frame f{480, 400, 32, 480 * 4, reinterpret_cast<const uint8_t*>(px.data())};
  p->Present(f);
  ConfirmSdlDialogsAfter(*p, 3);
  testing::internal::CaptureStderr();
  EXPECT_EQ(p->ShowFormDialog(form), BoxResult::Ok);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[form] 詳細設定 -> OK\n");
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPresentedPixels(*p, shown, w, h));
  ASSERT_EQ(w, 480);
  auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; };
  EXPECT_NE(at(240, 200), 0x204080u);  // the dialog covers the middle
  EXPECT_EQ(at(1, h - 1), 0x204080u);  // and leaves the picture's corner
  test::ExpectLooksLike("settings_dialog.png", shown, w, h);
}

}  // namespace
}  // namespace m32vn
