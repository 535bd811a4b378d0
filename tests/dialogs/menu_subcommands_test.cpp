// The system/mouse library's menu sub-commands and the status library's folder prompt,
// driven headless through scripts.
#include <gtest/gtest.h>

#include <string>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;

// Menu 3 holds "A" (10), "B" (11, greyed) and a popup 4 with "C" (12). The menu event
// keeps the last identifier in v[1] and counts in v[2].
std::string Popup(const std::string& track) {
  return "_menu_insert 3, -1, 0, 10, \"A\"\n_menu_insert 3, -1, 1, 11, \"B\"\n"
         "_menu_insert_popup 3, -1, 0, 4, \"more\"\n_menu_insert 4, -1, 0, 12, \"C\"\n"
         "_set_menu_event h\n" +
         track +
         "\nlet v[3], 1\n_wait_time 1000\nend\n"
         "h: _get_menu_id v[1]\ninc v[2]\n_return_event_one\n";
}

TEST(PopupMenus, ThePickReachesTheMenuEvent) {
  struct Case {
    const char* what;
    std::string track, input;
    int32_t id, events, picked;  // v[1], v[2], what the popup answered
  } cases[] = {
      {"an item", "_track_popup_menu 3, 0, 300, 200", "0 popup 10\n", 10, 1, 10},
      {"an item of an inner popup", "_track_popup_menu 3, 0, 300, 200", "0 popup 12\n", 12, 1, 12},
      {"a greyed item is not picked", "_track_popup_menu 3, 0, 300, 200", "0 popup 11\n", 0, 0, -1},
      {"dismissed", "_track_popup_menu 3, 0, 300, 200", "", 0, 0, -1},
      {"a menu line due while it is open picks it too", "_track_popup_menu 3, 0, 300, 200", "1 menu 12\n", 12, 1, 12},
      {"answered instead of sent: dropped", "_track_popup_menu 3, 0x100, 300, 200", "0 popup 10\n", 0, 0, 10},
      {"an empty entry shows nothing", "_track_popup_menu 9, 0, 300, 200", "0 popup 10\n", 0, 0, -1},
  };
  for (const Case& c : cases) {
    auto run = RunScript(Popup(c.track), RunSettings{.maxTicks = 20, .input = c.input});
    EXPECT_FALSE(run.stoppedByError()) << c.what;
    EXPECT_EQ(run.cell(3), 1) << c.what;
    EXPECT_EQ(run.cell(1), c.id) << c.what;
    EXPECT_EQ(run.cell(2), c.events) << c.what;
    const bool shown = std::string(c.track).find(" 9,") == std::string::npos;
    ASSERT_EQ(run.platform->popups().size(), shown ? 1u : 0u) << c.what;
    if (shown) {
      // The screen point lands in the main window's client area (at 200, 150 headless).
      EXPECT_EQ(run.platform->popups()[0].x, 100) << c.what;
      EXPECT_EQ(run.platform->popups()[0].y, 50) << c.what;
      EXPECT_EQ(run.platform->popups()[0].items.size(), 3u) << c.what;
      EXPECT_EQ(run.platform->popups()[0].picked, c.picked) << c.what;
    }
  }
}

const MenuTable& Menus(test::ScriptRun& run) { return run.engine->dialogs().menus; }

TEST(MenuEntries, ASubMenuOfTheBarIsNamedAndDestroyed) {
  auto run = RunScript(R"(
        _get_sub_menu 5, 0
        _menu_insert 5, -1, 0, 77, "extra"
        _get_sub_menu 6, 9
        _menu_insert 6, -1, 0, 78, "own"
        let v[1], 1
        end)");
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 1);
  // Entry 5 is the help popup of the bar: the item went there.
  const std::vector<MenuBarItem>& bar = run.platform->menuBar();
  ASSERT_EQ(bar.size(), 1u);
  ASSERT_EQ(bar[0].children.size(), 2u);
  EXPECT_EQ(bar[0].children[1].id, 77);
  // A position without a popup leaves the entry empty; inserting gives it its own menu.
  EXPECT_NE(Menus(run).Of(6), Menus(run).Of(5));
  EXPECT_NE(Menus(run).Of(6), MenuTable::kNoMenu);

  auto destroyed = RunScript(R"(
        _get_sub_menu 5, 0
        _destroy_popup_menu 5
        _destroy_popup_menu 5
        _destroy_popup_menu 0
        _menu_insert 5, -1, 0, 1, "new"
        let v[1], 1
        end)");
  EXPECT_FALSE(destroyed.stoppedByError());
  EXPECT_EQ(destroyed.cell(1), 1);
  // The help popup and the bar's item that opened it are gone; the bar stays.
  EXPECT_TRUE(destroyed.platform->menuBar().empty());
  EXPECT_TRUE(Menus(destroyed).menus[0].exists);
  EXPECT_NE(Menus(destroyed).Of(5), MenuTable::kNoMenu);  // a new menu of its own
}

