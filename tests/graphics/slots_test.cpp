// Window slots, the palette and its fade, the scale and the composed main window.
#include <gtest/gtest.h>

#include "graphics/graphics.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::StartScript;

// Entry 20 keeps its fade flag and entry 21 has it cleared, so one run shows both the blend and
// the untouched colour. Levels 0 to 255 run from the colour in v[1001] to the entry's own; 256 to
// 511 run from there towards v[1002]. At level 400 the red of entry 20 is 0x9D, or 157, between
// its own 100 and the 204 of v[1002]. Both 255 and 256 give the plain colour, and -7 acts like 0.
TEST(SlotPalette, FadeLevelsAndFlags) {
  struct Case {
    int level;
    uint32_t flagged, unflagged;
  } cases[] = {
      {0, 0x112233, 0x646464},   {255, 0x6496C8, 0x646464}, {256, 0x6496C8, 0x646464},
      {400, 0x9DBDDD, 0x646464}, {511, 0xCBDDED, 0x646464}, {-7, 0x112233, 0x646464},
  };
  for (const Case& c : cases) {
    // The two fade colours are cells with red in the low byte, while the palettes checked below
    // are 0xRRGGBB: 0x332211 in v[1001] appears as 0x112233 at level 0.
    auto run = RunScript(
        "let v[1001], 0x332211\nlet v[1002], 0xEEDDCC\n_set_palette_flag 21, 0\n"
        "_set_palette_rgb_nodraw 20, 100, 150, 200\n_set_palette_rgb_nodraw 21, 100, 100, 100\n"
        "_set_palette_rgb_nodraw 5, 1, 2, 3\n_set_palette_level " +
        std::to_string(c.level) + "\nend");
    const Graphics& g = run.engine->gfx();
    EXPECT_EQ(g.displayPalette[20], c.flagged) << c.level;
    EXPECT_EQ(g.displayPalette[21], c.unflagged) << c.level;
    // The fade writes only the display copy. The source entry must stay whole at every level, or a
    // later level would blend from an already faded colour.
    EXPECT_EQ(g.sourcePalette[20], 0x6496C8u);
    // The static ends never fade; a recompute leaves them as set.
    EXPECT_EQ(g.displayPalette[5], 0x010203u) << c.level;
    // The platform palette holds red in the low byte, so 0x112233 is expected as 0x332211. The
    // mask drops the top byte, which carries flags and not colour.
    EXPECT_EQ(g.platformPalette[20] & 0xFFFFFF,
              ((c.flagged >> 16) & 0xFF) | (c.flagged & 0xFF00) | ((c.flagged & 0xFF) << 16));
  }
}

// Before any script touches the palette, entry 255 is white, entry 1 is a half-bright red, and the
// fade flag changes from off at entry 9 to on at entry 10.
TEST(SlotPalette, StartColours) {
  auto run = RunScript(
      "_get_palette_ref v[1], 255\n_get_palette_flag v[2], 9\n_get_palette_flag v[3], 10\n"
      "_get_palette_rgb v[4], v[5], v[6], 1\nend");
  EXPECT_EQ(run.cell(1), 0xFFFFFF);
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_EQ(run.cell(4), 0x80);
  EXPECT_EQ(run.cell(5), 0);
  EXPECT_EQ(run.engine->gfx().platformPalette[100] >> 24, 1u);  // reserved
}

// Adjacent palette instructions share one apply, which is delayed until something else runs. In
// the second case the let between the two sets ends the first run, so two applies are counted. The
// _nodraw forms ask for none, and an explicit _palette_apply joins the run before it.
TEST(SlotPalette, RunOfPaletteInstructionsAppliesOnce) {
  struct Case {
    const char* body;
    uint64_t applies;
  } cases[] = {
      {"_set_palette_rgb 20, 1, 2, 3\n_set_palette_ref 21, 0x0000FF\n_set_palette_level 255\n", 1},
      {"_set_palette_rgb 20, 1, 2, 3\nlet v[1], 1\n_set_palette_rgb 21, 1, 2, 3\n", 2},
      {"_set_palette_rgb_nodraw 20, 1, 2, 3\n_set_palette_array_nodraw 30, 100, 2\n", 0},
      {"_set_palette_array 30, 100, 2\n_palette_apply\n", 1},
  };
  for (const Case& c : cases) {
    auto run = StartScript(std::string(c.body) + "end");
    // The count is read before the script is continued, so applies made while the engine starts up
    // are not charged to the case.
    const uint64_t before = run.engine->gfx().applyCount;
    run.Continue(2);
    EXPECT_EQ(run.engine->gfx().applyCount - before, c.applies) << c.body;
  }
}

