// The machine's own small commands, run headless on assembled scripts: timing, window
// and cursor queries, settings for later subsystems, and the extension group.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/library_dispatch.h"
#include "support/script_run.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;
using test::StartScript;

// Settings for a run with scripted mouse and keyboard events. The tick limit ends a run whose
// script does not reach its end.
RunSettings WithInput(std::string input, uint64_t maxTicks = 200) {
  RunSettings s;
  s.input = std::move(input);
  s.maxTicks = maxTicks;
  return s;
}

// Separates the waits that end the slice, whose end falls on a pass, from the busy waits, which
// let time pass inside the slice and so can end between passes.
TEST(CoreCommandsTest, WaitsForTime) {
  auto run = RunScript(R"(
      _wait_time 0            ; no wait: the slice goes on
      _get_time v[1]
      _wait_time 1            ; ends the slice; over on the next pass
      _get_time v[2]
      _wait_until v[2] - 1000 ; already a second ago: no wait
      _get_time v[3]
      _wait_until v[3] + 100  ; over on the first pass after 1100 ms
      _get_time v[4]
      _wait_until_busy v[4] + 500
      _get_time v[5]
      _wait_until_busy v[5] + 100000   ; cut to a minute
      _get_time v[6]
      _wait_until_busy v[6] - 5        ; in the past
      _get_time v[7]
      end)");
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  // Passes come every 55 ms. The 1 ms wait is over on the pass at 55 ms and the script
  // goes on at the next one.
  EXPECT_EQ(run.cell(1) / 55, 0);
  // Dividing by 55 gives the number of the pass. The deadline v[2] - 1000 is negative this early
  // in the run and must still count as past, so v[3] is read in the same pass as v[2].
  EXPECT_EQ(run.cell(2) / 55, 2);
  EXPECT_EQ(run.cell(3) / 55, 2);
  // 110 + 100 + 1000 = 1210 ms: the first pass after it is at 1265 ms, and the script
  // goes on in that pass.
  EXPECT_EQ(run.cell(4), 1265);
  // 500 is not a multiple of 55, so the exact difference shows that a busy wait stops on its
  // deadline and not on a pass. The next one asks for 100000 ms and gets 60000.
  EXPECT_EQ(run.cell(5) - run.cell(4), 500);
  EXPECT_EQ(run.cell(6) - run.cell(5), 60000);
  EXPECT_EQ(run.cell(7) - run.cell(6), 0);
}

TEST(CoreCommandsTest, LocalTimeOfTheHeadlessClock) {
  auto run = RunScript(R"(
      _wait_time 1500
      _get_local_time v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]
      end)");
  // 2001-01-01 is a Monday; the wait ends on the pass at 1540 ms and the script goes on
  // at the next, at 1595 ms.
  const int32_t expected[8] = {2001, 1, 1, 1, 0, 0, 1, 595};
  // 1595 ms after midnight is second 1 and millisecond 595, the last two operands. The 1500 ms
  // wait ends at 1540 because 27 passes reach only 1485.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(run.cell(1 + i), expected[i]) << "operand " << i;
}