TEST(MenuEntries, NumbersOutOfRangeStop) {
  for (const char* line : {"_get_sub_menu 256, 0", "_destroy_popup_menu -1", "_track_popup_menu 300, 0, 0, 0",
                           "_insert_menu_picture 256, 0, 0, 1, 0"}) {
    auto run = RunScript(std::string(line) + "\nlet v[1], 1\nend");
    EXPECT_TRUE(run.stoppedByError()) << line;
    EXPECT_EQ(run.cell(1), 0) << line;
    ASSERT_FALSE(run.boxes().empty()) << line;
    EXPECT_NE(run.boxes().back().find("のメニュー番号が異常です"), std::string::npos) << run.boxes().back();
  }
}

TEST(MenuPictures, ItemsShowTheSlotsPicture) {
  auto run = RunScript(R"(
        _create_window 2, 0, 0, 0, 4, 2, 0, 0
        cls 0, 5, 2, 0, 0, 4, 2
        _menu_insert_popup 0, -1, 0, 3, "Pics"
        _insert_menu_picture 3, -1, 1, 50, 2
        _insert_menu_picture 8, 0, 0, 51, 3
        let v[1], 1
        end)");
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 1);
  const std::vector<MenuBarItem>& bar = run.platform->menuBar();
  ASSERT_EQ(bar.size(), 2u);
  ASSERT_EQ(bar[1].children.size(), 1u);
  const MenuBarItem& pic = bar[1].children[0];
  EXPECT_EQ(pic.id, 50);
  EXPECT_FALSE(pic.enabled);  // greyed
  EXPECT_EQ(pic.pictureWidth, 4);
  EXPECT_EQ(pic.pictureHeight, 2);
  ASSERT_EQ(pic.picture.size(), 8u);
  EXPECT_EQ(pic.picture[7], run.engine->gfx().shownPalette[5] & 0xFFFFFFu);
  // A slot without a surface: the item is there, with nothing to show yet.
  EXPECT_NE(Menus(run).Of(8), MenuTable::kNoMenu);

  // A slot number no slot has fails like a refused insert; Cancel stops.
  auto bad =
      RunScript("_insert_menu_picture 3, 0, 0, 1, 261\nlet v[1], 1\nend", RunSettings{.boxes = BoxPolicy::Cancel});
  EXPECT_TRUE(bad.stoppedByError());
  EXPECT_EQ(bad.cell(1), 0);
  ASSERT_FALSE(bad.boxes().empty());
  EXPECT_NE(bad.boxes()[0].find("InsertMenuに失敗しました"), std::string::npos);
}

TEST(FolderDialog, ResultsAndBytesHeadless) {
  struct Case {
    const char* what;
    std::string script, input;
    BoxPolicy policy;
    int32_t result;
    std::string bytes;  // string variable 2 from byte 0
    const char* echo;
  } cases[] = {
      {"typed, expanded caption", "let v[5], 3\n_folder_dialog v[1], 2, 0, 16, 1, \"dir$AR5\", 0, \"p$AR5\"",
       "0 text C:\\SAVE\n", BoxPolicy::Ok, 1, "C:\\SAVE", "[dialog] dir3: p$AR5 -> OK \"C:\\SAVE\""},
      {"cut to the size", "_folder_dialog v[1], 2, 0, 5, 0, \"c\", 0, \"p\"", "0 text C:\\SAVE\n", BoxPolicy::Ok, 1,
       "C:\\S", "[dialog] c: p -> OK \"C:\\S\""},
      {"cancelled", "_folder_dialog v[1], 2, 0, 16, 0, \"c\", 0, \"p\"", "0 text C:\\X\n", BoxPolicy::Cancel, 0, "",
       "[dialog] c: p -> Cancel \"\""},
  };
  for (const Case& c : cases) {
    auto run = RunScript(c.script + "\nlet v[3], 1\nend", RunSettings{.input = c.input, .boxes = c.policy});
    EXPECT_FALSE(run.stoppedByError()) << c.what;
    EXPECT_EQ(run.cell(3), 1) << c.what;
    EXPECT_EQ(run.cell(1), c.result) << c.what;
    const int64_t base = 4 * (7000 + 64 * 2);
    std::string got;
    for (int64_t i = 0; i < 256 && run.engine->m.vars.GetByte(base + i) != 0; ++i)
      got += static_cast<char>(run.engine->m.vars.GetByte(base + i));
    EXPECT_EQ(got, c.bytes) << c.what;
    ASSERT_EQ(run.platform->dialogs().size(), 1u) << c.what;
    EXPECT_EQ(run.platform->dialogs()[0], c.echo) << c.what;
  }
}

TEST(FolderBrowser, ListsOnlyTheGamesFolders) {
  auto run = test::StartScript("end");
  run.dir->Write("SAVE/a.dat", std::string("x"));
  run.dir->Write("CG/b.dat", std::string("x"));
  GameFolders* f = run.engine->dialogs().folders;
  ASSERT_NE(f, nullptr);
  const std::vector<std::string> roots = f->Roots();
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots[0], "C:\\");
  std::vector<std::string> names;
  ASSERT_TRUE(f->Subfolders("C:\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"CG", "SAVE"}));
  EXPECT_TRUE(f->Subfolders("C:\\SAVE", names));
  EXPECT_TRUE(names.empty());
  // Outside the game's world there is nothing to list.
  for (const char* outside : {"C:\\..\\..", "Q:\\", "\\\\server\\share", "C:\\SAVE\\a.dat"})
    EXPECT_FALSE(f->Subfolders(outside, names)) << outside;
}

}  // namespace
}  // namespace m32vn
