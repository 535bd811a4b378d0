// The settings dialogs driven headless: the detailed-settings dialog's bindings, tabs,
// write-back and bad numbers; the volume dialog's live changes and configuration block;
// the CD drive dialog.
#include "dialogs/settings_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "platform/headless.h"
#include "sound/sound.h"
#include "sound/sound_fixtures.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::RunSettings;

// Form texts and script strings are held as CP932 and the expected literals here are UTF-8, so
// form texts are converted before they are compared.
std::string U(const std::string& cp932) { return Cp932ToUtf8(cp932); }

// The reference points into the run's engine, so the run has to outlive it.
SettingsDialogs& Settings(test::ScriptRun& run) { return run.engine->dialogs().settings; }

// The mask has one bit per page: 5 is bits 0 and 2, so pages 0 and 2 get a tab. The page cell
// holds a page number while the form's page field holds a tab index, which is why a cell of 2
// comes out as index 1.
TEST(ConfigDialog, MaskFiveShowsTwoTabsAndPageCellTwoOpensTheSecond) {
  auto run = RunScript("let v[10], 2\n_config_dialog 5, v[10]\nend");
  ASSERT_EQ(run.platform->forms().size(), 1u);
  EXPECT_EQ(run.platform->forms()[0], "[form] 詳細設定 -> OK");
  std::vector<int> pages;
  // ConfigForm builds the form from the current cells and bindings without showing it, so it can
  // be inspected after the script has ended. It takes the number of the page cell, here 10, and
  // fills pages with the page number behind each tab.
  const FormDialog f = Settings(run).ConfigForm(*run.engine, 5, 10, pages);
  ASSERT_EQ(f.pages.size(), 2u);
  EXPECT_EQ(U(f.pages[0].tab), "メッセージとフレーム");
  EXPECT_EQ(U(f.pages[1].tab), "演出/スキップ/マウス制御");
  EXPECT_EQ(pages, (std::vector<int>{0, 2}));
  EXPECT_EQ(f.page, 1);
  // A page cell naming a page that is not there opens the first tab.
  run.engine->m.vars.Set(10, 7);
  EXPECT_EQ(Settings(run).ConfigForm(*run.engine, 5, 10, pages).page, 0);
  // 0x7FF sets bits 0 to 10, one for each of the eleven pages.
  EXPECT_EQ(Settings(run).ConfigForm(*run.engine, 0x7FF, 10, pages).pages.size(), 11u);
  // Bits above page 10 show nothing; a mask without pages still opens and closes.
  EXPECT_TRUE(Settings(run).ConfigForm(*run.engine, 0x800, 10, pages).pages.empty());
  // The input line names a control that no page holds here. It must neither hang the dialog nor
  // keep the script from reaching the let after it.
  auto none = RunScript("_config_dialog 0x800, v[10]\nlet v[1], 1\nend", RunSettings{.input = "0 control 1022 5\n"});
  EXPECT_EQ(none.cell(1), 1);
}

// Page 0's speed slider (v[30], 0..100), page 2's first check box (bit 3 of v[20]) and
// first list (v[21], strings 5..7); the dialog opens on page v[10].
const char kBound[] = R"(
  let v[20], 15
  let v[21], 1
  let v[30], 40
  _set_config_option_string 5, "遅い"
  _set_config_option_string 6, "普通"
  _set_config_option_string 7, "速い"
  _set_config_option_var 0, 0, v[30]
  _set_config_option_value 0, 0, 100
  _set_config_option_var 2, 1, v[20]
  _set_config_option_value 2, 1, 3
  _set_config_option_var 2, 0, v[21]
  _set_config_option_value 2, 0, 5
  _set_config_option_value2 2, 0, 3
  _config_dialog 5, v[10]
  end
)";

