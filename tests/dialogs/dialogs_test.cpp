// Menus, screen buttons and the modal boxes, driven headless through scripts.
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
using test::StartScript;

// Runs small scripts without a screen, feeds them input timed in ticks, and checks what they leave
// behind: pixels of the main surface, script cells, the menu table and the boxes recorded by the
// platform. StartScript hands back a run that the test steps with Continue, so files or callbacks
// can be put in place first and states checked between passes. RunScript is for tests that need
// only the final state. Many scripts end with a let into a spare cell, which tells whether
// execution got past the instruction under test.
uint8_t Px(Engine& e, int x, int y) { return e.gfx().slots[0].surface.row(y)[x]; }

// The main window filled with index 1; the three looks (indices 10, 11, 12) at y 500;
// button 5 (id 500) covers (100, 100)-(140, 140), button 2 (id 200) its top-left quarter,
// button 7 (id 700, pressed-look x -2) sits at (300, 100). Menu commands count in v[11]
// and leave their identifier in v[10].
std::string Buttons(const std::string& after = "") {
  // Each _set_button gives number, identifier, surface, rectangle and then the three looks as
  // surface, x, y: normal at x 0, hover at 40, pressed at 80. The extra lines go in after the
  // buttons exist and before the handler is set. The long wait keeps the script alive while the
  // input arrives.
  return "cls 0, 1, 0, 0, 0, 800, 600\ncls 0, 10, 0, 0, 500, 40, 40\ncls 0, 11, 0, 40, 500, 40, 40\n"
         "cls 0, 12, 0, 80, 500, 40, 40\n"
         "_set_button 5, 500, 0, 100, 100, 40, 40, 0, 0, 500, 0, 40, 500, 0, 80, 500\n"
         "_set_button 2, 200, 0, 100, 100, 20, 20, 0, 0, 500, 0, 40, 500, 0, 80, 500\n"
         "_set_button 7, 700, 0, 300, 100, 40, 40, 0, 0, 500, 0, 40, 500, 0, -2, 500\n" +
         after +
         "_set_menu_event on_menu\n_wait_time 100000\nend\n"
         "on_menu: _get_menu_id v[10]\ninc v[11]\n_return_event_one\n";
}

TEST(ScreenButtons, LowerNumberWinsHoverPressRelease) {
  auto run = StartScript(Buttons(),
                         RunSettings{.input = "2 move 110 110\n4 mousedown left 110 110\n6 mouseup left 110 110\n"});
  Engine& e = *run.engine;
  // Passes count from tick 0, so three of them reach the move at tick 2; the next two reach the
  // press at 4, and two more the release at 6.
  run.Continue(3);
  EXPECT_EQ(Px(e, 110, 110), 11);  // button 2's hover look
  // This point lies in button 5 but outside button 2. Index 1 is the background: a button isn't
  // drawn until the mouse first touches it.
  EXPECT_EQ(Px(e, 130, 130), 1);   // button 5 untouched
  EXPECT_EQ(e.dialogs().hotButton, 2);
  run.Continue(2);
  EXPECT_EQ(Px(e, 110, 110), 12);
  EXPECT_EQ(e.dialogs().hotState, 2);
  // The press alone sends no command; that takes the release.
  EXPECT_EQ(run.cell(11), 0);
  run.Continue(2);
  EXPECT_EQ(run.cell(11), 1);
  // The handler gets the button's identifier, not its number 2.
  EXPECT_EQ(run.cell(10), 200);
  EXPECT_EQ(Px(e, 110, 110), 11);  // hovered again after the release
  EXPECT_EQ(e.dialogs().hotState, 1);
}

TEST(ScreenButtons, LeavingRedrawsTheNormalLook) {
  auto run = StartScript(Buttons(), RunSettings{.input = "2 move 130 130\n4 move 500 400\n"});
  run.Continue(3);
  EXPECT_EQ(Px(*run.engine, 130, 130), 11);
  EXPECT_EQ(run.engine->dialogs().hotButton, 5);
  run.Continue(2);
  // Leaving paints the normal look, index 10, and doesn't bring back the background that was there
  // before the hover.
  EXPECT_EQ(Px(*run.engine, 130, 130), 10);
  EXPECT_EQ(run.engine->dialogs().hotButton, -1);
}