TEST(CoreCommandsTest, WindowCursorDesktopAndKeyQueries) {
  auto run = RunScript(R"(
      _get_window_position 1, 0, v[1], v[2], v[3], v[4]
      _get_window_position 0, 0, v[5], v[6], v[7], v[8]
      _get_window_position 1, 5, v[9], v[10], v[11], v[12]   ; a slot without a window
      _get_desktop_size v[13], v[14]
      _get_system_metric v[15], 0
      _get_system_metric v[16], 17
      _get_system_metric v[17], 9999
      _client_to_screen v[18], v[19], 10, 20
      _screen_to_client v[20], v[21], 210, 170
      _get_cursor v[22], v[23]
      _set_cursor 500, 600
      _get_cursor v[24], v[25]
      _find_window v[26], "m32vn", ""
      _find_window v[27], "m32vn", "other"
      _find_window v[28], "M32VN", "m32vn"
      _find_window v[29], "M32VN_SubWin", ""
      _show_window 0, 6
      _activate_window 0
      _get_key v[30], 1
      _get_key v[31], 2
      _get_key v[32], 0x0D
      _get_key v[33], 0x41
      end)",
                       WithInput("0 mousedown left 30 40\n0 keydown 65\n"));
  ASSERT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  // The script does not set the window size, so the expected width and height come from the
  // surface of slot 0.
  const int32_t w = run.engine->gfx().slots[0].surface.width(), h = run.engine->gfx().slots[0].surface.height();
  // The first operand of _get_window_position picks screen coordinates with 1, giving the client
  // origin 200, 150, and client ones with 0. A slot without a window gives four zeros. The same
  // origin explains the conversions: client 10, 20 is screen 210, 170, and the press at 30, 40
  // puts the cursor at 230, 190. _find_window ignores case and accepts an empty title for any, but
  // a wrong title gives 0. Key 0x41 is the 65 of the input line; a pressed key reads 128.
  const int32_t expected[] = {200, 150, w,  h,  0,   0,   w,   h,   0,       0, 0,       0, 1920, 1080, 1920, 1021, 0,
                              210, 170, 10, 20, 230, 190, 500, 600, 0x10010, 0, 0x10010, 0, 128,  0,    0,    128};
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(run.cell(1 + i), expected[i]) << "cell " << 1 + i;
  EXPECT_EQ(run.platform->lastShowCommand(), 6);
  EXPECT_EQ(run.platform->activations(), 1);
}

TEST(CoreCommandsTest, SlotNumbersOutsideTheTableAreRefused) {
  struct Case {
    const char* source;
    const char* box;
  };
  const Case cases[] = {
      {"_get_window_position 1, 261, v[1], v[2], v[3], v[4]",
       "m32vn: _get_window_position の slot 番号が異常です(261) (INIT.SO4)"},
      {"_show_window -1, 1", "m32vn: _show_window の slot 番号が異常です(-1) (INIT.SO4)"},
      {"_activate_window 300", "m32vn: _activate_window の slot 番号が異常です(300) (INIT.SO4)"},
  };
  for (const Case& c : cases) {
    // The let behind the refused command is the probe: a machine that went on would set v[1] to 1.
    // It also stays 0 if the window query stops before it writes its results.
    auto run = RunScript(std::string(c.source) + "\nlet v[1], 1\nend");
    EXPECT_TRUE(run.stoppedByError()) << c.source;
    ASSERT_EQ(run.boxes().size(), 1u) << c.source;
    EXPECT_EQ(run.boxes()[0], c.box);
    EXPECT_EQ(run.cell(1), 0) << c.source;
  }
}

TEST(CoreCommandsTest, SettingsForLaterSubsystems) {
  auto run = RunScript(R"(
      _anime_on
      _get_position v[4]        ; at offset 4, after the 4-byte _anime_on
      let v[2], 5
      let v[3], 9
      _get_display_state v[2], 0
      _get_display_state v[3], 1    ; other questions leave the cell alone
      _set_vertical 1
      _get_vertical v[1]
      _set_copy_patterns 0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C, 0x13121110, 0x17161514, 0x1B1A1918, 0x1F1E1D1C, 0x23222120, 0x27262524, 0x2B2A2928, 0x2F2E2D2C, 0x33323130, 0x37363534, 0x3B3A3938, 0x3F3E3D3C
      _wait_icon_restore 7, 2, 10, 20, 30, 40, 3, 50, 60
      end)");
  ASSERT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 1);
  // Question 0 overwrites the 5 with 0, as the run is not full screen. Question 1 must leave the 9
  // as it was.
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 9);
  EXPECT_EQ(run.cell(4), 4);
  Engine& e = *run.engine;
  EXPECT_TRUE(e.animation().enabled);
  EXPECT_EQ(e.gfx().verticalText, 1);
  EXPECT_TRUE(e.effects().firstPatternSet);
  // The sixteen operands carry 64 values packed four to a word. 0x03020100 has to unpack as 0, 1,
  // 2, 3, low byte first, so each entry equals its index only if the byte order is right.
  for (size_t i = 0; i < e.effects().firstPattern.size(); ++i) EXPECT_EQ(e.effects().firstPattern[i], i);
  const WaitIconConfig& w = e.text().waitIcon;
  EXPECT_EQ(w.mode, WaitIconConfig::kRestore);
  // The restore form sets no idle animation, so that field reads -1.
  EXPECT_EQ((std::vector<int32_t>{w.waitAnimation, w.sourceSlot, w.sourceX, w.sourceY, w.width, w.height, w.targetSlot,
                                  w.x, w.y, w.idleAnimation}),
            (std::vector<int32_t>{7, 2, 10, 20, 30, 40, 3, 50, 60, -1}));
}

