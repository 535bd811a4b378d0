// The message display laid out with fixed 16-pixel cells (the stand-in glyphs: a
// double-byte character is 16 x 16, a single byte 8 x 16, with tight cells), so every
// position below is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "shell/input.h"
#include "support/script_run.h"
#include "text/fixed_cells.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

using test::RunSettings;
using test::StartScript;

using test::StartFixed;

// Slot 0's text area at (0, 0), 64 x 32 (four full-width characters by two lines), tight
// cells, the given speed.
std::string TextArea(int speed, int width = 64, int height = 32) {
  return "let v[1020], 8\nlet v[1023], " + std::to_string(speed) + "\n_set_text_area 0, 0, 0, " +
         std::to_string(width) + ", " + std::to_string(height) + "\n";
}

struct Pages final : TextSink {
  std::vector<std::string> pages;
  void Page(const std::string& cp932) override { pages.push_back(Cp932ToUtf8(cp932)); }
};

struct Pen {
  int32_t x, y;
  bool operator==(const Pen&) const = default;
};
Pen PenOf(const test::ScriptRun& run) {
  const WinSlot& s = run.engine->gfx().slots[0];
  return {s.textX, s.textY};
}
int Mode(const test::ScriptRun& run) { return run.engine->m.waits.current(); }

TEST(MessageSpeed, CharactersPerTick) {
  struct Case {
    int speed;
    std::vector<int32_t> xAfterTicks;  // after 1, 2, 3, 4 ticks
  } cases[] = {
      {7, {16, 32, 48, 64}},  // one character a tick
      {6, {32, 64, 64, 64}},  // two
      {9, {16, 16, 16, 32}},  // the first at once, then every third tick
  };
  for (const Case& c : cases) {
    auto run = StartFixed(TextArea(c.speed, 128) + "_mes 0, \"" + std::string("あいうえ") + "\"\nend");
    ASSERT_TRUE(run.started);
    std::vector<int32_t> xs;
    for (int i = 0; i < 4; ++i) {
      run.Continue(1);
      xs.push_back(PenOf(run).x);
    }
    EXPECT_EQ(xs, c.xAfterTicks) << "speed " << c.speed;
  }
  // Speed 0: the whole message inside the instruction, which then goes straight on.
  auto run = StartFixed(TextArea(0, 128) + "_mes 0, \"" + std::string("あいうえ") + "\"\n_get_time v[5]\nend");
  run.Continue(1);
  EXPECT_EQ(PenOf(run), (Pen{64, 0}));
  EXPECT_EQ(run.cell(5), 0);  // the same tick
}

TEST(MessageLayout, WrapHangIndentTabsAndBreaks) {
  struct Case {
    const char* what;
    std::string text, extra;
    Pen pen;
  } cases[] = {
      {"a fifth character wraps", "あいうえお", "", {16, 16}},
      {"a comma hangs into the margin, a kana does not", "あいう、", "_set_hang_margin 0, 16\n", {64, 0}},
      {"a kana wraps before the margin", "あいうえ", "_set_hang_margin 0, 16\n", {16, 16}},
      {"after the indent char wrapped lines start behind it",
       "「あいうえ",
       "_set_indent_char 0, \"" + std::string("「") + "\"\n",
       {32, 16}},
      {"a bracket that wraps starts its indent where it is drawn",
       "あいうえ「かき",
       "_set_indent_char 0, \"「\"\n",
       {48, 16}},
      {"- resets the indent, / keeps it",
       "「あ/い-う",
       "_set_indent_char 0, \"" + std::string("「") + "\"\n",
       {16, 32}},
      {"a tab goes to the next stop", "a_b", "_set_tab 0, 24\n", {32, 0}},
      {"a vertical bar sets the line start", "あ|い/う", "", {32, 16}},
      {"an unknown escape letter is drawn, $. and $O are not", "$Zあ$.$oい", "", {40, 0}},
  };
  for (const Case& c : cases) {
    auto run = StartFixed(TextArea(0, 64, 48) + c.extra + "_mes 0, \"" + c.text + "\"\nend");
    run.Continue(1);
    EXPECT_EQ(PenOf(run), c.pen) << c.what;
  }
}

