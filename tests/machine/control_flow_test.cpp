// Structured statements, assignments and the other instructions of the 0x200 group, run
// headless on assembled scripts. Most tests are tables: a short script and the cells it
// must leave behind.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "formats/snapshot_table.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunImage;
using test::RunScript;
using test::StartScript;

// One expected value in the machine's variable array. Cells that a case does not list are not
// compared, so a script may leave working values behind, such as the counter v[20] in the repeated
// switch below.
struct Cell {
  int64_t index;
  int32_t value;
};
// The scripts count on cells starting at 0: one inc v[1] has to give 1, and an expected 0
// therefore shows that a body did not run. A listed 0 is a real check, not filler.
struct Case {
  const char* name;
  const char* source;
  std::vector<Cell> cells;
};

// Each script must end normally (no box) and leave the listed cells.
void RunCases(std::span<const Case> cases) {
  // Each case gets a run of its own, so a cell, a pushed value or a random state left by one
  // script cannot reach the next. The trace puts the case name into any failure message, which is
  // needed because the expectations themselves are shared by all cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunScript(c.source);
    // A fatal assertion returns from RunCases only. The remaining cases of this table are then
    // skipped, but the calling test goes on, as Random does with its die after its table.
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.stopped());
    EXPECT_FALSE(run.stoppedByError());
    // An instruction can report a message and still let the script go on, so the error check above
    // is not enough. Each box becomes a failure that shows its text.
    for (const std::string& box : run.boxes()) ADD_FAILURE() << box;
    for (const Cell& cell : c.cells) EXPECT_EQ(run.cell(cell.index), cell.value) << "v[" << cell.index << "]";
  }
}

// In the scripts below, `inc v[k]` marks that body k ran; v[9] = 1 that execution went
// on after the statement.

TEST(ControlFlowTest, Switch) {
  // Two cases need tracing. With switch 5, the default is met before case 5, so it is taken, and
  // falling through then runs case 5 too: v[4] and v[5] both end at 1. With computed keys, (v[21]
  // = 1) is tried against 3 and fails, case 3 matches, and (v[22] = 7) is still evaluated although
  // its comparison no longer matters. In the inner-switch case, the skipped first body holds a
  // case 2 that would match the outer value, so v[1] stays 0 only if nested labels are passed
  // over.
  const Case cases[] = {
      {"falls through every later case without break",
       R"(
          switch 2
          case 1
            inc v[1]
          case 2
            inc v[2]
          case 3
            inc v[3]
          endswitch
          let v[9], 1)",
       {{1, 0}, {2, 1}, {3, 1}, {9, 1}}},
      {"break leaves after the endswitch",
       R"(
          switch 2
          case 1
            inc v[1]
          case 2
            inc v[2]
            break
          case 3
            inc v[3]
          endswitch
          let v[9], 1)",
       {{1, 0}, {2, 1}, {3, 0}, {9, 1}}},
      {"labels are tried in order: a default before the matching case wins",
       R"(
          switch 5
          case 1
            inc v[1]
          default
            inc v[4]
          case 5
            inc v[5]
          endswitch
          let v[9], 1)",
       {{1, 0}, {4, 1}, {5, 1}, {9, 1}}},
      {"no label taken: on at the endswitch",
       R"(
          switch 5
          case 1
            inc v[1]
          case 2
            inc v[2]
          endswitch
          let v[9], 1)",
       {{1, 0}, {2, 0}, {9, 1}}},
      {"case keys are evaluated when tried and when fallen through",
       R"(
          switch 3
          case (v[21] = 1)
            inc v[1]
          case 3
            inc v[3]
          case (v[22] = 7)
            inc v[7]
          endswitch)",
       {{21, 1}, {22, 7}, {1, 0}, {3, 1}, {7, 1}}},
      {"an inner switch: its labels are skipped, its break leaves only it",
       R"(
          switch 2
          case 1
            switch 2
            case 2
              inc v[1]
            endswitch
          case 2
            switch 8
            case 7
              inc v[7]
            case 8
              inc v[8]
              break
            case 9
              inc v[6]
            endswitch
            inc v[2]
            break
          case 3
            inc v[3]
          endswitch
          let v[9], 1)",
       {{1, 0}, {7, 0}, {8, 1}, {6, 0}, {2, 1}, {3, 0}, {9, 1}}},
      {"a switch runs again after a break left its state behind",
       R"(
          let v[20], 0
      again:
          switch v[20]
          case 0
            inc v[1]
            break
          case 1
            inc v[2]
          endswitch
          inc v[20]
          if_goto again, v[20] < 2)",
       {{1, 1}, {2, 1}}},
      {"break inside if inside a loop inside a case leaves the loop only",
       R"(
          switch 1
          case 1
            while 1
              inc v[1]
              if v[1] == 3
                break
              endif
            endwhile
            inc v[2]
          endswitch)",
       {{1, 3}, {2, 1}}},
  };
  // The repeated switch depends on the opener resetting its state. A break in the first round
  // leaves a label marked as taken in the endswitch; if the second round kept that mark or the old
  // value 0, case 1 would not be chosen properly for v[20] = 1.
  RunCases(cases);
}