TEST(CoreCommandsTest, WaitIconForms) {
  struct Case {
    const char* source;
    int32_t mode, wait, idle, targetSlot, x, colour;
  };
  // The forms share one configuration and each resets only part of it. _wait_icon after
  // _wait_icon_idle drops the idle animation 5 to -1, and _wait_icon_off does the same but keeps 4
  // as the waiting one. In the fill form, 255 is the colour and 11 the x position.
  const Case cases[] = {
      {"_wait_icon_idle 4, 5\n_wait_icon 3", WaitIconConfig::kPlain, 3, -1, 0, 0, 0},
      {"_wait_icon_fill 6, 255, 11, 12, 13, 14", WaitIconConfig::kFill, 6, -1, 0, 11, 255},
      // The target slot is set only by the restore form and kept by the fill form.
      {"_wait_icon_restore 1, 2, 3, 4, 5, 6, 8, 9, 10\n_wait_icon_fill 6, 255, 11, 12, 13, 14", WaitIconConfig::kFill,
       6, -1, 8, 11, 255},
      {"_wait_icon_idle 4, 5", WaitIconConfig::kIdle, 4, 5, 0, 0, 0},
      {"_wait_icon_idle 4, 5\n_wait_icon_off", WaitIconConfig::kNone, 4, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto run = RunScript(std::string(c.source) + "\nend");
    const WaitIconConfig& w = run.engine->text().waitIcon;
    EXPECT_EQ((std::vector<int32_t>{w.mode, w.waitAnimation, w.idleAnimation, w.targetSlot, w.x, w.fillColour}),
              (std::vector<int32_t>{c.mode, c.wait, c.idle, c.targetSlot, c.x, c.colour}))
        << c.source;
  }
}

TEST(CoreCommandsTest, AnswersOfLaterSubsystems) {
  auto run = StartScript(R"(
      _get_display_state v[1], 0
      _set_cursor 1, 2
      _get_cursor v[2], v[3]
      _get_window_position 1, 5, v[4], v[5], v[6], v[7]
      _wait_icon_off
      end)");
  ASSERT_TRUE(run.started);
  // Stands in for the subsystems that answer the machine's questions. The width depends on the
  // slot, so the 325 expected for slot 5 shows that the slot number was passed on.
  struct Answers : MachineQueries {
    bool FullScreen() override { return true; }
    bool MenuBarShownOverFullScreen() override { return true; }
    bool SlotSurfaceSize(int slot, int& width, int& height) override {
      width = 320 + slot;
      height = 200;
      return true;
    }
  } answers;
  // Installed before the first instruction runs. The engine works with a pointer to this local
  // object, so the pointer is taken back after the run, before the object goes out of scope ahead
  // of the engine.
  run.engine->SetQueries(&answers);
  const uint64_t before = run.engine->animation().stopAllCount;
  run.Continue(5);
  run.engine->SetQueries(nullptr);
  // A difference is used because the counter may not start at 0. The whole script must cause
  // exactly one stop.
  const uint64_t stops = run.engine->animation().stopAllCount - before;
  EXPECT_EQ(run.cell(1), 1);
  // The menu bar is shown: the cursor stays where it was.
  EXPECT_EQ(run.cell(2), HeadlessPlatform::kClientOriginX);
  EXPECT_EQ(run.cell(3), HeadlessPlatform::kClientOriginY);
  EXPECT_EQ(run.cell(6), 325);
  EXPECT_EQ(run.cell(7), 200);
  EXPECT_EQ(stops, 1);
}

TEST(CoreCommandsTest, ReadTable) {
  const char* table = R"(
      data T
        dword 10, 11, 12, 13, 14, 15
      enddata
  )";
  // The operands after T are added and count words: 2 and 1 give word 3, 12 bytes in, which holds
  // 13, and 6 with -1 gives word 5. The block is a goto whose length covers its data, 8 bytes plus
  // 24 for six words, so -2 reads that goto's header.
  auto run = RunScript(std::string(table) + R"(
      _read_table v[1], T, 2, 1     ; table + 12
      _read_table v[2], T
      _read_table v[3], T, 5
      _read_table v[4], T, 6, -1
      _read_table v[5], T, -2       ; 8 bytes before the table: the goto's header
      end)");
  ASSERT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 13);
  EXPECT_EQ(run.cell(2), 10);
  EXPECT_EQ(run.cell(3), 15);
  EXPECT_EQ(run.cell(4), 15);
  EXPECT_EQ(run.cell(5), 0x21A | (32 << 16));  // the goto's header: opcode and length

  struct Case {
    const char* operands;
    const char* box;
  };
  // The table comes first in the image, so T is 8. Word 100000 then lies at 400008 and word -3 at
  // -4, and both are refused with the computed offset in the message.
  const Case refused[] = {
      {"T, 100000", "m32vn: _read_table の読み出し位置が異常です(400008) (INIT.SO4)"},
      {"T, -3", "m32vn: _read_table の読み出し位置が異常です(-4) (INIT.SO4)"},
      {"0xFFFFFFFF", "m32vn: _read_table の読み出し位置が異常です(-1) (INIT.SO4)"},
  };
  for (const Case& c : refused) {
    auto bad = RunScript(std::string(table) + "_read_table v[1], " + c.operands + "\nlet v[2], 1\nend");
    EXPECT_TRUE(bad.stoppedByError()) << c.operands;
    ASSERT_EQ(bad.boxes().size(), 1u) << c.operands;
    EXPECT_EQ(bad.boxes()[0], c.box);
    EXPECT_EQ(bad.cell(2), 0);
  }
}