TEST(SlotPalette, ArraysAndWaitPalette) {
  auto run = RunScript(
      "let v[100], 0x030201\nlet v[101], 0x0A0B0C\n_set_palette_array 40, 100, 2\n_get_palette_array 200, 40, 2\n"
      "let v[1003], 0\nlet v[1004], 100\n_wait_palette\nlet v[5], v[1000]\nend",
      {.maxTicks = 20});
  // Array cells use the same red-low layout as the fade colours: 0x030201 is stored as 0x010203,
  // and reading the entries back into cells 200 and 201 restores the original form.
  EXPECT_EQ(run.engine->gfx().sourcePalette[40], 0x010203u);
  EXPECT_EQ(run.cell(200), 0x030201);
  EXPECT_EQ(run.cell(201), 0x0A0B0C);
  EXPECT_EQ(run.cell(5), 0);  // 255 -> 155 -> 55 -> 0, one step per tick
  EXPECT_FALSE(run.stoppedByError());
}

// While the fade goes on the wait stays on its own instruction, so that what is saved or
// entered between slices comes back to the wait, not into its middle.
TEST(SlotPalette, AnUnfinishedWaitStaysOnItsInstruction) {
  // The fade from 255 to 0 by 100 needs three steps, so a limit of two ticks stops the run in the
  // middle of the wait.
  auto run = RunScript("let v[1003], 0\nlet v[1004], 100\n_wait_palette\nlet v[5], 1\nend", {.maxTicks = 2});
  const Machine& m = run.engine->m;
  EXPECT_EQ(m.currentOpcode, 0x110);
  // With pc still at the start of the instruction, the next slice runs the whole wait again and
  // takes its progress from the cells. The let after it has not run, so v[5] is still 0.
  EXPECT_EQ(m.pc, m.instructionStart);
  EXPECT_EQ(run.cell(5), 0);
  EXPECT_FALSE(run.stoppedByError());
}

TEST(SlotPalette, BadEntriesAreRefused) {
  // Valid entries are 0 to 255. The array case starts inside the range but its seven entries reach
  // 256, so the end of a run is checked as well as its start.
  for (const char* src : {"_set_palette_rgb 256, 0, 0, 0\nend", "_get_palette_ref v[1], -1\nend",
                          "_set_palette_array 250, 100, 7\nend"}) {
    auto run = RunScript(src);
    EXPECT_TRUE(run.stoppedByError()) << src;
    ASSERT_FALSE(run.boxes().empty());
    EXPECT_NE(run.boxes().back().find("の palette 番号が異常です"), std::string::npos) << run.boxes().back();
  }
}

// Mode 0 copies unscaled, mode 1 multiplies by a whole factor, and mode 2 works in cells, the
// smallest source span that scales to whole pixels. At 150 percent a cell is 2 pixels and becomes
// 3; at 133 percent it is 100 pixels and becomes 133.
TEST(SlotScale, ModesAndScaledRects) {
  struct Case {
    int percent, mode, factor, cells;
    Rect dest, source;
  } cases[] = {
      {100, 0, 1, 1, {10, 10, 20, 20}, {10, 10, 20, 20}},
      {200, 1, 2, 1, {20, 20, 40, 40}, {10, 10, 20, 20}},
      {150, 2, 1, 2, {15, 15, 36, 36}, {10, 10, 24, 24}},
      {133, 2, 1, 100, {0, 0, 266, 266}, {0, 0, 200, 200}},
  };
  for (const Case& c : cases) {
    ScaleAxis a = MakeScaleAxis(c.percent);
    EXPECT_EQ(a.mode, c.mode) << c.percent;
    // The factor has a meaning only in mode 1 and the cell count only in mode 2, so the other
    // table columns are not compared.
    if (c.mode == 1) {
      EXPECT_EQ(a.factor, c.factor);
    }
    if (c.mode == 2) {
      EXPECT_EQ(a.cells, c.cells);
    }
    // In mode 2 the rectangle grows to whole cells, so that no destination pixel is cut. At 133
    // percent the span 10 to 30 becomes source 0 to 200 and lands on 0 to 266; at 150 percent a
    // width of 20 becomes 24 and lands on 36.
    ScaledCopy s = ShowScaledRects(a, a, 10, 10, 10, 10, 20, 20);
    EXPECT_EQ((std::array{s.dest.x, s.dest.y, s.dest.w, s.dest.h}),
              (std::array{c.dest.x, c.dest.y, c.dest.w, c.dest.h}))
        << c.percent;
    EXPECT_EQ((std::array{s.source.x, s.source.y, s.source.w, s.source.h}),
              (std::array{c.source.x, c.source.y, c.source.w, c.source.h}))
        << c.percent;
  }
}

