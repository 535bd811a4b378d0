/*
 * Draws the menu bar, popup menus, message boxes and dialogs in immediate mode: a drawing function
 * runs once a frame and hands back an answer when there is one. SetUp prepares the fonts and style
 * first, and BeginDialog fills a DialogState that DrawDialog, LimitField and DrawFolderBrowser
 * then share from frame to frame. Text arrives in code page 932, is converted to UTF-8 for ImGui,
 * and goes back through FieldText. Byte limits are counted in code page 932, so cuts are made on
 * that form before converting to UTF-8. Window and button names carry a "###" suffix, which keeps
 * their ImGui identity fixed whatever caption is shown.
 */
#include "platform/ui/dialog_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "base/cp932.h"

namespace m32vn::ui {

// Walks the bytes, dropping each mark and keeping the character after it; the first mark not
// followed by "&" gives the key. "&Save &as" gives "Save as" and 'S', "A&&B" gives "A&B" and 0. A
// lone "&" at the very end has nothing to mark and stays in the text.
std::string MenuLabel(std::string_view cp932, char* accessKey) {
  std::string plain;
  if (accessKey != nullptr) *accessKey = 0;
  for (size_t i = 0; i < cp932.size(); ++i) {
    const auto c = static_cast<uint8_t>(cp932[i]);
    // A double-byte character is copied as a pair, so its second byte is never examined as a
    // character of its own.
    if (IsLeadByte(c) && i + 1 < cp932.size()) {
      plain += cp932.substr(i, 2);
      ++i;
    } else if (c == '&' && i + 1 < cp932.size()) {
      const char next = cp932[++i];
      plain += next;
      if (next != '&' && accessKey != nullptr && *accessKey == 0)
        *accessKey = static_cast<char>(next >= 'a' && next <= 'z' ? next - 32 : next);
    } else {
      plain += static_cast<char>(c);
    }
  }
  // Converted once at the end, when both bytes of a pair are sure to be together.
  return Cp932ToUtf8(plain);
}

// Needs a current ImGui context. The first face that exists and loads is used. The menu bar's
// height is the font size plus the padding above and below, so a 14 pixel font in a 20 pixel bar
// would get 3 pixels on each side; a font taller than the bar gets 0, not a negative padding.
void SetUp(float fontPixels) {
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // nothing of the layer is written anywhere
  io.LogFilename = nullptr;
  // Menus and boxes answer the keyboard: arrows move, Space or Return picks, Escape closes.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  for (const char* face :
       {"/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf",
        "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf"}) {
    // The error_code form makes an absent or unreadable path just return false instead of
    // throwing, and the loop goes on to the next face.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(face, ec)) continue;
    if (io.Fonts->AddFontFromFileTTF(face, fontPixels, nullptr, io.Fonts->GetGlyphRangesJapanese()) != nullptr) break;
  }
  // Keeps the layer usable without any of the faces, but ImGui's built-in font has no Japanese
  // glyphs.
  if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
  ImGui::StyleColorsLight();
  ImGuiStyle& st = ImGui::GetStyle();
  // The bar is as high as the frame metrics say a menu bar is.
  st.FramePadding.y = std::max(0.0f, (static_cast<float>(kMenuBarHeight) - fontPixels) / 2);
  st.WindowRounding = 0;
  st.FrameRounding = 0;
}

namespace {

// Draws one level of a menu and calls itself for an open submenu, passing a pick up through the
// levels. Drawing goes on after a pick, as the rest of the menu must still appear in this frame.
// -1 stands for no pick, so a negative identifier inside a submenu would be lost on the way up.
int DrawItems(const std::vector<MenuBarItem>& items, const PictureTexture& pictures) {
  int picked = -1;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuBarItem& it = items[i];
    // The index keeps items with equal captions apart, and the picture items, which share one
    // label. DrawMenuBar pushes the same index to open a popup by key, so the two must change
    // together.
    ImGui::PushID(static_cast<int>(i));
    if (it.separator) {
      ImGui::Separator();
    } else if (it.popup) {
      if (ImGui::BeginMenu(MenuLabel(it.text).c_str(), it.enabled)) {
        const int p = DrawItems(it.children, pictures);
        if (p >= 0) picked = p;
        ImGui::EndMenu();
      }
    } else if (it.pictureWidth > 0 && it.pictureHeight > 0) {
      // A picture item: the slot's picture at its own size, framed by the item's look.
      const ImVec2 size(static_cast<float>(it.pictureWidth), static_cast<float>(it.pictureHeight));
      const ImGuiSelectableFlags flags = it.enabled ? 0 : ImGuiSelectableFlags_Disabled;
      if (ImGui::Selectable("##picture", it.checked, flags, size)) picked = it.id;
      // The Selectable above already took the space and the click, so a null texture leaves a
      // working item without its image. The rectangle read next is that of the last item drawn, so
      // no other widget may come between.
      void* texture = pictures ? pictures(it) : nullptr;
      if (texture != nullptr) {
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImU32 tint = it.enabled ? IM_COL32_WHITE : IM_COL32(255, 255, 255, 96);
        ImGui::GetWindowDrawList()->AddImage(static_cast<ImTextureID>(texture), a, ImVec2(a.x + size.x, a.y + size.y),
                                             ImVec2(0, 0), ImVec2(1, 1), tint);
      }
    } else if (ImGui::MenuItem(MenuLabel(it.text).c_str(), nullptr, it.checked, it.enabled)) {
      picked = it.id;
    }
    ImGui::PopID();
  }
  return picked;
}

}  // namespace