// An opener finds its closer by scanning forward over instructions, counting nested statements of
// its kind. The cases cover both that search and the number of rounds, including the value the
// counter keeps when the loop ends.
TEST(ControlFlowTest, Loops) {
  // The data bytes 0x24, 0x02, 0x08, 0x00 have the form of an 8-byte endwhile header, and 0x1224
  // differs from that opcode only in its high bits. The scan must step over both, or the while
  // would pair with the wrong place. For the counting loops, take for v[1], 1, 6, 2: the body runs
  // for 1, 3 and 5, which add up to 9, and the next value 7 is past the limit and is not stored,
  // so v[1] stays 5.
  const Case cases[] = {
      {"while counts",
       R"(
          while v[1] < 5
            inc v[1]
          endwhile
          let v[9], 1)",
       {{1, 5}, {9, 1}}},
      {"scans step over data blocks and high opcodes by their length",
       R"(
          while v[1] < 2
            inc v[1]
            data table
              byte 0x24, 0x02, 0x08, 0x00, 0, 0, 0, 0
            enddata
            .bytes 0x24, 0x12, 0x04, 0x00
          endwhile
          let v[9], 1)",
       {{1, 2}, {9, 1}}},
      {"while false on entry skips its body",
       R"(
          while 0
            inc v[1]
          endwhile
          let v[9], 1)",
       {{1, 0}, {9, 1}}},
      {"while2 and nested whiles",
       R"(
          while2 v[1] < 3
            inc v[1]
            let v[2], 0
            while v[2] < 4
              inc v[2]
              inc v[3]
            endwhile
          endwhile)",
       {{1, 3}, {2, 4}, {3, 12}}},
      {"break leaves a while",
       R"(
          while 1
            inc v[1]
            if v[1] == 3
              break
            endif
          endwhile
          let v[9], 1)",
       {{1, 3}, {9, 1}}},
      {"do runs its body before testing",
       R"(
          do
            inc v[1]
          loop 0
          do
            inc v[2]
          loop2 v[2] < 4
          let v[9], 1)",
       {{1, 1}, {2, 4}, {9, 1}}},
      {"break leaves a do, and a while inside it is counted",
       R"(
          do
            inc v[1]
            while v[3] < 2
              inc v[3]
            endwhile
            if v[1] == 2
              break
            endif
          loop 1
          let v[9], 1)",
       {{1, 2}, {3, 2}, {9, 1}}},
      {"for up",
       R"(
          for v[1], 1, 3, 1
            inc v[2]
          endfor)",
       {{1, 3}, {2, 3}}},
      {"for with start past the limit skips its body",
       R"(
          for v[1], 5, 3, 1
            inc v[2]
          endfor
          let v[9], 1)",
       {{1, 5}, {2, 0}, {9, 1}}},
      {"for with start equal to the limit runs its body once",
       R"(
          for v[1], 3, 3, 1
            inc v[2]
          endfor)",
       {{1, 3}, {2, 1}}},
      {"for down with start equal to the limit runs its body once",
       R"(
          for v[1], -2, -2, -1
            inc v[2]
          endfor)",
       {{1, -2}, {2, 1}}},
      {"for down",
       R"(
          for v[1], 3, 1, -1
            inc v[2]
          endfor)",
       {{1, 1}, {2, 3}}},
      {"for down with start below the limit skips its body",
       R"(
          for v[1], 1, 3, -1
            inc v[2]
          endfor)",
       {{1, 1}, {2, 0}}},
      {"for by 2 keeps the last value the body ran for",
       R"(
          for v[1], 1, 6, 2
            add v[2], v[1]
          endfor)",
       {{1, 5}, {2, 9}}},
      {"limit and step are read once",
       R"(
          let v[5], 3
          for v[1], 1, v[5], 1
            let v[5], 100
            inc v[2]
          endfor)",
       {{1, 3}, {2, 3}}},
      {"nested fors",
       R"(
          for v[1], 1, 3, 1
            for v[2], 1, 4, 1
              inc v[3]
            endfor
          endfor)",
       {{1, 3}, {2, 4}, {3, 12}}},
      {"break leaves a for",
       R"(
          for v[1], 1, 10, 1
            if v[1] == 4
              break
            endif
            inc v[2]
          endfor
          let v[9], 1)",
       {{1, 4}, {2, 3}, {9, 1}}},
      {"break in a switch inside a for leaves the switch only",
       R"(
          for v[1], 1, 3, 1
            switch v[1]
            case 2
              inc v[2]
              break
            default
              inc v[3]
            endswitch
          endfor)",
       {{1, 3}, {2, 1}, {3, 2}}},
  };
  // Reading the limit once matters in the case that sets v[5] to 100 inside the body: the loop
  // still ends at 3, because the endfor works from the stored limit. A negative step turns the end
  // test around, so 3 to 1 by -1 runs three times while 1 to 3 by -1 does not run at all.
  RunCases(cases);
}

// Conditions with assignments in them show which ones were evaluated, and the counters show which
// branch ran. An else or elseif met after a taken branch must lead to the endif, without testing
// anything more.
TEST(ControlFlowTest, If) {
  // In the elseif chain, (v[31] = 0) is false and (v[32] = 5) is true, so v[3] is counted. v[33]
  // stays 0, which proves that the elseif2 after the taken branch was not evaluated. In the nested
  // case, the first if is false and its body holds an if with its own else. If the scan did not
  // count depth, that inner else would be taken for the outer one and v[2] would become 1.
  const Case cases[] = {
      {"true runs the first branch",
       R"(
          if 1
            inc v[1]
          else
            inc v[2]
          endif
          let v[9], 1)",
       {{1, 1}, {2, 0}, {9, 1}}},
      {"false runs the else",
       R"(
          if 0
            inc v[1]
          else
            inc v[2]
          endif
          let v[9], 1)",
       {{1, 0}, {2, 1}, {9, 1}}},
      {"false without else goes on after endif",
       R"(
          if2 0
            inc v[1]
          endif
          let v[9], 1)",
       {{1, 0}, {9, 1}}},
      {"elseif conditions are tried in order; later ones are not evaluated",
       R"(
          if 0
            inc v[1]
          elseif (v[31] = 0)
            inc v[2]
          elseif (v[32] = 5)
            inc v[3]
          elseif2 (v[33] = 6)
            inc v[4]
          else
            inc v[5]
          endif
          let v[9], 1)",
       {{31, 0}, {32, 5}, {33, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 0}, {9, 1}}},
      {"no condition holds: the else",
       R"(
          if 0
            inc v[1]
          elseif2 0
            inc v[2]
          else
            inc v[3]
          endif)",
       {{1, 0}, {2, 0}, {3, 1}}},
      {"a false if skips whole inner statements",
       R"(
          if 0
            if 1
              inc v[1]
            else
              inc v[2]
            endif
            inc v[3]
          elseif 1
            if 0
              inc v[4]
            elseif 0
              inc v[5]
            else
              inc v[6]
            endif
          else
            inc v[7]
          endif
          let v[9], 1)",
       {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 0}, {9, 1}}},
  };
  RunCases(cases);
}

