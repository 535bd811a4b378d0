// The settings forms drawn with Dear ImGui over the game picture: tabs, sliders, lists,
// check boxes and buttons by their item numbers, OK and Cancel. Engine-free: every
// change goes into the platform's FormDialog, whose callback applies it.
#pragma once
#include <optional>

#include "platform/platform.h"

namespace m32vn::ui {

struct FormState {
  int frames = 0;            // frames drawn since the form opened
  float contentHeight = 0;   // of the page, as the last frame drew it
  bool listWasOpen = false;  // a list was open in the last frame
};

// Draws the form, centred; Ok or Cancel once a button (or Escape) closed it.
std::optional<BoxResult> DrawForm(FormDialog& form, FormState& state);

}  // namespace m32vn::ui