TEST(MessageLayout, WordWrapBreaksAtSpacesOnlyWhenAsked) {
  // Eight half-width cells a line.
  struct Case {
    const char* what;
    const char* text;
    Pen own, words;  // the pen after the text without and with word wrap
  } cases[] = {
      {"a word that does not fit goes down whole", "abc defgh", {8, 16}, {40, 16}},
      {"a wrapped line does not start with a space", "ab cdefg hi", {24, 16}, {16, 16}},
      {"a word longer than the line is broken where it must", "abcdefghijk", {24, 16}, {24, 16}},
      {"full-width text wraps as before", "あいうえお", {16, 16}, {16, 16}},
  };
  for (const Case& c : cases) {
    for (bool words : {false, true}) {
      auto run = StartFixed(TextArea(0, 64, 48) + "_mes 0, \"" + c.text + "\"\nend");
      run.engine->text().message.wordWrap = words;
      run.Continue(1);
      EXPECT_EQ(PenOf(run), words ? c.words : c.own) << c.what << (words ? " (word wrap)" : "");
    }
  }
}

TEST(MessagePages, AFullPageWaitsThenClearsAndGoesOn) {
  Pages pages;
  auto run = StartFixed(TextArea(0) + "_mes 0, \"" + std::string("あいうえかきくけさし") + "\"\nlet v[5], 1\nend",
                        RunSettings{.input = "3 keydown 13\n"});
  run.engine->text().sink = &pages;
  run.Continue(2);
  EXPECT_EQ(Mode(run), wait::kPage);
  EXPECT_TRUE(run.engine->text().message.pageFull);
  run.Continue(4);
  // The character that did not fit starts the next page, at the line start and top.
  EXPECT_EQ(run.cell(5), 1);
  EXPECT_EQ(PenOf(run), (Pen{32, 0}));
  EXPECT_EQ(run.engine->input().lastWaitKey, 13);
  EXPECT_EQ(pages.pages, (std::vector<std::string>{"あいうえかきくけ", "さし"}));
}

TEST(MessagePages, WaitMarkPauseAndAutoAdvance) {
  // "$H0" waits for the player without clearing; "$W" pauses the given milliseconds.
  auto run = StartFixed(TextArea(0, 128) + "_mes 0, \"" + std::string("あ$H0い$W200う") + "\"\nlet v[5], 1\nend",
                        RunSettings{.input = "2 keydown 32\n"});
  run.Continue(2);
  EXPECT_EQ(Mode(run), wait::kPage);
  EXPECT_FALSE(run.engine->text().message.pageFull);
  run.Continue(2);
  EXPECT_EQ(Mode(run), wait::kTimed);
  EXPECT_EQ(PenOf(run), (Pen{32, 0}));
  run.Continue(6);  // 200 ms is four ticks
  EXPECT_EQ(run.cell(5), 1);
  EXPECT_EQ(PenOf(run), (Pen{48, 0}));

  // With auto-advance every page wait ends at the next tick by itself.
  auto run2 = StartFixed(TextArea(0) + "_set_auto_advance\n_mes 0, \"" + std::string("あいうえかきくけさし") +
                         "\"\nlet v[5], 1\nend");
  run2.Continue(6);
  EXPECT_EQ(run2.cell(5), 1);
}