// Results are 32-bit and wrap, and the inputs are picked at the edges where plain C++ signed
// arithmetic would overflow or fault. The opcodes ending in 2 are tested beside their plain forms
// with the same meaning.
TEST(ControlFlowTest, Arithmetic) {
  // A destination must be a cell: let 22, 9 stores nothing, so v[22] stays 0, and reading v[-1]
  // gives 0, which replaces the 5 in v[23]. A shift count of 33 acts as 1 and a bit number of 32
  // acts as bit 0, so clearing it in -1 gives -2. Multiplying 65536 by 65537 gives 2^32 + 65536,
  // which wraps to 65536. A zero divisor gives quotient 0 and remainder 0, and 0x80000000 divided
  // by -1 stays 0x80000000.
  const Case cases[] = {
      {"let rows",
       R"(
          let v[1], 7
          let_not v[2], 5
          let_neg v[3], 5
          let_neg v[4], 0x80000000
          let_const v[5], -9
          eval (v[6] = 3), (v[7] = 4))",
       {{1, 7}, {2, -6}, {3, -5}, {4, INT32_MIN}, {5, -9}, {6, 3}, {7, 4}}},
      {"let rows with every shape of lone operands",
       R"(
          let v[23], 5
          let v[20], 7
          let v[21], v[20]
          let 22, 9
          let v[23], v[-1])",
       {{20, 7}, {21, 7}, {22, 0}, {23, 0}}},
      {"let rows with a computed destination, a computed value, or both",
       R"(
          let v[1], 2
          let v[v[1] + 8], 11
          let_neg v[11], v[1] * 3
          let_not v[v[1] + 10], v[1] + 1)",
       {{1, 2}, {10, 11}, {11, -6}, {12, -4}}},
      {"shifts and rotations take the count modulo 32",
       R"(
          let_shl v[1], 1, 33
          let_shl2 v[2], 3, 2
          let_shr v[3], -1, 28
          let_sar v[4], -8, 1
          let_rol v[5], 0x80000001, 1
          let_rol v[6], 5, 0
          let_ror v[7], 1, 1
          let_ror v[8], 6, 32)",
       {{1, 2}, {2, 12}, {3, 15}, {4, -4}, {5, 3}, {6, 5}, {7, INT32_MIN}, {8, 6}}},
      {"bits",
       R"(
          let_and v[1], 12, 10
          let_or v[2], 12, 10
          let_xor v[3], 12, 10
          let_bit_set v[4], 0, 31
          let_bit_clear v[5], -1, 32)",
       {{1, 8}, {2, 14}, {3, 6}, {4, INT32_MIN}, {5, -2}}},
      {"add, subtract and multiply wrap",
       R"(
          let_add v[1], 0x7FFFFFFF, 1
          let_sub v[2], 0x80000000, 1
          let_mul v[3], 65536, 65537
          let_mul2 v[4], -3, 7)",
       {{1, INT32_MIN}, {2, INT32_MAX}, {3, 65536}, {4, -21}}},
      {"division defines zero operands and never faults",
       R"(
          let_div v[1], 7, -2
          let_div v[2], 5, 0
          let_div v[3], 0, 5
          let_div v[4], 0x80000000, -1
          let_mod v[5], -7, 2
          let_mod v[6], 7, 0
          let_mod v[7], 0x80000000, -1
          let_divu v[8], -2, 2
          let_divu v[10], 5, 0
          let_modu v[11], -1, 10
          let_modu v[12], 0, 3)",
       {{1, -3}, {2, 0}, {3, 0}, {4, INT32_MIN}, {5, -1}, {6, 0}, {7, 0}, {8, INT32_MAX}, {10, 0}, {11, 5}, {12, 0}}},
      {"let_divmod",
       R"(
          let_divmod v[1], v[2], 7, -2
          let v[3], 9
          let v[4], 9
          let_divmod v[3], v[4], 5, 0
          let_divmod v[5], v[6], 0x80000000, -1)",
       {{1, -3}, {2, 1}, {3, 0}, {4, 0}, {5, INT32_MIN}, {6, 0}}},
      {"indexed cells",
       R"(
          let v[105], 9
          let_indexed v[1], 100, 5
          set_indexed 100, 6, 7
          set_indexed 42
          let v[2], v[0]
          set_indexed)",
       {{1, 9}, {106, 7}, {2, 42}, {0, 0}}},
      {"swap and the one-operand updates",
       R"(
          let v[1], 1
          let v[2], 2
          swap v[1], v[2]
          let v[3], 5
          inc v[3]
          let v[4], 5
          dec v[4]
          let v[5], 5
          not v[5]
          let v[6], 5
          neg v[6])",
       {{1, 2}, {2, 1}, {3, 6}, {4, 4}, {5, -6}, {6, -5}}},
      {"updates in place",
       R"(
          let v[1], 3
          shl v[1], 34
          let v[2], 3
          shl2 v[2], 1
          let v[3], -1
          shr v[3], 31
          let v[4], -16
          sar v[4], 2
          let v[5], 1
          rol v[5], 31
          let v[6], 1
          ror v[6], 1
          let v[7], 12
          and v[7], 10
          let v[8], 12
          or v[8], 10
          let v[10], 12
          xor v[10], 10
          bit_set v[11], 3
          let v[12], 15
          bit_clear v[12], 1
          let v[13], 5
          sub v[13], 8
          let v[14], 6
          mul v[14], 7
          let v[15], -6
          mul2 v[15], 7
          let v[16], -2
          divu v[16], 2
          let v[17], -7
          div v[17], 2
          let v[18], -1
          modu v[18], 10
          let v[19], -7
          mod v[19], 2
          let v[20], 7
          div v[20], 0
          let v[21], 0
          add v[21], (v[21] = 10))",
       {{1, 12},         {2, 6},   {3, 1},  {4, -4},  {5, INT32_MIN}, {6, INT32_MIN}, {7, 8},
        {8, 14},         {10, 6},  {11, 8}, {12, 13}, {13, -3},       {14, 42},       {15, -42},
        {16, INT32_MAX}, {17, -3}, {18, 5}, {19, -1}, {20, 0},        {21, 20}}},
      {"compare: the first unequal pair decides and the rest is skipped",
       R"(
          compare v[1], 1, 1, 3, 2, (v[40] = 5), 0
          compare v[2], 1, 1, 2, 5
          compare v[3], 4, 4
          let v[4], 9
          compare v[4]
          let v[5], 9
          compare v[5], 1, 1, (v[41] = 7))",
       {{1, 1}, {40, 0}, {2, -1}, {3, 0}, {4, 0}, {5, 0}, {41, 7}}},
  };
  // Evaluation order shows in two cases. In add v[21], (v[21] = 10) the operand is evaluated
  // before the destination is read, so the sum is 10 + 10 = 20 and not 0 + 10. In compare, the
  // pair 3, 2 decides on 1, so (v[40] = 5) is skipped; but a last key without a partner is still
  // evaluated, which is why v[41] is 7 while the result is 0. The set_indexed forms fall back to
  // cell 0 when given one value, and to 0 in that cell when given none.
  RunCases(cases);
}

