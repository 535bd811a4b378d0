// Choices on the main window, laid out with the fixed 16-pixel cells: with the looks'
// bold and shadow text items are 17 pixels high, stacked; driven by keys and the mouse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "support/script_run.h"
#include "text/fixed_cells.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

using test::RunSettings;
using test::StartScript;

using test::StartFixed;

// Three text items 10, 20, 30 at (100, 100) of slot 0, 300 wide; the choice's result in
// v[1] (preset to `start`), then v[2] = 1 after it.
std::string ThreeItems(int start, const std::string& before = "") {
  return "let v[1020], 8\n_create_select_surfaces 8\nlet v[1], " + std::to_string(start) + "\n" + before +
         "_clear_select\n_add_select_text 10, \"one\"\n_add_select_text 20, \"two\"\n_add_select_text 30, \"three\"\n"
         "Select v[1], 3, 0, 100, 100, 300, 48\nlet v[2], 1\nend";
}

TEST(ChoiceKeys, ArrowsWrapAndEnterChooses) {
  struct Case {
    const char* what;
    int start;
    std::string keys;
    int result;
  } cases[] = {
      {"Enter takes the first item", 0, "2 key 13\n", 10},
      {"Down from the last wraps to the first", 30, "2 key 40\n3 key 13\n", 10},
      {"Up from the first wraps to the last", 10, "2 key 38\n3 key 13\n", 30},
      {"the item holding the variable's value starts selected", 20, "2 key 13\n", 20},
      {"the numeric pad moves like the arrows", 10, "2 key 98\n3 key 13\n", 20},
  };
  for (const Case& c : cases) {
    auto run = StartFixed(ThreeItems(c.start), RunSettings{.input = c.keys});
    run.Continue(8);
    EXPECT_EQ(run.cell(2), 1) << c.what;
    EXPECT_EQ(run.cell(1), c.result) << c.what;
  }
}

TEST(ChoiceKeys, TheFirstMoveLeavesOnlyOneItemLit) {
  // The highlighted look is a box of colour 251; the normal look is the background.
  auto run =
      StartFixed("_set_text_area 0, 0, 0, 640, 480\n_set_clear_color 0, 7\n_clear_text_area 0\n" + ThreeItems(10),
                 RunSettings{.input = "2 keydown 40\n"});
  run.Continue(4);
  const Surface& s = run.engine->gfx().slots[0].surface;
  EXPECT_EQ(s.row(101)[101], 7) << "the start item was left highlighted";
  EXPECT_EQ(s.row(118)[101], 251);
}

TEST(ChoiceItems, ItemsPastTheTableAreNotAdded) {
  auto run = StartFixed(
      "let v[3], 0\nmore: _add_select_text v[3], \"x\"\n"
      "_add_select_item v[3], 0, 0, 0, 8, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0\ninc v[3]\n"
      "if_goto more, v[3] < 200\nlet v[4], 1\nend");
  run.Continue(20);
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_EQ(run.engine->text().choice.items.size(), 256u);
  EXPECT_EQ(run.engine->text().choice.items.back().value, 127);
}

TEST(ChoiceKeys, EndingKeysEndAtOnceWithTheirValue) {
  struct Case {
    const char* before;
    std::string keys;
    int result;
  } cases[] = {
      {"_set_select_cancel 99\n", "2 key 27\n", 99},
      {"_set_select_cancel 99\n", "2 mousedown right 5 5\n3 mouseup right 5 5\n", 99},
      {"_set_select_key 20, 77\n", "2 key 112\n", 77},  // F1
      {"_set_select_key 10, 66\n", "2 key 96\n", 66},   // numeric pad 0
      {"_set_select_cancel 55\n", "2 key 96\n", 55},    // pad 0 falls back on Escape's value
  };
  for (const Case& c : cases) {
    auto run = StartFixed(ThreeItems(0, c.before), RunSettings{.input = c.keys});
    run.Continue(8);
    EXPECT_EQ(run.cell(2), 1) << c.before << c.keys;
    EXPECT_EQ(run.cell(1), c.result) << c.before << c.keys;
  }
}

TEST(ChoiceLayout, TextItemsStackAndAPassiveListGoesOn) {
  auto run = StartFixed(ThreeItems(0));
  run.Continue(3);
  const auto& items = run.engine->text().choice.items;
  ASSERT_EQ(items.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(items[static_cast<size_t>(i)].y, 17 * i);
    EXPECT_EQ(items[static_cast<size_t>(i)].width, 300);
    EXPECT_EQ(items[static_cast<size_t>(i)].height, 17);
  }
  EXPECT_EQ(run.engine->m.waits.current(), wait::kChoice);

  // Flags bit 1 clear: drawn only, the script goes on.
  auto drawn =
      StartFixed("_clear_select\n_add_select_text 1, \"a\"\nSelect v[1], 1, 0, 0, 0, 50, 16\nlet v[2], 1\nend");
  drawn.Continue(2);
  EXPECT_EQ(drawn.cell(2), 1);
}