TEST(MessagePages, AutoAdvanceEndsAFullPageAsAKeyDoes) {
  // One line of two characters. The wait mark ends by itself and keeps the page; the full
  // page after it ends by itself too, is cleared (the stand-in glyphs draw nothing, so the
  // area shows the clear colour), and the last two characters start again at the top.
  Pages pages;
  auto run = StartFixed(TextArea(0, 32, 16) + "_set_clear_color 0, 9\n_set_auto_advance\n_mes 0, \"" +
                        std::string("亜$H0亜亜亜") + "\"\nlet v[5], 1\nend");
  run.engine->text().sink = &pages;
  const auto areaPixel = [&] { return run.engine->gfx().slots[0].surface.row(8)[20]; };
  std::vector<Pen> pens;
  bool clearedBeforeFull = false;
  for (int i = 0; i < 10 && run.cell(5) == 0; ++i) {
    run.Continue(1);
    if (Mode(run) == wait::kPage && !run.engine->text().message.pageFull) clearedBeforeFull |= areaPixel() == 9;
    pens.push_back(PenOf(run));
  }
  ASSERT_EQ(run.cell(5), 1);
  EXPECT_FALSE(clearedBeforeFull);  // the wait mark keeps the page
  EXPECT_EQ(areaPixel(), 9);
  EXPECT_EQ(PenOf(run), (Pen{32, 0}));
  // The wrap put the pen below the area; the end of the full page's wait took it back.
  EXPECT_NE(std::find(pens.begin(), pens.end(), Pen{0, 16}), pens.end());
  EXPECT_NE(std::find(pens.begin(), pens.end(), Pen{0, 0}), pens.end());
  EXPECT_EQ(pages.pages, (std::vector<std::string>{"亜", "亜", "亜亜"}));
  EXPECT_EQ(run.engine->input().lastWaitKey, 0);  // no input ended the waits
}

TEST(MessageEscapes, StylesAndCellsLastTheMessageAndNeverWriteOutside) {
  auto run = StartFixed(TextArea(0, 128) +
                        "_mes 0, \"$C0=250a$BR5=7b$C9=1c$C=d$BR99999999=3e$M1f\"\n"
                        "let v[6], v[1017]\nend");
  run.Continue(2);
  ASSERT_FALSE(run.engine->stoppedByError());
  EXPECT_EQ(run.cell(5), 7);
  EXPECT_EQ(run.cell(6), 255);  // the override ended with the message
  EXPECT_EQ(run.engine->m.vars.outOfRangeCount(), 1u);
  // "$M1" homed the pen: only "f" stands behind it.
  EXPECT_EQ(PenOf(run), (Pen{8, 0}));
}

TEST(MessageEscapes, MalformedEscapesAreSkippedAndTheRestIsDrawn) {
  // One-byte cells are 8 wide: the pen says how many characters were drawn.
  struct Case {
    const char* text;
    int32_t penX;
    int32_t v5;
  } cases[] = {
      {"a$Mb", 16, 0},     // "$M" without a number: the escape alone is consumed
      {"a$M9b", 16, 0},    // a mode that means nothing
      {"a$BR5b", 16, 0},   // no "=": the number is consumed, nothing assigned
      {"a$BR5=b", 16, 0},  // no value
      {"a$C=b", 24, 0},    // no number: "=" and b are drawn
      {"a$Wb", 16, 0},     // a pause without a length is no pause
      {"a$H5b", 16, 0},    // "$H" with another number is passed over, not a wait
      {"a$Q", 16, 0},      // an unknown letter is drawn
      {"ab$", 16, 0},      // "$" at the very end draws nothing
      {"$BRR6=9a", 8, 9},  // the cell v[6] holds the number of (5) gets 9
  };
  for (const Case& c : cases) {
    auto run = StartFixed("let v[6], 5\n" + TextArea(0, 128) + "_mes 0, \"" + c.text + "\"\nlet v[7], 1\nend");
    run.Continue(2);
    EXPECT_EQ(run.cell(7), 1) << c.text;
    EXPECT_EQ(PenOf(run).x, c.penX) << c.text;
    EXPECT_EQ(run.cell(5), c.v5) << c.text;
  }
}