// Block instructions come in two forms: one takes its ends as v[...] cells, the _at form takes
// plain numbers. Both must touch the same cells for the same arguments.
TEST(ControlFlowTest, BlocksAndStack) {
  // fill_at 10, 10, 5 sets cells 10 to 19; the clears then take 10 to 12, whichever end is named
  // first, and 15 to 16, while -5 to 0 begins below the array and must not stop the script. A step
  // of 2 from cell 20 with count 3 writes 20, 22 and 24, so the count is of cells written, not of
  // cells spanned.
  const Case cases[] = {
      {"clear either way round, with cells or numbers",
       R"(
          fill_at 10, 10, 5
          clear v[12], v[10]
          clear_at 15, 16
          clear_at -5, 0)",
       {{9, 0}, {10, 0}, {11, 0}, {12, 0}, {13, 5}, {14, 5}, {15, 0}, {16, 0}, {17, 5}}},
      {"fill with its defaults and with a step",
       R"(
          let v[12], 4
          fill v[10], 3, 7
          fill v[12], 1
          fill_at 20, 3, 9, 2)",
       {{10, 7}, {11, 7}, {12, 0}, {13, 0}, {20, 9}, {21, 0}, {22, 9}, {24, 9}, {26, 0}}},
      {"copy_cells: steps default to 1 and the target step to the source step",
       R"(
          let v[10], 1
          let v[11], 2
          let v[12], 3
          let v[13], 4
          let v[14], 5
          copy_cells v[10], v[20], 3
          copy_cells v[10], v[30], 3, 2
          copy_cells_at 10, 40, 3, 2, 1)",
       {{20, 1}, {21, 2}, {22, 3}, {23, 0}, {30, 1}, {32, 3}, {34, 5}, {31, 0}, {40, 1}, {41, 3}, {42, 5}}},
      {"an overlapping copy runs cell by cell upwards",
       R"(
          let v[10], 1
          let v[11], 2
          let v[12], 3
          copy_cells v[10], v[11], 3)",
       {{10, 1}, {11, 1}, {12, 1}, {13, 1}}},
      {"push and pop",
       R"(
          push 5
          push v[1] + 6
          pop v[2]
          pop v[3])",
       {{2, 6}, {3, 5}}},
      {"pop_range undoes push_range, either way round",
       R"(
          let v[10], 1
          let v[11], 2
          let v[12], 3
          push_range v[10], v[12]
          push_range v[12], v[10]
          clear v[10], v[12]
          pop_range v[12], v[10]
          let v[20], v[10] * 100 + v[11] * 10 + v[12]
          clear v[10], v[12]
          pop_range v[10], v[12])",
       {{20, 123}, {10, 1}, {11, 2}, {12, 3}}},
  };
  // The overlapping copy from v[10] to v[11] reads cells that it has just written, so the 1
  // spreads to 11, 12 and 13; a copy through a buffer would give 1, 2, 3 there. In the last case
  // two ranges lie on the stack, so pops must undo the later push first. v[20] keeps the digits 1,
  // 2, 3 as 123 before the cells are cleared for the second pop.
  RunCases(cases);
}