// Each case runs the bound script once with scripted input and compares the four cells afterwards.
// Since v[10] is not set by the script it starts at 0, so the dialog opens on page 0, and page 2
// is reached with "tab 1", the second tab of mask 5.
TEST(ConfigDialog, OkWritesBackAndCancelKeepsAllButThePageCell) {
  struct Case {
    const char* what;
    const char* input;
    // The button that closes the form once the input lines have been used.
    BoxPolicy answer;
    // Expected v[30], v[20], v[21] and v[10] after the dialog. The last is a page number, not a
    // tab index: ending on tab 1 gives 2.
    int32_t slider, bits, list, pageCell;
  } cases[] = {
      {"untouched OK writes what was there", "", BoxPolicy::Ok, 40, 15, 1, 0},
      {"bit 3 of 0x0F unchecked gives 0x07", "0 tab 1\n0 control 1037 0\n", BoxPolicy::Ok, 40, 7, 1, 2},
      {"slider and list", "0 control 1022 90\n0 tab 1\n0 control 1049 2\n", BoxPolicy::Ok, 90, 15, 2, 2},
      {"a slider is held to its range", "0 control 1022 500\n", BoxPolicy::Ok, 100, 15, 1, 0},
      {"an entry beyond the list is refused", "0 tab 1\n0 control 1049 3\n", BoxPolicy::Ok, 40, 15, 1, 2},
      {"a control of another page is refused", "0 control 1037 0\n", BoxPolicy::Ok, 40, 15, 1, 0},
      {"cancel keeps the cells, the page cell follows the tabs",
       "0 control 1022 90\n0 tab 1\n0 control 1037 0\n0 tab 0\n0 tab 1\n", BoxPolicy::Cancel, 40, 15, 1, 2},
  };
  for (const Case& c : cases) {
    // In the cancel case the tabs go 1, 0, 1, so the dialog closes on page 2 and v[10] becomes 2,
    // while the slider moved to 90 and the box unchecked leave v[30] at 40 and v[20] at 15.
    auto run = RunScript(kBound, RunSettings{.input = c.input, .boxes = c.answer});
    EXPECT_EQ(run.cell(30), c.slider) << c.what;
    EXPECT_EQ(run.cell(20), c.bits) << c.what;
    EXPECT_EQ(run.cell(21), c.list) << c.what;
    EXPECT_EQ(run.cell(10), c.pageCell) << c.what;
  }
}

// Entry (5, 2) is bound to bit 2 of v[40]. No input touches the page, yet OK writes the bit as 0:
// 7 without 4 is 3. Cancel writes nothing back, so 7 stays.
TEST(ConfigDialog, TheMoviePagesHiddenBoxWritesItsBitCleared) {
  const char script[] = R"(
    let v[40], 7
    _set_config_option_var 5, 2, v[40]
    _set_config_option_value 5, 2, 2
    _config_dialog 0x20, v[10]
    end
  )";
  EXPECT_EQ(RunScript(script, RunSettings{.boxes = BoxPolicy::Ok}).cell(40), 3);
  EXPECT_EQ(RunScript(script, RunSettings{.boxes = BoxPolicy::Cancel}).cell(40), 7);
}

TEST(ConfigDialog, ControlsOpenFromTheirCells) {
  // Replacing zero characters inserts the let just before the dialog opens, so v[21] is 9 instead
  // of the 1 the script set earlier.
  auto run = RunScript(std::string(kBound).replace(std::string(kBound).find("_config_dialog"), 0, "let v[21], 9\n"));
  std::vector<int> pages;
  const FormDialog f = Settings(run).ConfigForm(*run.engine, 5, 10, pages);
  const FormControl* speed = f.pages[0].Find(1022);
  ASSERT_NE(speed, nullptr);
  // The upper end is the 100 given by _set_config_option_value for entry (0, 0).
  EXPECT_EQ(speed->high, 100);
  EXPECT_EQ(speed->value, 40);
  EXPECT_EQ(U(speed->lowText), "遅い");
  const FormControl* list = f.pages[1].Find(1049);
  ASSERT_NE(list, nullptr);
  // For a list the value is the first string number and value2 the count: 5 and 3 give strings 5,
  // 6 and 7, so the last entry is string 7.
  ASSERT_EQ(list->entries.size(), 3u);
  EXPECT_EQ(U(list->entries[2]), "速い");
  EXPECT_EQ(list->value, -1);  // v[21] = 9 names no entry: none selected
  EXPECT_EQ(run.cell(21), 9);  // and OK left the cell alone
  // The check box reads bit 3 of v[20], which is set in 15.
  EXPECT_EQ(f.pages[1].Find(1037)->value, 1);
}

