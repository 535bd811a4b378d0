// Small instructions of the machine itself: timing, window and cursor queries, settings
// read by other subsystems, and the extension group 0x302 to 0x31F.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// A busy wait never holds the machine for longer than this; later targets are cut to it.
constexpr uint32_t kLongestBusyWaitMs = 60000;

constexpr int kWinSlotCount = 261;  // 0 the main window .. 260 scratch

// Stops the machine for a slot number outside the slot table, naming the instruction.
Flow BadSlot(Engine& e, int32_t slot) { return RefuseNumber(e, " の slot 番号が異常です", slot); }

// False means the slot has no surface; width and height are then not to be relied on, and the
// caller sets both to 0 itself.
bool SlotSurfaceSize(Engine& e, int slot, int& width, int& height) {
  return e.queries().SlotSurfaceSize(slot, width, height);
}

// Key 1 and 2 name the primary and secondary buttons, which the system may swap; our
// hosts do not, so they are the left and right buttons.
int KeyCode(int32_t key) {
  // A script key of 1 or 2 becomes the platform's left or right button code. Other keys pass
  // through unchanged and unchecked, since they are virtual-key codes already.
  if (key == 1) return vk::kLButton;
  if (key == 2) return vk::kRButton;
  return key;
}

// --- timing ---------------------------------------------------------------------------

Flow WaitTime(Engine& e) {
  Machine& m = e.m;
  int32_t ms = m.ReadValue();
  // A wait of 0 goes on at once and pushes no wait mode, so it doesn't end the instruction batch.
  if (ms == 0) return Flow::kContinue;
  // The end time is kept in the clock's own unsigned 32 bits and wraps with it: at 0xFFFFFFF0 a
  // wait of 32 ms ends at 0x00000010. It is stored before the wait mode is pushed, so the mode
  // never starts with an old end time.
  m.timedWaitEnd = e.platform().NowMs() + static_cast<uint32_t>(ms);
  if (!e.PushWaitMode(wait::kTimed)) return Flow::kStopped;
  return Flow::kYield;
}

// The unsigned clock is stored as a signed cell, so from 2^31 ms on the script sees negative
// numbers. The bits are kept, and the two wait-until instructions cast them back to the same clock
// time.
Flow GetTime(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, static_cast<int32_t>(e.platform().NowMs()));
  return Flow::kContinue;
}

// Stores t as given and parks the script in a wait mode. The 1000 ms are added only in the
// comparison here, not to the stored time. With t = 5000, a clock at 6500 continues at once, while
// one at 5500 still enters the wait although t itself has passed.
Flow WaitUntil(Engine& e) {
  Machine& m = e.m;
  m.absoluteWaitEnd = static_cast<uint32_t>(m.ReadValue());
  if (AtOrAfter(e.platform().NowMs(), m.absoluteWaitEnd + 1000)) return Flow::kContinue;
  if (!e.PushWaitMode(wait::kUntilTime)) return Flow::kStopped;
  return Flow::kYield;
}

// Blocks inside the platform call, without a wait mode or a yield, and then continues in the same
// batch. Unlike the yielding wait it adds no 1000 ms to t.
Flow WaitUntilBusy(Engine& e) {
  Machine& m = e.m;
  uint32_t t = static_cast<uint32_t>(m.ReadValue());
  const uint32_t now = e.platform().NowMs();
  if (AtOrAfter(now, t)) return Flow::kContinue;
  // The unsigned difference is the time left even across the wrap: now 0xFFFFFF00 and t 0x00000100
  // give 512 ms. It has this meaning only because targets already reached returned above; for
  // those it would be a huge number and be cut to a full minute's wait.
  if (t - now > kLongestBusyWaitMs) t = now + kLongestBusyWaitMs;
  e.platform().BusyWaitUntil(t);
  return Flow::kContinue;
}

