// The settings dialogs: the volume dialog (its sliders move the sound levels while it is
// open), the detailed-settings dialog (every control reads and writes a cell the script
// bound) and the CD drive dialog. Each runs in the modal-box sequence and ends the slice.
#include "dialogs/settings_dialogs.h"

#include <algorithm>
#include <cstdio>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "machine/engine.h"
#include "machine/text_expand.h"
#include "sound/sound.h"
#include "system/system.h"

namespace m32vn {

using Kind = FormControl::Kind;

int DriveTypeSource::DriveTypeOf(Engine& e, char letter) {
  // Without a system part there is no drive layout to ask, so each letter counts as type 1, which
  // DriveTypeName shows as a nonexistent drive. Otherwise the question goes out as a root path,
  // "D:\" for 'D'.
  if (e.parts().system == nullptr) return 1;
  const char root[] = {letter, ':', '\\', '\0'};
  return e.system().drives.DriveType(root);
}

// Types 0 to 6 index the table directly, so its order must stay that of the type numbers: 5 gives
// "CD-ROM". A number outside that range, which an overriding DriveTypeSource could return, gets
// the last name instead of reading past the array.
std::string DriveTypeName(int type) {
  static const char* const kNames[] = {"不明なドライブ", "存在しないドライブ",   "リムーバブルディスク",
                                       "ハードディスク", "ネットワークドライブ", "CD-ROM",
                                       "RAMディスク"};
  return Sjis(type >= 0 && type < 7 ? kNames[type] : "異常なドライブ");
}

// Returns 27 entries whose positions carry meaning: 0 is the automatic choice and 1 to 26 are A to
// Z, so D: is entry 4. Letters without a drive are listed too, since leaving one out would shift
// the number of each later drive.
std::vector<std::string> SettingsDialogs::CdDriveEntries(Engine& e) {
  std::vector<std::string> entries{Sjis("自動設定(OSで設定)")};
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    entries.push_back(std::string{letter, ':'} + DriveTypeName(drives->DriveTypeOf(e, letter)));
  return entries;
}

namespace {

// Value, range and flags stay at FormControl's defaults for the caller to set. The label goes
// through Sjis, so pass UTF-8 literals here, not text that is already converted. Captions that are
// not looked up again pass item -1.
FormControl Control(Kind kind, int32_t item, const char* labelUtf8) {
  FormControl c;
  c.kind = kind;
  c.item = item;
  c.label = Sjis(labelUtf8);
  return c;
}

// ---- the volume dialog ------------------------------------------------------------------

// The method lists' entries, and which of them each target's list holds, in method order.
const char* const kMethodTexts[] = {
    "ミキサーを使用してボリュームをコントロールする(自動)",
    "ボリュームをコントロールしない",
    "ミキサーを使用してボリュームをコントロールする(auxSetVolume)",
    "CD-ROMドライブ内部のボリュームをコントロールする",
    "ミキサーを使用してボリュームをコントロールする(midiOutSetVolume)",
    "ミキサーを使用してボリュームをコントロールする(waveOutSetVolume)",
    "ミキサーを使用してボリュームをコントロールする(デジタル,mixerOpen)",
    "ミキサーを使用してボリュームをコントロールする(ライン,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(モニター,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(スピーカー,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(ヘッドフォン,mixerOpen)",
    "ミキサーを使用してボリュームをコントロールする(テレフォン,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(Waveイン,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(Voiceイン,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(マイクロフォン,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(Midiアウト,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(CDオーディオ,mixerOpen)",
    "ミキサーを使用してボリュームをコントロールする(PCSPEAKER,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(Waveアウト,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(AUX,mixerOpen,)",
    "ミキサーを使用してボリュームをコントロールする(ANALOG,mixerOpen,)",
};
// The source lines: digital, line, microphone, synthesizer, compact disc, telephone,
// PC speaker, wave-out, auxiliary, analog.
#define M32VN_SOURCES 6, 7, 14, 15, 16, 11, 17, 18, 19, 20
// The numbers index kMethodTexts, but a target's stored method is the position within its own
// list. "No volume control" (text 1) is therefore method 1 for main, 3 for CD and 2 for MIDI and
// wave. Reordering a list changes what the method numbers held by scripts mean.
const std::vector<int> kMethodLists[4] = {
    {0, 1, 6, 7, 8, 9, 10, 11, 12, 13},  // main: the destination lines, digital to voice-in
    {0, 2, 3, 1, M32VN_SOURCES},         // CD
    {0, 4, 1, M32VN_SOURCES},            // MIDI
    {0, 5, 1, M32VN_SOURCES},            // wave
};
#undef M32VN_SOURCES

// Per target: its level slider, method list and restore box.
constexpr int32_t kLevelItem[4] = {1019, 1033, 1036, 1039};
constexpr int32_t kMethodItem[4] = {1020, 1034, 1037, 1040};
constexpr int32_t kRestoreItem[4] = {1032, 1035, 1038, 1041};
// A slider's item is 1050 plus its index and its label's is 1080 plus the same index.
// VolumeChanged gets the index back by subtraction, so the slider numbers must stay contiguous and
// clear of the target items above.
constexpr int32_t kVoiceItem = 1050, kVoiceLabelItem = 1080;
// The dialog shows six voice sliders; the seventh is kept, hidden.
constexpr int kVoiceSlidersShown = 6;
constexpr int kVoiceMax = 32767, kLevelMax = 1000;

// Gives the target index, 0 main, 1 CD, 2 MIDI, 3 wave, or -1 when the item is not in this table.
// VolumeChanged uses the -1 to go on to the next table.
int TargetOfItem(int32_t item, const int32_t (&items)[4]) {
  for (int t = 0; t < 4; ++t)
    if (items[t] == item) return t;
  return -1;
}

// A voice slider's kind: 1-4 mirror a target's level; every other number is a voice.
int MirroredTarget(const VoiceSlider& s) { return s.kind >= 1 && s.kind <= 4 ? s.kind - 1 : -1; }

// The limit is applied while the level is still unsigned. A level of 0xFFFFFFFF thus shows as
// 1000, where casting first would make it -1.
int32_t LevelPosition(uint32_t level) { return static_cast<int32_t>(std::min<uint32_t>(level, kLevelMax)); }

// A target's level moved: the line follows, and so do the voice sliders mirroring it.
void MoveLevel(Engine& e, FormPage& page, int t, int32_t pos) {
  Sound& s = e.sound();
  const auto id = static_cast<VolumeTargetId>(t);
  // ApplyTarget is given only the target's id, so the new level has to be stored before the call.
  s.target(id).level = static_cast<uint32_t>(pos);
  s.ApplyTarget(id);
  if (FormControl* c = page.Find(kLevelItem[t])) c->value = pos;
  // The loop covers the hidden slider as well. When a mirroring slider caused the move, the
  // target's own slider and the other mirrors catch up here, so one level never shows two
  // positions.
  for (int i = 0; i < Sound::kSliders; ++i)
    if (MirroredTarget(s.slider(i)) == t)
      if (FormControl* c = page.Find(kVoiceItem + i)) c->value = pos;
}

// A voice slider moved: its cell takes twice the position, and every channel bound to
// it (by slider number, or by a character number in its range) plays at that at once.
void MoveVoice(Engine& e, int i, int32_t pos) {
  Sound& s = e.sound();
  const VoiceSlider& v = s.slider(i);
  // Positions 0 to 32767 become volumes 0 to 65534. VolumeForm halves the cell again when it opens
  // the dialog, so the two factors must change together.
  const uint32_t volume = static_cast<uint32_t>(pos) * 2;
  if (v.cell >= 0) e.m.vars.Set(v.cell, static_cast<int32_t>(volume));
  for (int ch = 0; ch < Sound::kChannels; ++ch) {
    SoundChannel& c = s.channel(ch);
    // A character range counts only when its low end is not negative, and both ends belong to it:
    // with low 10 and high 19, a channel whose baseArg is 19 follows the slider and one with 20
    // does not.
    const bool bound = (c.baseType == kSliderVolume && c.baseArg == i) ||
                       (c.baseType == kCharacterVolume && v.low >= 0 && v.low <= c.baseArg && c.baseArg <= v.high);
    if (!bound) continue;
    c.base = volume;
    s.ApplyChannelVolume(ch);
  }
}

// Finds out what moved by trying the level, method and restore tables in turn, then the voice
// slider numbers; an item in none of them is ignored. The effects reach the sound system at once,
// before the player presses a button.
void VolumeChanged(Engine& e, FormDialog& f, const FormDialog::Change& change) {
  FormPage& page = f.pages[0];
  const FormControl* c = page.Find(change.item);
  if (c == nullptr) return;
  Sound& s = e.sound();
  if (int t = TargetOfItem(change.item, kLevelItem); t >= 0) return MoveLevel(e, page, t, c->value);
  if (int t = TargetOfItem(change.item, kMethodItem); t >= 0) {
    const std::vector<int>& list = kMethodLists[t];
    // A list with nothing selected holds -1, which must not reach SetVolumeMethod as a method
    // number.
    if (c->value >= 0 && c->value < static_cast<int>(list.size()))
      s.SetVolumeMethod(static_cast<VolumeTargetId>(t), c->value);
    return;
  }
  if (int t = TargetOfItem(change.item, kRestoreItem); t >= 0) {
    s.target(static_cast<VolumeTargetId>(t)).restore = c->value != 0;
    return;
  }
  const int i = change.item - kVoiceItem;
  if (i < 0 || i >= Sound::kSliders) return;
  // A mirroring slider is a target's level under another item number and runs from 0 to 1000. It
  // has to be caught before MoveVoice, which would double the position and treat it as a channel
  // volume.
  if (int t = MirroredTarget(s.slider(i)); t >= 0) return MoveLevel(e, page, t, c->value);
  MoveVoice(e, i, c->value);
}

}  // namespace

// Builds the page from the sound system's present state: one row per target, then a label and a
// slider per voice. Disabled and hidden controls are added like the others, so looking them up by
// item number still works.
FormDialog SettingsDialogs::VolumeForm(Engine& e) {
  Sound& s = e.sound();
  FormDialog f;
  f.title = Sjis("ﾎﾞﾘｭｰﾑの設定");
  f.width = 300;
  FormPage& p = f.pages.emplace_back();
  // Appends a label, slider, method list and check box for one target. The main target passes no
  // name because its group heading already says it, so its slider starts a line of its own and the
  // row has three controls.
  auto targetRow = [&](int t, const char* name, const char* restoreText) {
    const VolumeTarget& target = s.target(static_cast<VolumeTargetId>(t));
    if (name != nullptr) p.controls.push_back(Control(Kind::Label, -1, name));
    FormControl level = Control(Kind::Slider, kLevelItem[t], "");
    level.sameLine = name != nullptr;
    level.high = kLevelMax;
    level.value = LevelPosition(target.level);
    FormControl method = Control(Kind::List, kMethodItem[t], "");
    for (int m : kMethodLists[t]) method.entries.push_back(Sjis(kMethodTexts[m]));
    // A method number the list does not have shows as no selection. The target itself is left
    // alone, so VolumeDialog still hands the old number back unless the player picks an entry.
    method.value =
        target.method >= 0 && target.method < static_cast<int32_t>(method.entries.size()) ? target.method : -1;
    FormControl restore = Control(Kind::Check, kRestoreItem[t], restoreText);
    restore.value = target.restore ? 1 : 0;
    p.controls.insert(p.controls.end(), {level, method, restore});
  };
  p.controls.push_back(Control(Kind::Group, -1, "メインボリューム"));
  targetRow(0, nullptr, "タスクの切り替えやゲームの終了時に起動前の値に戻す");
  p.controls.push_back(Control(Kind::Group, -1, "音源のボリューム"));
  // The row's start is kept as an index because pushing controls may move the vector's storage.
  // The loop that uses it must directly follow its targetRow call, or it would also change the
  // next target's controls.
  const size_t cdFrom = p.controls.size();
  targetRow(1, "CD", "起動前の値に戻す");
  for (size_t i = cdFrom; i < p.controls.size(); ++i) p.controls[i].enabled = false;  // shown disabled
  const size_t midiFrom = p.controls.size();
  targetRow(2, "MIDI", "起動前の値に戻す");
  for (size_t i = midiFrom; i < p.controls.size(); ++i) p.controls[i].visible = false;  // hidden
  targetRow(3, "WAVE", "起動前の値に戻す");
  p.controls.push_back(Control(Kind::Group, -1, "音声と曲(PCM音源)の個別ボリューム"));
  for (int i = 0; i < Sound::kSliders; ++i) {
    const VoiceSlider& v = s.slider(i);
    // Filled in by hand instead of through Control, because v.label is used as it stands and must
    // not pass through Sjis.
    FormControl label;
    label.kind = Kind::Label;
    label.item = kVoiceLabelItem + i;
    label.label = v.label;
    FormControl slider = Control(Kind::Slider, kVoiceItem + i, "");
    slider.sameLine = true;
    if (int t = MirroredTarget(v); t >= 0) {
      slider.high = kLevelMax;
      slider.value = LevelPosition(s.target(static_cast<VolumeTargetId>(t)).level);
    } else {
      slider.high = kVoiceMax;
      // Without a cell the slider shows what its channels play at, full, and cannot move.
      const bool hasCell = v.cell >= 0 && e.m.vars.InRange(v.cell);
      // A cell of 40000 opens at 20000, one of 70000 is held to 32767 and a negative one to 0. The
      // cell itself changes only when the slider is moved.
      slider.value = hasCell ? std::clamp(e.m.vars.Get(v.cell) / 2, 0, kVoiceMax) : kVoiceMax;
      slider.enabled = hasCell;
    }
    label.visible = slider.visible = i < kVoiceSlidersShown;
    p.controls.insert(p.controls.end(), {label, slider});
  }
  // The callback keeps a reference to the engine, so the returned form must not outlive it.
  f.onChange = [&e](FormDialog& form, const FormDialog::Change& change) { VolumeChanged(e, form, change); };
  return f;
}

// ---- the detailed-settings dialog -------------------------------------------------------

namespace {

// What a page shows at one control number, as opposed to ConfigBinding, which holds what the
// script attached to it. Rows of kPages with fewer than six controls are filled with the defaults,
// and the default Label kind makes ConfigForm and WriteBack skip those places.
struct PageControl {
  Kind kind = Kind::Label;  // Label: no control at this number
  int32_t item = 0;
  const char* label = "";
  const char* lowText = nullptr;
  const char* highText = nullptr;
  bool cdDrives = false;  // a list of the CD drives instead of the script's strings
  bool absent = false;    // bound, but not in the page: nothing shown, nothing written
};

// A page's position in kPages is its page number, its bit in the page mask and its block of six
// bindings, and a control's position in the row picks the binding within that block. Reordering
// either would attach the script's bindings to other controls.
struct PageInfo {
  int resource;
  const char* tab;
  PageControl controls[kConfigControls];
};

constexpr Kind S = Kind::Slider, L = Kind::List, C = Kind::Check, B = Kind::Button;

// The eleven pages. Texts the player is not shown by name elsewhere describe the control
// ("設定 NNNN" where its meaning is the game's alone).
const PageInfo kPages[kConfigPages] = {
    {156,
     "メッセージとフレーム",
     {{S, 1022, "メッセージの速度", "遅い", "速い"},
      {L, 1031, "フォント"},
      {S, 1024, "アンチエイリアス", "OFF", "強い"},
      {S, 1025, "フレームの透明度", "透明", "濃い"}}},
    {157,
     "オートシナリオ",
     {{S, 1032, "1行ごとのウェイト", "0秒", "4秒"},
      {S, 1033, "追加のウェイト"},
      {S, 1035, "音声を待つときの追加のウェイト"},
      {L, 1034, "メッセージ"},
      {C, 1021, "音声の再生を待つ(&P)"}}},
    {159,
     "演出/スキップ/マウス制御",
     {{L, 1049, "画面効果"},
      {C, 1037, "シナリオの未読部分はスキップしない(&F)"},
      {C, 1038, "すでに読んだシナリオを自動的にスキップする(&A)"},
      {C, 1039, "選択肢でマウスをカーソル位置に移動する(&S)"},
      {C, 1040, "アイコン選択時にマウスをアイコンの位置に移動する(&I)"},
      {C, 1041, "「次へ」のとき未読部分でストップする(&N)"}}},
    {160,
     "右クリックとホイールボタン",
     {{L, 1038, "右クリックの動作"}, {C, 1039, "設定 1039"}, {L, 1040, "ホイールの動作"}, {C, 1041, "設定 1041"}}},
    {161,
     "音楽と音声",
     {{L, 1042, "CDDAの再生ドライブ", nullptr, nullptr, true},
      {C, 1043, "音声を使用する(&V)"},
      {C, 1044, "バックログ時に音声を自動再生する(&A)"}}},
    {162,
     "ムービー",
     {{L, 1045, "ムービーの種類"}, {L, 1032, "表示サイズ"}, {C, 1046, "", nullptr, nullptr, false, true}}},
    {163, "セーブファイルと前へ戻る", {{L, 1047, "セーブファイル"}, {L, 1048, "前へ戻る"}}},
    {164,
     "右クリックとホイールボタン",
     {{L, 1110, "右クリックの動作"},
      {C, 1111, "設定 1111"},
      {L, 1112, "ホイールの動作"},
      {C, 1113, "設定 1113"},
      {L, 1114, "サブメニューの形式"}}},
    {165,
     "サウンド",
     {{C, 1115, "設定 1115"},
      {C, 1116, "設定 1116"},
      {L, 1117, "再生ドライブ", nullptr, nullptr, true},
      {L, 1118, "ループの方法"},
      {C, 1119, "設定 1119"}}},
    {166,
     "DirectSound",
     {{C, 1120, "DirectSoundを使用する(*)(&U)"},
      {C, 1121, "設定 1121"},
      {L, 1122, "DirectSoundのレベル"},
      {C, 1123, "ストリーミング再生を行う(&S)"},
      {L, 1124, "設定 1124"}}},
    {167,
     "その他",
     {{L, 1123, "設定 1123"},
      {L, 1124, "設定 1124"},
      {C, 1125, "MMXを使う(*1)(&M)"},
      {C, 1126, "設定 1126"},
      {B, 1069, ""}}},
};

constexpr int kCdGroupPage = 8;
constexpr int32_t kCdGroup = 1063;
// The frame, the two captions and the two lists that are greyed together. The other check boxes of
// page 8 are not in the group and stay usable.
constexpr int32_t kCdGroupItems[] = {1063, 1064, 1065, 1117, 1118};
// The button's place in page 10's row, which gives binding entry 10 x 6 + 4 = 64. It must follow
// the button if that row is rearranged.
constexpr int kResetPage = 10, kResetControl = 4;
constexpr int32_t kResetButton = 1069;

// The bit number comes from the script, and shifting a 32-bit value by a negative count or by 32
// and more is undefined. Each shift by a binding's parameter is made only after this test.
bool ValidBit(int32_t bit) { return bit >= 0 && bit < 32; }

// Page 10's button forgets the remembered frequency in the cell of its own binding.
void LabelResetButton(Engine& e, FormControl& button, const ConfigBinding& b) {
  // Runs when the form is built and again after a press, so text and state follow the cell: 44100
  // gives a button reading [44100Hz], and 0 a plain text on a disabled button.
  const int32_t hz = e.m.vars.Get(b.cell);
  if (hz != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "記憶している周波数のリセット[%dHz](&R)", hz);
    button.label = Sjis(text);
  } else {
    button.label = Sjis("記憶している周波数のリセット(&R)");
  }
  button.enabled = hz != 0;
}

}  // namespace

