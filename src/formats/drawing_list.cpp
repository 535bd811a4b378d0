// The icon data buffer and the reader of drawing and animation list records.
#include "formats/drawing_list.h"

#include <algorithm>
#include <new>

namespace m32vn {

// The old buffer goes first, so a refused size or failed allocation leaves the store empty, not
// with its former cells.
StoreError IconData::Allocate(int64_t bytes) {
  Free();
  if (bytes < 0 || bytes > kMaxStoreCapacity) return StoreError::kCapacity;
  try {
    // Rounds down to whole cells: 10 bytes give 2 cells, while capacity_ keeps 10.
    cells_.assign(static_cast<size_t>(bytes / 4), 0);
  } catch (const std::bad_alloc&) {
    return StoreError::kCapacity;
  }
  capacity_ = static_cast<int32_t>(bytes);
  return StoreError::kNone;
}

void IconData::Free() {
  cells_.clear();
  cells_.shrink_to_fit();
  capacity_ = 0;
}

// All or nothing: values that would run past the end change no cell. Comparing against the room
// left avoids adding to an index that may be huge.
bool IconData::Set(int64_t index, std::span<const int32_t> values) {
  if (index < 0 || index > static_cast<int64_t>(cells_.size()) ||
      static_cast<int64_t>(values.size()) > static_cast<int64_t>(cells_.size()) - index)
    return false;
  std::copy(values.begin(), values.end(), cells_.begin() + index);
  return true;
}

const char* ListErrorText(ListError e) {
  switch (e) {
    case ListError::kNone: return "no error";
    case ListError::kStart: return "the list starts outside the data";
    case ListError::kCommand: return "the list holds an undefined command";
    case ListError::kTruncated: return "a record of the list runs past the data";
    case ListError::kNoEnd: return "the list runs past the data without an end";
  }
  return "unknown error";
}

namespace {

// The graphics library sub-commands that animation lists reach with their own numbers.
constexpr int kSelfBlendCopy = 31, kSelfBlendInPlace = 33;

}  // namespace

// Decodes the record at a position: the command cell picks the kind and operand count, then the
// bounds are checked. out is written only on success, and its operands are a view into cells,
// valid only as long as those are.
ListError ReadRecord(std::span<const int32_t> cells, int64_t at, ListDialect dialect, LibraryOperandCounts counts,
                     DrawRecord& out) {
  const int64_t size = static_cast<int64_t>(cells.size());
  if (at < 0 || at >= size) return ListError::kStart;
  const int32_t c = cells[static_cast<size_t>(at)];
  const bool anim = dialect == ListDialect::kAnimation;
  DrawRecord r;
  r.command = c;
  int operands = 0;
  // A negative count marks a sub-command as undefined, so the record is refused before its
  // operands are looked at.
  auto library = [&](int k, bool show) {
    if (k < 0 || k >= static_cast<int>(counts.size()) || counts[static_cast<size_t>(k)] < 0) return false;
    r.kind = DrawKind::kGraphicsLib;
    r.subcommand = k;
    r.show = show;
    operands = counts[static_cast<size_t>(k)];
    return true;
  };
  if (c >= 0) {
    r.kind = DrawKind::kSprite, operands = 4;
  } else if (c == -1) {
    r.kind = DrawKind::kEnd;
  } else if (c == -2 && anim) {
    r.kind = DrawKind::kWait, operands = 1;
  } else if (c == -3 && anim) {
    r.kind = DrawKind::kJump, operands = 1;
  } else if (c == -4 || c == -5 || c == -8 || c == -9) {
    // Two flags are folded into four commands: -4 is shown without rgb, -5 shown with it, and -8
    // and -9 are the same pair not shown.
    r.kind = DrawKind::kCopy, operands = 10, r.rgb = c == -5 || c == -9, r.show = c > -6;
  } else if (c == -6 || c == -7 || c == -10 || c == -11) {
    r.kind = DrawKind::kFill, operands = 7, r.rgb = c == -7 || c == -11, r.show = c > -8;
  } else if (c == -12) {
    r.kind = DrawKind::kSwap, operands = 2;
  } else if (c <= -13 && c >= -42) {
    // The sub-command's parity decides show: -13 gives 0, shown; -14 gives 1, not shown; -42 gives
    // 29.
    const int k = -13 - c;
    if (!library(k, k % 2 == 0)) return ListError::kCommand;
  } else if (anim && (c == -43 || c == -44)) {
    if (!library(kSelfBlendCopy, c == -43)) return ListError::kCommand;
  } else if (anim && (c == -45 || c == -46)) {
    if (!library(kSelfBlendInPlace, c == -45)) return ListError::kCommand;
  } else {
    return ListError::kCommand;
  }
  // Counts the cells after the command: at 7 of 12 cells there are 4 left, enough for a sprite but
  // not for a fill's 7.
  if (operands > size - at - 1) return ListError::kTruncated;
  r.operands = cells.subspan(static_cast<size_t>(at + 1), static_cast<size_t>(operands));
  // Has to follow the bounds check, as a sprite's show flag is its fourth operand; values other
  // than 1 mean not shown.
  if (r.kind == DrawKind::kSprite) r.show = r.operands[3] == 1;
  r.next = at + 1 + operands;
  out = r;
  return ListError::kNone;
}

ListError CheckDrawingList(std::span<const int32_t> cells, int64_t start, LibraryOperandCounts counts,
                           int64_t* failedAt) {
  // Drawing lists only go forward, so this ends within the cells.
  for (int64_t at = start;;) {
    DrawRecord r;
    const ListError e = ReadRecord(cells, at, ListDialect::kDrawing, counts, r);
    if (e != ListError::kNone) {
      if (failedAt) *failedAt = at;
      // kStart on a later record means the walk stepped off the end. A lone sprite in 5 cells puts
      // the next record at 5, which is reported as kNoEnd.
      return e == ListError::kStart && at != start ? ListError::kNoEnd : e;
    }
    if (r.kind == DrawKind::kEnd) return ListError::kNone;
    at = r.next;
  }
}

}  // namespace m32vn