// Reads the eight target cells first, then takes the time once, so that all values belong to the
// same moment. If a script names one cell twice, the later value stays in it.
Flow GetLocalTime(Engine& e) {
  Machine& m = e.m;
  int32_t cells[8];
  for (int32_t& c : cells) c = m.ReadVarIndex();
  const Platform::LocalTime t = e.platform().GetLocalTime();
  // The order must match the operands of the instruction's row: the weekday comes before the day
  // of the month.
  const int32_t values[8] = {t.year, t.month, t.weekday, t.day, t.hour, t.minute, t.second, t.millisecond};
  for (int i = 0; i < 8; ++i) m.vars.Set(cells[i], values[i]);
  return Flow::kContinue;
}

// Only changes the flag that lets a batch run past its time slice. It returns kContinue, so the
// batch isn't ended by this instruction itself.
Flow ContinuousOff(Engine& e) {
  e.m.continuousRun = false;
  return Flow::kContinue;
}

Flow ContinuousOn(Engine& e) {
  e.m.continuousRun = true;
  return Flow::kContinue;
}

// --- windows, desktop, cursor and keys ------------------------------------------------

Flow GetWindowPosition(Engine& e) {
  Machine& m = e.m;
  int32_t screen = m.ReadValue();
  int32_t slot = m.ReadValue();
  // Each declarator is evaluated completely before the next, so the cells are read in operand
  // order. Moving these reads into the arguments of one call would lose that guarantee.
  int32_t x = m.ReadVarIndex(), y = m.ReadVarIndex(), w = m.ReadVarIndex(), h = m.ReadVarIndex();
  // Valid slots are 0 to 260. The check comes after all operands are read and before anything is
  // stored, so a refused slot leaves the four cells unchanged.
  if (slot < 0 || slot >= kWinSlotCount) return BadSlot(e, slot);
  Platform& p = e.platform();
  int px = 0, py = 0;
  // The origin arrives in screen coordinates and is made relative to slot 0, the main window, only
  // when screen is 0. With the main client area at (100, 80) and the slot's at (130, 90), the
  // script gets (30, 10).
  if (p.GetClientOrigin(slot, px, py)) {
    if (screen == 0) p.ScreenToClient(0, px, py);
  } else {
    // The conversion is skipped here as well; converting (0, 0) would give the main window's
    // negated origin instead of zeros.
    px = py = 0;  // the slot has no window
  }
  int sw = 0, sh = 0;
  // The size is looked up separately from the position, so a slot without a window can still
  // report the size of its surface.
  if (!SlotSurfaceSize(e, slot, sw, sh)) sw = sh = 0;
  m.vars.Set(x, px);
  m.vars.Set(y, py);
  m.vars.Set(w, sw);
  m.vars.Set(h, sh);
  return Flow::kContinue;
}

// The class and the title are each expanded right after they are read, in operand order, and the
// platform searches with the expanded texts.
Flow FindWindow(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  std::string windowClass = ExpandText(m, m.ReadString());
  std::string title = ExpandText(m, m.ReadString());
  m.vars.Set(x, static_cast<int32_t>(e.platform().FindWindow(windowClass, title)));
  return Flow::kContinue;
}

// Only the slot is checked here; the show command goes to the platform as the script gave it.
Flow ShowWindow(Engine& e) {
  Machine& m = e.m;
  int32_t slot = m.ReadValue();
  int32_t command = m.ReadValue();
  if (slot < 0 || slot >= kWinSlotCount) return BadSlot(e, slot);
  e.platform().ShowWindow(slot, command);
  return Flow::kContinue;
}

Flow ActivateWindow(Engine& e) {
  Machine& m = e.m;
  int32_t slot = m.ReadValue();
  if (slot < 0 || slot >= kWinSlotCount) return BadSlot(e, slot);
  e.platform().ActivateWindow(slot);
  return Flow::kContinue;
}

Flow GetDesktopSize(Engine& e) {
  Machine& m = e.m;
  int32_t w = m.ReadVarIndex(), h = m.ReadVarIndex();
  int dw, dh;
  e.platform().GetDesktopSize(dw, dh);
  m.vars.Set(w, dw);
  m.vars.Set(h, dh);
  return Flow::kContinue;
}