TEST(ConfigDialog, CdDriveListsAndTheCdGroupOfPageEight) {
  // Two lists on different pages share v[5], so both have to open on the same entry.
  auto run = RunScript("let v[5], 4\n_set_config_option_var 8, 2, v[5]\n_set_config_option_var 4, 0, v[5]\nend");
  std::vector<int> pages;
  // Tabs follow page order, so index 0 is page 4 and index 1 is page 8.
  FormDialog f = Settings(run).ConfigForm(*run.engine, (1 << 4) | (1 << 8), 10, pages);
  const FormControl* drives = f.pages[1].Find(1117);
  ASSERT_NE(drives, nullptr);
  // One automatic entry and the 26 letters A to Z. The cell bound to such a list holds the entry
  // index itself: 4 selects D, with A at 1.
  ASSERT_EQ(drives->entries.size(), 27u);
  EXPECT_EQ(U(drives->entries[0]), "自動設定(OSで設定)");
  EXPECT_EQ(U(drives->entries[1]), "A:存在しないドライブ");
  EXPECT_EQ(U(drives->entries[3]), "C:ハードディスク");
  EXPECT_EQ(drives->value, 4);
  EXPECT_EQ(f.pages[0].Find(1042)->entries, drives->entries);
  // With a mask entry of 0 these five controls are greyed, while 1115 stays usable.
  for (int32_t item : {1063, 1064, 1065, 1117, 1118}) EXPECT_FALSE(f.pages[1].Find(item)->enabled) << item;
  EXPECT_TRUE(f.pages[1].Find(1115)->enabled);
  // This is the field _set_config_mask stores into; writing it directly lets the same run be
  // checked in both states.
  Settings(run).binding[kConfigMaskEntry].parameter = 1;
  // Page 8 is now the sole page of the form, so it moves from index 1 to index 0.
  f = Settings(run).ConfigForm(*run.engine, 1 << 8, 10, pages);
  for (int32_t item : {1063, 1064, 1065, 1117, 1118}) EXPECT_TRUE(f.pages[0].Find(item)->enabled) << item;
  EXPECT_EQ(U(DriveTypeName(5)), "CD-ROM");
  // A number that is no drive type gets a text of its own.
  EXPECT_EQ(U(DriveTypeName(9)), "異常なドライブ");
}

TEST(ConfigDialog, ResetButtonOfPageTenForgetsTheFrequencyAtOnce) {
  // The page cell is 10 so that the dialog opens on the page with the button, although it is the
  // only tab of mask 0x400.
  const char* script =
      "let v[40], 44100\nlet v[10], 10\n_set_config_option_var 10, 4, v[40]\n_config_dialog 0x400, v[10]\nend";
  // The count of 100 reaches past the end of the string and is cut there, so the dialog line and
  // the old end are both replaced. The dialog is not opened and v[40] still holds 44100.
  auto before = RunScript(std::string(script).replace(std::string(script).find("_config_dialog"), 100, "end"));
  std::vector<int> pages;
  const FormDialog f = Settings(before).ConfigForm(*before.engine, 0x400, 10, pages);
  EXPECT_EQ(U(f.pages[0].Find(1069)->label), "記憶している周波数のリセット[44100Hz](&R)");
  EXPECT_TRUE(f.pages[0].Find(1069)->enabled);
  // Pressed, then cancelled: the press counts.
  auto run =
      RunScript(script, RunSettings{.input = "0 control 1069 1\n0 control 1069 1\n", .boxes = BoxPolicy::Cancel});
  // The press writes 0 straight into the cell, so cancelling has nothing to undo.
  EXPECT_EQ(run.cell(40), 0);
  ASSERT_EQ(run.platform->forms().size(), 3u);
  // The first press has already emptied the cell and greyed the button, so the second one is
  // refused.
  EXPECT_EQ(run.platform->forms()[1], "[form] control 1069 1: no such control on this page, or not enabled");
  const FormDialog after = Settings(run).ConfigForm(*run.engine, 0x400, 10, pages);
  EXPECT_EQ(U(after.pages[0].Find(1069)->label), "記憶している周波数のリセット(&R)");
  EXPECT_FALSE(after.pages[0].Find(1069)->enabled);
}