TEST(CoreCommandsTest, FindAndListPositiveCells) {
  auto run = RunScript(R"(
      let v[101], 5
      let v[103], 7
      _find_positive v[1], 1, v[100], 4
      _find_positive v[2], 2, v[100], 4
      _find_positive v[3], 0, v[100], 4
      _find_positive v[4], 0, v[100], 1
      _find_positive v[5], -1, v[100], 4
      let v[9], 0
  fill:
      let v[200 + v[9]], v[9] + 1
      inc v[9]
      if_goto fill, v[9] < 10
      let v[316], 77
      _list_positive 0, v[300], v[200], 10
      _list_positive 8, v[400], v[200], 10
      _list_positive 0, v[500], v[100], 0x7FFFFFFF   ; the range ends at the array's end
      _find_positive v[6], 0, v[-50], 52              ; cells -50 .. 1
      end)");
  ASSERT_FALSE(run.stoppedByError());
  // The second operand counts from 0 among the positive cells. In cells 100 to 103 these are 101
  // and 103, so 1 finds 103, while 2 and -1 find nothing and give -1. For v[6] the range starts
  // below the array and its last cell is v[1], which by then holds 103.
  EXPECT_EQ(run.cell(1), 103);
  EXPECT_EQ(run.cell(2), -1);
  EXPECT_EQ(run.cell(3), 101);
  EXPECT_EQ(run.cell(4), -1);
  EXPECT_EQ(run.cell(5), -1);
  EXPECT_EQ(run.cell(6), 1);
  std::vector<int32_t> ten, tail, wide;
  // The list is eight pairs of position within the range and value, and 17 cells are read to show
  // that the 77 behind the last pair survives.
  for (int k = 0; k < 17; ++k) ten.push_back(run.cell(300 + k));
  for (int k = 0; k < 16; ++k) tail.push_back(run.cell(400 + k));
  for (int k = 0; k < 4; ++k) wide.push_back(run.cell(500 + k));
  EXPECT_EQ(ten, (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 77}));
  // Starting with the ninth positive cell leaves two pairs, 8, 9 and 9, 10. The other six are
  // filled with -1, 0, so a reader can tell where the list ends.
  EXPECT_EQ(tail, (std::vector<int32_t>{8, 9, 9, 10, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0}));
  EXPECT_EQ(wide, (std::vector<int32_t>{1, 5, 3, 7}));
}

