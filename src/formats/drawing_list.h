// The icon data buffer and the reading of the drawing lists kept in it (and, with the
// animation additions, of animation lists): which command a record holds, its operand
// cells, and where the next record starts. Running the records is the engine's part.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "formats/sprite_store.h"

namespace m32vn {

// Signed 32-bit cells, all 0 when allocated, addressed from 0.
class IconData {
 public:
  // Replaces the buffer by `bytes` bytes of zero cells (0: no buffer); refused like the
  // stores for negative sizes and sizes above kMaxStoreCapacity. A size that is not a
  // multiple of 4 has its last partial cell left out.
  StoreError Allocate(int64_t bytes);
  void Free();

  int32_t capacity() const { return capacity_; }
  std::span<const int32_t> cells() const { return cells_; }

  // Stores values into cells index, index + 1, ...; false, with nothing stored, when any
  // of them would fall outside the buffer.
  bool Set(int64_t index, std::span<const int32_t> values);

 private:
  std::vector<int32_t> cells_;
  int32_t capacity_ = 0;
};

enum class DrawKind {
  kEnd,          // -1 (drawing lists: the end; animation lists: stop)
  kSprite,       // n >= 0: slot, x, y, show
  kCopy,         // -4/-5 (show), -8/-9: mode, key, src slot, sx, sy, w, h, dst slot, dx, dy
  kFill,         // -6/-7 (show), -10/-11: mode, colour, slot, x, y, w, h
  kSwap,         // -12: slot A, slot B
  kGraphicsLib,  // -13 - k: the operands of graphics library sub-command k
  kWait,         // animation -2: n
  kJump,         // animation -3: cell
};

enum class ListDialect { kDrawing, kAnimation };

struct DrawRecord {
  DrawKind kind = DrawKind::kEnd;
  int32_t command = -1;
  int32_t subcommand = -1;  // kGraphicsLib: k (animation -43..-46: 31 or 33)
  bool rgb = false;         // copies and fills: the key or colour is an RGB value
  bool show = false;        // copies, fills, library records: show the changed rectangle
  std::span<const int32_t> operands;
  int64_t next = 0;  // the cell after the last operand
};

enum class ListError {
  kNone,
  kStart,      // the start cell is outside the cells
  kCommand,    // a command no list defines (drawing lists: -2, -3 and below -42)
  kTruncated,  // the record's operands run past the last cell
  kNoEnd,      // the cells end before an end record
};
const char* ListErrorText(ListError e);

// Operand counts of the graphics library's sub-commands, by number (-1: not defined);
// the engine builds it from its instruction table.
using LibraryOperandCounts = std::span<const int>;

// The record at cell `at`.
ListError ReadRecord(std::span<const int32_t> cells, int64_t at, ListDialect dialect, LibraryOperandCounts counts,
                     DrawRecord& out);

// Checks a whole drawing list from `start` before anything of it is run: every record
// readable and an end record before the cells end. `failedAt` gets the cell of the fault.
ListError CheckDrawingList(std::span<const int32_t> cells, int64_t start, LibraryOperandCounts counts,
                           int64_t* failedAt = nullptr);

}  // namespace m32vn
