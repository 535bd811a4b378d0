// The dialogs subsystem's state in a snapshot: the menus (as the table holds them and as
// the bar last showed them) and the screen buttons with the pointer over them. The debug
// windows and the settings dialogs are the player's, not the game's, and stay as they are.
#include "dialogs/dialogs.h"
#include "machine/engine.h"
#include "machine/state_io.h"

namespace m32vn {
namespace {

void TransferMenus(StateIO& io, MenuTable& t) {
  for (Menu& m : t.menus) {
    uint64_t n = m.items.size();
    io.Fields(m.exists, n);
    if (io.loading()) {
      io.Check(n);
      m.items.resize(static_cast<size_t>(n));
    }
    for (MenuItem& i : m.items)
      io.Fields(i.text, i.id, i.sub, i.separator, i.checked, i.disabled, i.grayed, i.pictureSlot, i.pictureX,
                i.pictureY);
  }
  io(t.names);
}

}  // namespace

void Dialogs::TransferState(StateIO& io) {
  TransferMenus(io, menus);
  io(menuPublished);
  TransferMenus(io, publishedMenus);
  for (ScreenButton& b : buttons) io(b.f);
  io.Fields(anyButtonEnabled, hotButton, hotState, pointerSlot, pointerX, pointerY);
}

}  // namespace m32vn