TEST(SlotScale, SetScaleResizesWindowAndRefusesBelow100) {
  auto run = RunScript("_set_scale_xy 200, 150\n_get_scale v[1], v[2]\n_get_slot_value v[3], 0, 8\nend");
  EXPECT_EQ(run.cell(1), 200);
  EXPECT_EQ(run.cell(2), 150);
  // Slot field 8 reports the scaled width, 800 * 2 = 1600, and the platform's client area and
  // presented frame must agree with it.
  EXPECT_EQ(run.cell(3), 1600);
  EXPECT_EQ(run.platform->clientWidth(), 1600);
  EXPECT_EQ(run.platform->frameWidth(), 1600);
  auto bad = RunScript("_set_scale 99\nlet v[1], 1\nend");
  EXPECT_TRUE(bad.stopped());
  // The refusal ends the script, so the let after it never runs.
  EXPECT_EQ(bad.cell(1), 0);
  ASSERT_FALSE(bad.boxes().empty());
  EXPECT_NE(bad.boxes().back().find("SetWindowParに失敗しました"), std::string::npos);
}

TEST(SlotFields, ReadWriteTable) {
  auto run = RunScript(
      "_create_window 3, 0, 0, 0, 13, 7, 0, 0\n_change_color 3, 24\n"
      "_get_slot_value v[1], 3, 4\n_get_slot_value v[2], 3, 40\n_get_slot_value v[3], 3, 39\n"
      "_set_slot_value 3, 38, 0x1FFFF\n_get_slot_value v[4], 3, 38\n"
      "let v[5], 77\n_get_slot_value v[5], 3, 42\n_set_slot_value 3, 42, 5\n"
      "_set_slot_value 3, 25, -9\n_get_slot_value v[6], 3, 25\n_get_slot_value v[7], 3, 28\n"
      "_get_slot_value v[8], 0, 28\n_get_slot_value v[9], 3, 15\n_exist_window v[10], 3\n_exist_window v[11], 4\nend");
  // The requested width of 13 is rounded up to 16 for the surface, and 16 pixels of 3 bytes give
  // the stride of 48. Field 15 still reports the 13 that was asked for.
  EXPECT_EQ(run.cell(1), 16);
  EXPECT_EQ(run.cell(2), 48);
  EXPECT_EQ(run.cell(3), 24);
  // Field 38 keeps 16 bits, so 0x1FFFF reads back as 0xFFFF.
  EXPECT_EQ(run.cell(4), 0xFFFF);
  // Field 42 is outside the table. Reading it leaves the target cell as it was, and neither the
  // read nor the write stops the script.
  EXPECT_EQ(run.cell(5), 77);
  EXPECT_EQ(run.cell(6), -9);
  EXPECT_EQ(run.cell(7), -1);
  EXPECT_EQ(run.cell(8), 0);
  EXPECT_EQ(run.cell(9), 13);
  EXPECT_EQ(run.cell(10), 1);
  EXPECT_EQ(run.cell(11), 0);
  const Surface& s = run.engine->gfx().slots[3].surface;
  EXPECT_EQ(s.stride(), 48);
  // Each field gets a value of its own in a fresh slot, so a getter and setter that disagree about
  // a number show up. The values stay below 0x10000 because a narrow field would cut larger ones.
  for (int n = 0; n < kSlotFieldCount; ++n) {
    WinSlot slot;
    ASSERT_TRUE(SetSlotField(slot, n, 1000 + n));
    int32_t v = 0;
    ASSERT_TRUE(GetSlotField(slot, n, v));
    EXPECT_EQ(v, 1000 + n) << n;
  }
}

TEST(SlotFields, BadNumbersAreRefused) {
  for (const char* src : {"_create_window 261, 1, 0, 0, 10, 10, 0, 0\nend", "_get_slot_value v[1], -1, 0\nend",
                          "_create_window 4, 1, 0, 0, 0, 10, 0, 0\nend",
                          "_create_window 4, 1, 0, 0, 10, 16385, 0, 0\nend", "_set_text_area 300, 0, 0, 1, 1\nend"}) {
    auto run = RunScript(src);
    EXPECT_TRUE(run.stoppedByError()) << src;
  }
  // A colour depth of 16 is refused when the surface is made. The inner failure is reported first
  // and the instruction's own message last, hence the checks on the first and last box.
  auto dib = RunScript("_create_window 4, 0, 0, 0, 8, 8, 0, 0\n_change_color 4, 16\nend");
  ASSERT_GE(dib.boxes().size(), 2u);
  EXPECT_NE(dib.boxes()[0].find("画面が確保できません(CreateDIB)"), std::string::npos);
  EXPECT_NE(dib.boxes().back().find("初期化に失敗しました(create_window)"), std::string::npos);
}

