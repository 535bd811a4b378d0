// Menus, screen buttons and the engine's modal boxes: the menu bar and popup menus the
// scripts build, the clickable buttons they place on their screens, the message box, the
// version box and the two text input dialogs. Menu items and screen buttons both deliver
// their command identifiers as menu commands of the main window.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/settings_dialogs.h"
#include "formats/fileloc.h"
#include "machine/file_names.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "platform/platform.h"

namespace m32vn {

class Engine;

// Menu item flags as the scripts give them (Windows' MF_ values).
namespace menu_flag {
constexpr int32_t kGrayed = 0x1, kDisabled = 0x2, kChecked = 0x8, kPopup = 0x10, kSeparator = 0x800;
}

struct MenuItem {
  std::string text;  // code page 932, expanded; "&" marks the access key
  int32_t id = 0;    // the command identifier, 0..0xFFFF
  int sub = -1;      // the menu entry the item opens, -1 for a command
  bool separator = false, checked = false, disabled = false, grayed = false;
  int32_t pictureSlot = -1, pictureX = 0, pictureY = 0;  // a picture shown with the item
};

struct Menu {
  bool exists = false;
  std::vector<MenuItem> items;
};

// The scripts' 256 menu entries; entry 0 is the main window's menu bar. The bar's own help
// popup lives in an entry no script number names.
constexpr int kMenuCount = 256;
constexpr int kHelpMenu = kMenuCount;
constexpr int32_t kVersionCommand = 0xFFFF;
// The most items one menu holds; an insert beyond it fails as a refused insert does.
constexpr size_t kMaxMenuItems = 1024;

// Menus are kept apart from the numbers scripts name them by: an entry names a menu
// (`names`), two entries may name the same one (_get_sub_menu), and items open menus by
// where they are kept. An entry that names no menu is empty.
struct MenuTable {
  std::array<Menu, kMenuCount + 1> menus;
  static constexpr int kNoMenu = -1;
  std::array<int, kMenuCount> names{};
  // Bumped by every change, so that whoever draws the bar knows when to measure again.
  uint64_t revision = 0;

  MenuTable() { Clear(); }
  // Where entry n's menu is kept (kNoMenu when the entry is empty).
  int Of(int n) const {
    const int k = names[static_cast<size_t>(n)];
    return k >= 0 && menus[static_cast<size_t>(k)].exists ? k : kNoMenu;
  }
  // Gives an empty entry a new empty popup menu; false when every place is taken.
  bool Create(int n);
  // Destroys what entry n names: every item that opened it goes, and every entry that
  // named it is empty.
  void Destroy(int n);
  // Entry n names the popup the bar's item at `position` opens, or nothing.
  void NameSubMenu(int n, int32_t position);
  // The main window's menu alone: its help popup with the version item.
  void Clear();
  void DestroyAll();
  Menu& main() { return menus[0]; }
  // Whether an enabled item with this identifier exists in the bar or a popup it opens.
  const MenuItem* FindCommand(int32_t id) const;
};

// One screen button's 16 fields, in the order _set_button gives them.
struct ScreenButton {
  std::array<int32_t, 16> f{};
  int32_t enabled() const { return f[0]; }
  int32_t id() const { return f[1]; }
  int32_t slot() const { return f[2]; }
  int32_t x() const { return f[3]; }
  int32_t y() const { return f[4]; }
  int32_t width() const { return f[5]; }
  int32_t height() const { return f[6]; }
  // Looks 0 normal, 1 hover, 2 pressed: slot, x, y of the picture.
  int32_t lookSlot(int look) const { return f[static_cast<size_t>(7 + 3 * look)]; }
  int32_t lookX(int look) const { return f[static_cast<size_t>(8 + 3 * look)]; }
  int32_t lookY(int look) const { return f[static_cast<size_t>(9 + 3 * look)]; }
  // A pressed-look x of -2: the button takes presses and releases and does nothing.
  bool inert() const { return f[14] == -2; }
};

constexpr size_t kScreenButtonCount = 256;

// What the dialogs ask of the input routing: dropping pending input after a box, and a
// menu command posted to the main window. The default flushes the platform's queue and
// hands the command to the engine's input handler.
class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  virtual void FlushInput(Engine& e);
  virtual void PostMenuCommand(Engine& e, int32_t id);
};

// The folders the folder dialog's browse button may show: the game's own drives and
// what is in them, as Windows paths in code page 932. Without it there is no browse.
class GameFolders {
 public:
  virtual ~GameFolders() = default;
  // The drives' roots ("C:\").
  virtual std::vector<std::string> Roots() = 0;
  // The folders in a folder, sorted; false when the path names no folder of the game's.
  virtual bool Subfolders(const std::string& folderCp932, std::vector<std::string>& names) = 0;
};