// The negative x of its pressed look makes button 7 inert: a click inside it neither shows a
// pressed look nor reaches the menu event.
TEST(ScreenButtons, InertButtonSwallowsPressAndRelease) {
  auto run = StartScript(Buttons(), RunSettings{.input = "2 click 310 110\n"});
  run.Continue(5);
  EXPECT_EQ(run.cell(11), 0);
  EXPECT_NE(Px(*run.engine, 310, 110), 12);
}

// _clear_buttons only puts the buttons to sleep, and the next _set_button, even for an unrelated
// number, wakes them. _clear_button takes out a single one, so the button beneath it gets the
// click.
TEST(ScreenButtons, ClearButtonsThenSetButtonWakesTheRest) {
  struct Case {
    const char* what;
    const char* after;
    int commands;
  } cases[] = {
      {"cleared: nothing reacts", "_clear_buttons\n", 0},
      {"a later set makes button 2 active again",
       "_clear_buttons\n_set_button 9, 900, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0\n", 1},
      {"a cleared button stays cleared", "_clear_button 2\n", 1},  // button 5 takes it
  };
  for (const Case& c : cases) {
    auto run = StartScript(Buttons(c.after), RunSettings{.input = "2 click 110 110\n"});
    run.Continue(5);
    EXPECT_EQ(run.cell(11), c.commands) << c.what;
  }
  // The table counts commands only; this run checks whose it was. With button 2 gone, the same
  // point belongs to button 5, identifier 500.
  auto cleared = StartScript(Buttons("_clear_button 2\n"), RunSettings{.input = "2 click 110 110\n"});
  cleared.Continue(5);
  EXPECT_EQ(cleared.cell(10), 500);
}

TEST(ScreenButtons, NumbersOutOfRangeStopTheMachine) {
  for (const char* s : {"_set_button 256, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0", "_clear_button -1"}) {
    auto run = RunScript(std::string(s) + "\nlet v[1], 1\nend");
    // The error stops the script at the instruction itself, so the let behind it never runs and
    // v[1] stays 0.
    EXPECT_TRUE(run.stoppedByError()) << s;
    EXPECT_EQ(run.cell(1), 0) << s;
  }
}

// The reference points into the run's engine, so the run has to outlive it.
const MenuTable& Menus(const test::ScriptRun& run) { return run.engine->dialogs().menus; }

TEST(Menus, InsertPositionsFlagsAndMarks) {
  // Position -1 appends, 0 puts the item in front, and 99, past the end, appends too. Menu 3
  // therefore ends as Load, Save, separator, Quit. The checks and the enable then count in that
  // order: position 1 is Save, and position 0 is Load, which loses the mark it was inserted with.
  auto run = RunScript(R"S(
        _menu_insert_popup 0, -1, 0, 3, "File(&F)"
        _menu_insert 3, -1, 0, 10, "Save"
        _menu_insert 3, 0, 8, 11, "Load"
        _menu_insert 3, 99, 0x800, 0, ""
        _menu_insert 3, -1, 1, 12, "Quit $AR1"
        _menu_check 3, 1, 8
        _menu_check 3, 0, 0
        _menu_enable 3, 0, 2
        _menu_redraw
        end)S");
  ASSERT_FALSE(run.stoppedByError());
  const Menu& bar = Menus(run).menus[0];
  ASSERT_EQ(bar.items.size(), 2u);  // the help popup, then File
  EXPECT_EQ(bar.items[1].sub, 3);
  const Menu& file = Menus(run).menus[3];
  ASSERT_EQ(file.items.size(), 4u);
  EXPECT_EQ(file.items[0].text, "Load");
  EXPECT_FALSE(file.items[0].checked);
  // Flag 2 disables and flag 1 grays; the table keeps them as separate marks.
  EXPECT_TRUE(file.items[0].disabled);
  EXPECT_EQ(file.items[1].id, 10);
  EXPECT_TRUE(file.items[1].checked);
  EXPECT_TRUE(file.items[2].separator);
  EXPECT_TRUE(file.items[3].grayed);
  EXPECT_EQ(file.items[3].text, "Quit 0");  // expanded
  // The lookup returns the item in the table itself, not a copy, and passes over disabled ones.
  EXPECT_EQ(Menus(run).FindCommand(10), &file.items[1]);
  EXPECT_EQ(Menus(run).FindCommand(11), nullptr);  // disabled
  EXPECT_NE(Menus(run).FindCommand(kVersionCommand), nullptr);
  // The platform was handed the same bar.
  const std::vector<MenuBarItem>& shown = run.platform->menuBar();
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_EQ(shown[1].children.size(), 4u);
  EXPECT_EQ(shown[1].children[0].text, "Load");
  EXPECT_FALSE(shown[1].children[0].enabled);
  EXPECT_TRUE(shown[1].children[1].checked);
  EXPECT_EQ(shown[0].children[0].id, kVersionCommand);
}