// With no items the bar is not drawn at all. An open key is compared with the upper-case key from
// MenuLabel, so a lower-case one finds nothing; when two popups share a key the first one opens.
int DrawMenuBar(const std::vector<MenuBarItem>& items, char openKey, const PictureTexture& pictures) {
  if (items.empty() || !ImGui::BeginMainMenuBar()) return -1;
  if (openKey != 0) {
    for (size_t i = 0; i < items.size(); ++i) {
      char key = 0;
      MenuLabel(items[i].text, &key);
      if ((key == openKey || openKey == kFirstMenu) && items[i].popup) {
        // OpenPopup must compute the same ImGui identity as BeginMenu does in DrawItems: same
        // index pushed, same label. It runs before DrawItems so that the menu can open in this
        // frame.
        ImGui::PushID(static_cast<int>(i));
        ImGui::OpenPopup(MenuLabel(items[i].text).c_str());
        ImGui::PopID();
        break;
      }
    }
  }
  const int picked = DrawItems(items, pictures);
  ImGui::EndMainMenuBar();
  return picked;
}

std::optional<int32_t> DrawPopupMenu(const std::vector<MenuBarItem>& items, float x, float y, int frame,
                                     const PictureTexture& pictures) {
  // Position and opening belong to frame 0 alone; opening again in later frames would bring back a
  // popup the player has dismissed.
  if (frame == 0) {
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::OpenPopup("##track");
  }
  // A popup that is not open on a later frame was closed, for example by a click outside it, and
  // counts as dismissed. On frame 0 the answer is still pending, so the caller goes on to the next
  // frame.
  if (!ImGui::BeginPopup("##track", ImGuiWindowFlags_NoMove))
    return frame == 0 ? std::nullopt : std::optional<int32_t>(-1);
  const int picked = DrawItems(items, pictures);
  const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  // Must stay between BeginPopup and EndPopup, since it closes the popup being drawn. If a pick
  // and Escape fall in the same frame, the pick is returned.
  if (picked >= 0 || escape) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  if (picked >= 0) return picked;
  if (escape) return -1;
  return std::nullopt;
}

// Call before the first DrawDialog of a request. With a limit of 8 bytes the buffer has 25 bytes;
// a starting text of 30 UTF-8 bytes makes it 31, so the copy fits even when the text is over the
// limit. The zero fill supplies the terminator.
void BeginDialog(const DialogRequest& d, DialogState& s) {
  s.maxBytes = d.maxBytes;
  const std::string utf8 = Cp932ToUtf8(d.text);
  // Room for the longest UTF-8 form of maxBytes of code page 932 (a double-byte
  // character is at most three bytes, a single byte one at most three as well).
  s.field.assign(std::max<size_t>(utf8.size(), 3 * d.maxBytes) + 1, '\0');
  std::memcpy(s.field.data(), utf8.data(), utf8.size());
  // Makes the first DrawDialog give the field the keyboard. With everActive false, that first
  // frame is not taken for a field that lost it.
  s.focused = false;
  s.refocus = s.wasActive = s.everActive = false;
  s.choice = d.choice;
  s.browsing = false;
  s.selected = -1;
}

