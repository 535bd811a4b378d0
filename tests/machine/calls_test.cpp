// Calls into images, script files and libraries; arguments on a cell stack; the key,
// menu and timer events; the resets. Run headless on assembled scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/snapshot_table.h"
#include "machine/calls.h"
#include "support/recorder.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunSettings;
using test::ScriptRun;

// The source is script text, not image bytes; RunFiles assembles and packs it before writing it
// under this name.
struct File {
  std::string name;
  std::string source;
};

// Starts INIT.SO4 with the other files beside it and runs up to settings.maxTicks passes.
ScriptRun RunFiles(std::string_view init, const std::vector<File>& files = {}, const RunSettings& settings = {}) {
  // The start supplies the run directory, so the other files can only be written after it. They
  // must be there before Continue, where a script may ask for them by name.
  ScriptRun run = test::StartScript(init, settings);
  // A gtest ASSERT cannot be used in a function that returns a value, so a failed start is
  // recorded here and the run is handed back early, without writing files or continuing.
  EXPECT_TRUE(run.started);
  if (!run.started) return run;
  for (const File& f : files) run.dir->Write(f.name, test::Pack(test::AssembleOrFail(f.source)));
  run.Continue(settings.maxTicks);
  return run;
}

// A small limit leaves a script standing in the middle of a long wait, so that a test can then act
// on the engine directly.
RunSettings Ticks(uint64_t n) {
  RunSettings s;
  s.maxTicks = n;
  return s;
}

// One expected result: v[index] must hold value once the script has ended.
struct Cell {
  int index;
  int32_t value;
};

// Message boxes are reported with their text, so a script that stopped on an error also shows why.
// None of these checks is fatal; the calling test goes on and compares its cells as well.
void ExpectCleanEnd(const ScriptRun& run) {
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  for (const std::string& box : run.boxes()) ADD_FAILURE() << box;
}

// The decoy values show where a jump went wrong. find_label 7 must take the first of two equal
// labels, because the second would put 50 in v[1]. goto_value must skip the 99 for v[3]. Label 3
// lies behind its find_label, so v[8] gets -1 just as the absent key 9 does. In the table case
// v[1] is 2, which leads to a2 and 12; the on_gosub calls for 0 and 1 then reach s0 and s1.
TEST(CallsTest, CallsAndJumpsInTheImage) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<Cell> cells;
  };
  const Case cases[] = {
      {"gosub returns after itself",
       R"(
          gosub sub
          gosub sub
          end
      sub: inc v[1]
          return)",
       {{1, 2}}},
      {"find_label finds the first equal key forward, else -1; the value jumps go there",
       R"(
          label 3
          find_label v[5], 7
          find_label v[6], 8
          find_label v[7], 9
          find_label v[8], 3
          gosub_value v[5]
          let v[2], v[1]
          goto_value v[6]
          let v[3], 99
          label 8
          let v[4], 1
          end
          label 7
          inc v[1]
          return
          label 7
          let v[1], 50
          return)",
       {{1, 1}, {2, 1}, {3, 0}, {4, 1}, {7, -1}, {8, -1}}},
      {"on_goto picks the i-th target, on_gosub returns after the table",
       R"(
          let v[1], 2
          on_goto v[1], a0, a1, a2
      a0: let v[2], 10
          end
      a1: let v[2], 11
          end
      a2: let v[2], 12
          on_gosub 0, s0, s1
          on_gosub 1, s0, s1
          end
      s0: inc v[3]
          return
      s1: let v[4], v[4] + 10
          return)",
       {{2, 12}, {3, 1}, {4, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunFiles(c.source);
    ExpectCleanEnd(run);
    for (const Cell& cell : c.cells) EXPECT_EQ(run.cell(cell.index), cell.value) << "v[" << cell.index << "]";
    // A position left on the stack would not show in the cells, so the balance of calls and
    // returns is checked apart from them.
    EXPECT_EQ(run.engine->m.socCount, 0);
  }
}

// The let between the two separates the possible bases: counted from the end of find_label the
// result would be 16, but from the start of the image it is 32.
TEST(CallsTest, FindLabelReportsOffsetsFromTheBase) {
  auto run = RunFiles("find_label v[1], 5\nlet v[2], 0\nlabel 5\nend");
  ExpectCleanEnd(run);
  // find_label (4 + 6 + 6), let (4 + 6 + 6), then the label.
  EXPECT_EQ(run.cell(1), 32);
}

