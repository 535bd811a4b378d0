// The changes a player can make to a form, shared by every backend that shows one.
#include <algorithm>

#include "platform/platform.h"

namespace m32vn {

FormControl* FormPage::Find(int32_t item) {
  for (FormControl& c : controls)
    if (c.item == item) return &c;
  return nullptr;
}

// Acts on the current page only, so an item on another page counts as absent. Refusals return
// before onChange runs, which therefore hears accepted changes only.
bool FormDialog::SetControl(int32_t item, int32_t value) {
  if (page < 0 || page >= static_cast<int>(pages.size())) return false;
  FormControl* c = pages[static_cast<size_t>(page)].Find(item);
  if (c == nullptr || !c->visible || !c->enabled) return false;
  Change change{Change::What::Value, page, item};
  switch (c->kind) {
    // std::clamp needs ordered bounds, so a high below low is raised to low: with low 5 and high 2
    // the value becomes 5.
    case FormControl::Kind::Slider: c->value = std::clamp(value, c->low, std::max(c->low, c->high)); break;
    case FormControl::Kind::List:
      if (value < 0 || value >= static_cast<int64_t>(c->entries.size())) return false;
      c->value = value;
      break;
    case FormControl::Kind::Check: c->value = value != 0 ? 1 : 0; break;
    case FormControl::Kind::Button: change.what = Change::What::Press; break;
    default: return false;  // labels and groups take nothing
  }
  if (onChange) onChange(*this, change);
  return true;
}

bool FormDialog::SelectTab(int p) {
  if (p < 0 || p >= static_cast<int>(pages.size())) return false;
  // The page is set before the callback, so onChange already sees the new tab as current.
  page = p;
  if (onChange) onChange(*this, {Change::What::Tab, p, 0});
  return true;
}

}  // namespace m32vn