// The page and item numbers index fixed tables, so a bad one has to be turned away before it is
// stored. Each refusal shows a box, and with the boxes answered OK the script carries on.
TEST(ConfigDialog, BadNumbersAreRefusedAndNothingLandsOutsideTheTables) {
  auto run = RunScript(std::string(R"(
    _set_config_option_var 11, 1, v[3]
    _set_config_option_value -1, 0, 9
    _set_config_option_value 11, 0, 77
    _set_config_option_value2 0, 67, 5
    _set_config_option_string 1024, "x"
    _set_config_option_string -1, "x"
    _set_config_option_string 1023, ")") +
                       std::string(126, 'a') + R"(あ"
    _set_config_mask 3
    let v[1], 1
    end
  )");
  EXPECT_EQ(run.cell(1), 1);  // the script went on
  const std::vector<std::string>& boxes = run.boxes();
  // Refused are (11, 1), (-1, 0), (0, 67) and the strings 1024 and -1. Entry (11, 0) is accepted
  // without a box, and so are string 1023 and the mask.
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_NE(boxes[0].find("_set_config_option_var のページかコントロールの番号が異常です(11, 1)"), std::string::npos);
  EXPECT_NE(boxes[1].find("(-1, 0)"), std::string::npos);
  EXPECT_NE(boxes[2].find("_set_config_option_value2 のページかコントロールの番号が異常です(0, 67)"),
            std::string::npos);
  EXPECT_NE(boxes[3].find("set_configoption_stringが出来ません"), std::string::npos);
  EXPECT_NE(boxes[4].find("set_configoption_stringが出来ません"), std::string::npos);
  const SettingsDialogs& s = Settings(run);
  // The 77 stored through (11, 0) is replaced by the later _set_config_mask 3, as both write the
  // same entry.
  EXPECT_EQ(s.binding[kConfigMaskEntry].parameter, 3);  // (11, 0) is the mask entry, then the mask
  // The text was 128 bytes in CP932, 126 letters and one two-byte character. The cut must not
  // leave the first half of that character behind.
  EXPECT_EQ(s.strings[1023], std::string(126, 'a'));    // cut before the character that did not fit
  // Clearing empties every entry, the mask entry too.
  auto cleared = RunScript("_set_config_mask 1\n_set_config_option_var 3, 2, v[9]\n_clear_config_options\nend");
  for (const ConfigBinding& b : Settings(cleared).binding) EXPECT_TRUE(b.cell == 0 && b.parameter == 0 && b.count == 0);
}

TEST(ConfigDialog, AnInputLineNeedsItsNumbers) {
  std::vector<TimedInput> out;
  // A returned value is an error: a control line needs both an item and a value, and a tab line
  // needs a number.
  EXPECT_TRUE(ParseInputScript("0 control 1022\n", out).has_value());
  EXPECT_TRUE(ParseInputScript("0 tab x\n", out).has_value());
  EXPECT_FALSE(ParseInputScript("3 control 1022 -5\n4 tab 2\n", out).has_value());
  // Only the two good lines are in the list, so the refused texts before them left nothing there.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].form, TimedInput::FormLine::kControl);
  EXPECT_EQ(out[0].value, -5);
  EXPECT_EQ(out[1].form, TimedInput::FormLine::kTab);
  EXPECT_EQ(out[1].item, 2);
}

// ---- the volume dialog --------------------------------------------------------------

// Methods: main 0, CD 3 (no control), MIDI 5, wave 7, wave restore on; block at v[200].
const char kVolumeInit[] = R"(
  let v[200], 0
  let v[205], 3
  let v[210], 5
  let v[215], 7
  let v[216], 1
  _init_volume v[200]
)";

