// Icon data writes and the reading of drawing and animation list records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/drawing_list.h"

namespace m32vn {
namespace {

// Graphics library operand counts as the instruction table gives them (0..41, with 35
// and 36 not reachable from a list).
std::vector<int> Counts() {
  // The index is the sub-command and the value its operand count, so a record takes that count
  // plus one cell for the command. Entry 2 holds 11, which makes a -15 record 12 cells long. The
  // two -1 entries keep the later indexes in place.
  std::vector<int> c = {9,  9,  11, 11, 10, 10, 12, 12, 11, 11, 13, 13, 14, 14, 16, 16, 11, 11, 12, 12, 14,
                        14, 14, 14, 15, 15, 14, 14, 10, 10, 8,  11, 11, 8,  8,  -1, -1, 6,  6,  6,  10, 10};
  return c;
}

TEST(IconData, WritesStayInside) {
  IconData d;
  EXPECT_FALSE(d.Set(0, std::vector<int32_t>{1}));  // no buffer
  EXPECT_EQ(d.Allocate(-4), StoreError::kCapacity);
  // 67 bytes hold 16 whole cells; the 3 bytes left over count towards the capacity but form no
  // cell.
  ASSERT_EQ(d.Allocate(4 * 16 + 3), StoreError::kNone);
  EXPECT_EQ(d.cells().size(), 16u);
  EXPECT_EQ(d.capacity(), 67);
  // _add_icon_data with 10 and three values: cells 10 to 12; the position becomes 13.
  const std::vector<int32_t> v = {7, 8, 9};
  ASSERT_TRUE(d.Set(10, v));
  // The slice takes one cell on either side of the write, so a write that started early or ran
  // long would show as a non-zero neighbour.
  EXPECT_EQ(std::vector<int32_t>(d.cells().begin() + 9, d.cells().begin() + 14), (std::vector<int32_t>{0, 7, 8, 9, 0}));
  EXPECT_TRUE(d.Set(13, v));
  EXPECT_FALSE(d.Set(14, std::vector<int32_t>{5, 5, 5}));  // would run past cell 15: nothing stored
  // Still the 8 of the write at 13, which filled cells 13 to 15; a refused write must not store
  // its leading part.
  EXPECT_EQ(d.cells()[14], 8);
  EXPECT_FALSE(d.Set(-1, v));
  // An empty write may stand at 16, one past the last cell, because 16 + 0 still fits; 17 is
  // refused even with nothing to store.
  EXPECT_TRUE(d.Set(16, {}));
  EXPECT_FALSE(d.Set(17, {}));
}

TEST(DrawingList, RecordLengths) {
  struct Case {
    int32_t command;
    ListDialect dialect;
    DrawKind kind;
    int cells;  // command and operands
    bool show, rgb;
    int subcommand;
  };
  const auto D = ListDialect::kDrawing, A = ListDialect::kAnimation;
  // Neighbouring commands differ in one flag: -4 and -5 in rgb, -4 and -8 in show. The sub-command
  // stays -1 unless the record is a graphics library call.
  const std::vector<Case> cases = {
      {0, D, DrawKind::kSprite, 5, true, false, -1},         {7, D, DrawKind::kSprite, 5, true, false, -1},
      {-4, D, DrawKind::kCopy, 11, true, false, -1},         {-5, D, DrawKind::kCopy, 11, true, true, -1},
      {-8, D, DrawKind::kCopy, 11, false, false, -1},        {-9, D, DrawKind::kCopy, 11, false, true, -1},
      {-6, D, DrawKind::kFill, 8, true, false, -1},          {-7, D, DrawKind::kFill, 8, true, true, -1},
      {-10, D, DrawKind::kFill, 8, false, false, -1},        {-11, D, DrawKind::kFill, 8, false, true, -1},
      {-12, D, DrawKind::kSwap, 3, false, false, -1},        {-13, D, DrawKind::kGraphicsLib, 10, true, false, 0},
      {-15, D, DrawKind::kGraphicsLib, 12, true, false, 2},  {-42, D, DrawKind::kGraphicsLib, 11, false, false, 29},
      {-2, A, DrawKind::kWait, 2, false, false, -1},         {-3, A, DrawKind::kJump, 2, false, false, -1},
      {-43, A, DrawKind::kGraphicsLib, 12, true, false, 31}, {-46, A, DrawKind::kGraphicsLib, 9, false, false, 33},
      {-1, D, DrawKind::kEnd, 1, false, false, -1},
  };
  const std::vector<int> counts = Counts();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command));
    // The record starts at cell 3, not 0, which shows that next is a position in the whole list
    // and not a length.
    std::vector<int32_t> cells(40, 1);
    cells[3] = c.command;
    DrawRecord r;
    ASSERT_EQ(ReadRecord(cells, 3, c.dialect, counts, r), ListError::kNone);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.next, 3 + c.cells);
    EXPECT_EQ(static_cast<int>(r.operands.size()), c.cells - 1);
    EXPECT_EQ(r.show, c.show);
    EXPECT_EQ(r.rgb, c.rgb);
    EXPECT_EQ(r.subcommand, c.subcommand);
    // One cell fewer and the record runs past the data.
    cells.resize(static_cast<size_t>(3 + c.cells - 1));
    // An end record is one cell long, so the cut removes the command itself and no started record
    // is left to be truncated.
    if (c.cells > 1) {
      EXPECT_EQ(ReadRecord(cells, 3, c.dialect, counts, r), ListError::kTruncated);
    }
  }
}