TEST(CoreCommandsTest, UnknownExtensionsAreReportedAndSkipped) {
  auto run = RunScript(R"(
      .bytes 0x02, 0x03, 0x06, 0x00, 0x07, 0xAA    ; extend02 sub-command 7
      .bytes 0x02, 0x03, 0x04, 0x00                ; extend02 without its sub-command byte
      .bytes 0x03, 0x03, 0x05, 0x00, 0x01          ; 0x303
      extend1f
      let v[1], 1
      end)");
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 1);
  // One box for each of the four instructions, and the let after them still runs, so each was
  // passed by its stated length. That holds for the second one too, which is too short to hold a
  // sub-command.
  EXPECT_EQ(run.boxes(), (std::vector<std::string>(4, "m32vn: 未定義命令です (INIT.SO4)")));
  EXPECT_EQ(test::AssembleOrFail("extend1f\nextend0a"),
            (std::vector<uint8_t>{0x1F, 0x03, 4, 0, 0x0A, 0x03, 4, 0, 0x01, 0x00, 4, 0}));
}

// Reading the operand also moves the program counter over it. The cell it names gets 99, which
// shows that the handler ran with the right operand.
Flow ToySub(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), 99);
  return Flow::kContinue;
}

TEST(CoreCommandsTest, LibrariesNameThemselvesInTheirMessage) {
  // clang-format off
  static constexpr SubcommandInfo kSubs[] = {{1, "_toy_set", "R", &ToySub}, {2, "_toy_later", "", nullptr}};
  // clang-format on
  const OpcodeInfo named{0x0E0, "toy", "", &RunLibrary, {}, kSubs, "toy lib"};
  // The same sub-commands without a library name: the message must then appear without the name
  // and without its colon.
  const OpcodeInfo unnamed{0x0E0, "toy", "", &RunLibrary, {}, kSubs};
  struct Case {
    const OpcodeInfo* row;
    UnknownSubcommand style;
    const char* box;  // nullptr: none
  };
  const Case cases[] = {
      {&named, UnknownSubcommand::kNameFirst, "m32vn: toy lib:未定義命令です (INIT.SO4)"},
      {&named, UnknownSubcommand::kNameLast, "m32vn: 未定義命令です toy lib (INIT.SO4)"},
      {&unnamed, UnknownSubcommand::kNameFirst, "m32vn: 未定義命令です (INIT.SO4)"},
      {&named, UnknownSubcommand::kSilent, nullptr},
  };
  for (const Case& c : cases) {
    // Sub-command 1 with v[7], then sub-command 2 (not built) and 9 (unknown).
    auto run = StartScript(R"(
        .bytes 0xE0, 0x00, 0x0B, 0x00, 0x01, 0x02, 0x07, 0x00, 0x00, 0x00, 0x00
        .bytes 0xE0, 0x00, 0x06, 0x00, 0x02, 0xAA
        .bytes 0xE0, 0x00, 0x05, 0x00, 0x09
        end)");
    ASSERT_TRUE(run.started);
    Machine& m = run.engine->m;
    // The instructions are 11, 6 and 5 bytes long, and the differences between neighbouring starts
    // give those lengths back.
    const uint32_t starts[] = {0, 11, 17, 22};
    for (int i = 0; i < 3; ++i) {
      // The loop does the dispatcher's part by hand, since the library rows are local to this
      // test. RunSubcommand needs the start, the opcode and the length set, and the program
      // counter behind the header.
      m.instructionStart = m.pc;
      ASSERT_EQ(m.pc, starts[i]);
      m.currentOpcode = 0x0E0;
      m.currentLength = static_cast<uint16_t>(starts[i + 1] - starts[i]);
      m.pc += 4;  // the dispatcher steps past the header
      EXPECT_EQ(RunSubcommand(*run.engine, *c.row, c.style), Flow::kContinue);
    }
    // The 0xAA operand of sub-command 2 has no handler to read it, so the end is reached only if
    // the skip uses the instruction's length.
    EXPECT_EQ(m.pc, starts[3]);
    EXPECT_EQ(run.cell(7), 99);
    if (c.box == nullptr) {
      EXPECT_TRUE(run.boxes().empty());
      continue;
    }
    // The sub-command that is known but not built is named; the unknown one cannot be.
    std::string later = c.box;
    // The name of the unbuilt sub-command goes directly before the script name, after the rest of
    // the message, in each of the three styles that show a box.
    later.insert(later.find(" (INIT.SO4)"), " _toy_later");
    EXPECT_EQ(run.boxes(), (std::vector<std::string>{later, c.box}));
  }
}

}  // namespace
}  // namespace m32vn