// The debug windows' open state and places, kept in "FILELOC.TXT" between runs, and
// the log the debug print instructions write to.
struct DebugWindows {
  FileLocTable places;
  std::array<bool, kDebugWindowCount> open{};
  // Opened at the fallback place, none having been saved.
  std::array<bool, kDebugWindowCount> defaultPlace{};
  DebugLog log;
  // The files window's rows: the engine's record of file names and the sound state.
  static constexpr int kFileRows = kFileRowCount + 1;
  // Bumped by every change of the log, so its rows are built again.
  uint64_t revision = 0;
  // Where the table was read from and where it goes back (the writable location when
  // the game has one).
  std::filesystem::path readFrom, writeTo;
  struct Rect {
    int32_t left = 0, top = 0, width = 0, height = 0;
  };
  // Reads the table (a missing file or a folder leaves it unloaded, never written) and
  // opens the windows that were open.
  void Load(const std::filesystem::path& programFolder, const std::filesystem::path& writableRoot);
  // Writes the table back, atomically, when it was loaded. "" or the failure.
  std::string Save() const;
  // Opening keeps the place saved (an unset side takes `fallback`'s), limited to the
  // full-screen client size less 16 so the window cannot open out of reach.
  Rect Open(int window, Rect fallback, int32_t screenWidth, int32_t screenHeight);
  void Close(int window, const Rect& now);
};

class Dialogs final : public Subsystem {
 public:
  explicit Dialogs(Engine& e) : Subsystem(e) { PublishMenuBar(); }
  const char* name() const override { return "dialogs"; }
  void OnStart(const StartOptions& o) override;
  void OnReset(ResetStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // dialogs_state.cpp
  void AfterStateLoad() override;
  // The table as the bar last showed it, for a snapshot: the bar shows what was
  // published, not what the table holds since.
  MenuTable publishedMenus;
  bool menuPublished = false;

  // The modal-box sequence around `show`, with the input flushed afterwards.
  void Modal(const std::function<void()>& show);
  // The version box of the menu and of _version_box (without the sequence).
  void ShowVersionBox();

  // Screen buttons: the pointer over a slot's window at a surface point; a primary press
  // or release at the last such point, true when a button took it.
  void Hover(int slot, int32_t x, int32_t y);
  bool PressOrRelease(bool press);

  // Hands the menu bar to the platform after a change.
  void PublishMenuBar();
  // Shift and a window's letter (D, F, R, W, and P for the palette) opens or closes it.
  void ToggleDebugWindow(int letter);
  // Reads "FILELOC.TXT" at start-up; the palette window's entries go to the graphics.
  void LoadDebugWindows(const std::filesystem::path& programFolder, const std::filesystem::path& writableRoot);
  // What the open debug windows show now (rows, the variables page, the palette).
  DebugView BuildDebugView();
  // Hands it to the platform (each pass while a window is open, once more after the
  // last one closed).
  void PublishDebugView();
  // Something the player did in a debug window: closing, scrolling, a click on a row.
  void DebugWindowAction(int action, int window, int32_t row, int32_t column);
  void OnTick(TickStep step) override;

  MenuTable menus;
  DebugWindows debug;
  SettingsDialogs settings;
  std::array<ScreenButton, kScreenButtonCount> buttons{};
  bool anyButtonEnabled = false;
  int hotButton = -1;  // the button under the pointer
  int hotState = 0;    // 0 none, 1 hovered, 2 pressed
  int pointerSlot = -1;
  int32_t pointerX = 0, pointerY = 0;
  MainWindowLink* link = &defaultLink_;
  GameFolders* folders = nullptr;

 private:
  int HitButton() const;
  void DrawLook(int n, int look);
  void Forget();
  // The place a debug window has now: where the player put it, else the saved one.
  DebugWindows::Rect PlaceNow(int window);
  void EditVariable(int64_t cell, bool asText);
  MainWindowLink defaultLink_;
  bool debugViewShown_ = false;
  DebugView view_;
  uint64_t viewRevision_ = ~uint64_t{0};
};

std::span<const OpcodeInfo> MenuOpcodes();
std::span<const OpcodeInfo> ModalBoxOpcodes();
std::span<const OpcodeInfo> ScreenButtonOpcodes();
std::span<const OpcodeInfo> DebugWindowOpcodes();
SubcommandRows ScriptDialogRows();
// The system/mouse library's menu sub-commands: the bar's popups named, picture items,
// popup menus at a point, popups destroyed.
SubcommandRows MenuSubcommandRows();
// The folder dialog of the system status library.
SubcommandRows FolderDialogRows();

// Menu numbers outside 0..255 stop the machine ("… のメニュー番号が異常です(N)").
bool ValidMenuEntry(Engine& e, int32_t n);
// The menu entry n names, an empty entry given an empty popup first (Retry/Cancel when
// there is no room; null when cancelled, the machine stopped).
Menu* MenuOfEntry(Engine& e, int32_t n);
// A menu as the platform shows it: texts, marks, pictures and the popups it opens.
std::vector<MenuBarItem> MenuItemsForPlatform(Engine& e, int menuPlace);

// A text dialog editing string variable s from byte k (at most length - 1 bytes and a
// NUL, within the variable's 256 bytes) through the modal-box sequence; var receives 1
// for OK, 0 otherwise. Yields.
Flow EditStringInDialog(Engine& e, DialogRequest& d, int32_t var, int32_t s, int32_t k, int32_t length);

// The version box's two texts from the version file's first bytes: the first line and
// the next non-empty one, "\n" (backslash, n) made a line break; a NUL ends the text and
// other control bytes become spaces. A text the file does not give stays as it was.
void ReadVersionText(std::string_view bytes, std::string& first, std::string& second);

}  // namespace m32vn