// The method cells of the block lie five apart, from v[200] for main to v[215] for wave. Each
// list's entry index is the method number, so a method of 7 opens its list on entry 7.
TEST(VolumeDialog, ListsPreselectTheirMethodsAndTheBlockIsWrittenAfter) {
  auto run = RunScript(std::string(kVolumeInit) + "end");
  const FormDialog f = Settings(run).VolumeForm(*run.engine);
  const FormPage& p = f.pages[0];
  EXPECT_EQ(U(f.title), "ﾎﾞﾘｭｰﾑの設定");
  EXPECT_EQ(p.Find(1020)->entries.size(), 10u);
  EXPECT_EQ(p.Find(1034)->entries.size(), 14u);
  EXPECT_EQ(p.Find(1037)->value, 5);  // MIDI
  EXPECT_EQ(U(p.Find(1037)->entries[5]), "ミキサーを使用してボリュームをコントロールする(マイクロフォン,mixerOpen,)");
  EXPECT_EQ(p.Find(1040)->value, 7);  // wave
  EXPECT_EQ(U(p.Find(1040)->entries[7]), "ミキサーを使用してボリュームをコントロールする(CDオーディオ,mixerOpen)");
  EXPECT_EQ(U(p.Find(1034)->entries[2]), "CD-ROMドライブ内部のボリュームをコントロールする");
  EXPECT_EQ(p.Find(1041)->value, 1);
  EXPECT_FALSE(p.Find(1033)->enabled);  // CD shown disabled
  EXPECT_FALSE(p.Find(1036)->visible);  // MIDI hidden
  EXPECT_FALSE(p.Find(1056)->visible);  // the seventh voice slider has no place
  EXPECT_TRUE(p.Find(1055)->visible);

  // The 9s put into v[216] and v[201] after _init_volume are stale on purpose: they show that the
  // dialog writes the block itself, giving 0 and 1.
  auto changed = RunScript(std::string(kVolumeInit) + "let v[216], 9\nlet v[201], 9\n_volume_dialog v[200]\nend",
                           RunSettings{.input = "0 control 1040 2\n0 control 1041 0\n0 control 1032 1\n"
                                                "0 control 1034 1\n0 control 1019 250\n",
                                       .boxes = BoxPolicy::Cancel});
  EXPECT_EQ(changed.cell(215), 2);  // cancelled, but the changes were made at once
  EXPECT_EQ(changed.cell(216), 0);
  EXPECT_EQ(changed.cell(201), 1);
  EXPECT_EQ(changed.cell(205), 3);  // the disabled CD list took nothing
  EXPECT_EQ(changed.cell(210), 5);
  // Read from the sound targets, not the cells, to show that the change reached the engine as well
  // as the block.
  EXPECT_EQ(changed.engine->sound().target(VolumeTargetId::kMain).level, 250u);
  EXPECT_EQ(changed.engine->sound().target(VolumeTargetId::kWave).method, 2);
}

// A voice slider of kind 1 mirrors the main level and one of kind 4 the wave level, in both
// directions: moving main to 300 moves slider 0, and moving slider 1 to 200 replaces the wave
// level of 600. Slider n is control 1050 + n and its label 1080 + n.
TEST(VolumeDialog, MirroredSlidersMoveWithTheirLevel) {
  auto run = RunScript(std::string(kVolumeInit) + R"(
    _set_voice_slider_kind 0, 1
    _set_voice_slider_kind 1, 4
    _set_voice_slider_label 0, "音楽"
    _mixer_set_wave_vol 600
    _volume_dialog v[200]
    end
  )",
                       RunSettings{.input = "0 control 1019 300\n0 control 1051 200\n"});
  Sound& s = run.engine->sound();
  EXPECT_EQ(s.target(VolumeTargetId::kMain).level, 300u);
  EXPECT_EQ(s.target(VolumeTargetId::kWave).level, 200u);
  const FormDialog f = Settings(run).VolumeForm(*run.engine);
  EXPECT_EQ(f.pages[0].Find(1050)->value, 300);
  // A mirrored slider takes the 0..1000 range of its level instead of the 0..32767 of a voice
  // slider.
  EXPECT_EQ(f.pages[0].Find(1050)->high, 1000);
  EXPECT_EQ(f.pages[0].Find(1039)->value, 200);
  EXPECT_EQ(U(f.pages[0].Find(1080)->label), "音楽");
  EXPECT_EQ(f.pages[0].Find(1081)->label, "");
  EXPECT_FALSE(f.pages[0].Find(1052)->enabled);  // a voice slider without a cell cannot move
  // Without a cell to read, the slider stands at its upper end.
  EXPECT_EQ(f.pages[0].Find(1052)->value, 32767);
}