namespace {

// Whether the text ends in a backslash that is a character of its own (a trail byte of
// a double-byte character can be 0x5C too).
bool EndsWithSeparator(const std::string& cp932) {
  // The bytes are read from the front because a last byte 0x5C is ambiguous by itself: in 0x83
  // 0x5C it is the second half of a character, and the answer is false.
  bool last = false;
  for (size_t i = 0; i < cp932.size(); ++i) {
    const auto c = static_cast<uint8_t>(cp932[i]);
    if (IsLeadByte(c) && i + 1 < cp932.size()) {
      ++i;
      last = false;
    } else {
      last = c == '\\';
    }
  }
  return last;
}

// Where the last separator outside a character is, or npos.
size_t LastSeparator(const std::string& cp932) {
  // A byte offset into the code page 932 text, found from the front for the same reason as above.
  size_t at = std::string::npos;
  for (size_t i = 0; i < cp932.size(); ++i) {
    const auto c = static_cast<uint8_t>(cp932[i]);
    if (IsLeadByte(c) && i + 1 < cp932.size()) ++i;
    else if (c == '\\') at = i;
  }
  return at;
}

}  // namespace

// Going up, "C:\A\B" has its last separator at 4 and gives "C:\A"; "C:\A" has it at 2 and gives
// "C:\", the separator kept because a drive root needs it. A trailing separator is dropped first,
// so "C:\A\" also gives "C:\". A folder with no separator comes back unchanged.
std::string JoinFolder(const std::string& folder, const std::string& name) {
  if (name == "..") {
    std::string f = folder;
    if (EndsWithSeparator(f)) {
      if (f.size() <= 3) return f;  // "C:\" is the top
      f.pop_back();
    }
    const size_t at = LastSeparator(f);
    if (at == std::string::npos) return folder;
    return at <= 2 ? f.substr(0, at + 1) : f.substr(0, at);
  }
  return EndsWithSeparator(folder) ? folder + name : folder + "\\" + name;
}

// Reads the field up to its first zero byte. The cut is needed here too, because LimitField trims
// on edits and a starting text over the limit may never have been edited.
std::string FieldText(const DialogState& s) { return CutToBytes(Utf8ToCp932(s.field.data()), s.maxBytes); }

namespace {

// Every edit keeps the field within the byte limit in code page 932. A field taking the
// keyboard back puts its cursor at the end instead of selecting the text.
int LimitField(ImGuiInputTextCallbackData* data) {
  // Serves two events: the one sent each frame while the field is active, which places the cursor
  // after a refocus, and the one sent after an edit, which enforces the limit. UserData is the
  // DialogState that DrawDialog passes to InputText.
  auto* s = static_cast<DialogState*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
    if (s->refocus) {
      data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
      s->refocus = false;
    }
    return 0;
  }
  const std::string cp932 = Utf8ToCp932(std::string_view(data->Buf, static_cast<size_t>(data->BufTextLen)));
  const std::string cut = CutToBytes(cp932, s->maxBytes);
  // The text is rewritten only when the cut removed something. With a limit of 3, two double-byte
  // characters (4 bytes) come back as one (2 bytes). DeleteChars and InsertChars also keep ImGui's
  // own length and change marks right, which writing into Buf directly would not.
  if (cut.size() != cp932.size()) {
    const std::string back = Cp932ToUtf8(cut);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, back.c_str());
  }
  return 0;
}

}  // namespace