Flow GetSystemMetric(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t index = m.ReadValue();
  m.vars.Set(x, e.platform().SystemMetric(index));
  return Flow::kContinue;
}

Flow GetCursor(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex(), y = m.ReadVarIndex();
  int cx, cy;
  e.platform().GetCursorPos(cx, cy);
  m.vars.Set(x, cx);
  m.vars.Set(y, cy);
  return Flow::kContinue;
}

Flow SetCursor(Engine& e) {
  Machine& m = e.m;
  // Both operands are read before the early return below, so an ignored move consumes the same
  // operands as one that is carried out.
  int32_t x = m.ReadValue(), y = m.ReadValue();
  // The slid-in menu bar of a full screen follows the pointer; moving it would hide it.
  if (e.queries().MenuBarShownOverFullScreen()) return Flow::kContinue;
  e.platform().SetCursorPos(x, y);
  return Flow::kContinue;
}

Flow GetKey(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  const int code = KeyCode(m.ReadValue());
  // The player side is told of the poll with the translated code, whether or not the key is down.
  e.player().KeyPolled(code);
  m.vars.Set(x, e.platform().IsKeyDown(code) ? 128 : 0);
  return Flow::kContinue;
}

// The point conversions of 0x068 and 0x069: R x, R y, V px, V py.
template <bool kToScreen>
Flow ConvertPoint(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex(), y = m.ReadVarIndex();
  // Both inputs are read before any result is stored, so a script may use the same cells for input
  // and output. The conversion then works in place on px and py, always against slot 0.
  int px = m.ReadValue(), py = m.ReadValue();
  if (kToScreen) e.platform().ClientToScreen(0, px, py);
  else e.platform().ScreenToClient(0, px, py);
  m.vars.Set(x, px);
  m.vars.Set(y, py);
  return Flow::kContinue;
}

// --- settings ---------------------------------------------------------------------------

Flow GetDisplayState(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t which = m.ReadValue();
  if (which == 0) m.vars.Set(x, e.queries().FullScreen() ? 1 : 0);
  return Flow::kContinue;
}

Flow ReadTable(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  // The position is summed in 64 bits, so that large or negative indices reach the range check
  // below instead of wrapping into the image. A table at 0x200 with indices 3 and 2 is read at
  // 0x200 + 12 + 8 = 0x214.
  int64_t at = m.ReadDword();
  while (m.MoreOperands()) at += 4 * static_cast<int64_t>(m.ReadValue());
  // The whole word must fit: in an image of 100 bytes, 96 is the last position accepted. Testing
  // for a negative position first keeps it out of the size comparison.
  if (at < 0 || at + 4 > m.imageSize()) return RefuseNumber(e, " の読み出し位置が異常です", at);
  int32_t word;
  // Copied bytewise because the position need not be a multiple of 4.
  std::memcpy(&word, m.base() + at, 4);
  m.vars.Set(x, word);
  return Flow::kContinue;
}

// Stores the start of the instruction, not the read position, which has moved on by the time the
// operand is read.
Flow GetPosition(Engine& e) {
  Machine& m = e.m;
  m.vars.Set(m.ReadVarIndex(), static_cast<int32_t>(m.instructionStart));
  return Flow::kContinue;
}

// --- the extension group ----------------------------------------------------------------

// Cells outside the array read 0 and are never positive, so the scans below visit only
// the cells of their range that lie inside it.
struct CellRange {
  // Half open: end itself isn't visited.
  int64_t begin, end;
};
// Cuts the range to the array. With 1000 cells, -5 to 20 becomes 0 to 20, and 990 to 1010 becomes
// 990 to 1000. A range wholly outside, or one with a negative count, can come back with begin
// above end; the scans then visit nothing.
CellRange InsideArray(const VarArray& vars, int64_t begin, int64_t end) {
  return {std::max<int64_t>(begin, 0), std::min<int64_t>(end, vars.size())};
}