// String variables are byte views of the same array that let and fill use. The expected cells show
// where they lie: variable 0 starts at cell 7000 and each following one 64 cells later, so
// variable 3 starts at 7192.
TEST(ControlFlowTest, StringVariableBytes) {
  // poke8 takes just the low byte of 0x141, so 0x41 lands at byte 1 and the cell reads 0x4100.
  // poke32 at byte 2 of variable 3 splits its value: 0x3344 fills the upper half of cell 7192 and
  // 0x1122 the lower half of 7193. The 0x78 filling makes the terminator visible: poke_text leaves
  // 0x78 after "ab", poke_string puts 0 there. With variable 3 moved to cell 100, byte 4 is the
  // first byte of cell 101.
  const Case cases[] = {
      {"pokes are little-endian and may cross cells",
       R"(
          poke8 0, 1, 0x141
          poke16 1, 1, 0x1234
          poke24 2, 0, 0xAABBCCDD
          poke32 3, 2, 0x11223344)",
       {{7000, 0x4100}, {7064, 0x123400}, {7128, 0xBBCCDD}, {7192, 0x33440000}, {7193, 0x1122}}},
      {"peeks are zero-extended",
       R"(
          poke32 0, 0, -1
          peek8 v[1], 0, 0
          peek16 v[2], 0, 1
          peek24 v[3], 0, 0
          peek32 v[4], 0, 0
          peek32 v[5], 0, 2)",
       {{1, 0xFF}, {2, 0xFFFF}, {3, 0xFFFFFF}, {4, -1}, {5, 0xFFFF}}},
      {"poke_text stores no terminator, poke_string does",
       R"(
          fill_at 7000, 2, 0x78787878
          poke_text 0, 1, "ab"
          fill_at 7064, 2, 0x78787878
          poke_string 1, 1, "ab")",
       {{7000, 0x78626178}, {7064, 0x00626178}, {7065, 0x78787878}}},
      {"a string variable repointed at a cell",
       R"(
          strvar_at 3, v[100]
          strvar_cell v[1], 3
          strvar_cell v[2], 4
          poke8 3, 4, 65)",
       {{1, 100}, {2, 7256}, {101, 65}}},
  };
  RunCases(cases);
}

// The C library's generator from state 1: 41, 18467, 6334, 26500, ...
TEST(ControlFlowTest, Random) {
  // Each random takes one number from the sequence, even when its bounds are equal. After
  // random_seed 1 the draws go 41 to v[4], 18467 to v[5], where a range of one value leaves 5,
  // then 6334 to v[6] and 26500 to v[7]. Bounds may come in either order: 6, 1 gives 1 + 6334 % 6
  // = 5. The range of v[7] holds 2^32 values, more than a 32-bit width can express.
  const Case cases[] = {
      {"the sequence from start-up, restarted by seed 1",
       R"(
          random v[1], 0, 32767
          random v[2], 0, 32767
          random v[3], 32767, 0
          random_seed 1
          random v[4], 0, 32767
          random v[5], 5, 5
          random v[6], 6, 1
          random v[7], 0x80000000, 0x7FFFFFFF)",
       {{1, 41}, {2, 18467}, {3, 6334}, {4, 41}, {5, 5}, {6, 1 + 6334 % 6}, {7, INT32_MIN + 26500}}},
  };
  RunCases(cases);
  // A die: 600 throws land on faces 1..6 only, and on every one of them.
  auto die = RunScript("for v[1], 1, 600, 1\nrandom v[2], 1, 6\ninc v[10 + v[2]]\nendfor");
  // The counts lie in cells 11 to 16. The generator starts from state 1 in each run, so these
  // counts repeat exactly and the lower bound of 50, half the average of 100, cannot fail by
  // chance.
  int32_t throws = 0;
  for (int face = 1; face <= 6; ++face) {
    EXPECT_GT(die.cell(10 + face), 50) << face;
    throws += die.cell(10 + face);
  }
  // A throw outside 1 to 6 would be counted in some other cell, so the sum over the six faces
  // would fall short of 600.
  EXPECT_EQ(throws, 600);

  // A seed of -1 takes the clock. The script draws nothing afterwards, so randomState still holds
  // the seed itself, and reading the time on both sides of the run brackets it without having to
  // know the exact second.
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  auto timed = RunScript("random_seed -1");
  const auto after = static_cast<uint32_t>(std::time(nullptr));
  EXPECT_GE(timed.engine->control.randomState, before);
  EXPECT_LE(timed.engine->control.randomState, after);
}