// Turns the page table, the bindings and the cells' present values into a form. It only reads the
// cells; writing is left to WriteBack and ConfigChanged, which need pageNumbers to get from a tab
// back to its page.
FormDialog SettingsDialogs::ConfigForm(Engine& e, int32_t pageMask, int32_t pageCell, std::vector<int>& pageNumbers) {
  FormDialog f;
  f.title = Sjis("詳細設定");
  f.width = 280;
  pageNumbers.clear();
  const VarArray& vars = e.m.vars;
  const bool cdGroup = (binding[kConfigMaskEntry].parameter & 1) != 0;
  for (int p = 0; p < kConfigPages; ++p) {
    // Tabs are packed, so tab and page numbers differ once a page is left out: mask 0x105 gives
    // tabs 0, 1, 2 for pages 0, 2, 8.
    if ((pageMask & (1 << p)) == 0) continue;
    pageNumbers.push_back(p);
    const PageInfo& info = kPages[p];
    FormPage& page = f.pages.emplace_back();
    page.tab = Sjis(info.tab);
    if (p == kCdGroupPage) page.controls.push_back(Control(Kind::Group, kCdGroup, "CD-DA"));
    for (int j = 0; j < kConfigControls; ++j) {
      const PageControl& pc = info.controls[j];
      if (pc.kind == Kind::Label) continue;
      const ConfigBinding& b = binding[static_cast<size_t>(p * kConfigControls + j)];
      const int32_t cell = vars.Get(b.cell);
      // On page 8 the captions are controls of their own with item numbers, so that the group loop
      // below can grey them together with their lists. The lists then get an empty label, or the
      // text would appear twice.
      if (p == kCdGroupPage && pc.item == 1117) page.controls.push_back(Control(Kind::Label, 1064, "再生ドライブ"));
      if (p == kCdGroupPage && pc.item == 1118) page.controls.push_back(Control(Kind::Label, 1065, "ループの方法"));
      FormControl c =
          Control(pc.kind, pc.item, p == kCdGroupPage && (pc.item == 1117 || pc.item == 1118) ? "" : pc.label);
      // An absent control is added hidden instead of being dropped, because WriteBack skips
      // whatever Find does not return and its bit would then not be cleared.
      c.visible = !pc.absent;
      if (pc.kind == Kind::Slider) {
        // A negative maximum becomes 0, which keeps the bounds of the clamp below in order. A cell
        // of 500 under a maximum of 100 opens at 100, and OK stores that 100.
        c.high = std::max(b.parameter, 0);
        c.value = std::clamp(cell, 0, c.high);
        if (pc.lowText != nullptr) c.lowText = Sjis(pc.lowText);
        if (pc.highText != nullptr) c.highText = Sjis(pc.highText);
      } else if (pc.kind == Kind::List) {
        if (pc.cdDrives) {
          // Here the cell holds the list position itself, 0 for automatic and 4 for D:.
          // SelectCdDrive stores one less, so the two numberings must not be mixed.
          c.entries = CdDriveEntries(e);
        } else {
          // Only strings inside the table: a list reaching past its end is cut there.
          const int64_t from = std::max<int64_t>(b.parameter, 0);
          // The sum is made in 64 bits because both numbers come from the script and could
          // overflow 32. With first string 1020 and count 10 the end is held to 1024 and the list
          // gets four entries.
          const int64_t to = std::min<int64_t>(int64_t{b.parameter} + std::max(b.count, 0), kConfigStringCount);
          for (int64_t i = from; i < to; ++i) c.entries.push_back(strings[static_cast<size_t>(i)]);
        }
        // A cell that names no entry opens the list with nothing selected, which WriteBack takes
        // as "leave the cell alone". A value the list cannot show thus survives OK.
        c.value = cell >= 0 && cell < static_cast<int64_t>(c.entries.size()) ? cell : -1;
      } else if (pc.kind == Kind::Check) {
        c.value = ValidBit(b.parameter) ? (static_cast<uint32_t>(cell) >> b.parameter) & 1 : 0;
        if (!ValidBit(b.parameter)) c.enabled = false;
      } else if (pc.kind == Kind::Button) {
        LabelResetButton(e, c, b);
      }
      page.controls.push_back(c);
    }
    // Done after the page is filled, so it has the last word over the enabled state of the group's
    // controls.
    if (p == kCdGroupPage && !cdGroup)
      for (FormControl& c : page.controls)
        if (std::find(std::begin(kCdGroupItems), std::end(kCdGroupItems), c.item) != std::end(kCdGroupItems))
          c.enabled = false;
  }
  // The tab of the page the page cell names; the first when that page is not present.
  const int32_t first = vars.Get(pageCell);
  // With pages 0, 2 and 8 present, a cell of 8 opens tab 2 and a cell of 5 opens tab 0.
  const auto at = std::find(pageNumbers.begin(), pageNumbers.end(), first);
  f.page = at != pageNumbers.end() ? static_cast<int>(at - pageNumbers.begin()) : 0;
  return f;
}