TEST(Menus, FailuresAskRetryOrCancelAndCancelStops) {
  struct Case {
    const char* script;
    const char* box;
  } cases[] = {
      {"_menu_delete 4, 0", "m32vn: DeleteMenuに失敗しました (INIT.SO4)"},
      {"_menu_check 0, 5, 8", "m32vn: CheckMenuItemに失敗しました (INIT.SO4)"},
      {"_menu_enable 0, -1, 1", "m32vn: EnableMenuItemに失敗しました (INIT.SO4)"},
      {"_menu_delete_popup 0, 9", "m32vn: DeleteMenuに失敗しました (INIT.SO4)"},
      {"_menu_insert_popup 0, 0, 0, 0, \"bar\"", "m32vn: InsertMenuに失敗しました (INIT.SO4)"},
      {"_menu_insert_popup 5, 0, 0, 6, \"a\"\n_menu_insert_popup 6, 0, 0, 5, \"loop\"",
       "m32vn: InsertMenuに失敗しました (INIT.SO4)"},
      {"_menu_insert 256, 0, 0, 1, \"x\"", "m32vn: _menu_insert のメニュー番号が異常です(256) (INIT.SO4)"},
  };
  // The cases are a menu that was never made, a position past the end, -1 where no append is
  // possible, a popup that isn't there, the bar inserted into itself, a loop of menus 5 and 6, and
  // a menu number out of range. The last shows a message of its own.
  for (const Case& c : cases) {
    auto run = RunScript(std::string(c.script) + "\nlet v[1], 1\nend");
    EXPECT_TRUE(run.stoppedByError()) << c.script;
    EXPECT_EQ(run.cell(1), 0) << c.script;
    ASSERT_FALSE(run.boxes().empty()) << c.script;
    EXPECT_EQ(run.boxes().front(), c.box);
  }
  // Retry tries again; the headless retry policy gives up after a few.
  auto retried = RunScript("_menu_delete 4, 0\nend", RunSettings{.boxes = BoxPolicy::Retry});
  // Menu 4 still doesn't exist on any retry, so the same box comes up four times in all.
  EXPECT_EQ(retried.boxes().size(), 4u);
}

TEST(Menus, DeletePopupDestroysTheMenuEverywhere) {
  // Menu 3 hangs both in the bar and in menu 4. Deleting it through the bar also takes its entry
  // out of menu 4, so the later _menu_delete 4, 0 finds nothing there and fails.
  auto run = RunScript(R"(
        _menu_insert_popup 0, -1, 0, 3, "A"
        _menu_insert_popup 4, -1, 0, 3, "shared"
        _menu_insert 3, -1, 0, 10, "x"
        _menu_delete_popup 0, 3
        _menu_delete 4, 0
        let v[1], 1
        end)");
  EXPECT_TRUE(run.stoppedByError());  // the item in menu 4 went with menu 3
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_FALSE(Menus(run).menus[3].exists);
  // Only the help popup is left in the bar.
  EXPECT_EQ(Menus(run).menus[0].items.size(), 1u);
}

TEST(Menus, CommandsReachTheMenuEvent) {
  // The handler is set before the wait, so the command at tick 3 interrupts the wait and finds it
  // ready.
  auto run = RunScript(
      "_menu_insert 0, -1, 0, 42, \"Go\"\n_set_menu_event h\n_wait_time 1000\nend\n"
      "h: _get_menu_id v[1]\n_return_event_one",
      RunSettings{.input = "3 menu 42\n"});
  EXPECT_EQ(run.cell(1), 42);
}