TEST(SettingsDialogs, SlidersOpenHeldToTheirRange) {
  // Page 0's speed slider runs 0..100 (v[30]); voice slider 2 0..32767, half its cell v[50].
  for (const auto& [cell, speed, voice] : {std::tuple{500, 100, 32767}, {-7, 0, 0}, {60, 60, 30000}}) {
    // The voice cell gets 1000 times the number and the slider shows half of that: 60 gives 60000
    // and 30000, 500 gives 250000, held to 32767, and -7 gives a negative number, held to 0.
    auto run = RunScript(std::string(kVolumeInit) + "let v[30], " + std::to_string(cell) + "\nlet v[50], " +
                         std::to_string(cell * 1000) +
                         "\n_set_voice_slider_var 2, v[50]\n_set_config_option_var 0, 0, v[30]\n"
                         "_set_config_option_value 0, 0, 100\nend");
    std::vector<int> pages;
    EXPECT_EQ(Settings(run).ConfigForm(*run.engine, 1, 10, pages).pages[0].Find(1022)->value, speed) << cell;
    EXPECT_EQ(Settings(run).VolumeForm(*run.engine).pages[0].Find(1052)->value, voice) << cell;
  }
}

// The slider stores twice its position, so 16000 becomes 32000. Channel 0 is tied to slider 2 by
// number; channel 1 plays for character 15, which falls in slider 3's range of 10 to 20.
TEST(VolumeDialog, AVoiceSliderAt16000Stores32000AndChangesPlayingVoicesAtOnce) {
  using test::Bytes;
  // One second of 16-bit stereo, four bytes a frame, so the voices are still sounding when the
  // sliders move.
  Bytes data(44100 * 4, 0x10);
  const Bytes wave = test::Riff({test::Chunk("fmt ", test::FmtBody(1, 2, 44100, 16)), test::Chunk("data", data)});
  auto run = test::StartScript(std::string(kVolumeInit) + R"(
    let v[50], 65535
    _set_voice_slider_var 2, v[50]
    _set_voice_slider_var 3, v[51]
    _set_voice_slider_range 3, 10, 20
    _dsound_init
    _dsound_load 0, "A.WAV", 0
    _dsound_load 1, "A.WAV", 1
    _dsound_play_slider 0, 1, 0, 2
    _dsound_play_char 1, 1, 0, 15
    _volume_dialog v[200]
    _wait_time 20000
  )",
                               RunSettings{.input = "0 control 1052 16000\n0 control 1053 100\n"});
  // The script loads this file, so it has to exist before Continue lets the script run.
  run.dir->Write("A.WAV", wave);
  run.Continue(3);
  Sound& s = run.engine->sound();
  EXPECT_EQ(run.cell(50), 32000);
  EXPECT_EQ(run.cell(51), 200);
  EXPECT_TRUE(s.ChannelIsPlaying(0));
  // The base follows the cell at once, without the voice being played again.
  EXPECT_EQ(s.channel(0).base, 32000u);
  EXPECT_EQ(s.channel(1).base, 200u);  // by its character number
}

