// The debug windows as the platform is handed them, and what the player does in them:
// editing a variable through the variables window, the window list, the palette, the
// places kept in "FILELOC.TXT".
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "formats/file_layer.h"
#include "graphics/graphics.h"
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
  std::string text =
      "1 debug click R 5 3\n1 text -1234x\n2 debug click R 100 40\n2 text AB\n"
      "3 debug click R 6 0\n3 text 99999999999\n4 debug click R " +
      std::to_string(last) + " 41\n4 text ABCDEFG\n5 debug click R 99999999 0\n5 text 7\n";
  ASSERT_FALSE(ParseInputScript(text, input));
  run.platform->SetInput(input);
  run.engine->dialogs().ToggleDebugWindow('R');
  run.Continue(10);
  EXPECT_EQ(run.cell(5), -1234);         // the digits as far as they go
  EXPECT_EQ(run.cell(6), INT32_MAX);     // beyond 32 bits: the nearest end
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
  auto closed =
      StartScript("let v[5], 55\n_wait_time 100000\nend", RunSettings{.input = "1 debug click R 5 0\n1 text 9\n"});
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
  auto run =
      StartScript("_create_window 3, 1, 0, 0, 16, 8, 0, 0\n_wait_time 100000\nend",
                  RunSettings{.input = "2 debug click W 3\n4 debug click W 3\n4 debug click W 0\n4 debug click W 4\n"
                                       "4 debug click W 259\n"});
  run.engine->dialogs().ToggleDebugWindow('W');
  run.engine->dialogs().ToggleDebugWindow('P');
  run.Continue(3);
  const WinSlot& s = run.engine->gfx().slots[3];
  ASSERT_TRUE(s.hasSurface());
  EXPECT_FALSE(s.windowOpen);
  EXPECT_TRUE(std::find(run.engine->gfx().stack.begin(), run.engine->gfx().stack.end(), 3) ==
              run.engine->gfx().stack.end());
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