TEST(MessageBox, TypesButtonsAndResults) {
  // The low digit of the type picks the button set and the high digit the icon, as in Win32, and
  // the results are the Win32 button numbers. The policy picks the nearest button there is: Cancel
  // gives No (7) for 0x24, which has only Yes and No, but Cancel (2) for 0x33, which has all
  // three.
  struct Case {
    int type;
    BoxPolicy policy;
    int result;
    const char* echo;
  } cases[] = {
      {0, BoxPolicy::Ok, 1, "OK"},
      {0x21, BoxPolicy::Cancel, 2, "Cancel"},
      {0x24, BoxPolicy::Ok, 6, "Yes"},
      {0x24, BoxPolicy::Cancel, 7, "No"},
      {0x33, BoxPolicy::Cancel, 2, "Cancel"},
      {0x12, BoxPolicy::Ok, 5, "Ignore"},
      {0x12, BoxPolicy::Cancel, 3, "Abort"},
      {0x45, BoxPolicy::Retry, 4, "Retry"},
      {9, BoxPolicy::Cancel, 1, "OK"},  // an unknown button set is OK alone
  };
  for (const Case& c : cases) {
    // Declared before the run because the echo callback holds a reference to it.
    std::vector<std::string> echoes;
    auto run =
        StartScript("let v[5], 3\n_message_box v[1], " + std::to_string(c.type) + ", \"n=$AR5\"\nlet v[2], 1\nend",
                    RunSettings{.boxes = c.policy});
    // The box opens during Continue, so the callback has to be in place before that.
    run.platform->SetBoxEcho([&](const std::string& l) { echoes.push_back(l); });
    run.Continue(3);
    EXPECT_EQ(run.cell(1), c.result) << c.type;
    EXPECT_EQ(run.cell(2), 1);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0], std::string("[box] m32vn: n=3 -> ") + c.echo);
  }
}

TEST(MessageBox, ContinuesTheSliceWhileTheVersionBoxEndsIt) {
  auto run = StartScript("_message_box v[1], 0, \"a\"\nlet v[2], 1\n_version_box\nlet v[3], 1\nend");
  run.Continue(1);
  // One pass runs through the message box to the let behind it, then stops at the version box; the
  // second let needs another pass.
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 0);
  run.Continue(3);
  EXPECT_EQ(run.cell(3), 1);
  // Message boxes are recorded apart from dialogs, so only the version box counts here. Without a
  // version file its text is the program's name.
  ASSERT_EQ(run.platform->dialogs().size(), 1u);
  EXPECT_EQ(run.platform->dialogs()[0], "[dialog] ﾊﾞｰｼﾞｮﾝ情報:  -> OK \"m32vn\"");
}

TEST(ModalBoxes, TheClosingClickNeverEndsTheNextWait) {
  // The button is down when the box opens and comes up after it closed.
  auto run = StartScript("_wait_time 100\n_message_box v[1], 0, \"a\"\n_wait_any_input\nlet v[2], 1\nend",
                         RunSettings{.input = "1 mousedown left 5 5\n5 mouseup left 5 5\n9 click 5 5\n"});
  run.Continue(8);
  EXPECT_EQ(run.cell(1), 1);
  // The release at tick 5 belongs to the press that was down when the box opened, so it must not
  // end _wait_any_input. The click at tick 9 does.
  EXPECT_EQ(run.cell(2), 0);
  run.Continue(4);
  EXPECT_EQ(run.cell(2), 1);
}

TEST(ModalBoxes, AKeyPressedJustAfterTheBoxIsHeldUntilItsRelease) {
  // The box is answered in pass 0; Return goes down at tick 1 and up at tick 8. The flush
  // after the box drops no key state: the next instruction waits for the release.
  auto run = StartScript("_message_box v[1], 0, \"a\"\nlet v[2], 1\n_wait_time 1\nlet v[3], 1\nend",
                         RunSettings{.input = "1 keydown 13\n8 keyup 13\n"});
  run.Continue(6);
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 1);  // the slice went on after the box
  // Six passes end at tick 5 with Return still down, so the script is held although its wait of 1
  // is long over. The next six include the release at tick 8.
  EXPECT_EQ(run.cell(3), 0);
  run.Continue(6);
  EXPECT_EQ(run.cell(3), 1);
}

// Reads the variable's raw storage, so a NUL and the bytes left behind it can be compared too.
std::string Bytes(const test::ScriptRun& run, int s, int from, int n) {
  std::string out;
  const int64_t base = run.engine->m.strVars.ByteOffset(s);
  for (int i = 0; i < n; ++i) out += static_cast<char>(run.engine->m.vars.GetByte(base + from + i));
  return out;
}