// Cells are shared between levels: INIT.SO4 sets v[1] to 1, SUB.SO4 makes v[2] 2 from it, and the
// caller makes v[3] 3 after the return. NONE.SO4 is not written, so picking entry 0 of the name
// table instead of entry 1 would stop the run with an error.
TEST(CallsTest, ScriptFilesRunOnLevelsOfTheirOwn) {
  auto run = RunFiles(R"(
        let v[1], 1
        _gosub_text "SUB.SO4"
        let v[3], v[2] + 1
        on_gosub_text 1, n0, n1
        let v[5], v[4]
        end
        data names
    n0: string "NONE.SO4"
    n1: string "SUB2.SO4"
        enddata)",
                      {{"SUB.SO4", "let v[2], v[1] + 1\n_return_text"}, {"SUB2.SO4", "let v[4], 40\n_return_text"}});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(2), 2);
  EXPECT_EQ(run.cell(3), 3);
  EXPECT_EQ(run.cell(5), 40);
  EXPECT_EQ(run.engine->m.currentLevel, 0);
  // The row keeps the name of the last file called, also when on_gosub_text chose it and after
  // that file has returned.
  EXPECT_EQ(run.engine->fileNames()[FileRow::kGosubText], "SUB2.SO4");
}

// SUB.SO4 calls itself while v[1] is below the limit. v[1] counts the entries and v[2] the ways
// back out, so equal counts mean that each level returned to its caller.
TEST(CallsTest, TwoHundredFiftyFiveNestedFileCallsAndNotOneMore) {
  const char* sub = R"(
        inc v[1]
        unless_goto back, v[1] < %d
        _gosub_text "SUB.SO4"
  back: inc v[2]
        _return_text)";
  char source[256];
  // The limit is put into the script text before assembly. The buffer has to hold the whole
  // script, since snprintf would cut a longer one short without a failure here.
  std::snprintf(source, sizeof source, sub, 255);
  auto run = RunFiles("_gosub_text \"SUB.SO4\"\nlet v[3], 1\nend", {{"SUB.SO4", source}});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 255);
  EXPECT_EQ(run.cell(2), 255);
  EXPECT_EQ(run.cell(3), 1);

  // With 256 the 255th entry still finds 255 < 256 and tries one call more. That call fails before
  // SUB.SO4 runs again, so v[1] stays at 255. The box ends with INIT.SO4 although the failing call
  // stands in SUB.SO4.
  std::snprintf(source, sizeof source, sub, 256);
  auto deeper = RunFiles("_gosub_text \"SUB.SO4\"\nend", {{"SUB.SO4", source}});
  EXPECT_TRUE(deeper.stoppedByError());
  EXPECT_EQ(deeper.cell(1), 255);
  ASSERT_EQ(deeper.boxes().size(), 1u);
  EXPECT_EQ(deeper.boxes()[0], "m32vn: SUB.SO4 を呼び出しましたが gosub text の stack が足りません (INIT.SO4)");
}

// The second wait runs with the event cleared, so v[4] would exceed v[2] if the timer still fired.
// The handler stands after the end and is reached only through the event.
TEST(CallsTest, TimerEventInterruptsAWaitThatThenResumes) {
  auto run = RunFiles(R"(
        _set_timer_event_interval 1
        _set_timer_event tick
        _wait_time 550
        _get_time v[3]
        let v[2], v[1]
        _clear_timer_event
        _wait_time 550
        let v[4], v[1]
        end
  tick: inc v[1]
        _return_event_one)");
  ExpectCleanEnd(run);
  EXPECT_GE(run.cell(2), 3);  // every third service during the wait
  EXPECT_GE(run.cell(3), 550);
  EXPECT_EQ(run.cell(4), run.cell(2));
  EXPECT_EQ(run.engine->m.socCount, 0);
}

