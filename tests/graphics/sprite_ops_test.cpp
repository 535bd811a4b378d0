// The sprite, chip and icon instructions, drawing lists and shape items, run as scripts.
#include <gtest/gtest.h>

#include <string>

#include "graphics/graphics.h"
#include "graphics/sprites.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;
using test::StartScript;

uint8_t Px8(Engine& e, int slot, int x, int y) { return e.gfx().slots[slot].surface.row(y)[x]; }
uint32_t Px24(Engine& e, int slot, int x, int y) {
  const uint8_t* p = e.gfx().slots[slot].surface.row(y) + 3 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16);
}

// Slot 1 an 8-bit window, slot 3 a 24-bit picture (16 x 8); slot 2 an 8-bit picture 32 x 8
// whose 4 x 4 square at (0, 0) is colour 5 with a transparent 0 corner.
constexpr const char* kSetup =
    "_create_window 1, 1, 0, 0, 16, 8, 0, 0\n_create_window 2, 0, 0, 0, 32, 8, 0, 0\n"
    "_create_window 3, 0, 0, 0, 16, 8, 0, 0\n_change_color 3, 24\n"
    "_set_palette_rgb 5, 0x10, 0x20, 0x30\n"
    "cls_nodraw 0, 5, 2, 0, 0, 4, 4\ncls_nodraw 0, 0, 2, 0, 0, 1, 1\nSpriteAlloc 4096\n";

TEST(SpriteOps, PastesWithKeysOntoBothDepths) {
  auto run = RunScript(std::string(kSetup) +
                       "cls 0, 9, 1, 0, 0, 16, 8\nGetSprite08 2, 0, 0, 0, 0, 4, 4\n_put_sprite 0, 1, 2, 2\n"
                       "_put_sprite 0, 3, 2, 2\nGetSprite08 2, 1, -1, 0, 0, 4, 4\n_put_sprite 1, 1, 10, 2\n"
                       "_put_sprite 0, 1, 14, 6\nend");
  Engine& e = *run.engine;
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(Px8(e, 1, 2, 2), 9);  // the key corner is transparent
  EXPECT_EQ(Px8(e, 1, 3, 3), 5);
  EXPECT_EQ(Px24(e, 3, 3, 3), 0x102030u);  // through the palette
  EXPECT_EQ(Px24(e, 3, 2, 2), 0u);
  EXPECT_EQ(Px8(e, 1, 10, 2), 0);                        // a raw sprite keeps its corner
  EXPECT_EQ(Px8(e, 1, 15, 7), 5);                        // clipped at the surface's edge
  EXPECT_EQ(e.gfx().slots[1].windowImage.row(3)[3], 5);  // shown
}

TEST(SpriteOps, RefusalsNameTheInstruction) {
  struct Case {
    const char* script;
    const char* box;
    bool stops;
  } cases[] = {
      {"_put_sprite 7, 1, 0, 0", "_put_sprite: ", true},
      {"_put_sprite 0, 300, 0, 0", "_put_sprite の slot 番号が異常です(300)", true},
      {"PutSprite24 0, 1, 0, 0", "8bit window から PutSprite24 は出来ません", false},
      {"GetSprite08 3, 0, 0, 0, 0, 4, 4", "GetSprite08に失敗しました", true},
      {"GetSprite24 1, 0, 0, 0, 0, 4, 4", "GetSprite24に失敗しました", true},
      {"SpriteAlloc 64\nGetSprite08 2, 3, -1, 0, 0, 4, 4", "GetSprite08に失敗しました", true},
      {"SpriteAlloc 0x7FFFFFFF", "SpriteAllocに失敗しました", true},
      {"ChipAlloc 64\n_put_chip 0, 1, 0, 0, -1, 0, 0, 4, 4", "_put_chip: ", true},
      {"IconAlloc 16\n_set_icon_data 3, 1, 2", "_set_icon_data 番号が高すぎますす (_set_icon_data)", true},
      {"_set_icon_data 0, 1", "_set_icon_data 番号が高すぎますす (_set_icon_data)", true},
      {"_create_backup_kanji_window 1, 2", "USE_KANJICOLORが定義されていないので", false},
  };
  for (const Case& c : cases) {
    auto run = RunScript(std::string(kSetup) + c.script + "\nlet v[1], 1\nend");
    ASSERT_FALSE(run.boxes().empty()) << c.script;
    EXPECT_NE(run.boxes().back().find(c.box), std::string::npos) << run.boxes().back();
    EXPECT_EQ(run.stoppedByError(), c.stops) << c.script;
    EXPECT_EQ(run.cell(1), c.stops ? 0 : 1) << c.script;
  }
}