TEST(SlotWindows, RestackAndChangeWindow) {
  auto run = RunScript(
      "_create_window_z 5, 1, 0, 10, 10, 20, 20, 0, 0\n_create_window_z 4, 1, 0, 10, 10, 20, 20, 0, 0\n"
      "_create_window_z 6, 1, -1, 10, 10, 20, 20, 0, 0\n"
      "_create_window 7, 0, 30, 40, 16, 8, 0, 0\n_set_clear_color 7, 9\n_clear_text_area 7\n"
      "_set_movable 7, 0\n_change_window 7, 1\n_get_slot_value v[1], 7, 21\n_get_slot_value v[2], 7, 27\n"
      "_get_slot_value v[3], 7, 10\nend");
  const Graphics& g = run.engine->gfx();
  // The stack runs from back to front. A third operand of 0 inserts directly above slot 0, so 4,
  // created after 5, lands beneath it: {0, 5} becomes {0, 4, 5}. An operand of -1 puts 6 at the
  // very back, and the plain form puts 7 in front.
  EXPECT_EQ(g.stack, (std::vector<int>{6, 0, 4, 5, 7}));
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 1);
  // Switching slot 7 to a shown window keeps its pixels and position, and the scratch slot must be
  // empty again afterwards.
  EXPECT_EQ(g.slots[7].surface.row(3)[5], 9);
  EXPECT_EQ(g.slots[7].clientX, 30);
  EXPECT_FALSE(g.slots[kScratchSlot].hasSurface());
}

TEST(SlotText, AreaFields) {
  auto run = RunScript(
      "_create_window 2, 0, 0, 0, 100, 50, 0, 0\n_set_text_area 2, 5, 6, 70, 30\n_set_tab 2, 8\n"
      "_set_indent_char 2, \"\\x81\\x75\"\n_get_slot_value v[1], 2, 38\n_get_slot_value v[2], 2, 18\n"
      "_set_slot_value 2, 11, 40\n_text_home 2\n_get_slot_value v[3], 2, 11\n_get_slot_value v[4], 2, 12\nend");
  // The two character bytes are read as a little-endian word, so 0x81 0x75 becomes 0x7581.
  EXPECT_EQ(run.cell(1), 0x7581);
  EXPECT_EQ(run.cell(2), 5);
  // Field 11 was moved to 40, and _text_home brings it back to the left edge of the text area, 5,
  // with field 12 at its top, 6.
  EXPECT_EQ(run.cell(3), 5);
  EXPECT_EQ(run.cell(4), 6);
}

// FNV-1a of the headless frame, the golden checksum of a composed picture.
uint64_t Checksum(const std::vector<uint8_t>& rgb) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : rgb) h = (h ^ b) * 1099511628211ull;
  return h;
}