TEST(MessageBuffer, ALongerMessageIsCutAtACharacterBoundary) {
  // 16,500 two-byte characters expand to 33,000 bytes; the buffer keeps 32,798 of them
  // and its terminating zero.
  std::string text;
  for (int i = 0; i < 16500; ++i) text += "あ";
  auto run = StartFixed(TextArea(0, 64, 16) + "_mes 0, \"" + text + "\"\nend");
  run.Continue(1);
  const MessageState& m = run.engine->text().message;
  ASSERT_EQ(m.buffer.size(), kMessageBufferBytes);
  EXPECT_EQ(std::string(m.buffer.data()).size(), 32798u);
  EXPECT_EQ(Mode(run), wait::kPage);
}

TEST(MessageArea, AnAreaBeyondItsSurfaceIsClippedToIt) {
  // Real glyphs in a box style: the fill, the clear and the glyphs stop at the surface.
  auto run = StartScript(
      "_set_text_area 0, 760, 560, 400, 400\n_set_clear_color 0, 3\n_clear_text_area 0\n"
      "let v[1020], 7\nlet v[1019], 5\nlet v[1023], 0\n"
      "_mes 0, \"" +
      std::string("漢字かなカナ、。漢字かなカナ") + "\"\nlet v[7], 1\nend");
  run.Continue(3);
  EXPECT_FALSE(run.engine->stoppedByError());
  const Surface& s = run.engine->gfx().slots[0].surface;
  EXPECT_EQ(s.row(599)[799], 3);
  EXPECT_EQ(s.row(559)[759], 0);  // outside the area, untouched
}

TEST(MessageVertical, ColumnsRunRightToLeft) {
  // One-byte characters advance by the height of "あ"; the comma by its own.
  auto run = StartFixed("_set_vertical 1\n" + TextArea(0, 48, 48) + "_set_hang_margin 0, 16\n_mes 0, \"" +
                        std::string("aあ、いう") + "\"\nend");
  run.Continue(1);
  const WinSlot& s = run.engine->gfx().slots[0];
  EXPECT_EQ(s.textLeft, 48);
  // a and あ fill the first column up to the margin, 、 hangs into it, い starts the next
  // column and う ends at the margin.
  EXPECT_EQ(PenOf(run), (Pen{32, 32}));
}

// The control bytes in columns: "-" goes to the next column's top and keeps the line
// start, "/" to the line start, a tab down the column, a bar sets the line start, the
// indent char starts later lines of a column behind it, and a column past the area's
// left edge waits for the next page.
TEST(MessageVertical, ControlBytesAlongColumns) {
  struct Case {
    const char* what;
    std::string text, extra;
    Pen pen;
    int mode;
  } cases[] = {
      {"a fourth character wraps to the next column", "あいうえ", "", {32, 16}, wait::kRun},
      {"- goes to the top of the next column", "あい|う-え", "", {32, 16}, wait::kRun},
      {"/ goes to the line start", "あ|い/う", "", {32, 32}, wait::kRun},
      {"a tab goes to the next stop down the column", "a_b", "_set_tab 0, 24\n", {48, 40}, wait::kRun},
      {"the indent char starts wrapped lines behind it",
       "「あいう",
       "_set_indent_char 0, \"" + std::string("「") + "\"\n",
       {32, 32},
       wait::kRun},
      {"a fourth column waits for the next page", "あいうえかきくけさしすせそ", "", {0, 0}, wait::kPage},
  };
  for (const Case& c : cases) {
    auto run = StartFixed("_set_vertical 1\n" + TextArea(0, 48, 48) + c.extra + "_mes 0, \"" + c.text + "\"\nend");
    run.Continue(1);
    EXPECT_EQ(PenOf(run), c.pen) << c.what;
    EXPECT_EQ(Mode(run), c.mode) << c.what;
  }
}

}  // namespace
}  // namespace m32vn
