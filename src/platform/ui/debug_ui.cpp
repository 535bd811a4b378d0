#include "platform/ui/debug_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "base/cp932.h"

namespace m32vn::ui {

int ColumnAt(float x, float columnWidth) {
  if (columnWidth <= 0 || x < 0) return 0;
  return static_cast<int>(std::floor(x / columnWidth));
}

namespace {

// In words a game maker reads, the engine's own name after it.
constexpr const char* kTitles[kDebugViewCount] = {"Log (DebWin)###debwin", "Files (FileWin)###filewin",
                                                  "Window slots (WinWin)###winwin", "Palette###palette",
                                                  "Variables (RegWin)###regwin"};

// How many character columns each window's rows take.
constexpr int kContentColumns[kDebugViewCount] = {75, 58, 58, 0, 100};

}  // namespace

PixelBox DebugLayout(int window, float displayWidth, float displayHeight, float top, float columnWidth) {
  // Three bands below the bar: the log beside the files, the window slots beside the
  // palette (whose band is at least as tall as its swatches), the variables across; each
  // window no wider than its rows need.
  constexpr float kPaletteHeight = 160 + 36, kPaletteWidth = 160 + 16;
  const float room = std::max(0.0f, displayHeight - top);
  const float middle = std::min(room, std::max(room / 3, kPaletteHeight));
  const float band = std::max(0.0f, (room - middle) / 2), half = std::max(80.0f, displayWidth / 2);
  const float frame = 2 * 8 + 16;  // padding and a scroll bar
  auto fit = [&](int w, float width) {
    return std::min(width, columnWidth * static_cast<float>(kContentColumns[w]) + frame);
  };
  switch (window) {
    case kDebugLog: return {0, top, fit(window, half), band};
    case kDebugFiles: return {half, top, fit(window, half), band};
    case kDebugWindows: return {0, top + band, fit(window, std::max(80.0f, displayWidth - kPaletteWidth)), middle};
    case kDebugPalette: return {fit(kDebugWindows, std::max(80.0f, displayWidth - kPaletteWidth)), top + band, 0, 0};
    default: return {0, top + band + middle, fit(window, displayWidth), band};
  }
}

namespace {

// The character columns each window's rows are laid out in: the text from one column up
// to the next is drawn at that column, so the columns line up in a proportional face.
std::vector<int> Columns(int window) {
  switch (window) {
    case kDebugLog: return {0, 15};
    case kDebugWindows: return {0, 5, 20, 26, 34, 42};
    case kDebugVariables: return {0, 15, 27, 40, 45};
    default: return {0};
  }
}

void DrawRow(const std::string& cp932, const std::vector<int>& columns, float columnWidth) {
  const float x0 = ImGui::GetCursorPosX();
  for (size_t c = 0; c < columns.size(); ++c) {
    const size_t from = static_cast<size_t>(columns[c]);
    if (from >= cp932.size()) break;
    const size_t to =
        c + 1 < columns.size() ? std::min(cp932.size(), static_cast<size_t>(columns[c + 1])) : cp932.size();
    std::string part = cp932.substr(from, to - from);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (c > 0) ImGui::SameLine(x0 + columnWidth * static_cast<float>(columns[c]));
    ImGui::TextUnformatted(Cp932ToUtf8(part).c_str());
  }
  if (cp932.empty()) ImGui::TextUnformatted("");
}

bool Pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); }

// Page Up and Down, Home and End, the arrows: scrolling by pages, rows and 8 columns.
void KeyScroll(float rowHeight, float columnWidth) {
  float dy = 0, dx = 0;
  const float page = ImGui::GetWindowHeight() - rowHeight;
  if (Pressed(ImGuiKey_PageUp)) dy = -page;
  if (Pressed(ImGuiKey_PageDown)) dy = page;
  if (Pressed(ImGuiKey_UpArrow)) dy = -rowHeight;
  if (Pressed(ImGuiKey_DownArrow)) dy = rowHeight;
  if (Pressed(ImGuiKey_LeftArrow)) dx = -8 * columnWidth;
  if (Pressed(ImGuiKey_RightArrow)) dx = 8 * columnWidth;
  if (Pressed(ImGuiKey_Home)) ImGui::SetScrollY(0);
  if (Pressed(ImGuiKey_End)) ImGui::SetScrollY(ImGui::GetScrollMaxY());
  if (dy != 0) ImGui::SetScrollY(std::clamp(ImGui::GetScrollY() + dy, 0.0f, ImGui::GetScrollMaxY()));
  if (dx != 0) ImGui::SetScrollX(std::clamp(ImGui::GetScrollX() + dx, 0.0f, ImGui::GetScrollMaxX()));
}

InputEvent Action(DebugAction a, int window, int row = 0, int column = -1) {
  InputEvent ev;
  ev.kind = InputKind::Debug;
  ev.code = static_cast<int>(a);
  ev.x = window;
  ev.y = row;
  ev.delta = column;
  return ev;
}

void DrawPalette(const DebugView& v) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  for (int k = 0; k < 256; ++k) {
    const uint32_t c = v.palette[k];
    const float x = at.x + static_cast<float>((k % 16) * 10), y = at.y + static_cast<float>((k / 16) * 10);
    draw->AddRectFilled(ImVec2(x, y), ImVec2(x + 10, y + 10),
                        IM_COL32((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, 255));
  }
  ImGui::Dummy(ImVec2(160, 160));
}

}  // namespace