// Bit 0 of a table entry selects the press and bit 1 the release. Mouse buttons share the table
// with the keys: code 1 is the left button. Key 68 gets no mode, so its two inputs must leave no
// trace.
TEST(CallsTest, KeyEventTableBitsChooseTheEdges) {
  // Each entry records code * 10 + state.
  auto run = RunFiles(R"(
        _set_key_event key
        _set_key_event_mode 65, 3
        _set_key_event_mode 66, 1
        _set_key_event_mode 67, 2
        _set_key_event_mode 1, 3
        _get_key_event_mode v[50], 65
        _set_key_event_mode 69, 255
        _get_key_event_mode v[51], 69
        _wait_time 1100
        end
   key: _get_key_event v[10], v[11]
        inc v[1]
        let v[v[1] + 100], v[10] * 10 + v[11]
        _return_event 1)",
                      {},
                      RunSettings{.input = "2 keydown 65\n3 keyup 65\n4 keydown 66\n5 keyup 66\n6 keydown 67\n"
                                           "7 keyup 67\n8 keydown 68\n9 keyup 68\n10 mousedown left 5 5\n"
                                           "11 mouseup left 5 5\n"});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 6);
  // Key 65 with mode 3 gives 651 and 652, key 66 with mode 1 only its press 661, key 67 with mode
  // 2 only its release 672, and the left button with mode 3 gives 11 and 12. v[1] is raised before
  // the store, so the first record lands in v[101].
  const int32_t expected[] = {651, 652, 661, 672, 11, 12};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.cell(101 + i), expected[i]) << i;
  EXPECT_EQ(run.cell(50), 3);
  EXPECT_EQ(run.cell(51), -1);  // read back as a signed byte
}

// An input can be consumed without entering the handler, so the two results are listed apart.
// consumed is what EnterInputEvent returns; entered means that a return position was pushed.
TEST(CallsTest, WhatTheEventLayerTakesFromInput) {
  struct Case {
    const char* name;
    int table;  // KeyEventTable entry of the code
    InputKind kind;
    int code;
    int waitMode;
    bool consumed;
    bool entered;
  };
  // Keys and buttons differ on the edge that is not selected. A key with a nonzero entry is
  // consumed on both edges, while a button passes its unselected edge on. In wait modes 13 and 14
  // buttons are consumed but do not enter.
  const Case cases[] = {
      {"press of 1 enters", 1, InputKind::KeyDown, 65, 4, true, true},
      {"release of 1 is swallowed", 1, InputKind::KeyUp, 65, 4, true, false},
      {"press of 2 is swallowed", 2, InputKind::KeyDown, 65, 4, true, false},
      {"release of 2 enters", 2, InputKind::KeyUp, 65, 4, true, true},
      {"press of 3 enters", 3, InputKind::KeyDown, 65, 4, true, true},
      {"release of 3 enters", 3, InputKind::KeyUp, 65, 4, true, true},
      {"a key of 0 goes on", 0, InputKind::KeyDown, 65, 4, false, false},
      {"a button of 1 enters on press", 1, InputKind::MouseDown, 1, 4, true, true},
      {"a button of 1 goes on at release", 1, InputKind::MouseUp, 1, 4, false, false},
      {"a button of 2 goes on at press", 2, InputKind::MouseDown, 2, 4, false, false},
      {"a button of 2 enters at release", 2, InputKind::MouseUp, 2, 4, true, true},
      {"buttons do nothing in mode 13", 3, InputKind::MouseDown, 1, 13, true, false},
      {"buttons do nothing in mode 14", 3, InputKind::MouseUp, 1, 14, true, false},
      {"keys still enter in mode 13", 3, InputKind::KeyDown, 65, 13, true, true},
      {"moves go on", 3, InputKind::MouseMove, 0, 4, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two passes bring the script into its wait, which is mode 4. From there the event layer is
    // called directly, without scripted input.
    auto run = RunFiles("_set_key_event key\n_wait_time 100000\nkey: _return_event_one", {}, Ticks(2));
    Engine& e = *run.engine;
    e.calls.keyEventTable[static_cast<size_t>(c.code)] = static_cast<uint8_t>(c.table);
    // Mode 4 is already current from _wait_time; other modes are pushed on top of it.
    if (c.waitMode != 4) {
      ASSERT_TRUE(e.PushWaitMode(c.waitMode));
    }
    EXPECT_EQ(EnterInputEvent(e, InputEvent{c.kind, c.code}), c.consumed);
    EXPECT_EQ(e.m.socCount, c.entered ? 1 : 0);
    // After an entry the current mode reads 0, so that the handler can run instead of waiting;
    // without an entry the wait must be untouched.
    EXPECT_EQ(e.m.waits.current(), c.entered ? 0 : c.waitMode);
    if (c.entered) {
      EXPECT_EQ(e.calls.lastKeyEvent.code, c.code);
      // The state matches the table bits: 1 for a press, 2 for a release.
      EXPECT_EQ(e.calls.lastKeyEvent.state, c.kind == InputKind::KeyDown || c.kind == InputKind::MouseDown ? 1 : 2);
    }
  }
}

// A table entry alone is not enough. With no handler registered the key is not consumed, even
// though its mode selects the press.
TEST(CallsTest, KeysWithoutAKeyEventGoOn) {
  auto run = RunFiles("_set_key_event_mode 65, 3\n_wait_time 100000", {}, Ticks(2));
  EXPECT_FALSE(EnterInputEvent(*run.engine, InputEvent{InputKind::KeyDown, 65}));
  EXPECT_EQ(run.engine->m.socCount, 0);
}

// Items 100 and 65535 both arrive while the handler is registered, and item 7 only during the
// second wait, after the clear. The count of 1 therefore covers two different reasons for not
// entering.
TEST(CallsTest, MenuEventsAndTheVersionItem) {
  auto run = RunFiles(R"(
        _set_menu_event menu
        _wait_time 1100
        _clear_menu_event
        _wait_time 550
        _get_menu_id v[3]
        end
  menu: inc v[1]
        _get_menu_id v[2]
        _return_event_one)",
                      {}, RunSettings{.input = "2 menu 100\n4 menu 65535\n25 menu 7\n"});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 1);  // 0xFFFF is left to the menus, 7 came after the clear
  EXPECT_EQ(run.cell(2), 100);
  EXPECT_EQ(run.cell(3), 7);  // stored even without a registration
}