// Covers copies between the variable array and the saved slots, and from slot to slot.
// Instructions without a slot operand work on slot 0; the _from, _to and _between forms name their
// slots as v[n], where the index n is the slot number and the content of that cell plays no part.
TEST(ControlFlowTest, SavedSlotCells) {
  // Slots 0 and 7 are filled by the test: slot cell c holds c * 10.
  auto run = StartScript(R"(
      slot_get v[1000], v[10], 3
      slot_get_at 2000, 20, 3, 2
      slot_put v[10], v[1100], 2
      slot_put_at 10, 1200, 2, 1, 3
      slot_move v[1000], v[1300], 2
      slot_move_at 2000, 1400, 3, 1, 2
      slot_get_from v[7], v[1000], v[30], 2
      slot_get_from_at v[7], 1005, 40, 1
      let v[50], 55
      let v[51], 56
      slot_put_to v[7], v[50], v[1500], 2
      slot_put_to_at v[7], 50, 1600, 1
      slot_move_between v[0], v[7], v[1001], v[1700], 2
      slot_move_between_at v[7], v[0], 1700, 1800, 1
      end)");
  // StartScript leaves the script not yet run, which gives the test time to fill the slots before
  // the first instruction reads them. The script runs at Continue below.
  ASSERT_TRUE(run.started);
  SnapshotTable& slots = run.engine->snapshots();
  // The image size depends on the number of saved cells, so it is taken from the machine. A slot
  // needs an image of this size from Obtain before SetCell can fill it.
  const size_t size = SnapshotTable::ImageSize(run.engine->m.vars.savedCellCount());
  const int64_t lastCell = 2000 + run.engine->m.vars.savedCellCount() - 1;
  for (int slot : {0, 7}) {
    slots.Obtain(slot, size);
    // The last digit tells the slot apart: cell 1000 holds 10000 in slot 0 and 10007 in slot 7. A
    // read from the wrong slot therefore shows up in the value.
    for (int64_t c = 1000; c <= lastCell; ++c) slots.SetCell(slot, c, static_cast<int32_t>(c * 10 + slot));
  }
  run.Continue(10);
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  for (const std::string& box : run.boxes()) ADD_FAILURE() << box;
  EXPECT_EQ(run.cell(10), 10000);
  EXPECT_EQ(run.cell(12), 10020);
  // slot_get_at 2000, 20, 3, 2 gives one step, and the target takes the same one: slot cells 2000,
  // 2002 and 2004 go to cells 20, 22 and 24. Cell 21 between them must stay 0.
  EXPECT_EQ(run.cell(20), 20000);
  EXPECT_EQ(run.cell(22), 20020);
  EXPECT_EQ(run.cell(24), 20040);
  EXPECT_EQ(run.cell(21), 0);
  EXPECT_EQ(slots.GetCell(0, 1100), 10000);
  EXPECT_EQ(slots.GetCell(0, 1101), 10010);
  // Here the steps differ: source step 1 and target step 3 put v[10] into slot cell 1200 and v[11]
  // into 1203. Cell 1201 is skipped and keeps its filling of 12010.
  EXPECT_EQ(slots.GetCell(0, 1200), 10000);
  EXPECT_EQ(slots.GetCell(0, 1203), 10010);
  EXPECT_EQ(slots.GetCell(0, 1201), 12010);
  EXPECT_EQ(slots.GetCell(0, 1301), 10010);
  // The source step is 1 and the target step is 2, so the third value, from slot cell 2002,
  // arrives at 1404 as 20020.
  EXPECT_EQ(slots.GetCell(0, 1400), 20000);
  EXPECT_EQ(slots.GetCell(0, 1404), 20020);
  EXPECT_EQ(run.cell(30), 10007);
  EXPECT_EQ(run.cell(31), 10017);
  EXPECT_EQ(run.cell(40), 10057);
  EXPECT_EQ(slots.GetCell(7, 1500), 55);
  EXPECT_EQ(slots.GetCell(7, 1501), 56);
  EXPECT_EQ(slots.GetCell(7, 1600), 55);
  // This pair makes a round trip. Slot 0 cells 1001 and 1002 go to slot 7 at 1700, then the first
  // of them comes back to slot 0 at 1800. The 10010 there has no 7 at its end, which shows it
  // started in slot 0, and 1801 keeps its filling because the count was 1.
  EXPECT_EQ(slots.GetCell(7, 1700), 10010);
  EXPECT_EQ(slots.GetCell(7, 1701), 10020);
  EXPECT_EQ(slots.GetCell(0, 1800), 10010);
  EXPECT_EQ(slots.GetCell(0, 1801), 18010);
}

// Slot instructions check the slot number, that the slot holds an image, and that the cells lie in
// the saved range; any failure stops the machine with the number that was refused.
TEST(ControlFlowTest, SavedSlotRefusals) {
  struct Refusal {
    const char* source;
    const char* box;
  };
  // A plain 3 in place of v[3] has no cell index and is reported as -1, and so is the plain 5
  // given as a target. The saved range is pinned from both ends: 999 is refused below it and 44000
  // above. Two cases reach 44000 on a later cell than the first: 43999 with count 2, and 1000 + 2
  // * 21500 = 44000 on the third read. The message names that cell, not the start of the range.
  const Refusal cases[] = {
      {"slot_get v[1000], v[10], 1", "slot_get: スナップショットが空です(0)"},
      {"slot_get_from v[3], v[1000], v[10], 1", "slot_get_from: スナップショットが空です(3)"},
      {"slot_put_to 3, v[10], v[1000], 1", "slot_put_to: スナップショットの番号が異常です(-1)"},
      {"slot_move_between v[7], v[255], v[1000], v[1000], 1",
       "slot_move_between: スナップショットの番号が異常です(255)"},
      {"slot_get_from_at v[7], 999, 10, 1", "slot_get_from_at: スナップショットにないセルです(999)"},
      {"slot_put_to v[7], v[10], 5, 1", "slot_put_to: スナップショットにないセルです(-1)"},
      {"slot_move_between_at v[7], v[7], 1000, 1000, 3, 21500, 1",
       "slot_move_between_at: スナップショットにないセルです(44000)"},
      {"slot_put_to_at v[7], 10, 43999, 2", "slot_put_to_at: スナップショットにないセルです(44000)"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.source);
    auto run = StartScript(c.source);
    ASSERT_TRUE(run.started);
    // Slot 7 holds an image, slot 0 does not.
    run.engine->snapshots().Obtain(7, SnapshotTable::ImageSize(run.engine->m.vars.savedCellCount()));
    // The script must not run before slot 7 has its image, or the cases about cell numbers would
    // stop on an empty slot instead.
    run.Continue(10);
    EXPECT_TRUE(run.stoppedByError());
    // Fatal, because the next line indexes the first box. Exactly one box also shows that the
    // machine stopped at the first refusal and reported it once.
    ASSERT_EQ(run.boxes().size(), 1u);
    EXPECT_EQ(run.boxes()[0], std::string("m32vn: ") + c.box + " (INIT.SO4)");
  }
}

