// The sprite and chip stores, the icon data and the drawing-list records in the engine.
#include "graphics/sprites.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/cp932.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {

namespace {

constexpr uint16_t kGraphicsLibOpcode = 0x0D1;
constexpr uint16_t kSwapSurfaceOpcode = 0x097;

// The operand count of a row whose operands are all V, else -1.
int ValueCount(const char* signature) {
  const std::string s = signature != nullptr ? signature : "";
  return s.find_first_not_of('V') == std::string::npos ? static_cast<int>(s.size()) : -1;
}

bool SlotNumber(int32_t n) { return n >= 0 && n < kSlotCount; }

}  // namespace

Sprites::Sprites(Engine& e) : Subsystem(e) {
  const OpcodeInfo* lib = e.opcodes().Find(kGraphicsLibOpcode);
  if (lib == nullptr) return;
  for (const SubcommandInfo& sub : lib->subcommands) {
    if (sub.handler == nullptr) continue;
    if (libraryCounts.size() <= sub.number) libraryCounts.resize(sub.number + 1u, -1);
    libraryCounts[sub.number] = ValueCount(sub.operands);
  }
}

void Sprites::OnReset(ResetStep step) {
  if (step == ResetStep::TextDirectionAndCursor) cursorMode = 0, iconValue = 0;
}

void Sprites::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::Sprites) sprites.Free(), chips.Free();
  if (step == ShutdownStep::Icons) icons.Free();
}

StoreError PutSprite(Engine& e, int32_t sprite, int32_t slot, int32_t x, int32_t y, bool show) {
  WinSlot* s = SlotAt(e, slot);
  if (s == nullptr) return StoreError::kNumber;
  const PasteResult r = e.sprites().sprites.Paste8(sprite, s->surface, e.gfx().sourcePalette, x, y);
  if (!r.ok()) return r.error;
  ChargeWork(e, Area(r.drawn.w, r.drawn.h));
  if (show && !r.drawn.empty()) ShowRect(e, slot, r.drawn.x, r.drawn.y, r.drawn.w, r.drawn.h);
  return StoreError::kNone;
}

namespace {

// Runs the handler of an instruction made of the record's operands as constants, so a
// record does exactly what the instruction does (its refusals included).
Flow RunAsInstruction(Engine& e, uint16_t opcode, int sub, std::span<const int32_t> values, Handler handler) {
  std::vector<uint8_t> code(4 + (sub >= 0 ? 1 : 0) + 6 * values.size());
  const uint16_t length = static_cast<uint16_t>(std::min<size_t>(code.size(), 0xFFFF));
  std::memcpy(code.data(), &opcode, 2);
  std::memcpy(code.data() + 2, &length, 2);
  size_t at = 4;
  if (sub >= 0) code[at++] = static_cast<uint8_t>(sub);
  const uint32_t first = static_cast<uint32_t>(at);
  for (int32_t v : values) {
    code[at] = 1;  // a constant, then the end token
    std::memcpy(&code[at + 1], &v, 4);
    code[at + 5] = 0;
    at += 6;
  }
  return e.m.OnForeignCode(code, first, [&] { return handler(e); });
}

void Refused(Engine& e, const std::string& whatUtf8) { e.ReportError(Utf8ToCp932(whatUtf8)); }

}  // namespace

bool RunDrawRecord(Engine& e, const DrawRecord& r) {
  const auto& a = r.operands;
  switch (r.kind) {
    case DrawKind::kSprite: {
      const StoreError err = PutSprite(e, r.command, a[0], a[1], a[2], r.show);
      if (err == StoreError::kNone) return true;
      Refused(e, "PutSprite " + std::to_string(r.command) + ": " + StoreErrorText(err));
      return false;
    }
    // A list cannot wait for a transition, and one left pending would be stepped by no
    // wait and overwritten by the next: copies and fills of lists draw at once (mode 0),
    // ending with the picture the transition would have ended with.
    case DrawKind::kCopy:
      if (!SlotNumber(a[2]) || !SlotNumber(a[7])) break;
      return CopyRect(e, 0, a[1], r.rgb, a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], r.show) >= 0;
    case DrawKind::kFill:
      if (!SlotNumber(a[2])) break;
      return FillRect(e, 0, a[1], r.rgb, a[2], a[3], a[4], a[5], a[6], r.show) >= 0;
    case DrawKind::kSwap: {
      const OpcodeInfo* row = e.opcodes().Find(kSwapSurfaceOpcode);
      if (row == nullptr || row->handler == nullptr) return false;
      return RunAsInstruction(e, kSwapSurfaceOpcode, -1, a, row->handler) != Flow::kStopped;
    }
    case DrawKind::kGraphicsLib: {
      const OpcodeInfo* lib = e.opcodes().Find(kGraphicsLibOpcode);
      const SubcommandInfo* sub =
          lib != nullptr ? OpcodeTable::FindSub(*lib, static_cast<uint8_t>(r.subcommand)) : nullptr;
      if (sub == nullptr || sub->handler == nullptr) return false;
      return RunAsInstruction(e, kGraphicsLibOpcode, r.subcommand, a, sub->handler) != Flow::kStopped;
    }
    default: return false;
  }
  Refused(e, "drawing list: slot number out of range (command " + std::to_string(r.command) + ")");
  return false;
}

bool RunDrawingList(Engine& e, int64_t cell) {
  Sprites& sp = e.sprites();
  const std::span<const int32_t> cells = sp.icons.cells();
  int64_t failedAt = cell;
  const ListError err = CheckDrawingList(cells, cell, sp.libraryCounts, &failedAt);
  if (err != ListError::kNone) {
    Refused(e, "RunDrawingList " + std::to_string(cell) + ": " + ListErrorText(err) + " (cell " +
                   std::to_string(failedAt) + ")");
    return false;
  }
  // Records may change the cells (a library record storing into cells does not reach
  // these), and the check above bounds the walk: it only moves forward.
  for (int64_t at = cell;;) {
    DrawRecord r;
    if (ReadRecord(cells, at, ListDialect::kDrawing, sp.libraryCounts, r) != ListError::kNone) return false;
    if (r.kind == DrawKind::kEnd) return true;
    RunDrawRecord(e, r);
    if (e.stopped()) return false;
    at = r.next;
  }
}

bool InRectangleList(Engine& e, int64_t cell, int32_t px, int32_t py, Rect* first) {
  const std::span<const int32_t> cells = e.sprites().icons.cells();
  if (first != nullptr) *first = Rect{};
  if (cell < 0) return false;
  for (int64_t at = cell; at + 4 <= static_cast<int64_t>(cells.size()) && cells[static_cast<size_t>(at)] != -1;
       at += 4) {
    const int64_t x = cells[static_cast<size_t>(at)], y = cells[static_cast<size_t>(at + 1)];
    const int64_t w = cells[static_cast<size_t>(at + 2)], h = cells[static_cast<size_t>(at + 3)];
    if (first != nullptr && at == cell)
      *first = Rect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w), static_cast<int32_t>(h)};
    if (px >= x && px < x + w && py >= y && py < y + h) return true;
  }
  return false;
}

}  // namespace m32vn