// The press at 3 falls into the suspended wait and is dropped, not kept for later; the one at 13
// comes after the resume and is counted. The key event is suspended again before the end, so that
// the saved registration is also there to be cleared.
TEST(CallsTest, SuspendedKeyEventIsResumedAndEndClearsTheRegistrations) {
  auto run = RunFiles(R"(
        _set_key_event key
        _set_key_event_mode 65, 1
        _suspend_key_event
        _wait_time 550
        _resume_key_event
        _wait_time 550
        _set_exit_event key
        _get_exit_request v[2]
        _set_menu_event key
        _set_timer_event key
        _suspend_key_event
        end
   key: inc v[1]
        _return_event_one)",
                      {}, RunSettings{.input = "3 keydown 65\n13 keydown 65\n"});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 0);
  CallState& c = run.engine->calls;
  EXPECT_EQ(c.event(EventKind::Menu).kind, 0);
  EXPECT_EQ(c.event(EventKind::Key).kind, 0);
  EXPECT_EQ(c.savedKeyEventKind, 0);
  EXPECT_EQ(run.engine->m.timerEventKind, 0);
  // The exit event is only recorded.
  EXPECT_EQ(c.event(EventKind::Exit).kind, 1);
}

// A routine event is a position in the old image and means nothing once NEXT.SO4 replaces it,
// while a file event is known by name and can go on. The press at 3 must therefore leave v[9] at
// 0, while TICK.SO4 keeps counting in v[1].
TEST(CallsTest, ChangeScriptKeepsFileEventsAndDropsRoutines) {
  auto run =
      RunFiles(R"(
        _set_timer_event_interval 1
        _set_timer_event_text "TICK.SO4"
        _set_key_event key
        _set_key_event_mode 65, 1
        gosub nowhere      ; a return position the new script must not see
        end
nowhere: _change_script "NEXT.SO4"
   key: let v[9], 1
        _return_event_one)",
               {{"NEXT.SO4", "_wait_time 550\nlet v[2], v[1]\nend"}, {"TICK.SO4", "inc v[1]\n_return_text_event 1"}},
               RunSettings{.input = "3 keydown 65\n"});
  ExpectCleanEnd(run);
  EXPECT_GE(run.cell(2), 3);
  EXPECT_EQ(run.cell(9), 0);
  EXPECT_EQ(run.engine->m.scriptFileName, "NEXT.SO4");
  // The position pushed by gosub nowhere belongs to the old image, so the change of script has to
  // drop it.
  EXPECT_EQ(run.engine->m.socCount, 0);
}

