// The system/mouse library's menu sub-commands: an entry naming one of the bar's popups,
// items that show a slot's picture, a popup menu at a point and destroying a popup.
#include <algorithm>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// The flag of a popup menu that answers with the picked item instead of sending it.
constexpr int32_t kReturnCommand = 0x100;

Flow GetSubMenu(Engine& e) {
  Machine& m = e.m;
  const int32_t entry = m.ReadValue(), position = m.ReadValue();
  if (!ValidMenuEntry(e, entry)) return Flow::kStopped;
  // The bar stays the bar; another entry names the popup at that position, or nothing.
  if (entry != 0) e.dialogs().menus.NameSubMenu(entry, position);
  return Flow::kContinue;
}

Flow InsertMenuPicture(Engine& e) {
  Machine& m = e.m;
  const int32_t entry = m.ReadValue(), position = m.ReadValue(), flags = m.ReadValue(), id = m.ReadValue(),
                slot = m.ReadValue();
  if (!ValidMenuEntry(e, entry)) return Flow::kStopped;
  if (MenuOfEntry(e, entry) == nullptr) return Flow::kStopped;
  MenuItem item;
  item.id = id & 0xFFFF;
  item.checked = (flags & menu_flag::kChecked) != 0;
  item.grayed = (flags & menu_flag::kGrayed) != 0;
  item.disabled = (flags & menu_flag::kDisabled) != 0;
  item.pictureSlot = slot;
  // A slot number no slot has is a picture that does not exist: the insert fails.
  auto insert = [&] {
    Menu* menu = MenuOfEntry(e, entry);
    if (menu == nullptr || SlotAt(e, slot) == nullptr || menu->items.size() >= kMaxMenuItems) return false;
    const size_t at = position < 0 || static_cast<size_t>(position) > menu->items.size()
                          ? menu->items.size()
                          : static_cast<size_t>(position);
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), item);
    return true;
  };
  while (!insert()) {
    if (e.stopped()) return Flow::kStopped;
    if (e.ReportError(Sjis("InsertMenuに失敗しました"), BoxButtons::RetryCancel) != BoxResult::Retry) {
      e.StopMachine();
      return Flow::kStopped;
    }
  }
  e.dialogs().PublishMenuBar();
  return Flow::kContinue;
}

Flow TrackPopupMenu(Engine& e) {
  Machine& m = e.m;
  const int32_t entry = m.ReadValue(), flags = m.ReadValue();
  int x = m.ReadValue(), y = m.ReadValue();
  if (!ValidMenuEntry(e, entry)) return Flow::kStopped;
  const int place = e.dialogs().menus.Of(entry);
  // An empty entry has no menu to show: nothing happens.
  if (place == MenuTable::kNoMenu) return Flow::kContinue;
  const std::vector<MenuBarItem> items = MenuItemsForPlatform(e, place);
  e.platform().ScreenToClient(0, x, y);
  int32_t picked = -1;
  e.dialogs().Modal([&] { picked = e.platform().TrackPopupMenu(items, x, y); });
  // The pick goes to the main window as a menu command, unless the script asked for it
  // to be answered instead (it has nowhere to keep it, so it is dropped).
  if (picked > 0 && (flags & kReturnCommand) == 0) e.dialogs().link->PostMenuCommand(e, picked);
  return Flow::kYield;
}

Flow DestroyPopupMenu(Engine& e) {
  Machine& m = e.m;
  const int32_t entry = m.ReadValue();
  if (!ValidMenuEntry(e, entry)) return Flow::kStopped;
  // The bar belongs to the main window: it is not destroyed here.
  if (entry == 0) return Flow::kContinue;
  e.dialogs().menus.Destroy(entry);
  e.dialogs().PublishMenuBar();
  return Flow::kContinue;
}

// clang-format off
const SubcommandInfo kRows[] = {
    {5, "_get_sub_menu", "VV", &GetSubMenu, {"entry, position", "Takes a submenu of the menu bar into the menu table", "entry: the menu number, 1-255, that comes to name the popup (0: nothing happens)\nposition: the menu bar item, from 0, whose popup it names"}},
    {7, "_insert_menu_picture", "VVVVV", &InsertMenuPicture, {"entry, position, flags, id, slot", "Inserts a menu item showing a picture", "entry: the menu's number, 0-255: 0 the menu bar, else a popup's (made when empty)\nposition: before this item, -1 or past the end at the end\nflags: 0x1 greyed, 0x2 disabled, 0x8 checked\nid: the menu command it sends, 0-0xFFFF\nslot: the slot whose picture it shows"}},
    {14, "_track_popup_menu", "VVVV", &TrackPopupMenu, {"entry, flags, x, y", "Shows a popup menu at a screen point", "entry: the popup's number, 1-255 (an empty one shows nothing)\nflags: 0x100 the item picked is not sent as a menu command; other bits are not used\nx: the point's x on the screen\ny: the point's y on the screen"}},
    {15, "_destroy_popup_menu", "V", &DestroyPopupMenu, {"entry", "Destroys a popup menu", "entry: the popup's number, 1-255; 0 (the menu bar) is left alone"}},
};
// clang-format on

}  // namespace

SubcommandRows MenuSubcommandRows() { return {0x0E5, kRows}; }

}  // namespace m32vn