TEST(InputDialogs, ResultsAndStringBytes) {
  struct Case {
    const char* what;
    const char* call;
    std::string input;
    BoxPolicy policy;
    int result;
    std::string bytes;  // string variable 2 from byte 0
  } cases[] = {
      {"typed text replaces the field", "_input_box v[1], 2, 1, 8, \"c\", \"p\", \"OK\", \"No\"", "0 text Hero Name\n",
       BoxPolicy::Ok, 1, std::string("xHero Na\0", 9)},
      {"nothing typed keeps the field", "_input_box v[1], 2, 0, 8, \"c\", \"p\", \"OK\", \"No\"", "", BoxPolicy::Ok, 1,
       std::string("xyz\0", 4)},
      {"cancelled", "_folder_box v[1], 2, 0, 8, \"c\", \"p\"", "0 text abc\n", BoxPolicy::Cancel, 0,
       std::string("xyz\0", 4)},
      {"the cut lead byte is dropped", "_input_box v[1], 2, 0, 4, \"c\", \"p\", \"OK\", \"No\"", "0 text aあい\n",
       BoxPolicy::Ok, 1, "a\x82\xa0\0"},
      {"a length of 1 holds the NUL alone", "_folder_box v[1], 2, 0, 1, \"c\", \"p\"", "0 text abc\n", BoxPolicy::Ok, 1,
       std::string("\0yz", 3)},
      {"a length of 0 writes nothing", "_folder_box v[1], 2, 0, 0, \"c\", \"p\"", "0 text abc\n", BoxPolicy::Ok, 1,
       "xyz"},
      {"never beyond the variable", "_input_box v[1], 2, 254, 100, \"c\", \"p\", \"OK\", \"No\"", "0 text abc\n",
       BoxPolicy::Ok, 1, "xyz"},
  };
  // The call gives a string variable, a start byte and a length that includes the NUL. Start 1 and
  // length 8 leave room for 7 characters: "Hero Name" becomes "Hero Na", behind the old x. A
  // shorter write leaves the later bytes as they were, and an answer with nothing typed still
  // counts as OK.
  for (const Case& c : cases) {
    auto run = RunScript(std::string("_strcpy 2, 0, \"xyz\"\n_strcpy 3, 0, \"next\"\n") + c.call + "\nlet v[2], 1\nend",
                         RunSettings{.input = c.input, .boxes = c.policy});
    EXPECT_FALSE(run.stoppedByError()) << c.what;
    EXPECT_EQ(run.cell(1), c.result) << c.what;
    EXPECT_EQ(run.cell(2), 1) << c.what;
    EXPECT_EQ(Bytes(run, 2, 0, static_cast<int>(c.bytes.size())), c.bytes) << c.what;
  }
  // The variable ends at byte 256, so from 254 only two bytes are left whatever length is asked
  // for: "a" and its NUL. Variable 3 has to keep its text.
  auto edge = RunScript("_strcpy 3, 0, \"next\"\n_input_box v[1], 2, 254, 100, \"c\", \"p\", \"OK\", \"No\"\nend",
                        RunSettings{.input = "0 text abc\n"});
  EXPECT_EQ(Bytes(edge, 2, 254, 2), std::string("a\0", 2));
  EXPECT_EQ(Bytes(edge, 3, 0, 4), "next");
  // A start of 256 is already past the last byte and is an error, not an empty write.
  auto bad = RunScript("_folder_box v[1], 2, 256, 4, \"c\", \"p\"\nlet v[2], 1\nend");
  EXPECT_TRUE(bad.stoppedByError());
}

TEST(VersionText, LinesEscapesAndBinary) {
  struct Case {
    std::string bytes, first, second;
  } cases[] = {
      {"Game 1.0\r\n\r\nby us\\nand them\r\n", "Game 1.0", "by us\nand them"},
      {"one line", "one line", "keep"},
      {"", "keep", "keep"},
      {std::string("bin\0ary\nx", 9), "bin", "keep"},
      {"a\x01\x02z\n\nb", "a  z", "b"},
  };
  for (const Case& c : cases) {
    // The function changes a text only when it finds a line for it, so "keep" shows which ones it
    // left alone. Empty lines are skipped, a written \n becomes a line break, control characters
    // turn into blanks, and a NUL ends the whole text: the x on the line after "bin" is never
    // seen.
    std::string first = "keep", second = "keep";
    ReadVersionText(c.bytes, first, second);
    EXPECT_EQ(first, c.first) << c.bytes;
    EXPECT_EQ(second, c.second) << c.bytes;
  }
}