// The handler is a whole file on a level of its own. Its return must drop that level and resume
// the interrupted wait, after which v[2] is set.
TEST(CallsTest, KeyEventFileDuringAWait) {
  auto run = RunFiles("_set_key_event_text \"KEY.SO4\"\n_set_key_event_mode 32, 1\n_wait_time 550\nlet v[2], 1\nend",
                      {{"KEY.SO4", "_get_key_event v[10], v[11]\ninc v[1]\n_return_text_event_one"}},
                      RunSettings{.input = "3 keydown 32\n"});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(10), 32);
  EXPECT_EQ(run.cell(11), 1);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.engine->m.currentLevel, 0);
}

TEST(CallsTest, RoutineOfAnotherLevelRunsInItsOwnImage) {
  // The handler lives in INIT.SO4 and interrupts SUB.SO4; its jumps and calls are its
  // image's, and the return lands back in SUB.SO4.
  auto run = RunFiles(R"(
        _set_key_event key
        _set_key_event_mode 65, 1
        _gosub_text "SUB.SO4"
        let v[4], v[1]
        end
   key: gosub add
        goto done
        let v[1], 99
  done: _return_event_one
   add: inc v[1]
        return)",
                      {{"SUB.SO4", "_wait_time 550\nlet v[2], 1\n_wait_time 550\nlet v[3], 1\n_return_text"}},
                      RunSettings{.input = "3 keydown 65\n13 keydown 65\n"});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 2);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_EQ(run.cell(4), 2);
  // INIT.SO4's image was in use on SUB.SO4's level while the handler ran; nothing of that may
  // remain after the returns.
  EXPECT_TRUE(run.engine->calls.lentImages.empty());
}

TEST(CallsTest, RoutineInAFileThatReturnedStaysRunnable) {
  auto run = RunFiles(R"(
        _gosub_text "SUB.SO4"
        _wait_time 550
        end)",
                      {{"SUB.SO4", "_set_menu_event menu\n_return_text\nmenu: inc v[1]\n_return_event_one"}},
                      RunSettings{.input = "3 menu 5\n"});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 1);
  // Kept while the registration could run it; the end cleared the registration.
  EXPECT_EQ(run.engine->calls.retiredImages.size(), 1u);
  // Clearing the registration does not free the image by itself; this call does, now that no event
  // can lead into it.
  ReleaseUnusedImages(*run.engine);
  EXPECT_TRUE(run.engine->calls.retiredImages.empty());
}

// v[50] is the stack pointer cell. From 500, the value 5 goes to v[500] and v[60]'s 7 to v[499],
// and the callee sees the pointer at 500 - 3 = 497. After the return the pointer is 500 again, and
// the ref argument receives v[497], not the slot it was passed in.
TEST(CallsTest, ArgumentsGoOnACellStack) {
  auto run = RunFiles(R"(
        let v[50], 500
        let v[60], 7
        _call_args
        _call_args_end callee, v[50], 3, 5, ref v[60]
        let v[1], 1
        end
callee: let v[2], v[500]
        let v[3], v[499]
        let v[4], v[50]
        let v[497], 42
        return)");
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(2), 5);
  EXPECT_EQ(run.cell(3), 7);
  EXPECT_EQ(run.cell(4), 497);
  EXPECT_EQ(run.cell(50), 500);
  EXPECT_EQ(run.cell(60), 42);  // the cell at the stack top as the callee left it
  EXPECT_EQ(run.cell(1), 1);
}

