// What the debug windows show, handed to the platform once a pass while one is open, and
// what the player does in them: a click on a variable edits it, a click on a window slot
// shows or hides its window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/cp932.h"
#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "sound/sound.h"

namespace m32vn {

namespace {

// The variables window's page: enough rows for a window as tall as a desktop, from a
// little above its top row.
constexpr int kVariablePage = 96;

void Pad(std::string& row, size_t column) {
  if (row.size() < column) row.append(column - row.size(), ' ');
}

std::string SlotRow(Engine& e, int n) {
  const WinSlot& s = e.gfx().slots[static_cast<size_t>(n)];
  char text[64];
  std::snprintf(text, sizeof text, "%.3d:", n);
  std::string row = text;
  if (!s.hasSurface()) return row + "--------------------";
  Pad(row, 5);
  std::snprintf(text, sizeof text, "size%d, %d", s.width, s.height);
  row += text;
  Pad(row, 20);
  std::snprintf(text, sizeof text, "type%d", s.type);
  row += text;
  Pad(row, 26);
  std::snprintf(text, sizeof text, "zorder%d", s.zorder);
  row += text;
  Pad(row, 34);
  std::snprintf(text, sizeof text, "color%d", s.surface.bitsPerPixel());
  row += text;
  Pad(row, 42);
  // Script windows lie inside the main window's client area.
  int x = n == 0 ? 0 : s.clientX, y = n == 0 ? 0 : s.clientY;
  e.platform().ClientToScreen(0, x, y);
  std::snprintf(text, sizeof text, "locate%d,%d", x, y);
  row += text;
  return row;
}

const char* SoundRow(Engine& e) {
  if (e.parts().sound == nullptr) return "direct sound:FALSE";
  switch (e.sound().state()) {
    case Sound::DeviceState::kActive: return "direct sound:TRUE";
    case Sound::DeviceState::kDisabled: return "direct sound:DISABLE";
    default: return "direct sound:FALSE";
  }
}

int32_t FirstVariableRow(const DebugWindows& d, int64_t cells) {
  const int32_t saved = d.places.v[kFileLocFirst[kRegWin] + 5];
  if (saved == kFileLocUnset || saved < 0 || cells <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(saved, cells - 1));
}

}  // namespace

DebugView Dialogs::BuildDebugView() {
  Engine& e = engine();
  DebugView v;
  for (int w = 0; w < kDebugWindowCount; ++w) {
    DebugWindowView& out = v.windows[w];
    out.open = debug.open[static_cast<size_t>(w)];
    out.defaultPlace = debug.defaultPlace[static_cast<size_t>(w)];
    const DebugWindows::Rect r = PlaceNow(w);
    out.left = r.left;
    out.top = r.top;
    out.width = r.width;
    out.height = r.height;
    out.revision = debug.revision;
  }
  if (v.windows[kDebWin].open) {
    DebugWindowView& log = v.windows[kDebWin];
    const auto& lines = debug.log.lines();
    log.rows.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) log.rows.push_back(DebugLogRow(i, lines[i]));
    log.rowCount = static_cast<int>(lines.size());
    log.followEnd = true;
  }
  if (v.windows[kFileWin].open) {
    DebugWindowView& files = v.windows[kFileWin];
    const FileNameRecord& names = e.fileNames();
    for (int i = 0; i < kFileRowCount; ++i)
      files.rows.push_back(std::string(kFileRowLabels[static_cast<size_t>(i)]) + ":" +
                           names.names()[static_cast<size_t>(i)]);
    files.rows.push_back(SoundRow(e));
    files.rowCount = DebugWindows::kFileRows;
    files.revision = ~uint64_t{0};  // the sound state changes without telling
  }
  if (v.windows[kWinWin].open) {
    DebugWindowView& slots = v.windows[kWinWin];
    for (int n = 0; n < kSlotCount; ++n) slots.rows.push_back(SlotRow(e, n));
    slots.rowCount = kSlotCount;
    slots.revision = ~uint64_t{0};  // slots change without telling
  }
  if (v.windows[kRegWin].open) {
    DebugWindowView& cells = v.windows[kRegWin];
    const VarArray& vars = e.m.vars;
    cells.rowCount = static_cast<int>(std::min<int64_t>(vars.size(), INT32_MAX));
    // The page starts a little above the top row, so scrolling up a few rows finds them.
    cells.topRow = FirstVariableRow(debug, vars.size());
    cells.firstRow = std::max(0, cells.topRow - 16);
    for (int64_t i = cells.firstRow; i < std::min<int64_t>(vars.size(), int64_t{cells.firstRow} + kVariablePage); ++i) {
      std::string following;
      for (int64_t b = 4 * i; b < 4 * i + 64 && static_cast<uint64_t>(b) < vars.byteSize(); ++b) {
        const uint8_t c = vars.GetByte(b);
        if (c == 0) break;
        following += static_cast<char>(c);
      }
      cells.rows.push_back(VariableRow(i, vars.Get(i), following));
    }
    cells.revision = ~uint64_t{0};
  }
  if (v.windows[kPaletteWin].open) {
    const Graphics& g = e.gfx();
    for (int i = 0; i < 256; ++i) v.palette[i] = g.shownPalette[static_cast<size_t>(i)] & 0xFFFFFFu;
  }
  return v;
}

