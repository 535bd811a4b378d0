// The menu table and the menu instructions.
#include <algorithm>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"

namespace m32vn {

void MenuTable::Clear() {
  for (Menu& m : menus) m = Menu{};
  for (size_t n = 0; n < names.size(); ++n) names[n] = static_cast<int>(n);
  Menu& help = menus[kHelpMenu];
  help.exists = true;
  help.items.push_back({Sjis("ﾊﾞｰｼﾞｮﾝ情報(&A)"), kVersionCommand});
  Menu& bar = menus[0];
  bar.exists = true;
  bar.items.push_back({Sjis("ﾍﾙﾌﾟ(&H)"), 0, kHelpMenu});
  ++revision;
}

void MenuTable::DestroyAll() {
  for (Menu& m : menus) m = Menu{};
  for (size_t n = 0; n < names.size(); ++n) names[n] = static_cast<int>(n);
  ++revision;
}

bool MenuTable::Create(int n) {
  if (Of(n) != kNoMenu) return true;
  // A place no other entry names and no menu holds: the entry's own one first.
  auto free = [&](int k) {
    if (menus[static_cast<size_t>(k)].exists) return false;
    for (int j = 0; j < kMenuCount; ++j)
      if (j != n && names[static_cast<size_t>(j)] == k) return false;
    return true;
  };
  int place = free(n) ? n : kNoMenu;
  for (int k = 1; place == kNoMenu && k <= kMenuCount; ++k)
    if (free(k)) place = k;
  if (place == kNoMenu) return false;
  names[static_cast<size_t>(n)] = place;
  menus[static_cast<size_t>(place)].exists = true;
  ++revision;
  return true;
}

void MenuTable::Destroy(int n) {
  const int k = Of(n);
  if (k == kNoMenu) return;
  menus[static_cast<size_t>(k)] = Menu{};
  for (Menu& other : menus) std::erase_if(other.items, [k](const MenuItem& i) { return i.sub == k; });
  for (int& name : names)
    if (name == k) name = kNoMenu;
  ++revision;
}

void MenuTable::NameSubMenu(int n, int32_t position) {
  const std::vector<MenuItem>& bar = menus[0].items;
  const bool popup =
      position >= 0 && static_cast<size_t>(position) < bar.size() && bar[static_cast<size_t>(position)].sub >= 0;
  // The menu the entry named before stays where it is: items may still open it.
  names[static_cast<size_t>(n)] = popup ? bar[static_cast<size_t>(position)].sub : kNoMenu;
  ++revision;
}

const MenuItem* MenuTable::FindCommand(int32_t id) const {
  // Only what the bar can reach counts, each entry once (popups may be shared).
  std::array<bool, kMenuCount + 1> seen{};
  std::vector<int> todo{0};
  while (!todo.empty()) {
    const int n = todo.back();
    todo.pop_back();
    if (seen[static_cast<size_t>(n)]) continue;
    seen[static_cast<size_t>(n)] = true;
    for (const MenuItem& it : menus[static_cast<size_t>(n)].items) {
      if (it.disabled || it.grayed || it.separator) continue;
      if (it.sub >= 0) todo.push_back(it.sub);
      else if (it.id == id) return &it;
    }
  }
  return nullptr;
}

namespace {

MenuTable& Menus(Engine& e) { return e.dialogs().menus; }

// The picture a menu item shows: the slot's surface as it is now, at most 512 pixels
// a side.
void TakePicture(Engine& e, int32_t slot, MenuBarItem& b) {
  WinSlot* s = SlotAt(e, slot);
  if (s == nullptr || !s->hasSurface()) return;
  const Surface& surf = s->surface;
  b.pictureWidth = std::min(surf.width(), 512);
  b.pictureHeight = std::min(surf.height(), 512);
  b.picture.resize(static_cast<size_t>(b.pictureWidth) * b.pictureHeight);
  const auto& pal = e.gfx().shownPalette;
  for (int y = 0; y < b.pictureHeight; ++y) {
    const uint8_t* row = surf.row(y);
    for (int x = 0; x < b.pictureWidth; ++x) {
      uint32_t c;
      if (surf.bitsPerPixel() == 8) c = pal[row[x]] & 0xFFFFFFu;
      else c = (uint32_t{row[3 * x + 2]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x];
      b.picture[static_cast<size_t>(y) * b.pictureWidth + x] = c;
    }
  }
}

std::vector<MenuBarItem> BarItems(Engine& e, const MenuTable& t, int n, int depth) {
  std::vector<MenuBarItem> out;
  for (const MenuItem& it : t.menus[static_cast<size_t>(n)].items) {
    MenuBarItem b;
    b.text = it.text;
    b.id = it.id;
    b.separator = it.separator;
    b.checked = it.checked;
    b.enabled = !it.disabled && !it.grayed;
    if (it.pictureSlot >= 0) TakePicture(e, it.pictureSlot, b);
    // The table never holds a loop; the depth limit guards the platform all the same.
    if (it.sub >= 0 && depth < 16) {
      b.popup = true;
      b.children = BarItems(e, t, it.sub, depth + 1);
    }
    out.push_back(std::move(b));
  }
  return out;
}

// A menu operation refused by the menu code is reported with Retry/Cancel; Retry tries
// it again, Cancel stops the machine. False when it was cancelled.
template <class Op>
bool Attempt(Engine& e, const char* failureUtf8, Op op) {
  while (!op()) {
    if (e.ReportError(Sjis(failureUtf8), BoxButtons::RetryCancel) != BoxResult::Retry) {
      e.StopMachine();
      return false;
    }
  }
  e.dialogs().PublishMenuBar();
  return true;
}

bool ValidMenu(Engine& e, int32_t n) { return ValidMenuEntry(e, n); }

}  // namespace

// The menu entry n names; an empty entry gets one first ("PopupMenu が作れません" when
// there is no room, Retry/Cancel). Null when it was cancelled.
Menu* MenuOfEntry(Engine& e, int32_t n) {
  MenuTable& t = Menus(e);
  auto create = [&] { return t.Create(n); };
  while (!create()) {
    if (e.ReportError(Sjis("PopupMenu が作れません"), BoxButtons::RetryCancel) != BoxResult::Retry) {
      e.StopMachine();
      return nullptr;
    }
  }
  return &t.menus[static_cast<size_t>(t.Of(n))];
}

bool ValidMenuEntry(Engine& e, int32_t n) {
  if (n >= 0 && n < kMenuCount) return true;
  RefuseNumber(e, " のメニュー番号が異常です", n);
  return false;
}

namespace {

// An entry's menu, or null for an empty entry (in which no item is found).
Menu* Entry(Engine& e, int32_t n) {
  const int k = Menus(e).Of(n);
  return k != MenuTable::kNoMenu ? &Menus(e).menus[static_cast<size_t>(k)] : nullptr;
}

bool Create(Engine& e, int32_t n) { return MenuOfEntry(e, n) != nullptr; }

// Positions as the scripts give them: -1 (or any position past the end) appends.
bool Insert(Menu* to, int32_t position, MenuItem item) {
  if (to == nullptr) return false;
  Menu& menu = *to;
  if (menu.items.size() >= kMaxMenuItems) return false;
  const size_t at = position < 0 || static_cast<size_t>(position) > menu.items.size() ? menu.items.size()
                                                                                      : static_cast<size_t>(position);
  menu.items.insert(menu.items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return true;
}

MenuItem* ItemAt(Menu* in, int32_t position) {
  if (in == nullptr) return nullptr;
  Menu& menu = *in;
  if (position < 0 || static_cast<size_t>(position) >= menu.items.size()) return nullptr;
  return &menu.items[static_cast<size_t>(position)];
}

MenuItem NewItem(Engine& e, int32_t flags, const char* text) {
  MenuItem it;
  it.text = ExpandText(e.m, text);
  it.separator = (flags & menu_flag::kSeparator) != 0;
  it.checked = (flags & menu_flag::kChecked) != 0;
  it.grayed = (flags & menu_flag::kGrayed) != 0;
  it.disabled = (flags & menu_flag::kDisabled) != 0;
  return it;
}

Flow MenuInsert(Engine& e) {
  Machine& m = e.m;
  const int32_t menu = m.ReadValue(), position = m.ReadValue(), flags = m.ReadValue(), id = m.ReadValue();
  const char* text = m.ReadString();
  if (!ValidMenu(e, menu)) return Flow::kStopped;
  if (!Create(e, menu)) return Flow::kStopped;
  // A popup flag here would make the identifier a menu of the system's: the item stays a
  // command (scripts open popups with _menu_insert_popup).
  MenuItem item = NewItem(e, flags, text);
  item.id = id & 0xFFFF;
  if (!Attempt(e, "InsertMenuに失敗しました", [&] { return Insert(Entry(e, menu), position, item); }))
    return Flow::kStopped;
  return Flow::kContinue;
}

Flow MenuDelete(Engine& e) {
  Machine& m = e.m;
  const int32_t menu = m.ReadValue(), position = m.ReadValue();
  if (!ValidMenu(e, menu)) return Flow::kStopped;
  // An item that opens a popup leaves the popup's entry as it is: the entry still names
  // a menu the script can fill, show or destroy.
  auto erase = [&] {
    Menu* mm = Entry(e, menu);
    if (ItemAt(mm, position) == nullptr) return false;
    mm->items.erase(mm->items.begin() + position);
    return true;
  };
  return Attempt(e, "DeleteMenuに失敗しました", erase) ? Flow::kContinue : Flow::kStopped;
}

// Whether `sub` is `menu` or opens it somewhere below: inserting it would make a loop.
bool Reaches(const MenuTable& t, int sub, int menu, int depth = 0) {
  if (sub == menu) return true;
  if (depth > kMenuCount) return true;
  for (const MenuItem& it : t.menus[static_cast<size_t>(sub)].items)
    if (it.sub >= 0 && Reaches(t, it.sub, menu, depth + 1)) return true;
  return false;
}

Flow MenuInsertPopup(Engine& e) {
  Machine& m = e.m;
  const int32_t menu = m.ReadValue(), position = m.ReadValue(), flags = m.ReadValue(), sub = m.ReadValue();
  const char* text = m.ReadString();
  if (!ValidMenu(e, menu) || !ValidMenu(e, sub)) return Flow::kStopped;
  if (!Create(e, menu) || !Create(e, sub)) return Flow::kStopped;
  MenuItem item = NewItem(e, flags, text);
  const int inner = Menus(e).Of(sub), outer = Menus(e).Of(menu);
  item.sub = inner;
  // The bar itself is no popup, and no popup may open itself.
  auto insert = [&] {
    return inner != 0 && !Reaches(Menus(e), inner, outer) && Insert(Entry(e, menu), position, item);
  };
  return Attempt(e, "InsertMenuに失敗しました", insert) ? Flow::kContinue : Flow::kStopped;
}

Flow MenuDeletePopup(Engine& e) {
  Machine& m = e.m;
  const int32_t menu = m.ReadValue(), sub = m.ReadValue();
  if (!ValidMenu(e, menu) || !ValidMenu(e, sub)) return Flow::kStopped;
  auto remove = [&] {
    Menu* from = Entry(e, menu);
    if (from == nullptr) return false;
    std::vector<MenuItem>& items = from->items;
    const int inner = Menus(e).Of(sub);
    auto it = std::find_if(items.begin(), items.end(),
                           [inner](const MenuItem& i) { return inner != MenuTable::kNoMenu && i.sub == inner; });
    if (it == items.end()) return false;
    items.erase(it);
    return true;
  };
  if (!Attempt(e, "DeleteMenuに失敗しました", remove)) return Flow::kStopped;
  auto destroy = [&] {
    if (sub == 0 || Menus(e).Of(sub) == MenuTable::kNoMenu) return false;
    // Items elsewhere that opened the destroyed menu go with it.
    Menus(e).Destroy(sub);
    return true;
  };
  return Attempt(e, "DestroyMenu が失敗しました", destroy) ? Flow::kContinue : Flow::kStopped;
}

template <bool kCheck>
Flow MenuMark(Engine& e) {
  Machine& m = e.m;
  const int32_t menu = m.ReadValue(), position = m.ReadValue(), flags = m.ReadValue();
  if (!ValidMenu(e, menu)) return Flow::kStopped;
  auto mark = [&] {
    MenuItem* it = ItemAt(Entry(e, menu), position);
    if (it == nullptr) return false;
    if (kCheck) {
      it->checked = (flags & menu_flag::kChecked) != 0;
    } else {
      it->grayed = (flags & menu_flag::kGrayed) != 0;
      it->disabled = (flags & menu_flag::kDisabled) != 0;
    }
    return true;
  };
  const char* failure = kCheck ? "CheckMenuItemに失敗しました" : "EnableMenuItemに失敗しました";
  return Attempt(e, failure, mark) ? Flow::kContinue : Flow::kStopped;
}

Flow MenuRedraw(Engine& e) {
  e.dialogs().PublishMenuBar();
  RecomputeSlotSizes(e, e.gfx().slots[0]);
  return Flow::kContinue;
}

}  // namespace

void Dialogs::PublishMenuBar() {
  ++menus.revision;
  publishedMenus = menus;
  menuPublished = true;
  engine().platform().SetMenuBar(BarItems(engine(), menus, 0, 0));
}

void Dialogs::AfterStateLoad() {
  ++menus.revision;
  engine().platform().SetMenuBar(menuPublished ? BarItems(engine(), publishedMenus, 0, 0) : std::vector<MenuBarItem>{});
}

std::vector<MenuBarItem> MenuItemsForPlatform(Engine& e, int menuPlace) {
  return BarItems(e, e.dialogs().menus, menuPlace, 0);
}

std::span<const OpcodeInfo> MenuOpcodes() {
  // clang-format off
  static const OpcodeInfo kRows[] = {
      {0x01F, "_menu_insert", "VVVVS", &MenuInsert, {"menu, position, flags, id, text", "Inserts an item into a popup menu", "menu: the popup's number (as _menu_insert_popup gave it)\nposition: before this item, -1 at the end\nflags: 0 an item, 0x800 a separator\nid: the menu command it sends\ntext: its label; & marks the key letter"}},
      {0x020, "_menu_delete", "VV", &MenuDelete, {"menu, position", "Deletes an item of a menu", "menu: the menu's number, 0-255: 0 the menu bar, else a popup's number\nposition: the item's place in the menu, from 0; an item that opens a popup leaves that popup's number as it is"}},
      {0x021, "_menu_insert_popup", "VVVVS", &MenuInsertPopup, {"menu, position, flags, sub, text", "Inserts a submenu into a menu", "menu: 0 the menu bar, else a popup's number\nposition: before this item\nflags: 0\nsub: the number the new popup gets\ntext: its label; & marks the key letter"}},
      {0x022, "_menu_delete_popup", "VV", &MenuDeletePopup, {"menu, sub", "Removes a submenu from a menu", "menu: the menu's number, 0-255: 0 the menu bar, else a popup's number holding the item\nsub: the popup that item opens, 1-255; it is destroyed and its number emptied"}},
      {0x023, "_menu_check", "VVV", &MenuMark<true>, {"menu, position, flags", "Checks or unchecks a menu item", "menu: the menu's number, 0-255: 0 the menu bar, else a popup's number\nposition: the item's place in the menu, from 0\nflags: 0x8 checked, 0 unchecked"}},
      {0x024, "_menu_enable", "VVV", &MenuMark<false>, {"menu, position, flags", "Enables, disables or greys a menu item", "menu: the menu's number, 0-255: 0 the menu bar, else a popup's number\nposition: the item's place in the menu, from 0\nflags: 0 enabled, 0x1 greyed, 0x2 disabled (0x3 both)"}},
      {0x025, "_menu_redraw", "", &MenuRedraw, {"", "Redraws the menu bar"}},
  };
  // clang-format on
  return kRows;
}

}  // namespace m32vn