// LIBA adds 1 to v[2] on each call, twice from slot 3. Loading LIBB into the occupied slot
// replaces it. Freeing an empty slot is no error, and 1023 is the highest number accepted. LIBC
// frees and refills its own slot while running, yet still reaches its inc and its return.
TEST(CallsTest, Libraries) {
  auto run = RunFiles(R"(
        _lib_load 3, "LIBA.SO4"
        _lib_loaded v[1], 3
        _lib_call 3
        _lib_call 3
        _lib_load 3, "LIBB.SO4"
        _lib_call 3
        _lib_free 3
        _lib_loaded v[3], 3
        _lib_free 3
        _lib_free 1023
        _lib_load 0, "LIBC.SO4"
        _lib_call 0
        _lib_call 0
        end)",
                      {{"LIBA.SO4", "goto over\nlet v[2], 99\nover: let v[2], v[2] + 1\n_return_text"},
                       {"LIBB.SO4", "let v[4], 1\n_return_text_event 0"},
                       // A library that frees itself still finishes its call.
                       {"LIBC.SO4", "_lib_free 0\ninc v[5]\n_lib_load 0, \"LIBA.SO4\"\n_return_text"}});
  ExpectCleanEnd(run);
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 3);  // LIBC's second call ran LIBA
  EXPECT_EQ(run.cell(3), 0);
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_EQ(run.cell(5), 1);
  EXPECT_EQ(run.engine->m.currentLevel, 0);
}