// Returns the absolute cell index, unlike the listing below, which counts from first. The operand
// first names a cell, so its index is used and not its contents.
Flow FindPositive(Engine& e) {
  Machine& m = e.m;
  int32_t result = m.ReadVarIndex();
  int32_t skip = m.ReadValue();
  int32_t first = m.ReadVarIndex();
  int32_t count = m.ReadValue();
  int32_t found = -1;
  int64_t seen = 0;  // positive cells passed so far
  // Widened before the addition, so that first + count cannot overflow 32 bits.
  const CellRange r = InsideArray(m.vars, first, static_cast<int64_t>(first) + count);
  for (int64_t i = r.begin; i < r.end; ++i) {
    if (m.vars.Get(i) <= 0) continue;
    // Compares before counting, so a skip of 0 takes the first positive cell. With cells 10 to 13
    // holding 0, 5, -1, 7, skip 0 finds 11, skip 1 finds 13 and skip 2 leaves -1. A negative skip
    // never matches.
    if (seen++ == skip) {
      found = static_cast<int32_t>(i);
      break;
    }
  }
  m.vars.Set(result, found);
  return Flow::kContinue;
}

Flow ListPositive(Engine& e) {
  Machine& m = e.m;
  int32_t start = m.ReadValue();
  int32_t out = m.ReadVarIndex();
  int32_t first = m.ReadVarIndex();
  int32_t count = m.ReadValue();
  // The output is filled with empty pairs before the scan, so unused pairs need no work
  // afterwards. Searched cells that overlap these 16 are seen with their new contents, not their
  // old ones.
  for (int k = 0; k < 16; ++k) m.vars.Set(static_cast<int64_t>(out) + k, k % 2 == 0 ? -1 : 0);
  int pairs = 0;
  // start moves only the beginning, while the end stays at first + count: first 100, start 3 and
  // count 10 search cells 103 to 109.
  const CellRange r = InsideArray(m.vars, static_cast<int64_t>(first) + start, static_cast<int64_t>(first) + count);
  for (int64_t cell = r.begin; cell < r.end && pairs < 8; ++cell) {
    int32_t v = m.vars.Get(cell);
    if (v <= 0) continue;
    // The number counts from first even when start isn't 0, so cell 105 with first 100 is stored
    // as 5. A script can therefore fetch the next eight by passing the last number plus 1 as
    // start.
    m.vars.Set(static_cast<int64_t>(out) + 2 * pairs, static_cast<int32_t>(cell - first));
    m.vars.Set(static_cast<int64_t>(out) + 2 * pairs + 1, v);
    ++pairs;
  }
  return Flow::kContinue;
}

// 0x303 to 0x31F: reserved extensions that do nothing but say so.
Flow UndefinedExtension(Engine& e) {
  Machine& m = e.m;
  NoteIfNotBuilt(e);
  // No operand is read here, so the read position is moved past the instruction explicitly;
  // otherwise execution would not resume at the next one.
  m.pc = m.InstructionEnd();
  e.ReportError(Sjis("未定義命令です"));
  // The error is reported but the machine isn't stopped; the script goes on.
  return Flow::kContinue;
}

// clang-format off
constexpr SubcommandInfo kExtend02[] = {
    {0, "_find_positive", "RVRV", &FindPositive, {"result, skip, first, count", "Finds the index of a cell above 0, after skipping some", "result: receives the index of the cell found, or -1 when there is none\nskip: how many cells above 0 are passed over first\nfirst: the first cell searched\ncount: how many cells, from first on, are searched"}},
    {1, "_list_positive", "VRRV", &ListPositive, {"start, out, first, count", "Lists up to eight cells above 0 with their numbers", "start: the number of the first cell looked at, counted from first (cells first + start .. first + count - 1)\nout: the first of 16 cells that receive eight pairs (number counted from first, value); unused pairs are (-1, 0)\nfirst: the cell that is number 0 of the range\ncount: the end of the range: cells up to first + count - 1"}},
};
// clang-format on

