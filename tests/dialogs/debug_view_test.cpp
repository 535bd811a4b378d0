// The debug windows as the platform is handed them, and what the player does in them:
// editing a variable through the variables window, the window list, the palette, the
// places kept in "FILELOC.TXT".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "archive/file_layer.h"
#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "strings/cp932.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunSettings;
using test::StartScript;

TEST(RegWin, AClickEditsTheCellAndNothingOutsideIt) {
  // Cells 4..6 and 99..101 hold markers; the last cell of the array is edited as text.
  const std::string script =
      "let v[4], 44\nlet v[5], 55\nlet v[6], 66\nlet v[99], 99\nlet v[100], 0x7F000000\nlet v[101], 101\n"
      "_wait_time 100000\nend";
  auto run = StartScript(script);
  ASSERT_TRUE(run.started);
  const int64_t last = run.engine->m.vars.size() - 1;
  // The last cell's row is known only now: the input is given again with it.
  std::vector<TimedInput> input;
  std::string text = "1 debug click R 5 3\n1 text -1234x\n2 debug click R 100 40\n2 text AB\n"
                     "3 debug click R 6 0\n3 text 99999999999\n4 debug click R " +
                     std::to_string(last) + " 41\n4 text ABCDEFG\n5 debug click R 99999999 0\n5 text 7\n";
  ASSERT_FALSE(ParseInputScript(text, input));
  run.platform->SetInput(input);
  run.engine->dialogs().ToggleDebugWindow('R');
  run.Continue(10);
  EXPECT_EQ(run.cell(5), -1234);  // the digits as far as they go
  EXPECT_EQ(run.cell(6), INT32_MAX);  // beyond 32 bits: the nearest end
  EXPECT_EQ(run.cell(100), 0x7F004241);  // "AB" and its NUL, the fourth byte kept
  EXPECT_EQ(run.cell(4), 44);
  EXPECT_EQ(run.cell(99), 99);
  EXPECT_EQ(run.cell(101), 101);
  EXPECT_EQ(run.cell(last), 0x00434241);  // three bytes and the NUL fit in the last cell
  EXPECT_EQ(run.engine->m.vars.outOfRangeCount(), 0u);
  // Four dialogs: the click on a row beyond the cells opened none.
  const auto& shown = run.platform->dialogs();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0], "[dialog] レジスターの値をセットして下さい: reg:00000000005の設定 -> OK \"-1234x\"");
  EXPECT_EQ(shown[1], "[dialog] レジスターの文字列をセットして下さい: 文字列:00000000100の設定 -> OK \"AB\"");
}

TEST(RegWin, ACancelledEditWritesNothingAndTheWindowMustBeOpen) {
  RunSettings s{.input = "1 debug click R 5 0\n1 text 9\n", .boxes = BoxPolicy::Cancel};
  auto run = StartScript("let v[5], 55\n_wait_time 100000\nend", s);
  run.engine->dialogs().ToggleDebugWindow('R');
  run.Continue(4);
  EXPECT_EQ(run.cell(5), 55);
  EXPECT_EQ(run.platform->dialogs().size(), 1u);
  // Closed, it takes no clicks.
  auto closed = StartScript("let v[5], 55\n_wait_time 100000\nend", RunSettings{.input = "1 debug click R 5 0\n1 text 9\n"});
  closed.Continue(4);
  EXPECT_EQ(closed.cell(5), 55);
  EXPECT_TRUE(closed.platform->dialogs().empty());
}

TEST(DebugView, RowsOfTheLogFilesWindowsPaletteAndVariables) {
  auto run = StartScript("_debug_print \"hello\"\nlet v[7], 0x44434241\n_wait_time 100000\nend");
  Dialogs& d = run.engine->dialogs();
  for (char c : {'F', 'W', 'P', 'R'}) d.ToggleDebugWindow(c);
  run.Continue(3);
  const DebugView& v = run.platform->debugView();
  ASSERT_GT(run.platform->debugViews(), 0u);
  for (int w = 0; w < kDebugViewCount; ++w) EXPECT_TRUE(v.windows[w].open) << w;
  ASSERT_EQ(v.windows[kDebugLog].rows.size(), 1u);
  EXPECT_EQ(v.windows[kDebugLog].rows[0], "[00000000000]  hello");
  const auto& files = v.windows[kDebugFiles].rows;
  ASSERT_EQ(files.size(), 32u);
  EXPECT_EQ(files[0], "so4 file:INIT.SO4");
  EXPECT_EQ(files[30], "filename_lib:");
  EXPECT_EQ(files[31].rfind("direct sound:", 0), 0u);
  const auto& slots = v.windows[kDebugWindows].rows;
  ASSERT_EQ(slots.size(), static_cast<size_t>(kSlotCount));
  EXPECT_EQ(slots[1], "001:--------------------");
  const WinSlot& main = run.engine->gfx().slots[0];
  const std::string size = "size" + std::to_string(main.width) + ", " + std::to_string(main.height);
  EXPECT_EQ(slots[0].substr(0, 5 + size.size()), "000: " + size);
  EXPECT_EQ(slots[0].substr(20, 5), "type1");
  EXPECT_EQ(slots[0].substr(34, 6), "color8");
  // Where the headless main window's client area is on its desktop.
  EXPECT_EQ(slots[0].substr(42), "locate200,150");
  EXPECT_EQ(slots[kPaletteWindowSlot].substr(0, 16), "259: size160, 16");
  for (int k : {0, 7, 255}) EXPECT_EQ(v.palette[k], run.engine->gfx().shownPalette[static_cast<size_t>(k)] & 0xFFFFFFu);
  const DebugWindowView& cells = v.windows[kDebugVariables];
  EXPECT_EQ(cells.rowCount, run.engine->m.vars.size());
  EXPECT_EQ(cells.firstRow, 0);
  ASSERT_GT(cells.rows.size(), 7u);
  EXPECT_EQ(cells.rows[7].substr(40, 4), "ABCD");

  // Closing the last window hands the platform one more view, with nothing open.
  for (char c : {'D', 'F', 'W', 'P', 'R'}) d.ToggleDebugWindow(c);
  run.Continue(2);
  for (int w = 0; w < kDebugViewCount; ++w) EXPECT_FALSE(run.platform->debugView().windows[w].open) << w;
}