namespace {

// The browse button's folder list: the game's drives, the folder shown and its folders.
// OK puts the folder (or the one selected in it) into the field.
void DrawFolderBrowser(const DialogRequest& d, DialogState& s) {
  // Runs inside DrawDialog's window while s.browsing is set, working on s.folder, s.names and
  // s.selected. The dialog's field changes only on OK.
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x - 16, 320.0f), std::min(io.DisplaySize.y - 16, 280.0f)));
  // ImGui takes the identity from "###" onwards, so this matches the OpenPopup("###browser") in
  // DrawDialog although the visible title differs.
  const std::string title = Cp932ToUtf8(Utf8ToCp932("ディレクトリーを指定して下さい。")) + "###browser";
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings)) {
    s.browsing = false;
    return;
  }
  // Reads into a local list first, so a folder that cannot be listed leaves the shown folder, its
  // names and the selection as they were. After a move the old index means nothing, hence -1.
  auto go = [&](const std::string& to) {
    std::vector<std::string> names;
    if (!d.subfolders(to, names)) return;
    s.folder = to;
    s.names = std::move(names);
    s.selected = -1;
  };
  for (size_t i = 0; i < d.drives.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    if (ImGui::SmallButton((Cp932ToUtf8(d.drives[i]) + "###drive" + std::to_string(i)).c_str())) go(d.drives[i]);
  }
  ImGui::TextUnformatted(Cp932ToUtf8(s.folder).c_str());
  const float buttonsHeight = ImGui::GetFrameHeightWithSpacing();
  if (ImGui::BeginListBox("##folders", ImVec2(-1, ImGui::GetContentRegionAvail().y - buttonsHeight))) {
    // The move waits until the list is finished: go replaces s.names, which the loop below is
    // still walking.
    std::string enter;
    if (ImGui::Selectable("..", false, ImGuiSelectableFlags_AllowDoubleClick) && ImGui::IsMouseDoubleClicked(0))
      enter = JoinFolder(s.folder, "..");
    for (size_t i = 0; i < s.names.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(Cp932ToUtf8(s.names[i]).c_str(), s.selected == static_cast<int>(i),
                            ImGuiSelectableFlags_AllowDoubleClick)) {
        // One click selects, a double click also enters; AllowDoubleClick makes the Selectable
        // report both, so the mouse has to be asked which it was.
        s.selected = static_cast<int>(i);
        if (ImGui::IsMouseDoubleClicked(0)) enter = JoinFolder(s.folder, s.names[i]);
      }
      ImGui::PopID();
    }
    ImGui::EndListBox();
    if (!enter.empty()) go(enter);
  }
  bool done = false, chosen = false;
  if (ImGui::Button("OK###browseok", ImVec2(90, 0))) done = chosen = true;
  ImGui::SameLine();
  if (ImGui::Button((Cp932ToUtf8(Utf8ToCp932("ｷｬﾝｾﾙ")) + "###browsecancel").c_str(), ImVec2(90, 0)) ||
      ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
    done = true;
  if (chosen) {
    // With "C:\A" shown and "B" selected the result is "C:\A\B"; with nothing selected it is the
    // folder shown.
    const std::string path = s.selected >= 0 && static_cast<size_t>(s.selected) < s.names.size()
                                 ? JoinFolder(s.folder, s.names[static_cast<size_t>(s.selected)])
                                 : s.folder;
    const std::string text = Cp932ToUtf8(CutToBytes(path, s.maxBytes));
    // Clearing the whole buffer removes the tail of a longer old text, and copying at most size -
    // 1 bytes leaves a terminating zero.
    std::fill(s.field.begin(), s.field.end(), '\0');
    std::memcpy(s.field.data(), text.data(), std::min(text.size(), s.field.size() - 1));
  }
  if (done) {
    s.browsing = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

namespace {

// The box's icon: a coloured disc with its sign, as wide as two lines of text.
void DrawBoxIcon(BoxIcon icon, bool warning) {
  // The flag is resolved to a real icon first. None then returns without taking any space, so the
  // text starts at the left edge.
  if (icon == BoxIcon::ByWarningFlag) icon = warning ? BoxIcon::Warning : BoxIcon::Information;
  if (icon == BoxIcon::None) return;
  const float side = ImGui::GetTextLineHeight() * 2;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + side / 2, at.y + side / 2);
  ImU32 colour = IM_COL32(40, 100, 210, 255);
  const char* sign = "i";
  if (icon == BoxIcon::Warning) colour = IM_COL32(230, 170, 0, 255), sign = "!";
  else if (icon == BoxIcon::Error) colour = IM_COL32(200, 30, 30, 255), sign = "x";
  else if (icon == BoxIcon::Question) sign = "?";
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddCircleFilled(centre, side / 2, colour);
  const ImVec2 size = ImGui::CalcTextSize(sign);
  list->AddText(ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), IM_COL32_WHITE, sign);
  // Shapes put on the draw list do not move the layout cursor. Dummy reserves the disc's square,
  // and SameLine puts the message beside it.
  ImGui::Dummy(ImVec2(side, side));
  ImGui::SameLine();
}

}  // namespace