void DrawDebugWindows(const DebugView& v, DebugUiState& s, std::vector<InputEvent>& out, int topInset) {
  const ImGuiIO& io = ImGui::GetIO();
  s.focused = -1;
  bool closed = false;
  for (int w = 0; w < kDebugViewCount; ++w) {
    const DebugWindowView& win = v.windows[w];
    if (!win.open) {
      s.wasOpen[w] = false;
      s.closing[w] = false;
      continue;
    }
    if (s.closing[w]) continue;  // asked to close: gone until the engine says otherwise
    if (!s.wasOpen[w] && win.defaultPlace) {
      // Opening with no place of its own: beside the others, as large as its rows need
      // within the game window.
      const PixelBox b =
          DebugLayout(w, io.DisplaySize.x, io.DisplaySize.y, static_cast<float>(topInset), ImGui::CalcTextSize("0").x);
      ImGui::SetNextWindowPos(ImVec2(b.x, b.y));
      if (w != kDebugPalette) ImGui::SetNextWindowSize(ImVec2(b.w, b.h));
      s.wasOpen[w] = true;
      s.scrollTo[w] = win.topRow;
      s.askedFirstRow = win.topRow;
    } else if (!s.wasOpen[w]) {
      // Opening: the saved place, kept where the player can reach it.
      const float left = std::clamp(static_cast<float>(win.left), 0.0f, std::max(0.0f, io.DisplaySize.x - 16));
      const float top = std::clamp(static_cast<float>(win.top), 0.0f, std::max(0.0f, io.DisplaySize.y - 16));
      ImGui::SetNextWindowPos(ImVec2(left, top));
      // A saved size is kept within the display (and no smaller than a title and a row).
      if (w != kDebugPalette)
        ImGui::SetNextWindowSize(
            ImVec2(std::clamp(static_cast<float>(win.width), 80.0f, std::max(80.0f, io.DisplaySize.x)),
                   std::clamp(static_cast<float>(win.height), 48.0f, std::max(48.0f, io.DisplaySize.y))));
      s.wasOpen[w] = true;
      s.scrollTo[w] = win.topRow;
      s.askedFirstRow = win.topRow;
    }
    bool open = true;
    // A window that opens does not take the keyboard from the game: a click gives it.
    ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    if (w == kDebugPalette) flags |= ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar;
    else flags |= ImGuiWindowFlags_HorizontalScrollbar;
    const bool visible = ImGui::Begin(kTitles[w], &open, flags);
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    s.places[w] = {true, static_cast<int>(pos.x), static_cast<int>(pos.y), static_cast<int>(size.x),
                   static_cast<int>(size.y)};
    const bool focused = ImGui::IsWindowFocused();
    if (focused) s.focused = w;
    if (s.closeKey == w) {
      open = false;
      s.closeKey = -1;
    }
    if (!open) {
      s.closing[w] = true;
      closed = true;
      out.push_back(Action(DebugAction::Close, w));
    }
    if (visible && open) {
      const float columnWidth = ImGui::CalcTextSize("0").x;
      const float rowHeight = ImGui::GetTextLineHeightWithSpacing();
      if (focused) KeyScroll(rowHeight, columnWidth);
      if (w == kDebugPalette) {
        DrawPalette(v);
      } else {
        const std::vector<int> columns = Columns(w);
        // As wide as the rows' columns.
        ImGui::Dummy(ImVec2(columnWidth * static_cast<float>(kContentColumns[w]), 0));
        ImGuiListClipper clipper;
        clipper.Begin(win.rowCount, rowHeight);
        while (clipper.Step()) {
          for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const int at = r - win.firstRow;
            const ImVec2 start = ImGui::GetCursorScreenPos();
            ImGui::PushID(r);
            if (at >= 0 && at < static_cast<int>(win.rows.size()))
              DrawRow(win.rows[static_cast<size_t>(at)], columns, columnWidth);
            else ImGui::TextUnformatted("");
            ImGui::PopID();
            const bool clickable = w == kDebugVariables || w == kDebugWindows;
            if (clickable && ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0)) {
              const ImVec2 m = io.MousePos;
              if (m.y >= start.y && m.y < start.y + rowHeight)
                out.push_back(Action(DebugAction::Click, w, r, ColumnAt(m.x - start.x, columnWidth)));
            }
          }
        }
        // A scroll asked for takes effect in the next frame: until then nothing moved.
        const bool settling = s.scrollTo[w] >= 0;
        if (s.scrollTo[w] > 0) ImGui::SetScrollY(static_cast<float>(s.scrollTo[w]) * rowHeight);
        s.scrollTo[w] = -1;
        if (w == kDebugVariables && !settling) {
          // The engine hands a page of rows around the top row it was told of.
          const int first = static_cast<int>(ImGui::GetScrollY() / rowHeight);
          if (first != s.askedFirstRow) {
            s.askedFirstRow = first;
            out.push_back(Action(DebugAction::Scroll, w, first));
          }
        }
        if (w == kDebugLog && win.followEnd && win.rowCount != s.lastLogRows) {
          s.lastLogRows = win.rowCount;
          ImGui::SetScrollHereY(1.0f);
        }
      }
    }
    ImGui::End();
  }
  // The keyboard goes back to the game, not to the window under the one that closed.
  if (closed) {
    ImGui::SetWindowFocus(nullptr);
    s.focused = -1;
  }
}

}  // namespace m32vn::ui