namespace {

// OK: each control back into its cell. A check box changes its bit alone; a list with
// nothing selected leaves its cell as it was; the check box the movie page binds but does
// not show writes its bit cleared.
void WriteBack(Engine& e, const SettingsDialogs& s, const FormDialog& f, const std::vector<int>& pageNumbers) {
  VarArray& vars = e.m.vars;
  for (size_t t = 0; t < pageNumbers.size(); ++t) {
    // Tab t of the form and pageNumbers[t] belong together, as ConfigForm filled both in one pass.
    // Items must be looked up within that page, because the numbers repeat: 1038 is on pages 2 and
    // 3.
    const int p = pageNumbers[t];
    const FormPage& page = f.pages[t];
    for (int j = 0; j < kConfigControls; ++j) {
      const PageControl& pc = kPages[p].controls[j];
      if (pc.kind == Kind::Label || pc.kind == Kind::Button) continue;
      const FormControl* c = page.Find(pc.item);
      if (c == nullptr) continue;
      const ConfigBinding& b = s.binding[static_cast<size_t>(p * kConfigControls + j)];
      if (pc.absent) {
        // A check box the page does not show reads as unchecked: games see its bit cleared.
        if (ValidBit(b.parameter))
          vars.Set(b.cell, static_cast<int32_t>(static_cast<uint32_t>(vars.Get(b.cell)) & ~(1u << b.parameter)));
      } else if (pc.kind == Kind::Slider) {
        vars.Set(b.cell, c->value);
      } else if (pc.kind == Kind::List) {
        if (c->value >= 0) vars.Set(b.cell, c->value);
      } else if (ValidBit(b.parameter)) {
        // The cell is read afresh for each check box, so several boxes can share one. From a cell
        // of 5, ticking bit 1 gives 7, and clearing bit 0 after that gives 6.
        const uint32_t bit = 1u << b.parameter, v = static_cast<uint32_t>(vars.Get(b.cell));
        vars.Set(b.cell, static_cast<int32_t>(c->value != 0 ? v | bit : v & ~bit));
      }
    }
  }
}

// Handles what must happen while the dialog is still open: a change of tab and the reset button.
// Other changes stay in the form until OK, so Cancel drops them.
void ConfigChanged(Engine& e, SettingsDialogs& s, int32_t pageCell, const std::vector<int>& pageNumbers, FormDialog& f,
                   const FormDialog::Change& change) {
  if (change.page < 0 || change.page >= static_cast<int>(pageNumbers.size())) return;
  if (change.what == FormDialog::Change::What::Tab) {
    // The page cell follows the tabs, whatever button closes the dialog.
    e.m.vars.Set(pageCell, pageNumbers[static_cast<size_t>(change.page)]);
    return;
  }
  if (change.what != FormDialog::Change::What::Press || change.item != kResetButton ||
      pageNumbers[static_cast<size_t>(change.page)] != kResetPage)
    return;
  const ConfigBinding& b = s.binding[kResetPage * kConfigControls + kResetControl];
  // The remembered frequency is cleared at the press itself, and WriteBack passes over buttons, so
  // Cancel does not bring it back. The label is rebuilt afterwards because it is read from the
  // cell.
  e.m.vars.Set(b.cell, 0);
  if (FormControl* c = f.pages[static_cast<size_t>(change.page)].Find(kResetButton)) LabelResetButton(e, *c, b);
}

// A (page, control) pair names entry control + 6 x page; one outside the table (entry 66
// included) is refused with a warning and the script goes on.
ConfigBinding* Entry(Engine& e, const char* command, int32_t page, int32_t control) {
  // Worked out in 64 bits so that large script numbers cannot wrap into the table. Only the
  // resulting entry is checked: page 0, control 7 is entry 7, the same as page 1, control 1, while
  // page 11, control 1 is entry 67 and refused.
  const int64_t i = int64_t{control} + int64_t{kConfigControls} * page;
  if (i >= 0 && i < kConfigEntries) return &e.dialogs().settings.binding[static_cast<size_t>(i)];
  e.ReportError(Sjis(std::string(command) + " のページかコントロールの番号が異常です(" + std::to_string(page) + ", " +
                     std::to_string(control) + ")"));
  return nullptr;
}

Flow ClearConfigOptions(Engine& e) {
  // The mask entry is reset with the rest, so the CD group stays disabled until _set_config_mask
  // runs again. The list strings are kept.
  e.dialogs().settings.binding.fill({});
  return Flow::kContinue;
}

Flow ConfigDialog(Engine& e) {
  Machine& m = e.m;
  const int32_t mask = m.ReadValue(), pageCell = m.ReadVarIndex();
  SettingsDialogs& s = e.dialogs().settings;
  std::vector<int> pageNumbers;
  FormDialog f = s.ConfigForm(e, mask, pageCell, pageNumbers);
  // The callback refers to this function's locals, among them the page numbers ConfigForm has just
  // filled in, so the form must not be used after the function returns.
  f.onChange = [&](FormDialog& form, const FormDialog::Change& change) {
    ConfigChanged(e, s, pageCell, pageNumbers, form, change);
  };
  // Starting from Cancel means that the cells are written back only after the platform has
  // reported OK.
  BoxResult r = BoxResult::Cancel;
  e.dialogs().Modal([&] { r = e.platform().ShowFormDialog(f); });
  if (r == BoxResult::Ok) WriteBack(e, s, f, pageNumbers);
  return Flow::kYield;
}

// Which field of a control's binding a set_config_option instruction writes.
enum class BindingField { kCell, kParameter, kCount };

template <BindingField kField>
Flow SetConfigOption(Engine& e) {
  static const char* const kNames[] = {"_set_config_option_var", "_set_config_option_value",
                                       "_set_config_option_value2"};
  // All three operands are read before the entry is checked. Returning earlier would leave the
  // rest of the instruction unread, and the script would go on in the middle of it.
  const int32_t page = e.m.ReadValue(), control = e.m.ReadValue();
  // The cell form takes the variable's index and the other two take a plain value, so the kind of
  // read is fixed by the template argument.
  const int32_t v = kField == BindingField::kCell ? e.m.ReadVarIndex() : e.m.ReadValue();
  ConfigBinding* b = Entry(e, kNames[static_cast<int>(kField)], page, control);
  if (b == nullptr) return Flow::kContinue;
  switch (kField) {
    case BindingField::kCell: b->cell = v; break;
    case BindingField::kParameter: b->parameter = v; break;
    case BindingField::kCount: b->count = v; break;
  }
  return Flow::kContinue;
}

Flow SetConfigOptionString(Engine& e) {
  const int32_t index = e.m.ReadValue();
  // The string is read even when the index turns out to be bad, so that the script position ends
  // up behind the whole instruction.
  std::string text = ExpandText(e.m, e.m.ReadString());
  if (index < 0 || index >= kConfigStringCount) {
    e.ReportError(Sjis("set_configoption_stringが出来ません"));
    return Flow::kContinue;
  }
  // The cut comes after the expansion, so the 127 bytes limit the text as shown and not the
  // script's source text.
  e.dialogs().settings.strings[static_cast<size_t>(index)] = CutToBytes(text, kConfigStringBytes);
  return Flow::kContinue;
}

Flow SetConfigMask(Engine& e) {
  e.dialogs().settings.binding[kConfigMaskEntry].parameter = e.m.ReadValue();
  return Flow::kContinue;
}

// ---- the volume dialog and the CD drive dialog ------------------------------------------

// Afterwards the methods and restore flags go to the configuration block (cells 0, 5,
// 10, 15 and the one after each).
Flow VolumeDialog(Engine& e) {
  const int32_t block = e.m.ReadVarIndex();
  FormDialog f = e.dialogs().settings.VolumeForm(e);
  // The dialog's result is not looked at: the sliders have already acted, and the methods and
  // flags below are taken from the sound system whichever button closed it.
  e.dialogs().Modal([&] { e.platform().ShowFormDialog(f); });
  for (int t = 0; t < 4; ++t) {
    const VolumeTarget& target = e.sound().target(static_cast<VolumeTargetId>(t));
    // Five cells per target: main at 0 and 1, CD at 5 and 6, MIDI at 10 and 11, wave at 15 and 16.
    // The three cells between are not touched.
    e.m.vars.Set(int64_t{block} + 5 * t, target.method);
    e.m.vars.Set(int64_t{block} + 5 * t + 1, target.restore ? 1 : 0);
  }
  return Flow::kYield;
}

constexpr int32_t kDriveList = 1018;

// OK: result 1 and the drive variable the choice (-1 automatic); Cancel: result 0 and
// the drive variable as it was.
Flow SelectCdDrive(Engine& e) {
  Machine& m = e.m;
  // The declarators are evaluated from left to right, which is the operand order of the
  // instruction; rearranging them would swap the operands.
  const int32_t result = m.ReadVarIndex(), driveVar = m.ReadVarIndex(), current = m.ReadValue();
  FormDialog f = e.dialogs().settings.CdDriveForm(e, current);
  BoxResult r = BoxResult::Cancel;
  e.dialogs().Modal([&] { r = e.platform().ShowFormDialog(f); });
  const bool ok = r == BoxResult::Ok;
  // Undoes the shift by one that CdDriveForm applies: entry 0 becomes -1 and entry 4, D:, becomes
  // 3. The result cell is written afterwards, so it wins if the script names one variable for
  // both.
  if (ok) m.vars.Set(driveVar, f.pages[0].Find(kDriveList)->value - 1);
  m.vars.Set(result, ok ? 1 : 0);
  return Flow::kYield;
}

// clang-format off
const SubcommandInfo kMixerRows[] = {
    {8, "_volume_dialog", "R", &VolumeDialog, {"block", "Shows the volume dialog", "block: the first of 17 variables that receive the methods and restore flags afterwards: 0 main method, 1 main restore, 5 CD method, 6 CD restore, 10 MIDI method, 11 MIDI restore, 15 wave method, 16 wave restore"}},
};
// clang-format on
// clang-format off
const SubcommandInfo kCddaRows[] = {
    {9, "_select_cdda_drive", "RRV", &SelectCdDrive, {"result, drive_var, current_drive", "Asks which CD drive to use", "result: a variable: gets 1 for OK, 0 for Cancel\ndrive_var: a variable: on OK gets the drive chosen, 0-25 for A-Z, -1 the system's own choice; Cancel leaves it\ncurrent_drive: the drive shown first, 0-25 for A-Z, -1 (or any other value) the system's own choice"}},
};
// clang-format on
// clang-format off
const SubcommandInfo kSystemMouseRows[] = {
    {16, "_clear_config_options", "", &ClearConfigOptions, {"", "Clears the settings dialog's bindings"}},
    {17, "_config_dialog", "VR", &ConfigDialog, {"pagemask, pagecell", "Opens the detailed settings dialog", "pagemask: bit n offers page n, 0-10 (0x001 message and frame, 0x002 auto mode, 0x004 effects/skip/mouse, 0x008 and 0x080 right click and wheel, 0x010 music and voice, 0x020 movies, 0x040 saves, 0x100 sound, 0x200 DirectSound, 0x400 other)\npagecell: a variable: the page, 0-10, shown first; gets the page last shown, also on Cancel"}},
    {18, "_set_config_option_var", "VVR", &SetConfigOption<BindingField::kCell>, {"page, control, var", "Binds a settings control to a variable", "page: the page, 0-10 (page 11 control 0 is the entry _set_config_mask sets)\ncontrol: the control on that page, 0-5; the pair names entry control + 6 x page, and one outside entries 0-66 is refused with a warning\nvar: the variable the control reads when the dialog opens and gets on OK (a check box: one bit of it)"}},
    {19, "_set_config_option_value", "VVV", &SetConfigOption<BindingField::kParameter>, {"page, control, value", "Sets a settings control's parameter", "page: the page, 0-10 (page 11 control 0 is the entry _set_config_mask sets)\ncontrol: the control on that page, 0-5; the pair names entry control + 6 x page, and one outside entries 0-66 is refused with a warning\nvalue: a slider's maximum (range 0 to value), a check box's bit number in its variable, or a list's first text number (_set_config_option_string)"}},
    {20, "_set_config_option_value2", "VVV", &SetConfigOption<BindingField::kCount>, {"page, control, value", "Sets a settings control's count", "page: the page, 0-10 (page 11 control 0 is the entry _set_config_mask sets)\ncontrol: the control on that page, 0-5; the pair names entry control + 6 x page, and one outside entries 0-66 is refused with a warning\nvalue: how many texts a list shows, from its first text on"}},
    {21, "_set_config_option_string", "VS", &SetConfigOptionString, {"index, text", "Sets a text of the settings dialog", "index: the text's number, 0-1023 (others are refused with a warning)\ntext: expanded; at most 127 bytes kept"}},
    {24, "_set_config_mask", "V", &SetConfigMask, {"value", "Sets which groups the settings dialog offers", "value: bit 0 enables the CD group of the sound page (page 8); other bits are not used"}},
};
// clang-format on

}  // namespace