// A down duration of exactly 0 marks the frame of the press, so a held button counts once. Without
// gamepad navigation the answer is false.
bool PadPressed(int navInput) {
  const ImGuiIO& io = ImGui::GetIO();
  return (io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0 && io.NavInputs[navInput] > 0.0f &&
         io.NavInputsDownDuration[navInput] == 0.0f;
}

// Centred anew each frame, so it follows a change of display size. The widest it may grow is 520
// pixels on a 640 pixel display and 384 on a 400 pixel one. The button set must give at least one
// answer, as the row width and the Escape answer rely on it.
std::optional<BoxResult> DrawMessageBox(const BoxRequest& box, MessageBoxState& s) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(
      ImVec2(std::min(200.0f, io.DisplaySize.x), 0),
      ImVec2(std::max(200.0f, std::min(io.DisplaySize.x - 16, 520.0f)), io.DisplaySize.y - 16));
  std::optional<BoxResult> result;
  ImGui::Begin((Cp932ToUtf8(box.title) + "###box").c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  DrawBoxIcon(box.icon, box.warningIcon);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(io.DisplaySize.x - 80, 440.0f));
  ImGui::TextUnformatted(Cp932ToUtf8(box.text).c_str());
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  const std::vector<BoxResult> answers = BoxButtonAnswers(box.buttons);
  const float width = 80.0f, gap = ImGui::GetStyle().ItemSpacing.x;
  const float row = width * static_cast<float>(answers.size()) + gap * static_cast<float>(answers.size() - 1);
  // Centres the row: three buttons with a gap of 8 take 256 pixels. The max keeps a row wider than
  // the box from starting left of the margin.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowContentRegionMax().x - row) / 2));
  for (size_t i = 0; i < answers.size(); ++i) {
    if (i > 0) ImGui::SameLine();
    // Focus is given only as the box appears; afterwards s.focused follows the keyboard, so Return
    // answers with the button the player moved to.
    if (static_cast<int>(i) == s.focused && ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    if (ImGui::Button((std::string(AnswerName(answers[i])) + "###b" + std::to_string(i)).c_str(), ImVec2(width, 0)))
      result = answers[i];
    if (ImGui::IsItemFocused()) s.focused = static_cast<int>(i);
  }
  // Fresh presses only: a key held from before the box cannot answer it.
  const auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
  if (!result && (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter)))
    result = answers[static_cast<size_t>(std::clamp(s.focused, 0, static_cast<int>(answers.size()) - 1))];
  if (!result && (pressed(ImGuiKey_Escape) || PadPressed(ImGuiNavInput_Cancel))) result = answers.back();
  ImGui::End();
  return result;
}