// clang-format off
constexpr OpcodeInfo kCommandRows[] = {
    {0x008, "_wait_time", "V", &WaitTime, {"ms", "Waits some milliseconds", "ms: milliseconds; the 55 ms timer passes on at the first pass after them"}},
    {0x018, "_get_window_position", "VVRRRR", &GetWindowPosition, {"screen, slot, x, y, width, height", "Reads a slot window's position", "screen: 0: the position relative to the main window's client area; other values: screen coordinates\nslot: the window slot, 0-260\nx: receives the x of the slot window's client area (0 when the slot has no window)\ny: receives the y of the slot window's client area (0 when the slot has no window)\nwidth: receives the width of the slot's surface in pixels (0 when it has none)\nheight: receives the height of the slot's surface in pixels (0 when it has none)"}},
    {0x032, "_get_local_time", "RRRRRRRR", &GetLocalTime, {"year, month, weekday, day, hour, minute, second, millisecond", "Reads the local date and time", "year: receives the year, e.g. 2024\nmonth: receives the month, 1-12\nweekday: receives the day of the week, 0 Sunday - 6 Saturday\nday: receives the day of the month, 1-31\nhour: receives the hour, 0-23\nminute: receives the minute, 0-59\nsecond: receives the second, 0-59\nmillisecond: receives the millisecond, 0-999"}},
    {0x053, "_get_time", "R", &GetTime, {"x", "Reads the millisecond clock", "x: receives the millisecond clock (wraps at 32 bits)"}},
    {0x054, "_wait_until", "V", &WaitUntil, {"t", "Waits until a clock time", "t: the millisecond clock time (as _get_time gives); the wait ends at the first pass after t + 1000, and a t more than 1000 ms past goes on at once"}},
    {0x055, "_wait_until_busy", "V", &WaitUntilBusy, {"t", "Waits until a clock time without running anything else", "t: the millisecond clock time (as _get_time gives) waited for; nothing else runs meanwhile, and the wait lasts at most 60 seconds"}},
    {0x05A, "_find_window", "RSS", &FindWindow, {"x, class, title", "Looks for a top-level window by title", "x: receives the window's handle as a number, or 0 when there is none\nclass: the window class, expanded before use\ntitle: the window title, expanded before use; an empty title matches any"}},
    {0x05B, "_show_window", "VV", &ShowWindow, {"slot, command", "Shows, hides or minimises a slot's window", "slot: the window slot, 0-260\ncommand: the show command: 0 hide; 1 or 9 show and restore; 2, 6, 7 or 11 minimise; 3 maximise; any other shows"}},
    {0x060, "_get_desktop_size", "RR", &GetDesktopSize, {"width, height", "Reads the desktop size", "width: receives the desktop width in pixels\nheight: receives the desktop height in pixels"}},
    {0x065, "_get_cursor", "RR", &GetCursor, {"x, y", "Reads the pointer position on the screen", "x: receives the pointer's x in screen coordinates\ny: receives the pointer's y in screen coordinates"}},
    {0x066, "_set_cursor", "VV", &SetCursor, {"x, y", "Moves the pointer on the screen", "x: the x in screen coordinates (ignored while the full-screen menu bar is shown)\ny: the y in screen coordinates"}},
    {0x067, "_get_key", "RV", &GetKey, {"x, key", "Tells whether a key or mouse button is held", "x: receives 128 while the key or button is down, else 0\nkey: 1 the primary (left), 2 the secondary (right) mouse button; other values are virtual-key codes (4 the middle button)"}},
    {0x068, "_client_to_screen", "RRVV", &ConvertPoint<true>, {"x, y, cx, cy", "Converts a point of the main window to screen coordinates", "x: receives the screen x\ny: receives the screen y\ncx: the x in the main window's client area\ncy: the y in the main window's client area"}},
    {0x069, "_screen_to_client", "RRVV", &ConvertPoint<false>, {"x, y, sx, sy", "Converts a screen point to main-window coordinates", "x: receives the x in the main window's client area\ny: receives the y in the main window's client area\nsx: the screen x\nsy: the screen y"}},
    {0x06F, "_activate_window", "V", &ActivateWindow, {"slot", "Activates a slot's window", "slot: the window slot, 0-260"}},
    {0x072, "_get_system_metric", "RV", &GetSystemMetric, {"x, index", "Reads a system metric", "x: receives the metric (0 for an index the platform does not know)\nindex: the system metric index: e.g. 0 and 1 the screen width and height, 4 the caption height, 15 the menu bar height, 43 the number of mouse buttons"}},
    {0x08E, "_continuous_off", "", &ContinuousOff, {"", "Lets each instruction batch end at the time slice"}},
    {0x08F, "_continuous_on", "", &ContinuousOn, {"", "Runs instructions without ending the time slice"}},
    {0x09F, "_get_display_state", "RV", &GetDisplayState, {"x, which", "Reads a display state (0: full screen)", "x: receives the state; left unchanged for a which other than 0\nwhich: 0: full-screen mode (x receives 1 in it, else 0)"}},
    {0x0AF, "_read_table", "RJV*", &ReadTable, {"x, table, i", "Reads a word from a table at computed positions", "x: receives the signed 32-bit word read\ntable: the offset of the table in the image (usually the data block of a data-carrying goto)\ni: indices; each moves the read position by 4 × its value; a position outside the image is refused"}},
    {0x0D2, "_get_position", "R", &GetPosition, {"x", "Reads the offset of this instruction", "x: receives the offset of this instruction from the image base (usable with goto_value and gosub_value)"}},
    // The text area and the choice input belong to the message display and the
    // choices; until those exist the rows run as undefined instructions.
    {0x302, "extend02", "", &RunLibrary, {"", "Library of cell searches"}, kExtend02},
};
// clang-format on