// Every message that stops the machine, once.
TEST(ControlFlowTest, FatalMessages) {
  // Pairs a script that must stop the machine with the message it must show. The prefix and the
  // script name at the end are added where the box is compared.
  struct Fatal {
    const char* source;
    const char* box;
  };
  // An opener looks for its closer even when its body will run, because it stores the loop's state
  // there; so for v[1], 1, 2, 1 without an endfor fails at once. An endif is not a target for
  // break. The stack holds 8192 values: the loop to 8193 fails on its last push, and v[0] to
  // v[8192] is 8193 cells. Popping from an empty stack gives the same message as pushing onto a
  // full one.
  const Fatal cases[] = {
      {"switch 1\ncase 1", "switch の nest が異常です"},
      {"case 1\nendswitch", "switch を通過していないのに case があります"},
      {"default\nendswitch", "switch を通過していないのに case があります"},
      {"break", "endswitch/endfor/endwhile と break の対応が異常です"},
      {"if 1\nbreak\nendif", "endswitch/endfor/endwhile と break の対応が異常です"},
      {"while 1\ninc v[1]", "while と endwhile の対応が異常です"},
      {"while2 0\ninc v[1]", "while と endwhile の対応が異常です"},
      {"do\ninc v[1]", "do と loop の対応が異常です"},
      {"if 0\ninc v[1]", "if と endif の対応が異常です"},
      {"if 0\nelseif 0\ninc v[1]", "if と endif の対応が異常です"},
      {"if 1\nelse\ninc v[1]", "elseif と endif の対応が異常です"},
      {"if 1\nelseif2 1\ninc v[1]", "elseif と endif の対応が異常です"},
      {"for v[1], 1, 2, 1\ninc v[2]", "for と endfor の対応が異常です"},
      {"for v[1], 5, 2, 1\ninc v[2]", "for と endfor の対応が異常です"},
      {"for 5, 1, 2, 1\nendfor", "for の変数が異常です(-1)"},
      {"pop v[1]", "SocStack が overflow しました"},
      {"push 1\npop_range v[1], v[2]", "SocStack が overflow しました"},
      {"for v[1], 1, 8193, 1\npush 1\nendfor", "SocStack が overflow しました"},
      {"push_range v[0], v[8192]", "SocStack が overflow しました"},
      {"strvar_at 1024, v[1]", "strvar_at の文字列変数番号が異常です(1024)"},
      {"strvar_cell v[1], -1", "strvar_cell の文字列変数番号が異常です(-1)"},
      {"poke16 2000, 0, 1", "poke16 の文字列変数番号が異常です(2000)"},
      {"peek8 v[1], -5, 0", "peek8 の文字列変数番号が異常です(-5)"},
      {"poke_string 1024, 0, \"a\"", "poke_string の文字列変数番号が異常です(1024)"},
  };
  for (const Fatal& c : cases) {
    SCOPED_TRACE(c.source);
    auto run = RunScript(c.source);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.stoppedByError());
    ASSERT_EQ(run.boxes().size(), 1u);
    EXPECT_EQ(run.boxes()[0], std::string("m32vn: ") + c.box + " (INIT.SO4)");
  }
}

// Damaged images: the scans stop the machine instead of looping or reading outside.
TEST(ControlFlowTest, MalformedScans) {
  // Here source may hold raw bytes that are no valid instruction, and the box names the offset in
  // the image at which the scan or the run gave up.
  struct Damaged {
    const char* source;
    const char* box;
    bool cutEnd;  // drop the final end instruction
  };
  // Each instruction starts with a 4-byte header whose second half is its length. A length of 2
  // cannot even cover the header, and a scan trusting a length of 0 or so would not move on. A do
  // is 4 bytes long, so the length 0x20 after it leads to 4 + 32 = 36, past the end. The closers
  // fail on missing room for state: an endswitch uses bytes up to offset 8 and so needs more than
  // 8, and an endfor keeps four words from offset 4, so 16 bytes are too few.
  const Damaged cases[] = {
      // while 1 is 10 bytes (header, 0x01 1, 0x00): the scan meets the bad length at 10.
      {"while 1\n.bytes 0x5C, 0x02, 0x02, 0x00\nendwhile", "命令の長さが異常です(10)", false},
      {"while 1\n.bytes 0x5C, 0x02, 0x00, 0x80\nendwhile", "命令の長さが異常です(10)", false},
      {"while 1\ninc v[1]", "スクリプトの終わりを越えました(20)", true},
      {"do\n.bytes 0x5C, 0x02, 0x20, 0x00", "スクリプトの終わりを越えました(36)", true},
      // Closers too short to hold their state.
      {"while 1\n.bytes 0x24, 0x02, 0x04, 0x00", "命令の長さが異常です(10)", false},
      {"switch 1\n.bytes 0x1E, 0x02, 0x08, 0x00, 0, 0, 0, 0", "命令の長さが異常です(10)", false},
      {".bytes 0x1E, 0x02, 0x04, 0x00", "命令の長さが異常です(0)", false},
      {"for v[1], 1, 2, 1\n.bytes 0x2F, 0x02, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0",
       "命令の長さが異常です(28)", false},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<uint8_t> image = test::AssembleOrFail(c.source);
    // The assembler adds a 4-byte end to a script that has none. Dropping it makes the image stop
    // right after the last instruction, so the scan has nothing to meet but the limit itself: 10
    // bytes of while and 10 of inc give 20.
    if (c.cutEnd) image.resize(image.size() - 4);
    auto run = RunImage(image);
    EXPECT_TRUE(run.stoppedByError());
    ASSERT_EQ(run.boxes().size(), 1u);
    EXPECT_EQ(run.boxes()[0], std::string("m32vn: ") + c.box + " (INIT.SO4)");
  }
}