TEST(VersionText, TheBoxReadsTheVersionFile) {
  auto run = StartScript("_version_box\nend");
  // Written after the start but before the first pass, in time for the box to read it.
  run.dir->Write("NOVA26.VER", std::string("Nova 2.6\r\nsecond\n"));
  run.Continue(3);
  ASSERT_EQ(run.platform->dialogs().size(), 1u);
  EXPECT_EQ(run.platform->dialogs()[0], "[dialog] ﾊﾞｰｼﾞｮﾝ情報:  -> OK \"Nova 2.6\"");
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// The first cell gets 1 for OK and 0 for Cancel; the second is both the state shown and the state
// stored. The choice dialog stores it even on Cancel, where the 5 comes back as 0, while a check
// dialog that is closed leaves its 7 alone. In the expanding forms a flag stands before each text:
// with 1, "c$AR5" becomes "c9"; with 0, "t$AR5" stays as written.
TEST(ScriptDialogs, ChoicesChecksAndInputs) {
  struct Case {
    const char* what;
    std::string script;
    BoxPolicy policy;
    int result, state;  // v[1] and v[2] after
    const char* echo;
  } cases[] = {
      {"two choices, OK keeps the second",
       "let v[2], 1\n_choice2_dialog v[1], v[2], \"c\", \"t\", \"a\", \"b\", \"OK\", \"No\"", BoxPolicy::Ok, 1, 1,
       "[dialog] c: t -> OK \"\""},
      {"two choices, Cancel still stores the choice",
       "let v[2], 5\n_choice2_dialog v[1], v[2], \"c\", \"t\", \"a\", \"b\", \"OK\", \"No\"", BoxPolicy::Cancel, 0, 0,
       "[dialog] c: t -> Cancel \"\""},
      {"expanded texts",
       "let v[5], 9\nlet v[2], 1\n_choice2_dialog_expand v[1], v[2], 1, \"c$AR5\", 0, \"t$AR5\", 0, \"a\", 0, \"b\", "
       "0, \"OK\", 0, \"No\"",
       BoxPolicy::Ok, 1, 1, "[dialog] c9: t$AR5 -> OK \"\""},
      {"check, OK gives its state", "let v[2], 1\n_check_dialog v[1], v[2], \"c\", \"t\", \"x\", \"OK\"", BoxPolicy::Ok,
       1, 1, "[dialog] c: t -> OK \"\""},
      {"check, closed keeps the cell",
       "let v[2], 7\n_check_dialog_expand v[1], v[2], 0, \"c\", 0, \"t\", 0, \"x\", 0, \"OK\"", BoxPolicy::Cancel, 0, 7,
       "[dialog] c: t -> Cancel \"\""},
      {"text input with expansion",
       "let v[5], 4\n_input_dialog_expand v[1], 2, 0, 8, 1, \"c$AR5\", 0, \"p\", 1, \"OK\", 0, \"No\"", BoxPolicy::Ok,
       1, 0, "[dialog] c4: p -> OK \"typed\""},
      {"default input", "_default_input_dialog v[1], 2, 0, 8, \"c\", \"p\", \"dflt\", \"OK\", \"No\", \"Default\"",
       BoxPolicy::Ok, 1, 0, "[dialog] c: p -> OK \"typed\""},
  };
  for (const Case& c : cases) {
    // The typed text is offered in every case; the choice and check dialogs have no field for it
    // and echo an empty string.
    auto run = RunScript(c.script + "\nlet v[3], 1\nend", RunSettings{.input = "0 text typed\n", .boxes = c.policy});
    EXPECT_FALSE(run.stoppedByError()) << c.what;
    EXPECT_EQ(run.cell(3), 1) << c.what;
    EXPECT_EQ(run.cell(1), c.result) << c.what;
    // For the text inputs, 2 names a string variable and not the cell, so v[2] stays 0.
    EXPECT_EQ(run.cell(2), c.state) << c.what;
    ASSERT_EQ(run.platform->dialogs().size(), 1u) << c.what;
    EXPECT_EQ(run.platform->dialogs()[0], c.echo) << c.what;
  }
}

}  // namespace
}  // namespace m32vn