// 0x303 .. 0x31F, named extend03 .. extend1f after 0x302.
constexpr int kReservedCount = 0x31F - 0x303 + 1;
// Nine bytes hold the six letters of the stem, two hex digits and the NUL.
struct ReservedNames {
  char text[kReservedCount][9];
};
// Builds the names at compile time. The value-initialised array already supplies each terminating
// NUL.
constexpr ReservedNames MakeReservedNames() {
  ReservedNames n{};
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < kReservedCount; ++i) {
    const char* stem = "extend";
    for (int k = 0; k < 6; ++k) n.text[i][k] = stem[k];
    // The high hex digit, with the low one after it: i = 0 gives 03, i = 13 gives 10, and the
    // last, i = 28, gives 1f.
    n.text[i][6] = kHex[(3 + i) >> 4];
    n.text[i][7] = kHex[(3 + i) & 15];
  }
  return n;
}
// The rows refer to these characters instead of owning them, so the array must have static storage
// and be defined before the rows are built.
constexpr ReservedNames kReservedNames = MakeReservedNames();

constexpr size_t kRowCount = std::size(kCommandRows) + kReservedCount;
// Joins the written rows and the generated reserved ones into one table. k runs on through both
// loops and ends at kRowCount, so a new row in kCommandRows needs no other change here.
constexpr std::array<OpcodeInfo, kRowCount> MakeRows() {
  std::array<OpcodeInfo, kRowCount> rows{};
  size_t k = 0;
  for (const OpcodeInfo& row : kCommandRows) rows[k++] = row;
  for (int i = 0; i < kReservedCount; ++i)
    rows[k++] = OpcodeInfo{static_cast<uint16_t>(0x303 + i),
                           kReservedNames.text[i],
                           "",
                           &UndefinedExtension,
                           {"", "Reserved extension; reports itself as undefined"},
                           {},
                           nullptr,
                           true};
  return rows;
}
constexpr std::array<OpcodeInfo, kRowCount> kRows = MakeRows();

}  // namespace

// The span views the static table, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const OpcodeInfo> CoreCommandOpcodes() { return kRows; }

}  // namespace m32vn