// The closers' state in the image: offsets from the image base, written by the openers.
TEST(ControlFlowTest, CloserStateLivesInTheImage) {
  // The labels mark the closers so that their bytes can be read after the run. Openers write their
  // state into the closer instruction, so the running image changes and differs from the assembled
  // one.
  AsmResult r = Assemble(R"(
      let v[1], 0
  top:
      while v[1] < 2
        inc v[1]
  ew:
      endwhile
      do
  body:
        inc v[2]
  lp:
      loop v[2] < 2
      switch 3
      case 3
        break
  es:
      endswitch
      for v[3], 1, 4, 2
  fbody:
        inc v[4]
  ef:
      endfor
      end)");
  ASSERT_TRUE(r.errors.empty());
  auto run = RunImage(r.image);
  ASSERT_FALSE(run.stoppedByError());
  // This must be the machine's own copy, since r.image is what the assembler produced. The labels
  // are offsets from its start.
  const uint8_t* image = run.engine->m.levels[0].image->data();
  // Reads a word at a byte offset behind a label. memcpy is used because instruction lengths vary,
  // as with the 10-byte while, so a state word need not be aligned for an int32_t.
  auto word = [&](const char* label, uint32_t at) {
    int32_t v;
    std::memcpy(&v, image + r.labels.at(label) + at, 4);
    return v;
  };
  // An endwhile goes back to the while itself, because the condition has to be evaluated again. A
  // loop holds its own condition and so goes back to the first instruction of the body.
  EXPECT_EQ(word("ew", 4), static_cast<int32_t>(r.labels.at("top")));
  EXPECT_EQ(word("lp", 4), static_cast<int32_t>(r.labels.at("body")));
  // A break leaves the endswitch's state behind: value 3, a label taken.
  EXPECT_EQ(word("es", 4), 3);
  EXPECT_EQ(image[r.labels.at("es") + 8], 2);
  // The endfor's words are, in order, the offset of the body, the cell index of the counter, the
  // limit and the step. With them it can advance the counter without evaluating the for again.
  EXPECT_EQ(word("ef", 4), static_cast<int32_t>(r.labels.at("fbody")));
  EXPECT_EQ(word("ef", 8), 3);
  EXPECT_EQ(word("ef", 12), 4);
  EXPECT_EQ(word("ef", 16), 2);
  // The counter takes 1 and 3; the next value 5 is past the limit 4 and is not stored, so the body
  // ran twice and v[3] stays 3.
  EXPECT_EQ(run.cell(3), 3);
  EXPECT_EQ(run.cell(4), 2);
  // The scan that found the endfor stopped there, at depth 0.
  EXPECT_EQ(run.engine->control.scanPosition, r.labels.at("ef"));
  EXPECT_EQ(run.engine->control.scanDepth, 0);
}

// No label matches 7, so control arrives at the endswitch and executes it, while a break goes on
// behind it. This is the path on which the state gets cleared, in contrast to the test above.
TEST(ControlFlowTest, EndswitchRunClearsItsState) {
  AsmResult r = Assemble(R"(
      switch 7
      case 1
        inc v[1]
  es:
      endswitch
      end)");
  ASSERT_TRUE(r.errors.empty());
  auto run = RunImage(r.image);
  ASSERT_FALSE(run.stoppedByError());
  const uint8_t* es = run.engine->m.levels[0].image->data() + r.labels.at("es");
  // Bytes 4 to 7 are the switch value and byte 8 is the mark for a taken label. The header in
  // bytes 0 to 3 must stay, as later scans need its opcode and length.
  for (int k = 4; k < 9; ++k) EXPECT_EQ(es[k], 0) << k;
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// Counts far beyond the array cost only the cells they can reach, so a damaged operand
// cannot stall a pass for minutes.
TEST(ControlFlowTest, HugeCountsStopAtTheArray) {
  // The array has 74096 cells, so a fill from 74000 can reach 96 of them although its count is
  // 0x7FFFFFFF. The second fill starts far below 0 with step 16 and must get to the array without
  // walking through the roughly 134 million steps before it. Three ticks are all the script gets.
  auto run = test::RunScript(R"(
      fill v[74000], 0x7FFFFFFF, 9
      fill_at -0x7FFFFFF0, 0x7FFFFFFF, 4, 0x10
      copy_cells_at 74000, 200, 0x7FFFFFFF, 1, 0
      let v[1], 1
      end)",
                             test::RunSettings{.maxTicks = 3});
  EXPECT_TRUE(run.stopped());
  EXPECT_EQ(run.cell(1), 1);
  // The last cell of the array must be written and the one before the start must not. Neither
  // index is a multiple of 16, so the second fill does not touch them.
  EXPECT_EQ(run.cell(74095), 9);
  EXPECT_EQ(run.cell(73999), 0);
  // A target step of 0 keeps the last source read, here a cell past the array.
  EXPECT_EQ(run.cell(200), 0);
  // Cells reached by the negative start: -0x7FFFFFF0 + i * 16 for the i that land inside.
  int32_t reached = 0;
  // The index is 64 bits wide because c + 0x7FFFFFF0 leaves the 32-bit range from c = 16 on. The
  // start is itself a multiple of 16, so the cells hit are 0, 16, 32 and so on, 4631 in the array.
  for (int64_t c = 0; c < 74096; ++c)
    if ((c + 0x7FFFFFF0LL) % 16 == 0 && run.cell(c) == 4) ++reached;
  EXPECT_GT(reached, 4000);
}

}  // namespace
}  // namespace m32vn