TEST(SpriteOps, StoreFileRoundTrip) {
  auto run = RunScript(std::string(kSetup) +
                       "GetSprite08 2, 3, 0, 0, 0, 4, 4\nsave_sprite \"s.hdr\", \"s.dat\", v[2]\n"
                       "SpriteAlloc 4096\nload_sprite \"s.hdr\", \"s.dat\"\n_put_sprite 3, 1, 0, 0\n"
                       "save_sprite \"no/such/dir/s.hdr\", \"s.dat\", v[3]\nend");
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_EQ(Px8(*run.engine, 1, 1, 1), 5);
  EXPECT_EQ(run.engine->sprites().sprites.count(), 4);
}

// Nine 2 x 2 chips of colours 10 to 18 in slot 2, at x = 2 i.
std::string NineChips() {
  std::string s = "ChipAlloc 4096\n";
  for (int i = 0; i < 9; ++i) {
    const std::string x = std::to_string(2 * i);
    s += "cls_nodraw 0, " + std::to_string(10 + i) + ", 2, " + x + ", 0, 2, 2\nGetChip 2, " + std::to_string(i) +
         ", -1, " + x + ", 0, 2, 2\n";
  }
  return s;
}

TEST(SpriteOps, FrameBoxOfNineChips) {
  const std::string pieces = "0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1, 8, -1";
  auto run = RunScript(std::string(kSetup) + NineChips() + "_put_chip_frame 1, 0, 0, 5, 3, " + pieces +
                       "\ncls 0, 0, 3, 0, 0, 16, 8\n_put_chip_frame 3, 12, 0, 1, 1, " + pieces + "\nend");
  Engine& e = *run.engine;
  ASSERT_FALSE(run.stoppedByError());
  // Rows: top-left, top x3, top-right; left, centre x3, right; bottom-left, bottom x3, bottom-right.
  const int expected[3][5] = {{10, 11, 11, 11, 12}, {13, 14, 14, 14, 15}, {16, 17, 17, 17, 18}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(Px8(e, 1, 2 * c + 1, 2 * r + 1), expected[r][c]) << r << " " << c;
  EXPECT_EQ(Px8(e, 1, 11, 1), 0);  // nothing beyond the box
  // 1 x 1: only the top-left piece, through the palette onto colour 24.
  EXPECT_EQ(Px24(e, 3, 12, 0), e.gfx().sourcePalette[10]);
  EXPECT_EQ(Px24(e, 3, 14, 0), 0u);
  EXPECT_EQ(Px24(e, 3, 12, 2), 0u);
}

TEST(SpriteOps, IconDataCursorModeAndIconValue) {
  auto run = RunScript(
      "IconAlloc 64\nlet v[1], 10\n_add_icon_data v[1], 4, 5, 6\n_set_cursor_mode 3\n_get_cursor_mode v[2]\n"
      "_set_icon_value -9\n_get_icon_value v[3]\n_set_icon_table 0, 1, 2\n_icon_noop27 1, 2\nend");
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 13);
  EXPECT_EQ(run.cell(2), 3);
  EXPECT_EQ(run.cell(3), -9);
  const auto cells = run.engine->sprites().icons.cells();
  EXPECT_EQ(cells[10], 4);
  EXPECT_EQ(cells[12], 6);
  run.engine->WiderReset();
  EXPECT_EQ(run.engine->sprites().cursorMode, 0);
}