TEST(DrawingList, UndefinedCommandsRefused) {
  const std::vector<int> counts = Counts();
  // The first four are defined in animation lists but not in drawing lists; -47 is defined in
  // neither. INT32_MIN has no positive counterpart in 32 bits, so a table index made by negating
  // it would overflow.
  for (int32_t c : {-2, -3, -43, -46, -47, INT32_MIN}) {
    std::vector<int32_t> cells = {c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    DrawRecord r;
    EXPECT_EQ(ReadRecord(cells, 0, ListDialect::kDrawing, counts, r), ListError::kCommand) << c;
  }
  std::vector<int32_t> cells(20, 0);
  cells[0] = -47;
  DrawRecord r;
  EXPECT_EQ(ReadRecord(cells, 0, ListDialect::kAnimation, counts, r), ListError::kCommand);
  cells[0] = -13;  // sub-command 0 unknown to a table without counts
  EXPECT_EQ(ReadRecord(cells, 0, ListDialect::kDrawing, {}, r), ListError::kCommand);
}

TEST(DrawingList, WholeListChecked) {
  const std::vector<int> counts = Counts();
  // A -4 record followed by -1: one copy, then the end.
  std::vector<int32_t> cells = {99, -4, 0, -1, 1, 0, 0, 8, 8, 2, 0, 0, -1};
  // The check starts at cell 1 and must step from record to record: cell 3 holds -1 as an operand
  // of the copy, and a plain search for -1 would take it for the end.
  EXPECT_EQ(CheckDrawingList(cells, 1, counts), ListError::kNone);
  DrawRecord r;
  ASSERT_EQ(ReadRecord(cells, 1, ListDialect::kDrawing, counts, r), ListError::kNone);
  EXPECT_EQ(r.next, 12);
  int64_t at = 0;
  EXPECT_EQ(CheckDrawingList(cells, 13, counts, &at), ListError::kStart);
  EXPECT_EQ(CheckDrawingList(cells, -1, counts, &at), ListError::kStart);
  // The copy itself is still complete in cells 1 to 11, so the fault is reported at 12, where the
  // next record should begin.
  cells.pop_back();  // no end record
  EXPECT_EQ(CheckDrawingList(cells, 1, counts, &at), ListError::kNoEnd);
  EXPECT_EQ(at, 12);
  // -3 is a jump in an animation list, but this check reads the drawing dialect.
  cells.push_back(-3);
  EXPECT_EQ(CheckDrawingList(cells, 1, counts, &at), ListError::kCommand);
  EXPECT_EQ(at, 12);
}

}  // namespace
}  // namespace m32vn