TEST(SlotCompose, ScriptWindowsOverTheMainWindow) {
  auto run = RunScript(
      "_set_palette_rgb 20, 255, 0, 0\n_set_palette_rgb 21, 0, 0, 255\n"
      "_set_clear_color 0, 20\n_clear_text_area 0\n"
      "_create_window 1, 1, 100, 50, 64, 32, 0, 0\n_set_clear_color 1, 21\n_clear_text_area 1\n"
      "_create_window 2, 1, 150, 60, 20, 20, 0, 0\n_change_color 2, 24\n_set_clear_color 2, 0x00FF00\n_clear_text_area "
      "2\n"
      "_create_window 3, 0, 0, 0, 50, 50, 0, 0\nend");
  HeadlessPlatform& p = *run.platform;
  ASSERT_EQ(p.frameWidth(), 800);
  auto px = [&](int x, int y) {
    const uint8_t* q = p.frameRgb().data() + (static_cast<size_t>(y) * p.frameWidth() + x) * 3;
    return (q[0] << 16) | (q[1] << 8) | q[2];
  };
  // Slot 3 covers this point but was created unshown, so the main window's red remains. Window 1
  // spans 100 to 163 across and 50 to 81 down, which makes (164, 82) the first point past its
  // corner.
  EXPECT_EQ(px(10, 10), 0xFF0000);
  EXPECT_EQ(px(100, 50), 0x0000FF);
  EXPECT_EQ(px(163, 81), 0x0000FF);
  EXPECT_EQ(px(164, 82), 0xFF0000);
  EXPECT_EQ(px(150, 60), 0x00FF00);  // the later window is on top
  EXPECT_EQ(SlotAtPoint(*run.engine, 150, 60), 2);
  EXPECT_EQ(SlotAtPoint(*run.engine, 900, 60), -1);
  // Left and top edges belong to a window, right and bottom edges do not.
  const struct {
    int32_t x, y;
    int slot;
  } edges[] = {{169, 79, 2}, {170, 70, 0}, {160, 80, 1},  {163, 81, 1},  {164, 81, 0}, {120, 82, 0},
               {99, 60, 0},  {100, 49, 0}, {799, 599, 0}, {800, 10, -1}, {10, 600, -1}};
  for (const auto& c : edges) EXPECT_EQ(SlotAtPoint(*run.engine, c.x, c.y), c.slot) << c.x << ", " << c.y;
  // The presented frame was built up show by show; composing the whole screen afresh must give the
  // same bytes. FramePixel yields 0xRRGGBB, so its channels are split in that order to match the
  // frame.
  EXPECT_EQ(Checksum(p.frameRgb()), Checksum([&] {
              Frame f = ComposeScreen(*run.engine, true);
              std::vector<uint8_t> rgb;
              for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < f.width; ++x) {
                  uint32_t c = FramePixel(f, x, y);
                  rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
                }
              return rgb;
            }()));
}

TEST(SlotCompose, ManyShowsInOneTickAreOnePresentation) {
  auto run = StartScript(
      "_wait_time 1\nlet v[1], 0\nloop: _set_text_area 0, v[1], v[1], 2, 2\n_set_clear_color 0, 30\n_clear_text_area "
      "0\n"
      "inc v[1]\nif_goto loop, v[1] < 200\nend");
  run.Continue(1);
  // The count is taken while the script is still in its wait, so only the loop's presentation is
  // measured.
  const uint64_t before = run.platform->presents();
  run.Continue(2);  // the wait ends, then the loop runs in one pass
  EXPECT_EQ(run.platform->presents() - before, 1u);
  auto d = run.platform->lastDirty();
  EXPECT_EQ(d.x, 0);
  // The 2 x 2 squares start at 0 to 199 on both axes, so their union ends at 199 + 2 = 201.
  EXPECT_EQ(d.w, 201);
  EXPECT_EQ(d.h, 201);
}

TEST(SlotDisplay, ModesTestedChangedAndRestored) {
  auto run = RunScript(
      "_test_display v[1], 800, 600, 24\n_test_display v[2], 123, 45, 24\n_test_display v[3], 800, 600, 8\n"
      "_enum_display v[4], v[5], v[6], v[7], 1\n_enum_display v[8], v[9], v[10], v[11], 99\n"
      "_change_display 123, 45, 24, 0, 0\nlet v[12], 1\n"
      "_change_display 1024, 768, 24, 0, 0\n_get_slot_value v[13], 0, 2\n_restore_display_setting\n"
      "_get_slot_value v[14], 0, 2\n_change_display 800, 600, 8, 2, 0\n_change_display 800, 600, 8, 0, 0\nend");
  // The results follow the Win32 display change codes: 0 for success, -2 for a mode that does not
  // exist. The 8-bit mode gives 1, and _enum_display also sets 1 when the index is past the list.
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_EQ(run.cell(2), -2);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_EQ((std::array{run.cell(4), run.cell(5), run.cell(6), run.cell(7)}), (std::array{0, 800, 600, 32}));
  EXPECT_EQ(run.cell(8), 1);
  EXPECT_EQ(run.cell(12), 1);  // a missing mode is reported and the script goes on
  // The width is read once after the change and once after the restore, which shows that restoring
  // returns to 800. The later 8-bit change then leaves the engine and the platform both in full
  // screen.
  EXPECT_EQ(run.cell(13), 1024);
  EXPECT_EQ(run.cell(14), 800);
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_TRUE(run.engine->gfx().fullScreen);
  EXPECT_TRUE(run.platform->fullScreen());
  ASSERT_FALSE(run.boxes().empty());
  EXPECT_NE(run.boxes()[0].find("解像度の変更が出来ませんでした"), std::string::npos);
}

}  // namespace
}  // namespace m32vn