// Two shape items on slot 1: rectangles (2, 2, 4, 4) and (8, 2, 4, 4); drawing lists fill
// them with 5 / 6 (first item, normal / highlighted) and 7 / 8 (second item).
constexpr const char* kShapes =
    "IconAlloc 400\n"
    "_set_icon_data 0, 2, 2, 4, 4, -1\n_set_icon_data 5, 8, 2, 4, 4, -1\n"
    "_set_icon_data 10, -10, 0, 5, 1, 2, 2, 4, 4, -1\n_set_icon_data 20, -6, 0, 6, 1, 2, 2, 4, 4, -1\n"
    "_set_icon_data 30, -10, 0, 7, 1, 8, 2, 4, 4, -1\n_set_icon_data 40, -6, 0, 8, 1, 8, 2, 4, 4, -1\n"
    "_clear_select\n_add_select_item 70, 0, -3, 0, 0, 0, 1, 10, 0, 1, 20, 0, 1, 20, 0\n"
    "_add_select_item 80, 1, -3, 5, 0, 0, 1, 30, 0, 1, 40, 0, 1, 40, 0\n";

TEST(SpriteOps, ShapeItemsRunTheirListsAndAreHitInTheirRectangles) {
  auto run = StartScript(std::string(kSetup) + kShapes + "_get_select_count v[3]\nSelect v[1], 3, 1, 0, 0, 16, 8\nend",
                         RunSettings{.input = "4 move 9 3\n5 mousedown left 9 3\n6 mouseup left 9 3\n"});
  run.Continue(3);
  Engine& e = *run.engine;
  EXPECT_EQ(run.cell(3), 2);
  EXPECT_EQ(Px8(e, 1, 3, 3), 6);  // the cursor item highlighted
  EXPECT_EQ(Px8(e, 1, 9, 3), 7);
  run.Continue(6);
  EXPECT_EQ(Px8(e, 1, 9, 3), 8);  // hit inside its rectangle: highlighted, then chosen
  EXPECT_EQ(run.cell(1), 80);
}

TEST(SpriteOps, DamagedDrawingListDrawsNothing) {
  // The second record's operands run past the buffer: the first one is not run either.
  auto run = RunScript(std::string(kSetup) +
                       "IconAlloc 64\n_set_icon_data 0, 2, 2, 4, 4, -1\n"
                       "_set_icon_data 5, -10, 0, 5, 1, 0, 0, 4, 4, -10, 0, 6\n"
                       "_clear_select\n_add_select_item 70, 0, -3, 0, 0, 0, 1, 5, 0, 1, 5, 0, 1, 5, 0\n"
                       "Select v[1], 1, 1, 0, 0, 16, 8\nlet v[2], 1\nend");
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(Px8(*run.engine, 1, 0, 0), 0);
  ASSERT_FALSE(run.boxes().empty());
  EXPECT_NE(run.boxes().back().find("RunDrawingList 5"), std::string::npos) << run.boxes().back();
}

TEST(SpriteOps, ListRecordsReachTheGraphicsLibraryAndTheExchange) {
  // A scale copy (sub-command 1, not shown) and a surface exchange from a drawing list.
  auto run = RunScript(
      "_create_window 4, 0, 0, 0, 8, 8, 0, 0\n_change_color 4, 24\n_create_window 5, 0, 0, 0, 8, 8, 0, 0\n"
      "_change_color 5, 24\n_create_window 6, 0, 0, 0, 4, 4, 0, 0\ncls24 0, 0x404040, 4, 0, 0, 8, 8\n"
      "IconAlloc 200\n_set_icon_data 0, 2, 2, 4, 4, -1\n"
      "_set_icon_data 10, -14, 0x808080, 4, 0, 0, 8, 8, 5, 0, 0, -12, 5, 6, -1\n"
      "_clear_select\n_add_select_item 70, 0, -3, 0, 0, 0, 1, 10, 0, 1, 10, 0, 1, 10, 0\n"
      "_create_window 1, 1, 0, 0, 16, 8, 0, 0\nSelect v[1], 1, 1, 0, 0, 16, 8\nend");
  Engine& e = *run.engine;
  EXPECT_FALSE(run.stoppedByError());
  // Slot 6 now holds the 8 x 8 surface the copy wrote (scale 128 keeps the colour).
  ASSERT_EQ(e.gfx().slots[6].surface.width(), 8);
  EXPECT_EQ(Px24(e, 6, 3, 3), 0x404040u);
}

}  // namespace
}  // namespace m32vn