// Draws the body for the request's kind, then the buttons, then reads the keys. A key handled
// later replaces a button's answer from the same frame. End is called on every path, as ImGui
// requires it whatever Begin returned.
std::optional<BoxResult> DrawDialog(const DialogRequest& d, DialogState& s) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(io.DisplaySize.x - 16, 360.0f), 0), ImGuiCond_Always);
  std::optional<BoxResult> result;
  const std::string title = Cp932ToUtf8(d.title) + "###dialog";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize);
  // Over every debug window, the one it was opened from too.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  if (d.kind == DialogRequest::Kind::Version) {
    ImGui::TextUnformatted(Cp932ToUtf8(d.text).c_str());
    ImGui::TextUnformatted(Cp932ToUtf8(d.secondLine).c_str());
  } else if (d.kind == DialogRequest::Kind::Choice || d.kind == DialogRequest::Kind::Check) {
    // The text is passed through "%s" so that a percent sign in it is not read as a format.
    ImGui::TextWrapped("%s", Cp932ToUtf8(d.prompt).c_str());
    if (d.kind == DialogRequest::Kind::Choice) {
      if (ImGui::RadioButton((Cp932ToUtf8(d.firstOption) + "###o1").c_str(), s.choice == 0)) s.choice = 0;
      if (ImGui::RadioButton((Cp932ToUtf8(d.secondOption) + "###o2").c_str(), s.choice == 1)) s.choice = 1;
    } else {
      bool on = s.choice == 1;
      if (ImGui::Checkbox((Cp932ToUtf8(d.firstOption) + "###check").c_str(), &on)) s.choice = on ? 1 : 0;
    }
  } else {
    ImGui::TextUnformatted(Cp932ToUtf8(d.prompt).c_str());
    // The field keeps the keyboard while the dialog is open: a click beside it (or on a
    // button, once let go) gives it back, so typing never goes nowhere.
    // The field holds the controller's moves as it holds the arrows: down lets go of it
    // and goes to the buttons.
    const ImGuiIO& io = ImGui::GetIO();
    // wasActive still describes the frame before, as this frame's field is not drawn yet. padMoved
    // stops the field from taking the keyboard straight back, and padToButtons hands it to the OK
    // button further down.
    if (s.wasActive && (PadPressed(ImGuiNavInput_DpadDown) || PadPressed(ImGuiNavInput_LStickDown))) {
      ImGui::ClearActiveID();
      s.padMoved = s.padToButtons = true;
    }
    if (io.MouseClicked[0] || !io.InputQueueCharacters.empty()) s.padMoved = false;
    // A button being pressed is an active item, so the field waits until it is let go. Stealing
    // the keyboard earlier would break the click.
    const bool lost = s.everActive && !s.wasActive && !ImGui::IsAnyItemActive() && !s.browsing && !s.padMoved;
    if (!s.focused || lost) {
      if (lost) s.refocus = true;
      ImGui::SetKeyboardFocusHere();
      s.focused = true;
    }
    ImGui::SetNextItemWidth(-1);
    // The field takes Return as it repeats; only a fresh press is OK, so a Return still
    // held from the dialog before does not confirm this one. A repeat lets go of the
    // field: it takes the keyboard back for the next press.
    if (ImGui::InputText("##field", s.field.data(), s.field.size(),
                         ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways |
                             ImGuiInputTextFlags_EnterReturnsTrue,
                         &LimitField, &s)) {
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
          ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))
        result = BoxResult::Ok;
      else s.focused = false;
    }
    // Asks about the last item drawn, so it must directly follow the InputText.
    s.wasActive = ImGui::IsItemActive();
    s.everActive = s.everActive || s.wasActive;
  }
  const std::string ok = d.okText.empty() ? "OK" : Cp932ToUtf8(d.okText);
  const std::string cancel = d.cancelText.empty() ? "Cancel" : Cp932ToUtf8(d.cancelText);
  // The list needs both a way to read folders and a drive to fall back on; d.drives.front() below
  // relies on this test.
  const bool browse = d.kind == DialogRequest::Kind::Folder && d.subfolders && !d.drives.empty();
  // The buttons side by side, as wide as the dialog lets them be up to 90 pixels.
  const float buttons = browse ? 3.0f : 2.0f;
  const float width =
      std::min(90.0f, (ImGui::GetContentRegionAvail().x - (buttons - 1) * ImGui::GetStyle().ItemSpacing.x) / buttons);
  // The focus request applies to the next widget, so the OK button must come right after it.
  if (s.padToButtons) {
    ImGui::SetKeyboardFocusHere();
    s.padToButtons = false;
  }
  if (ImGui::Button((ok + "###ok").c_str(), ImVec2(width, 0)) && !s.browsing) result = BoxResult::Ok;
  if (browse) {
    ImGui::SameLine();
    if (ImGui::Button((Cp932ToUtf8(Utf8ToCp932("参照")) + "###browse").c_str(), ImVec2(width, 0))) {
      // The list starts at the folder typed in the field. If that is empty or cannot be read, it
      // starts at the first drive, with an empty list if that fails too.
      s.folder = FieldText(s);
      if (s.folder.empty() || !d.subfolders(s.folder, s.names)) {
        s.folder = d.drives.front();
        if (!d.subfolders(s.folder, s.names)) s.names.clear();
      }
      s.selected = -1;
      // Set together with opening the popup: DrawFolderBrowser clears the flag again when it finds
      // the popup not open.
      s.browsing = true;
      ImGui::OpenPopup("###browser");
    }
    if (s.browsing) DrawFolderBrowser(d, s);
  }
  // A Check dialog shows no cancel button, but Escape below still returns Cancel for it.
  if (d.kind != DialogRequest::Kind::Check) {
    ImGui::SameLine();
    if (ImGui::Button((cancel + "###cancel").c_str(), ImVec2(width, 0))) result = BoxResult::Cancel;
  }
  if (d.kind == DialogRequest::Kind::DefaultInput) {
    ImGui::SameLine();
    // Here secondOption is the button's caption and firstOption the text it puts into the field.
    // No result is set, so the dialog stays open for editing.
    if (ImGui::Button((Cp932ToUtf8(d.secondOption) + "###default").c_str())) {
      const std::string text = Cp932ToUtf8(CutToBytes(d.firstOption, s.maxBytes));
      std::fill(s.field.begin(), s.field.end(), '\0');
      std::memcpy(s.field.data(), text.data(), std::min(text.size(), s.field.size() - 1));
    }
  }
  // While the folder list is open, an answer from the dialog's own field or buttons is dropped.
  if (result && s.browsing) result.reset();
  // Pressed, not repeating: a key held from the box before cannot close this one.
  if (!s.browsing &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || PadPressed(ImGuiNavInput_Cancel)))
    result = BoxResult::Cancel;
  // A Version dialog has no field to take Return, so the key is read here.
  if (d.kind == DialogRequest::Kind::Version && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
    result = BoxResult::Ok;
  ImGui::End();
  return result;
}

}  // namespace m32vn::ui
