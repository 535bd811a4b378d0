// The dialog layer drawn with Dear ImGui over the game picture: the menu bar and its
// popups, the engine's dialogs. Engine-free: it knows the platform's descriptions of
// menus and dialogs and nothing else; the SDL backend feeds it events and renders it.
// Texts are UTF-8 inside and code page 932 at the edge.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace m32vn::ui {

// A menu text for showing: UTF-8, without the "&" access-key marks ("&&" is one "&").
// The access key itself (upper case), or 0.
std::string MenuLabel(std::string_view cp932, char* accessKey = nullptr);

// Fonts and style for the current ImGui context: the IPA Gothic face at `fontPixels`
// (the Japanese range), a menu bar of kMenuBarHeight pixels.
void SetUp(float fontPixels);

// The texture a picture item is drawn from (the backend makes it from the item's
// pixels), or null: the item is then an empty box of its size.
using PictureTexture = std::function<void*(const MenuBarItem&)>;

// Draws the bar across the top of the display; the identifier of the item picked in
// this frame, or -1. `openKey`: an access key pressed with Alt opens its popup;
// kFirstMenu opens the first popup of the bar (a controller reaching for the bar).
constexpr char kFirstMenu = 1;
int DrawMenuBar(const std::vector<MenuBarItem>& items, char openKey, const PictureTexture& pictures = {});

// A popup menu at a point of the display: call once a frame with `frame` counting from
// 0. The picked identifier, -1 once it was dismissed, nothing while it is open.
std::optional<int32_t> DrawPopupMenu(const std::vector<MenuBarItem>& items, float x, float y, int frame,
                                     const PictureTexture& pictures = {});

// A message box of the layer: the text in the IPA face, the buttons of its set. Return
// presses the button with the keyboard (the first at start), Escape the last; the arrows
// and Tab move between them. The answer once pressed, else nothing.
struct MessageBoxState {
  int focused = 0;
};
std::optional<BoxResult> DrawMessageBox(const BoxRequest& box, MessageBoxState& s);
// A controller's button (ImGuiNavInput_*) went down this frame: the backend fills the
// controller's state in while its navigation is on.
bool PadPressed(int navInput);

// A dialog being shown: its field in UTF-8 and the byte limit in code page 932.
struct DialogState {
  std::vector<char> field;
  size_t maxBytes = 0;
  bool focused = false;
  // The field lost the keyboard (a click beside it) and takes it back keeping its text
  // and cursor, without selecting everything.
  bool refocus = false;
  bool wasActive = false;  // the field had the keyboard in the frame before
  bool everActive = false;
  // The controller moved off the field (to a button): it does not take the keyboard
  // back until the pointer or a key is used.
  bool padMoved = false, padToButtons = false;
  int32_t choice = 0;
  // The folder list of the browse button: the folder shown (code page 932), its
  // folders, the one selected (-1 none).
  bool browsing = false;
  std::string folder;
  std::vector<std::string> names;
  int selected = -1;
};

// A folder inside another, as Windows writes it ("C:\" and "A" give "C:\A"); ".." the
// folder above (a root stays itself). Code page 932, never split inside a character.
std::string JoinFolder(const std::string& folder, const std::string& name);
void BeginDialog(const DialogRequest& d, DialogState& s);
// Draws it; Ok or Cancel once a button (or Return / Escape) closed it, else nothing.
std::optional<BoxResult> DrawDialog(const DialogRequest& d, DialogState& s);
// The field's text for the request, code page 932, within the limit and never ending in
// a cut double-byte character.
std::string FieldText(const DialogState& s);

}  // namespace m32vn::ui
