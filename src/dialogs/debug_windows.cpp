// The debug windows' state and the debug print instructions.
#include <algorithm>

#include "dialogs/dialogs.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"
#include "platform/atomic_file.h"

namespace m32vn {

namespace fs = std::filesystem;

namespace {

constexpr char kFileLocName[] = "FILELOC.TXT";

// Gives nothing for a missing path, a folder or a file that will not open, which lets Load try its
// other location. An empty file gives an empty string and so counts as found.
std::optional<std::string> ReadRegularFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string bytes;
  char buf[512];
  // Twenty-four numbers never need more than a few hundred bytes.
  for (size_t n; bytes.size() < 64 * 1024 && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

void DebugWindows::Load(const fs::path& programFolder, const fs::path& writableRoot) {
  places = FileLocTable{};
  open.fill(false);
  const fs::path game = programFolder / kFileLocName;
  writeTo = writableRoot.empty() ? game : writableRoot / kFileLocName;
  // A copy written to the writable location before is the newer one.
  std::optional<std::string> bytes = ReadRegularFile(writeTo);
  readFrom = writeTo;
  if (!bytes) {
    bytes = ReadRegularFile(game);
    readFrom = game;
  }
  if (!bytes) return;
  places = ParseFileLoc(*bytes);
  for (int w = 0; w < kDebugWindowCount; ++w)
    open[static_cast<size_t>(w)] = places.v[kFileLocFirst[static_cast<size_t>(w)]] == 1;
}

// The open array is not consulted: Open and Close keep each window's flag in its first table entry
// as well, so the table alone is enough.
std::string DebugWindows::Save() const {
  if (!places.loaded) return "";
  const std::string text = FormatFileLoc(places);
  return WriteFileAtomically(writeTo, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

DebugWindows::Rect DebugWindows::Open(int window, Rect fallback, int32_t screenWidth, int32_t screenHeight) {
  const size_t first = kFileLocFirst[static_cast<size_t>(window)];
  auto saved = [&](size_t k, int32_t otherwise) {
    const bool sized = window != kPaletteWin || k < 3;
    const int32_t v = sized ? places.v[first + k] : kFileLocUnset;
    return v == kFileLocUnset ? otherwise : v;
  };
  Rect r{saved(1, fallback.left), saved(2, fallback.top), saved(3, fallback.width), saved(4, fallback.height)};
  defaultPlace[static_cast<size_t>(window)] = places.v[first + 1] == kFileLocUnset;
  r.left = std::min(r.left, screenWidth - 16);
  r.top = std::min(r.top, screenHeight - 16);
  // The place it opens at is its place until it is moved.
  places.v[first + 1] = r.left;
  places.v[first + 2] = r.top;
  if (window != kPaletteWin) {
    places.v[first + 3] = r.width;
    places.v[first + 4] = r.height;
  }
  places.v[first] = 1;
  open[static_cast<size_t>(window)] = true;
  return r;
}

// The caller must work out the place before the window goes away, since whatever is passed here is
// what the next Open starts from.
void DebugWindows::Close(int window, const Rect& now) {
  const size_t first = kFileLocFirst[static_cast<size_t>(window)];
  places.v[first] = 0;
  places.v[first + 1] = now.left;
  places.v[first + 2] = now.top;
  if (window != kPaletteWin) {
    places.v[first + 3] = now.width;
    places.v[first + 4] = now.height;
  }
  open[static_cast<size_t>(window)] = false;
  if (window == kDebWin) log.Clear();
}

namespace {

// Only capital letters match; -1 makes ToggleDebugWindow do nothing.
int WindowOfLetter(int letter) {
  switch (letter) {
    case 'D': return kDebWin;
    case 'F': return kFileWin;
    case 'R': return kRegWin;
    case 'W': return kWinWin;
    case 'P': return kPaletteWin;
    default: return -1;
  }
}

// Each window opens at the place it had, or, the first time, a little below and right
// of the previous one in the game's window, 35 by 20 characters of 8 by 16 pixels.
DebugWindows::Rect DefaultPlace(int window) {
  // The table keeps no size for the palette window, so PlaceNow uses the same fixed 160 by 160.
  if (window == kPaletteWin) return {240, 400, 160, 160};
  // For example, kRegWin is 4 and opens at left 112, top 128, 280 wide and 320 high.
  return {16 + 24 * window, 32 + 24 * window, 35 * 8, 20 * 16};
}

DebugWindows::Rect OpenAsSaved(Engine& e, int window) {
  Platform& p = e.platform();
  // Metrics 16 and 17 serve as the screen width and height that Open limits the place to.
  return e.dialogs().debug.Open(window, DefaultPlace(window), p.SystemMetric(16), p.SystemMetric(17));
}

}  // namespace

DebugWindows::Rect Dialogs::PlaceNow(int window) {
  const size_t first = kFileLocFirst[static_cast<size_t>(window)];
  const FileLocTable& t = debug.places;
  DebugWindows::Rect r{t.v[first + 1], t.v[first + 2], window == kPaletteWin ? 160 : t.v[first + 3],
                       window == kPaletteWin ? 160 : t.v[first + 4]};
  int left, top, width, height;
  // The platform's answer replaces the saved place as a whole, including the palette window's
  // fixed size.
  if (engine().platform().DebugWindowPlace(window, left, top, width, height)) {
    r = {left, top, width, height};
  } else if (window == kPaletteWin) {
    // Not drawn anywhere: the palette view is where its slot was placed.
    const WinSlot& s = engine().gfx().slots[kPaletteWindowSlot];
    if (s.hasSurface()) r = {s.clientX, s.clientY, 160, 160};
  }
  return r;
}

void Dialogs::ToggleDebugWindow(int letter) {
  const int w = WindowOfLetter(letter);
  if (w < 0) return;
  Engine& e = engine();
  if (w == kPaletteWin) {
    // The palette view is a window slot of the graphics; its place is kept here too.
    WinSlot& s = e.gfx().slots[kPaletteWindowSlot];
    if (s.hasSurface()) {
      // PlaceNow looks at the slot only while it has a surface, so the place is taken before the
      // toggle and then given to both the slot and the table.
      const DebugWindows::Rect at = PlaceNow(w);
      s.clientX = at.left;
      s.clientY = at.top;
      TogglePaletteWindow(e);
      debug.Close(w, at);
    } else {
      TogglePaletteWindow(e);
      // The toggle may leave the slot without a surface; the window is recorded as open only when
      // there is one.
      if (s.hasSurface()) OpenAsSaved(e, w);
    }
    return;
  }
  if (debug.open[static_cast<size_t>(w)]) debug.Close(w, PlaceNow(w));
  else OpenAsSaved(e, w);
  ++debug.revision;
}

void Dialogs::LoadDebugWindows(const fs::path& programFolder, const fs::path& writableRoot) {
  debug.Load(programFolder, writableRoot);
  Engine& e = engine();
  // The windows open at the last run's end reopen as a key would open them: within
  // reach of the desktop, and that place is theirs from now on.
  for (int w = 0; w < kDebugWindowCount; ++w)
    if (debug.open[static_cast<size_t>(w)]) OpenAsSaved(e, w);
  Graphics& g = e.gfx();
  const size_t first = kFileLocFirst[kPaletteWin];
  g.paletteWindowWanted = debug.open[kPaletteWin];
  g.paletteWindowX = debug.places.v[first + 1];
  g.paletteWindowY = debug.places.v[first + 2];
}

namespace {

void Print(Engine& e, const std::string& line) {
  DebugWindows& d = e.dialogs().debug;
  // A print opens the window if it is closed. Opening does not touch the log, so earlier lines
  // stay.
  if (!d.open[kDebWin]) OpenAsSaved(e, kDebWin);
  d.log.Append(line);
  if (e.trace.enabled && e.trace.write) e.trace.write("debug: " + line);
}

Flow DebugPrint(Engine& e) {
  Machine& m = e.m;
  Print(e, ExpandText(m, m.ReadString()));
  return Flow::kContinue;
}

Flow DebugPrintValue(Engine& e) {
  Machine& m = e.m;
  std::string text = ExpandText(m, m.ReadString());
  text += DebugValueText(m.ReadValue());
  Print(e, text);
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x0BA, "_debug_print", "S", &DebugPrint, {"text", "Writes a line to the debug window", "text: expanded; one line in the debug window (opened when closed)"}},
    {0x0BB, "_debug_print_value", "SV", &DebugPrintValue, {"text, value", "Writes a line and a value to the debug window", "text: expanded; written before the value\nvalue: written after the text in decimal, then in hexadecimal in parentheses, e.g. 10(0X0000000A)"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> DebugWindowOpcodes() { return kRows; }

}  // namespace m32vn