TEST(WinWin, AClickOnASlotShowsOrHidesItsWindow) {
  auto run = StartScript("_create_window 3, 1, 0, 0, 16, 8, 0, 0\n_wait_time 100000\nend",
                         RunSettings{.input = "2 debug click W 3\n4 debug click W 3\n4 debug click W 0\n4 debug click W 4\n"
                                              "4 debug click W 259\n"});
  run.engine->dialogs().ToggleDebugWindow('W');
  run.engine->dialogs().ToggleDebugWindow('P');
  run.Continue(3);
  const WinSlot& s = run.engine->gfx().slots[3];
  ASSERT_TRUE(s.hasSurface());
  EXPECT_FALSE(s.windowOpen);
  EXPECT_TRUE(std::find(run.engine->gfx().stack.begin(), run.engine->gfx().stack.end(), 3) == run.engine->gfx().stack.end());
  run.Continue(2);
  // Shown again; the main window and a slot without a surface take no clicks.
  EXPECT_TRUE(s.windowOpen);
  EXPECT_TRUE(run.engine->gfx().slots[0].windowOpen);
  EXPECT_FALSE(run.engine->gfx().slots[4].hasSurface());
  // The palette's row closes the palette window.
  EXPECT_FALSE(run.engine->gfx().slots[kPaletteWindowSlot].hasSurface());
  EXPECT_FALSE(run.engine->dialogs().debug.open[kPaletteWin]);
}

std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DebugView, ScrollingAndClosingAreKeptInThePlacesFile) {
  auto run = StartScript("_wait_time 100000\nend",
                         RunSettings{.input = "1 debug scroll R 500\n2 debug scroll R 999999999\n3 debug close P\n"});
  const std::filesystem::path folder = run.engine->files().programFolder;
  run.dir->Write("FILELOC.TXT", std::string("0\r\n"));
  Dialogs& d = run.engine->dialogs();
  d.LoadDebugWindows(folder, {});
  d.ToggleDebugWindow('R');
  d.ToggleDebugWindow('P');
  EXPECT_TRUE(run.engine->gfx().slots[kPaletteWindowSlot].hasSurface());
  EXPECT_EQ(d.debug.places.v[15], 1);
  run.Continue(2);
  EXPECT_EQ(d.debug.places.v[23], 500);
  EXPECT_EQ(run.platform->debugView().windows[kDebugVariables].topRow, 500);
  EXPECT_EQ(run.platform->debugView().windows[kDebugVariables].firstRow, 484);
  run.Continue(2);
  // A row beyond the cells scrolls to the last one; the palette closed by its box.
  EXPECT_EQ(d.debug.places.v[23], run.engine->m.vars.size() - 1);
  EXPECT_FALSE(run.engine->gfx().slots[kPaletteWindowSlot].hasSurface());
  EXPECT_EQ(d.debug.places.v[15], 0);
  EXPECT_EQ(d.debug.places.v[16], 240);  // where it was opened, never moved
  const int64_t lastCell = run.engine->m.vars.size() - 1;
  run.engine->ShutDown();
  const std::string saved = Read(folder / "FILELOC.TXT");
  EXPECT_NE(saved.find("\r\n1\r\n"), std::string::npos) << saved;  // the variables window stays open
  EXPECT_EQ(saved.substr(saved.size() - 2 - std::to_string(lastCell).size()), std::to_string(lastCell) + "\r\n");
  // The palette is no part of the picture: the dialog layer draws it over the game.
  EXPECT_TRUE(std::find(run.engine->gfx().stack.begin(), run.engine->gfx().stack.end(), kPaletteWindowSlot) ==
              run.engine->gfx().stack.end());
}

}  // namespace
}  // namespace m32vn