// Drive numbers start at 0 for A: while the list has the automatic entry in front, hence the shift
// by one: drive 3 selects entry 4, D:. The list always opens with an entry selected, which
// SelectCdDrive turns back into a drive number.
FormDialog SettingsDialogs::CdDriveForm(Engine& e, int32_t currentDrive) {
  FormDialog f;
  f.title = Sjis("CDDAの再生ドライブの指定");
  f.okText = "OK";
  f.cancelText = Sjis("ｷｬﾝｾﾙ");
  f.width = 200;
  FormPage& p = f.pages.emplace_back();
  p.controls.push_back(Control(Kind::Label, -1, "CDDAを再生するCDROMドライブを指定して下さい"));
  FormControl list = Control(Kind::List, kDriveList, "");
  list.entries = CdDriveEntries(e);
  // A drive number outside -1..25 opens on the automatic entry.
  list.value = currentDrive >= -1 && currentDrive <= 25 ? currentDrive + 1 : 0;
  p.controls.push_back(list);
  return f;
}

std::span<const SubcommandRows> SettingsDialogRows() {
  // The span refers to this array, which has to be static to remain valid after the return.
  static const SubcommandRows rows[] = {{0x0E1, kMixerRows}, {0x0E4, kCddaRows}, {0x0E5, kSystemMouseRows}};
  return rows;
}

}  // namespace m32vn