void Dialogs::PublishDebugView() {
  const bool any = std::any_of(debug.open.begin(), debug.open.end(), [](bool o) { return o; });
  if (!any && !debugViewShown_) return;
  view_ = BuildDebugView();
  engine().platform().SetDebugView(view_);
  debugViewShown_ = any;
}

void Dialogs::OnTick(TickStep step) {
  if (step == TickStep::DebugWindows) PublishDebugView();
}

void Dialogs::EditVariable(int64_t cell, bool asText) {
  Engine& e = engine();
  VarArray& vars = e.m.vars;
  if (!vars.InRange(cell)) return;
  char prompt[64];
  DialogRequest d;
  d.kind = DialogRequest::Kind::Input;
  d.okText = "OK";
  d.cancelText = "CANCEL";
  // The dialog's 512 bytes: 511 and the NUL.
  d.maxBytes = 511;
  if (asText) {
    d.title = Sjis("レジスターの文字列をセットして下さい");
    std::snprintf(prompt, sizeof prompt, "%s%.11lld%s", Sjis("文字列:").c_str(), static_cast<long long>(cell),
                  Sjis("の設定").c_str());
    for (int64_t b = 4 * cell; d.text.size() < d.maxBytes && static_cast<uint64_t>(b) < vars.byteSize(); ++b) {
      const uint8_t c = vars.GetByte(b);
      if (c == 0) break;
      d.text += static_cast<char>(c);
    }
    d.text = CutToBytes(d.text, d.maxBytes);
  } else {
    d.title = Sjis("レジスターの値をセットして下さい");
    std::snprintf(prompt, sizeof prompt, "reg:%.11lld%s", static_cast<long long>(cell), Sjis("の設定").c_str());
    d.text = std::to_string(vars.Get(cell));
  }
  d.prompt = prompt;
  BoxResult r = BoxResult::Cancel;
  Modal([&] { r = e.platform().ShowDialogBox(d); });
  if (r != BoxResult::Ok) return;
  if (asText) {
    // The text and its NUL from the row's cell on, as far as the cells go.
    const uint64_t start = static_cast<uint64_t>(cell) * 4;
    const uint64_t room = vars.byteSize() - start;
    const std::string text = CutToBytes(d.text, static_cast<size_t>(std::min<uint64_t>(room - 1, d.maxBytes)));
    for (size_t i = 0; i < text.size(); ++i)
      vars.SetByte(static_cast<int64_t>(start + i), static_cast<uint8_t>(text[i]));
    vars.SetByte(static_cast<int64_t>(start + text.size()), 0);
  } else {
    // A decimal number, as far as it goes; beyond 32 bits it stops at the nearest end.
    const long long value = std::strtoll(d.text.c_str(), nullptr, 10);
    vars.Set(cell, static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX)));
  }
}

void Dialogs::DebugWindowAction(int action, int window, int32_t row, int32_t column) {
  if (window < 0 || window >= kDebugWindowCount || !debug.open[static_cast<size_t>(window)]) return;
  Engine& e = engine();
  switch (static_cast<DebugAction>(action)) {
    case DebugAction::Close: {
      static constexpr char kLetters[] = {'D', 'F', 'W', 'P', 'R'};
      ToggleDebugWindow(kLetters[window]);
      break;
    }
    case DebugAction::Scroll:
      if (window == kRegWin && row >= 0) {
        debug.places.v[kFileLocFirst[kRegWin] + 5] =
            static_cast<int32_t>(std::min<int64_t>(row, std::max<int64_t>(e.m.vars.size() - 1, 0)));
      }
      break;
    case DebugAction::Click:
      if (window == kRegWin) {
        // Left of the characters' column the number, from it on the text.
        if (row >= 0 && e.m.vars.InRange(row)) EditVariable(row, column >= 40);
      } else if (window == kWinWin && row == kPaletteWindowSlot) {
        // The palette view's window is the dialog layer's: hiding it closes it.
        if (e.gfx().slots[kPaletteWindowSlot].hasSurface()) ToggleDebugWindow('P');
      } else if (window == kWinWin && row >= 1 && row < kSlotCount) {
        WinSlot& s = e.gfx().slots[static_cast<size_t>(row)];
        if (s.hasSurface() && s.type == 1) {
          s.windowOpen = !s.windowOpen;
          Restack(e);
        }
      }
      break;
  }
  PublishDebugView();
}

}  // namespace m32vn