TEST(CallsTest, FatalErrors) {
  struct Case {
    const char* source;
    const char* box;  // the last box
  };
  // An empty stack and a full one give the same SocStack message. A table index equal to the
  // number of targets is already out of range, as in on_goto 3 with three targets. A failed
  // _change_script names NONE.SO4 in the brackets as well, where the other cases name INIT.SO4.
  const Case cases[] = {
      {"return", "SocStack が overflow しました (INIT.SO4)"},
      {"top: gosub top", "SocStack が overflow しました (INIT.SO4)"},
      {"_return_text", "gosub text の stack が足りません (INIT.SO4)"},
      {"_return_text_event_one", "gosub text の stack が足りません (INIT.SO4)"},
      {"_gosub_text \"NONE.SO4\"", "NONE.SO4(so4 file) を _gosub_text しようとしましたが読み込めません (INIT.SO4)"},
      {"_change_script \"NONE.SO4\"", "NONE.SO4(so4 file) が読み込めません (NONE.SO4)"},
      {"on_gosub_text 0, n\ndata\nn: string \"NONE.SO4\"\nenddata", "so4 file が読み込めません (INIT.SO4)"},
      {"_set_key_event_text \"NONE.SO4\"\n_set_key_event_mode 65, 1\n_wait_time 1000",
       "so4 file が読み込めません (INIT.SO4)"},
      {"_lib_call 1024", "lib 番号が異常です(1024) (INIT.SO4)"},
      {"_lib_call -1", "lib 番号が異常です(-1) (INIT.SO4)"},
      {"_lib_call 7", "lib が登録されていません (INIT.SO4)"},
      {"_lib_load 2, \"NONE.SO4\"", "NONE.SO4 がライブラリーとして読み込めません (INIT.SO4)"},
      {"_lib_loaded v[1], 1024", "_lib_loaded の lib 番号が異常です(1024) (INIT.SO4)"},
      {"_lib_load -1, \"LIB.SO4\"", "_lib_load の lib 番号が異常です(-1) (INIT.SO4)"},
      {"_lib_free 5000", "_lib_free の lib 番号が異常です(5000) (INIT.SO4)"},
      {"on_goto 3, a, a, a\na:", "on_goto の番号が異常です(3) (INIT.SO4)"},
      {"on_gosub -1, a\na:", "on_gosub の番号が異常です(-1) (INIT.SO4)"},
      {"on_gosub_text 1, a\na:", "on_gosub_text の番号が異常です(1) (INIT.SO4)"},
      {"on_goto 0", "on_goto の番号が異常です(0) (INIT.SO4)"},
      {"_set_key_event_mode 256, 1", "_set_key_event_mode のキー番号が異常です(256) (INIT.SO4)"},
      {"_get_key_event_mode v[1], -1", "_get_key_event_mode のキー番号が異常です(-1) (INIT.SO4)"},
      {"_call_args\nlet v[1], 1", "_call_args の後に _call_args_end がありません (INIT.SO4)"},
      // _call_args_end target 0, sp v[1], n 0, then an argument tagged 2.
      {"_call_args\n.bytes 0xE9,0,27,0, 0,0,0,0, 2,1,0,0,0,0, 1,0,0,0,0,0, 2, 1,5,0,0,0,0",
       "_call_args の引数の種類が異常です(2) (INIT.SO4)"},
      {".bytes 0xE9,0,27,0, 0,0,0,0, 2,1,0,0,0,0, 1,0,0,0,0,0, 2, 1,5,0,0,0,0",
       "_call_args_end の引数の種類が異常です(2) (INIT.SO4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // The key press matters only to the case that registers a key event file; no other case
    // registers a key event.
    auto run = RunFiles(c.source, {}, RunSettings{.maxTicks = 50, .input = "3 keydown 65\n"});
    EXPECT_TRUE(run.stoppedByError());
    // This has to be fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(run.boxes().empty());
    EXPECT_EQ(run.boxes().back(), std::string("m32vn: ") + c.box);
  }
}

// The script fills each kind of state the resets treat differently: a routine event, a file event,
// a suspended key event, a key table entry, the continuous flag and one return position. It then
// stops in a wait with all of them set.
TEST(CallsTest, ResetsClearWhatPointsIntoImagesAndRunTheirStepsInOrder) {
  auto run = RunFiles(R"(
        _set_menu_event h
        _set_timer_event_text "T.SO4"
        _set_key_event h
        _suspend_key_event
        _set_key_event_mode 65, 3
        _continuous_on
        gosub h
     h: _wait_time 100000)",
                      {}, Ticks(2));
  Engine& e = *run.engine;
  ASSERT_EQ(e.m.waits.current(), 4);
  ASSERT_EQ(e.m.socCount, 1);
  // Gives the wider reset a snapshot to release, so that its disappearance can be seen.
  e.snapshots().Obtain(3, 16);

  MachineReset(e);
  EXPECT_EQ(e.m.socCount, 0);
  EXPECT_EQ(e.m.waits.top(), 0);
  EXPECT_EQ(e.m.waits.current(), 0);
  EXPECT_EQ(e.calls.event(EventKind::Menu).kind, 0);
  EXPECT_EQ(e.calls.savedKeyEventKind, 0);
  // The timer event names a file, so it outlasts the machine reset, unlike the routine events
  // above.
  EXPECT_EQ(e.m.timerEventKind, 2);
  EXPECT_EQ(e.calls.keyEventTable[65], 3);  // only the wider reset clears the table

  std::string order;
  // The machine reset runs second, the snapshot release sixth, ContinuousRun and the
  // key table and EntryRunCount at their places.
  test::Recorder::AttachTo(e).reset = [&](ResetStep step) {
    // Each step adds its small letter. At four of them a capital follows if the state watched
    // there is still set, or a dash if it has already been cleared.
    static constexpr std::pair<ResetStep, char> kMarks[] = {
        {ResetStep::FrameMetrics, 'a'},     {ResetStep::ScaleBlendTables, 'b'},
        {ResetStep::MessageFlags, 'c'},     {ResetStep::CopyPatterns, 'd'},
        {ResetStep::ChoiceEndingKeys, 'e'}, {ResetStep::ScreenButtons, 'f'},
        {ResetStep::WaitKeys, 'g'},         {ResetStep::Animations, 'h'},
        {ResetStep::WaitIcon, 'i'},         {ResetStep::TextDirectionAndCursor, 'j'},
        {ResetStep::ShowHiddenCursor, 'k'}, {ResetStep::ActivationHandling, 'l'}};
    for (auto [s, c] : kMarks) {
      if (s != step) continue;
      order += c;
      if (c == 'b') order += e.snapshots().Image(3) != nullptr ? "S" : "-";
      if (c == 'g') order += e.m.continuousRun ? "C" : "-";
      if (c == 'i') order += e.calls.keyEventTable[65] != 0 ? "K" : "-";
      if (c == 'k') order += e.m.entryRunCount != 0 ? "E" : "-";
    }
  };
  // A nonzero count is needed here, or its clearing could not be seen at step k.
  e.m.entryRunCount = 5;
  e.WiderReset();
  // S after b, C after g, K after i and E after k show that the snapshot, the continuous flag, the
  // key table and the count each survive up to that step. The checks below show them gone at the
  // end, so each was cleared after its mark.
  EXPECT_EQ(order, "abScdefgChiKjkEl");
  EXPECT_EQ(e.snapshots().Image(3), nullptr);
  EXPECT_FALSE(e.m.continuousRun);
  EXPECT_EQ(e.calls.keyEventTable[65], 0);
  EXPECT_EQ(e.m.entryRunCount, 0);
}

}  // namespace
}  // namespace m32vn
