#include "platform/ui/form_ui.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "base/cp932.h"
#include "platform/ui/dialog_ui.h"

namespace m32vn::ui {

namespace {

// Dialog units in pixels: the template font's average character is 4 units wide and its
// height 8 units.
float DluX() { return ImGui::GetFontSize() / 8.0f; }

std::string Id(const std::string& text, int32_t item, int n) {
  return MenuLabel(text) + "###c" + std::to_string(item) + "_" + std::to_string(n);
}

// `beside`: the next control shares the line, so a label wraps before its column.
void DrawControl(FormDialog& form, const FormControl& c, int n, float labelColumn, bool beside) {
  const int32_t item = c.item;
  if (c.sameLine) ImGui::SameLine(labelColumn);
  ImGui::BeginDisabled(!c.enabled);
  switch (c.kind) {
    case FormControl::Kind::Group:
      ImGui::Spacing();
      ImGui::TextUnformatted(MenuLabel(c.label).c_str());
      ImGui::Separator();
      break;
    case FormControl::Kind::Label:
      ImGui::AlignTextToFramePadding();
      ImGui::PushTextWrapPos(beside ? labelColumn - ImGui::GetStyle().ItemSpacing.x : 0.0f);
      ImGui::TextWrapped("%s", MenuLabel(c.label).c_str());
      ImGui::PopTextWrapPos();
      break;
    case FormControl::Kind::Slider: {
      if (!c.label.empty()) ImGui::TextUnformatted(MenuLabel(c.label).c_str());
      const bool ends = !c.lowText.empty() || !c.highText.empty();
      if (ends) {
        if (!c.sameLine) ImGui::Indent();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(MenuLabel(c.lowText).c_str());
        ImGui::SameLine();
      }
      const float highWidth =
          ends ? ImGui::CalcTextSize(MenuLabel(c.highText).c_str()).x + ImGui::GetStyle().ItemSpacing.x : 0;
      ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - highWidth));
      int v = c.value;
      if (ImGui::SliderInt(("##" + std::to_string(item) + "_" + std::to_string(n)).c_str(), &v, c.low, c.high, "%d",
                           ImGuiSliderFlags_AlwaysClamp) &&
          v != c.value)
        form.SetControl(item, v);
      if (ends) {
        ImGui::SameLine();
        ImGui::TextUnformatted(MenuLabel(c.highText).c_str());
        if (!c.sameLine) ImGui::Unindent();
      }
      break;
    }
    case FormControl::Kind::List: {
      if (!c.label.empty()) ImGui::TextUnformatted(MenuLabel(c.label).c_str());
      ImGui::SetNextItemWidth(-1);
      const std::string shown = c.value >= 0 && c.value < static_cast<int32_t>(c.entries.size())
                                    ? Cp932ToUtf8(c.entries[static_cast<size_t>(c.value)])
                                    : "";
      if (ImGui::BeginCombo(("##" + std::to_string(item) + "_" + std::to_string(n)).c_str(), shown.c_str())) {
        for (size_t i = 0; i < c.entries.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          const bool selected = static_cast<int32_t>(i) == c.value;
          if (ImGui::Selectable(Cp932ToUtf8(c.entries[i]).c_str(), selected) && !selected)
            form.SetControl(item, static_cast<int32_t>(i));
          if (selected) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      break;
    }
    case FormControl::Kind::Check: {
      bool on = c.value != 0;
      if (ImGui::Checkbox(Id(c.label, item, n).c_str(), &on)) form.SetControl(item, on ? 1 : 0);
      break;
    }
    case FormControl::Kind::Button:
      if (ImGui::Button(Id(c.label, item, n).c_str())) form.SetControl(item, 1);
      break;
  }
  ImGui::EndDisabled();
}

void DrawPage(FormDialog& form, int page) {
  // A copy: the change callback may rewrite any control of the page while we draw.
  const std::vector<FormControl> controls = form.pages[static_cast<size_t>(page)].controls;
  // A control on the line of its label starts at this column.
  const float labelColumn = ImGui::GetCursorPosX() + 50 * DluX();
  for (size_t i = 0; i < controls.size(); ++i) {
    if (!controls[i].visible) continue;
    const bool beside = i + 1 < controls.size() && controls[i + 1].visible && controls[i + 1].sameLine;
    DrawControl(form, controls[i], static_cast<int>(i), labelColumn, beside);
  }
}

}  // namespace

std::optional<BoxResult> DrawForm(FormDialog& form, FormState& state) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const float width = std::min(io.DisplaySize.x - 8, static_cast<float>(form.width) * DluX());
  ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
  std::optional<BoxResult> result;
  if (form.page < 0 || form.page >= static_cast<int>(form.pages.size())) form.page = 0;
  const std::string title = Cp932ToUtf8(form.title) + "###form";
  ImGui::Begin(title.c_str(), nullptr,
               ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoResize);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());  // over the debug windows
  // The page scrolls when the picture is too low for all of it.
  const ImGuiStyle& st = ImGui::GetStyle();
  const float chrome = ImGui::GetFrameHeight() * 2 + st.WindowPadding.y * 2 + st.ItemSpacing.y * 4 +
                       (form.pages.size() > 1 ? ImGui::GetFrameHeightWithSpacing() * 3 : 0);
  const float room = std::max(40.0f, io.DisplaySize.y - 8 - chrome);
  const float pageHeight = state.frames == 0 ? room : std::min(room, state.contentHeight);
  const auto drawPage = [&](int page) {
    ImGui::BeginChild("##page", ImVec2(0, pageHeight), false);
    DrawPage(form, page);
    state.contentHeight = ImGui::GetCursorPosY() + st.ItemSpacing.y;
    ImGui::EndChild();
  };
  if (form.pages.size() > 1) {
    // The tabs wrap onto more rows rather than shrink, as a tab control with many pages
    // does; the page shown is the one pressed.
    const float right = ImGui::GetContentRegionAvail().x;
    float x = 0;
    for (size_t i = 0; i < form.pages.size(); ++i) {
      const std::string label = MenuLabel(form.pages[i].tab);
      const float w = ImGui::CalcTextSize(label.c_str()).x + st.FramePadding.x * 2;
      if (i > 0 && x + st.ItemSpacing.x + w <= right) {
        ImGui::SameLine();
        x += st.ItemSpacing.x + w;
      } else {
        x = w;
      }
      const bool shown = static_cast<int>(i) == form.page;
      ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(shown ? ImGuiCol_TabActive : ImGuiCol_Tab));
      if (ImGui::Button((label + "###tab" + std::to_string(i)).c_str()) && !shown) form.SelectTab(static_cast<int>(i));
      ImGui::PopStyleColor();
    }
    ImGui::Separator();
    drawPage(form.page);
  } else if (!form.pages.empty()) {
    drawPage(0);
  }
  ImGui::Separator();
  const std::string ok = form.okText.empty() ? "OK" : Cp932ToUtf8(form.okText);
  const std::string cancel = form.cancelText.empty() ? "Cancel" : Cp932ToUtf8(form.cancelText);
  const float buttonWidth = 40 * DluX();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 2 * buttonWidth -
                                                            ImGui::GetStyle().ItemSpacing.x));
  if (ImGui::Button((ok + "###ok").c_str(), ImVec2(buttonWidth, 0))) result = BoxResult::Ok;
  ImGui::SameLine();
  if (ImGui::Button((cancel + "###cancel").c_str(), ImVec2(buttonWidth, 0))) result = BoxResult::Cancel;
  // Escape cancels and Return is OK, the default button, unless a list is open (the key
  // is the list's then).
  const bool listOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
  // A key still held from before the form opened counts for nothing.
  if (state.frames > 0 && !listOpen && !state.listWasOpen && !ImGui::IsAnyItemActive()) {
    // Pressed, not repeating: a key held from the form before cannot close this one.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) || PadPressed(ImGuiNavInput_Cancel))
      result = BoxResult::Cancel;
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) result = BoxResult::Ok;
  }
  state.listWasOpen = listOpen;
  ImGui::End();
  ++state.frames;
  return result;
}

}  // namespace m32vn::ui