// The files window: the last name, after expansion, each kind of file command used.
TEST(FileWin, EachKindOfCommandShowsTheLastNameItUsed) {
  test::TempDir data;
  auto run = StartScript(R"(
    let v[1], 3
    _gosub_text "SUB.SO4"
    _set_menu_event_text "MENU$AR1.SO4"
    _set_exit_event_text "EXIT.SO4"
    _set_key_event_text "KEY.SO4"
    _exist_file v[2], "セーブ.DAT"
    _save_reg v[10], 2, "REG$AR1.DAT", v[3]
    _load_reg v[20], "REG3.DAT"
    _save_game "GAME.DAT", v[4]
    _copy_file "REG3.DAT", "COPY.DAT", v[5]
    save_grph 0, 0, 0, 0, 8, 8, "PIC.BMP", v[6]
    save_sprite "SPR.HDR", "SPR$AR1.DAT", v[7]
    _lib_load 0, "LIB.SO4"
    _find_first_file v[8], "*.DAT"
    _delete_file "COPY.DAT"
    let v[0], 1
    _wait_time 100000
    end)",
                         RunSettings{.writableRoot = data.path()});
  ASSERT_TRUE(run.started);
  run.dir->Write("SUB.SO4", test::Pack(test::AssembleOrFail("let v[9], 9\n_return_text")));
  run.dir->Write("LIB.SO4", test::Pack(test::AssembleOrFail("_return_text")));
  run.engine->dialogs().ToggleDebugWindow('F');
  run.Continue(4);
  ASSERT_EQ(run.cell(0), 1) << (run.boxes().empty() ? "" : run.boxes()[0]);
  EXPECT_EQ(run.cell(9), 9);
  for (int i : {3, 4, 5, 6, 7}) EXPECT_EQ(run.cell(i), 0) << "v[" << i << "]";
  EXPECT_TRUE(run.boxes().empty());

  std::array<std::string, kFileRowCount> expected;
  auto set = [&](FileRow row, const std::string& name) { expected[static_cast<size_t>(row)] = name; };
  set(FileRow::kScript, "INIT.SO4");
  set(FileRow::kGosubText, "SUB.SO4");
  set(FileRow::kMenuEvent, "MENU3.SO4");
  set(FileRow::kExitEvent, "EXIT.SO4");
  set(FileRow::kKeyEvent, "KEY.SO4");
  set(FileRow::kExistFile, Utf8ToCp932("セーブ.DAT"));
  set(FileRow::kSaveReg, "REG3.DAT");
  set(FileRow::kLoadReg, "REG3.DAT");
  set(FileRow::kSaveGame, "GAME.DAT");
  set(FileRow::kCopyFileSource, "REG3.DAT");
  set(FileRow::kCopyFileDestination, "COPY.DAT");
  set(FileRow::kDeleteFile, "COPY.DAT");
  set(FileRow::kSaveGrph, "PIC.BMP");
  set(FileRow::kSaveSpriteHeader, "SPR.HDR");
  set(FileRow::kSaveSpriteData, "SPR3.DAT");
  set(FileRow::kLibrary, "*.DAT");  // the search came after the library
  const FileNameRecord& names = run.engine->fileNames();
  const auto& rows = run.platform->debugView().windows[kDebugFiles].rows;
  ASSERT_EQ(rows.size(), 32u);
  for (int i = 0; i < kFileRowCount; ++i) {
    EXPECT_EQ(names.names()[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "row " << i;
    EXPECT_EQ(rows[static_cast<size_t>(i)],
              std::string(kFileRowLabels[static_cast<size_t>(i)]) + ":" + expected[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(rows[7], "filename_load_grph256:");
  EXPECT_EQ(rows[30], "filename_lib:*.DAT");
}

// A command that fails still shows the name it tried: that is the one a script author
// is looking for.
TEST(FileWin, AFailingCommandStillShowsItsName) {
  struct Case {
    const char* source;
    FileRow row;
    const char* name;
  };
  const Case cases[] = {
      {"_gosub_text \"NO$AR1.SO4\"", FileRow::kGosubText, "NO3.SO4"},
      {"load_grph16 1, 0, 0, 0, 0, 0, v[0], 0, \"A$AR1.GRP\"", FileRow::kLoadGrph16, "A3.GRP"},
      {"load_grph256 0, 0, 0, 0, 0, 0, v[0], \"B.GRP\"", FileRow::kLoadGrph256, "B.GRP"},
      {"loadgrph 1, 0, 0, 0, 0, \"C.PT1\"", FileRow::kLoadGrph24, "C.PT1"},
      {"_load_game \"NOGAME.DAT\"", FileRow::kLoadGame, "NOGAME.DAT"},
      {"load_sprite \"H.DAT\", \"D.DAT\"", FileRow::kLoadSpriteHeader, "H.DAT"},
      {"load_sprite \"H.DAT\", \"D.DAT\"", FileRow::kLoadSpriteData, "D.DAT"},
      {"_load_wav 0, \"W$AR1.WAV\"", FileRow::kLoadWave, "W3.WAV"},
      {"_lib_load 1, \"NOLIB.SO4\"", FileRow::kLibrary, "NOLIB.SO4"},
      {"_copy_file_lzss \"NONE.DAT\", \"OUT.DAT\"", FileRow::kCopyFileLzssSource, "NONE.DAT"},
      {"_copy_file_lzss \"NONE.DAT\", \"OUT.DAT\"", FileRow::kCopyFileLzssDestination, "OUT.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto run = test::RunScript(std::string("let v[1], 3\n") + c.source + "\nlet v[0], 1\nend",
                               RunSettings{.maxTicks = 20, .boxes = BoxPolicy::Cancel});
    EXPECT_TRUE(run.stoppedByError());
    EXPECT_EQ(run.cell(0), 0);
    EXPECT_EQ(run.engine->fileNames()[c.row], c.name);
  }
}

}  // namespace
}  // namespace m32vn