TEST(ChoiceMouse, PressThenReleaseOverAnotherChoosableItem) {
  // Items at y 100, 117 and 134 of the main window.
  auto run = StartFixed(ThreeItems(0), RunSettings{.input = "2 move 150 105\n3 mousedown left 150 105\n"
                                                            "4 move 150 120\n5 mouseup left 150 120\n"});
  run.Continue(10);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(1), 20);
}

TEST(ChoiceMouse, AClickWhereThePointerAlreadyIsChooses) {
  // The player clicks without moving: the pointer was over the item when the choice came.
  auto run = StartFixed(ThreeItems(0), RunSettings{.input = "3 mousedown left 150 120\n4 mouseup left 150 120\n"});
  run.Continue(10);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(1), 20);
}

// Graphic items 10 at (0, 0) and 20 at (0, 20), 40 x 16; `pressedX` is the second one's
// pressed look x (-2: it cannot be chosen).
std::string TwoGraphicItems(int pressedX, const std::string& before = "") {
  return "_clear_select\n_add_select_item 10, 0, 0, 0, 40, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
         "_add_select_item 20, 0, 0, 20, 40, 16, 0, 0, 0, 0, 0, 0, 0, " +
         std::to_string(pressedX) + ", 0\n" + before + "Select v[1], 3, 0, 0, 0, 0, 0\nlet v[2], 1\nend";
}

TEST(ChoiceMouse, AReleaseOverAnItemThatCannotBeChosenPicksNothing) {
  // Pressed on the first item (armed), released over the second: only a choosable one is
  // picked.
  const std::string input = "2 move 10 5\n3 mousedown left 10 5\n4 move 10 25\n5 mouseup left 10 25\n";
  auto refused = StartFixed(TwoGraphicItems(-2), RunSettings{.input = input});
  refused.Continue(10);
  EXPECT_EQ(refused.cell(2), 0);
  EXPECT_EQ(refused.engine->m.waits.current(), wait::kChoice);
  auto taken = StartFixed(TwoGraphicItems(0), RunSettings{.input = input});
  taken.Continue(10);
  EXPECT_EQ(taken.cell(2), 1);
  EXPECT_EQ(taken.cell(1), 20);
}

TEST(ChoiceKeys, NumericPadFourAndSixMoveLeftAndRight) {
  // A third item 30; the first item's left neighbour is the second, its right the third.
  const std::string third =
      "_add_select_item 30, 0, 0, 40, 40, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0\n_set_select_link 0, 0, 0, 1, 2\n";
  struct Case {
    std::string before, keys;
    int result;
  } cases[] = {
      {"", "2 key 100\n3 key 13\n", 20},  // pad 4: left
      {"", "2 key 102\n3 key 13\n", 30},  // pad 6: right
      {"", "2 key 37\n3 key 13\n", 20},   // the arrows they stand for
      {"", "2 key 39\n3 key 13\n", 30},
      {"_set_select_key 6, 44\n_set_select_key 7, 66\n", "2 key 100\n", 44},  // the arrow's ending value
      {"_set_select_key 6, 44\n_set_select_key 7, 66\n", "2 key 102\n", 66},
  };
  for (const Case& c : cases) {
    auto run = StartFixed("let v[1], 10\n" + TwoGraphicItems(0, third + c.before), RunSettings{.input = c.keys});
    run.Continue(8);
    EXPECT_EQ(run.cell(2), 1) << c.keys;
    EXPECT_EQ(run.cell(1), c.result) << c.before << c.keys;
  }
}

TEST(ChoiceTab, VisitsTabOrdersUpwardThenWraps) {
  // Graphic items with tab orders 5, 1, 3 (values 50, 10, 30).
  std::string items;
  for (auto [value, order, y] : {std::tuple{50, 5, 0}, {10, 1, 20}, {30, 3, 40}})
    items += "_add_select_item " + std::to_string(value) + ", " + std::to_string(order) + ", 0, " + std::to_string(y) +
             ", 40, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0\n";
  auto run = StartFixed("_clear_select\n" + items + "Select v[1], 0x10003, 0, 0, 0, 0, 0\nlet v[2], 1\nend",
                        RunSettings{.input = "2 key 9\n3 key 9\n4 key 9\n5 key 9\n"});
  std::vector<int> seen;
  for (int t = 0; t < 6; ++t) {
    run.Continue(1);
    const ChoiceState& c = run.engine->text().choice;
    if (c.cursor >= 0 && (seen.empty() || seen.back() != c.items[static_cast<size_t>(c.cursor)].value))
      seen.push_back(c.items[static_cast<size_t>(c.cursor)].value);
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 30, 50, 10}));
}

TEST(ChoiceItems, DisabledItemsHighlightButAreNeverChosen) {
  auto run = StartFixed(
      "_clear_select\n_add_select_item 7, 0, 0, 0, 40, 16, 0, 0, 0, 0, 0, 0, 0, -2, 0\n"
      "Select v[1], 3, 0, 0, 0, 0, 0\nlet v[2], 1\nend",
      RunSettings{.input = "2 key 13\n"});
  run.Continue(6);
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.engine->m.waits.current(), wait::kChoice);
}

}  // namespace
}  // namespace m32vn