TEST(VolumeDialog, TheMainSliderMovesWhatIsHeardAndNoControlPutsTheLineBackAtFull) {
  using test::Bytes;
  Bytes data;
  // A constant sample makes any single output sample a direct measure of the volume.
  for (int i = 0; i < 44100 * 2; ++i) test::Le(data, 10000, 2);
  const Bytes wave = test::Riff({test::Chunk("fmt ", test::FmtBody(1, 2, 44100, 16)), test::Chunk("data", data)});
  // Full for about 5 passes; the first dialog halves the main level; the second one
  // switches the main target to no control.
  auto run = test::StartScript(std::string(kVolumeInit) + R"(
    _dsound_init
    _dsound_load 0, "A.WAV", 0
    _dsound_play 0, 1, 0
    _wait_time 250
    _volume_dialog v[200]
    _wait_time 250
    _volume_dialog v[200]
    _wait_time 20000
  )",
                               RunSettings{.input = "0 control 1019 500\n8 control 1020 1\n"});
  run.dir->Write("A.WAV", wave);
  const auto out = run.dir->path() / "played.wav";
  // The recording has to be set up before the first pass, because the samples below are found by
  // counting passes from the start of the file.
  ASSERT_TRUE(run.platform->SetAudioOut(out.string()));
  run.Continue(30);
  EXPECT_EQ(run.cell(200), 1);  // the block: main method "no control"
  // Both are released so that the recording is finished before it is read. From here on run.engine
  // and run.platform are null, and the checks may use only the file.
  run.engine.reset();
  run.platform.reset();
  std::ifstream in(out, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), {});
  std::vector<int16_t> left;
  // The samples start after a 44-byte WAV header. A frame is four bytes, left channel first and
  // low byte first; an incomplete frame at the end is dropped.
  for (size_t i = 44; i + 3 < file.size(); i += 4) left.push_back(static_cast<int16_t>(file[i] | file[i + 1] << 8));
  // A pass is 2425 frames. Twenty of them keep the indexes below in range: the loop's last one is
  // 17 * 2425 + 2000 = 43225, below 48500.
  ASSERT_GT(left.size(), 20u * 2425);
  // Each pass's level near its end.
  auto level = [&](int pass) { return left[static_cast<size_t>(pass) * 2425 + 2000]; };
  // Pass 3 lies before the first dialog, which waits for 250 ms, about five passes.
  const int16_t full = level(3);
  // Rules out silence, with which the final comparison would hold without proving anything.
  EXPECT_GT(full, 5000);
  bool halved = false;
  // The exact pass of the change is left open, and the level may be between 40 and 60 percent: a
  // full level of 10000 accepts values between 4000 and 6000.
  for (int pass = 4; pass < 18; ++pass) halved = halved || (level(pass) > full * 4 / 10 && level(pass) < full * 6 / 10);
  EXPECT_TRUE(halved);
  // The main level is still 500 here, so the return to full comes from the method alone. The last
  // but one pass is taken because the division drops a partial pass and leaves this one complete.
  EXPECT_EQ(level(static_cast<int>(left.size() / 2425) - 2), full);
}

// ---- the CD drive dialog ------------------------------------------------------------

TEST(CdDriveDialog, PreselectsTheCurrentDriveAndGivesTheChoice) {
  struct Case {
    const char* what;
    // The third argument of the command: a drive number with A as 0, or -1 for automatic.
    int32_t current;
    const char* input;
    BoxPolicy answer;
    // Expected v[1] and v[2]. The list has automatic at entry 0, so the drive is the entry less
    // one: 26 gives 25 and 0 gives -1.
    int32_t result, drive;
  } cases[] = {
      {"OK keeps the current drive", 3, "", BoxPolicy::Ok, 1, 3},
      {"automatic", 3, "0 control 1018 0\n", BoxPolicy::Ok, 1, -1},
      {"drive Z:", -1, "0 control 1018 26\n", BoxPolicy::Ok, 1, 25},
      {"cancelled", 3, "0 control 1018 0\n", BoxPolicy::Cancel, 0, 77},
      {"a drive number out of range opens on automatic", 99, "", BoxPolicy::Ok, 1, -1},
  };
  for (const Case& c : cases) {
    // The cells start at 5 and 77 so that an unwritten one shows: cancelling sets v[1] to 0 but
    // leaves the 77 in v[2].
    auto run =
        RunScript("let v[2], 77\nlet v[1], 5\n_select_cdda_drive v[1], v[2], " + std::to_string(c.current) + "\nend",
                  RunSettings{.input = c.input, .boxes = c.answer});
    EXPECT_EQ(run.cell(1), c.result) << c.what;
    EXPECT_EQ(run.cell(2), c.drive) << c.what;
  }
  auto run = RunScript("end");
  const FormDialog f = Settings(run).CdDriveForm(*run.engine, 2);
  EXPECT_EQ(U(f.title), "CDDAの再生ドライブの指定");
  EXPECT_EQ(U(f.cancelText), "ｷｬﾝｾﾙ");
  // Drive 2 is C, one further down the list because of the automatic entry.
  EXPECT_EQ(f.pages[0].Find(1018)->value, 3);
  EXPECT_EQ(U(f.pages[0].Find(1018)->entries[4]), "D:CD-ROM");
}

}  // namespace
}  // namespace m32vn
