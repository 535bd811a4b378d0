// Assignment and arithmetic on cells, blocks of cells, the shared stack, copies to and
// from the saved slots, bytes of string variables, random numbers and conditional jumps.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <ctime>
#include <string>

#include "formats/snapshot_table.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/soc_stack.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

// ---- the operations ------------------------------------------------------------------
// Shift and rotate counts are taken modulo 32; divisions define a zero operand as giving
// 0, and the one quotient that does not fit (INT_MIN / -1) wraps, with remainder 0.

int32_t Not(int32_t a) { return ~a; }
// Negating in 64 bits keeps INT_MIN from overflowing: 2147483648 does not fit an int32_t, and Wrap
// folds it back to -2147483648. Div relies on this for a divisor of -1.
int32_t Neg(int32_t a) { return Wrap(-static_cast<int64_t>(a)); }
// The sum is formed in 64 bits because signed 32-bit overflow is undefined in C++; INT_MAX + 1
// comes out as INT_MIN.
int32_t Inc(int32_t a) { return Wrap(static_cast<int64_t>(a) + 1); }
int32_t Dec(int32_t a) { return Wrap(static_cast<int64_t>(a) - 1); }
// U and S reinterpret the same 32 bits as unsigned or signed. The shifts, rotations and unsigned
// divisions go through them, so -1 enters as 4294967295 and a result with the top bit set comes
// back negative.
uint32_t U(int32_t a) { return static_cast<uint32_t>(a); }
int32_t S(uint32_t a) { return static_cast<int32_t>(a); }
// The mask keeps the count within 0..31, since C++ leaves a shift by 32 or more, or by a negative
// count, undefined. A count of 33 shifts by 1, 32 leaves the value as it is, and -1 shifts by 31.
int32_t Shl(int32_t a, int32_t n) { return S(U(a) << (n & 31)); }
// Shifting the unsigned form brings zeros in from the left: -8 shifted by 1 gives 0x7FFFFFFC. Sar
// below differs in just this point.
int32_t Shr(int32_t a, int32_t n) { return S(U(a) >> (n & 31)); }
// The operand stays signed, so copies of the sign bit come in from the left: -8 shifted by 1 gives
// -4, and -1 stays -1 for any count.
int32_t Sar(int32_t a, int32_t n) { return a >> (n & 31); }
int32_t Rol(int32_t a, int32_t n) { return S(std::rotl(U(a), n & 31)); }
int32_t Ror(int32_t a, int32_t n) { return S(std::rotr(U(a), n & 31)); }
int32_t And(int32_t a, int32_t b) { return a & b; }
int32_t Or(int32_t a, int32_t b) { return a | b; }
int32_t Xor(int32_t a, int32_t b) { return a ^ b; }
// The bit number is taken modulo 32 like a shift count, so 33 sets bit 1. The 1 is unsigned so
// that bit 31 can be formed without touching a sign.
int32_t BitSet(int32_t a, int32_t n) { return a | S(1u << (n & 31)); }
int32_t BitClear(int32_t a, int32_t n) { return a & ~S(1u << (n & 31)); }
int32_t Add(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) + b); }
int32_t Sub(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) - b); }
// The product of two 32-bit values fits in 64 bits, so only Wrap loses anything: 65536 * 65536 is
// 2^32 and becomes 0.
int32_t Mul(int32_t a, int32_t b) { return Wrap(static_cast<int64_t>(a) * b); }
// Both operands are read as unsigned, so -1 / 2 gives 2147483647 here, where Div gives 0. The test
// of b keeps the division from being undefined; a zero dividend would give 0 anyway.
int32_t DivU(int32_t a, int32_t b) { return a == 0 || b == 0 ? 0 : S(U(a) / U(b)); }
int32_t ModU(int32_t a, int32_t b) { return a == 0 || b == 0 ? 0 : S(U(a) % U(b)); }
// Signed division truncates toward zero, so -7 / 2 is -3, not -4. Mod matches it with -1, which
// keeps quotient * b + remainder equal to a for a nonzero b.
int32_t Div(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  // INT_MIN / -1 is undefined in C++ and traps on some processors, so a divisor of -1 is turned
  // into a wrapping negation, which gives the same quotient for the other dividends.
  return b == -1 ? Neg(a) : a / b;
}
// The remainder takes the sign of the dividend: -7 mod 2 is -1 and 7 mod -2 is 1. A divisor of -1
// leaves no remainder for any dividend, and returning early avoids INT_MIN % -1, which is
// undefined like the quotient.
int32_t Mod(int32_t a, int32_t b) {
  if (a == 0 || b == 0 || b == -1) return 0;
  return a % b;
}

using Unary = int32_t (*)(int32_t);
using Binary = int32_t (*)(int32_t, int32_t);

// R x, V a: x := op(a). The common operands (a constant or a variable each) are read
// without a call; anything longer goes on out of line, from where the reading stopped.
template <Unary kOp>
[[gnu::noinline]] Flow LetUnaryFrom(Machine& m, int32_t x) {
  // The target index was read by the caller, so the reading position now stands at the value
  // operand. The store comes after the value has been evaluated in full, so an expression that
  // mentions x sees its old contents.
  m.vars.Set(x, kOp(m.ReadValue()));
  return Flow::kContinue;
}
// The slow path from the start of the operands: it reads the target index as a full expression and
// then hands over to LetUnaryFrom. Being kept out of line, it leaves the fast handler small.
template <Unary kOp>
[[gnu::noinline]] Flow LetUnaryEvaluated(Machine& m) {
  return LetUnaryFrom<kOp>(m, m.ReadVarIndex());
}
// The operation is a template argument, so each opcode gets a handler of its own with the
// operation known at compile time instead of called through a pointer at run time.
template <Unary kOp>
Flow LetUnary(Engine& e) {
  Machine& m = e.m;
  int32_t x, a;
  // On false the contents of x and a are not used: the slow path reads both operands itself, and
  // so needs the reading position to be at the R operand still.
  if (!m.ReadLoneVarIndexAndValue(x, a)) [[unlikely]]
    return LetUnaryEvaluated<kOp>(m);
  m.vars.Set(x, kOp(a));
  return Flow::kContinue;
}

// R x, V a, V b: x := op(a, b)
template <Binary kOp>
Flow LetBinary(Engine& e) {
  Machine& m = e.m;
  // Operands lie one after another in the code and each read moves the position on, so the three
  // reads are separate statements. As arguments of one call they could run in any order, and a
  // subtraction or division might get its operands exchanged.
  int32_t x = m.ReadVarIndex();
  int32_t a = m.ReadValue();
  int32_t b = m.ReadValue();
  m.vars.Set(x, kOp(a, b));
  return Flow::kContinue;
}

// R x: x := op(x)
template <Unary kOp>
Flow UpdateUnary(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  // The index is read once and used for both the load and the store, so an operand expression that
  // computes the variable is evaluated a single time.
  m.vars.Set(x, kOp(m.vars.Get(x)));
  return Flow::kContinue;
}

// R x, V a: x := op(x, a), x read after a was evaluated
template <Binary kOp>
Flow Update(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t a = m.ReadValue();
  // Reading x this late matters when evaluating a changes x. If x holds 5 and the operand
  // expression stores 7 into x and yields 2, an add leaves 9, not 7. Loading x before the operand
  // would change that result.
  m.vars.Set(x, kOp(m.vars.Get(x), a));
  return Flow::kContinue;
}

// The identity operation, which lets the plain assignment share LetUnary and its fast path with
// the other one-operand forms.
int32_t Same(int32_t a) { return a; }

// The value is a raw 32-bit word in the code, taken with ReadDword and not evaluated as an
// expression. Its bits are stored unchanged, whatever they would mean as an operand.
Flow LetConst(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  m.vars.Set(x, m.ReadDword());
  return Flow::kContinue;
}

// Both inputs are evaluated before either store, so q or r may be one of the variables that a and
// b are computed from. For -7 and 2, q receives -3 and r receives -1. If q and r name the same
// variable, the remainder is stored last and stays.
Flow LetDivMod(Engine& e) {
  Machine& m = e.m;
  int32_t q = m.ReadVarIndex();
  int32_t r = m.ReadVarIndex();
  int32_t a = m.ReadValue();
  int32_t b = m.ReadValue();
  m.vars.Set(q, Div(a, b));
  m.vars.Set(r, Mod(a, b));
  return Flow::kContinue;
}

// The operands after x are summed into one cell number, so a base and several offsets can be given
// apart: 1000, 5 and 2 read cell 1007. With no terms the sum is 0 and cell 0 is read.
Flow LetIndexed(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t cell = 0;
  while (m.MoreOperands()) cell = Add(cell, m.ReadValue());
  m.vars.Set(x, m.vars.Get(cell));
  return Flow::kContinue;
}

// The last operand is the value; every one before it adds to the cell number.
Flow SetIndexed(Engine& e) {
  Machine& m = e.m;
  int32_t cell = 0, value = 0;
  // The first operand is held as the value for now, since whether it is an index term or the value
  // shows only once it is known if another operand follows. With a single operand the cell number
  // stays 0, so that operand goes into cell 0.
  if (m.MoreOperands()) value = m.ReadValue();
  while (m.MoreOperands()) {
    // Another operand follows, so the one held so far was an index term. For 100, 5, 42 the cell
    // goes 0, 100, 105 while the value goes 100, 5, 42, and cell 105 receives 42.
    cell = Add(cell, value);
    value = m.ReadValue();
  }
  m.vars.Set(cell, value);
  return Flow::kContinue;
}

// Both indices are read before any cell changes, so an operand expression for y cannot see a
// half-done exchange. Naming the same variable twice leaves it as it was.
Flow Swap(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t y = m.ReadVarIndex();
  int32_t t = m.vars.Get(x);
  m.vars.Set(x, m.vars.Get(y));
  m.vars.Set(y, t);
  return Flow::kContinue;
}

// Each ReadValue also moves the reading position on, so the loop both runs the expressions and
// brings the machine to the end of the instruction. An instruction without operands does nothing.
Flow Eval(Engine& e) {
  Machine& m = e.m;
  while (m.MoreOperands()) m.ReadValue();
  return Flow::kContinue;
}

// Pairs in order; the first unequal pair decides. A lone last operand (never compiled)
// is evaluated and decides nothing.
Flow Compare(Engine& e) {
  Machine& m = e.m;
  // The index of x is taken first but x is written only at the end, so pairs that mention x
  // compare its old contents. With no pairs at all, x receives 0.
  int32_t x = m.ReadVarIndex();
  int32_t result = 0;
  while (m.MoreOperands()) {
    int32_t a = m.ReadValue();
    if (!m.MoreOperands()) break;
    int32_t b = m.ReadValue();
    if (a != b) {
      // The comparison is signed, and its sign tells the order: for the pairs (3, 3), (2, 5), (9,
      // 1) the second one decides, with -1.
      result = a > b ? 1 : -1;
      // The remaining operands have not been read, so the position has to be moved past them by
      // hand; otherwise the next instruction would be decoded from the middle of this one. Their
      // expressions are not evaluated, so their side effects do not happen.
      m.pc = m.InstructionEnd();
      break;
    }
  }
  m.vars.Set(x, result);
  return Flow::kContinue;
}

// ---- blocks of cells -------------------------------------------------------------------

// The cell operand of the two forms of a block instruction: the variable an expression
// names, or a number.
template <bool kNumeric>
int64_t ReadCell(Machine& m) {
  // In the variable form the index itself is the result, not the contents of the variable. The
  // numeric form uses the value of an expression as the cell number. Widening to 64 bits here lets
  // callers compute start + i * step without 32-bit overflow.
  return kNumeric ? m.ReadValue() : m.ReadVarIndex();
}

// Clears the cells from one end to the other, both included, in whichever order the ends were
// given. The part of the range outside the array is cut off first, so a range of -5 to 3 clears
// cells 0 to 3.
template <bool kNumeric>
Flow Clear(Engine& e) {
  Machine& m = e.m;
  int64_t a = ReadCell<kNumeric>(m);
  int64_t b = ReadCell<kNumeric>(m);
  // Cells outside the array would be dropped one by one; skip them at once.
  int64_t first = std::max<int64_t>(std::min(a, b), 0);
  // The upper end is cut to the last cell of the array. When the whole range lies outside, last
  // ends up below first, and neither the charge nor the loop takes place.
  int64_t last = std::min<int64_t>(std::max(a, b), m.vars.size() - 1);
  // The guard is needed because the count is converted to unsigned: for an empty range a negative
  // difference would turn into a huge amount of work. The charge comes before the loop and counts
  // just the cells about to be written.
  if (last >= first) ChargeWork(e, static_cast<uint64_t>(last - first + 1));
  for (int64_t c = first; c <= last; ++c) m.vars.Set(c, 0);
  return Flow::kContinue;
}

// The iterations i of 0 .. count - 1 whose cell first + i * step lies in 0 .. size - 1.
// The cells move one way, so these form one run; with step 0 every iteration stores into
// the same cell and only the last one counts. Loops over a huge count then cost no more
// than the cells they can actually reach.
struct Run {
  // A half-open range: begin is the first iteration to run and end is one past the last, so end -
  // begin is the number of iterations and {0, 0} stands for none.
  int64_t begin, end;
};
// C++ division truncates toward zero, which is one too high for a negative inexact quotient. The
// correction subtracts 1 when there is a remainder and the signs differ: -7 / 2 truncates to -3
// and becomes -4, while -8 / 2 stays -4. b must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
// Rounding up is rounding down mirrored through zero: for 7 / 2, the floor of -7 / 2 is -4, and
// the result is 4.
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
// Solves 0 <= first + i * step <= size - 1 for i and cuts the answer to the iterations that exist.
// All arithmetic is in 64 bits, so 32-bit operands, INT_MIN as a step included, can be negated and
// subtracted without overflow.
Run LiveIterations(int64_t first, int64_t step, int64_t count, int64_t size) {
  if (count <= 0) return {0, 0};
  // Step 0 is taken apart because the divisions below would divide by it. The result is a single
  // iteration, number count - 1, or none when that one cell lies outside the array.
  if (step == 0) return first >= 0 && first < size ? Run{count - 1, count} : Run{0, 0};
  int64_t lo, hi;  // inclusive bounds on i
  if (step > 0) {
    // Rising cells: lo is the first iteration at or above cell 0, hi the last one at or below the
    // final cell. With first -5, step 3 and size 10, lo is 5 / 3 rounded up, 2, and hi is 14 / 3
    // rounded down, 4. These are the cells 1, 4 and 7.
    lo = CeilDiv(-first, step);
    hi = FloorDiv(size - 1 - first, step);
  } else {
    // Falling cells enter the array from its upper edge, so the two edges change roles, and -step
    // makes the divisor positive. With first 12, step -4 and size 10, lo is 3 / 4 rounded up, 1,
    // and hi is 12 / 4, 3. These are the cells 8, 4 and 0.
    lo = CeilDiv(first - (size - 1), -step);
    hi = FloorDiv(first, -step);
  }
  // The bounds so far know nothing of the loop itself: a first cell already inside the array can
  // give a negative lo, and a short count can end before hi.
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, count - 1);
  // lo passes hi when the cells move away from the array or step over it. With first 20, step 5
  // and size 10, lo is raised from -4 to 0 while hi is -3, so nothing runs. Otherwise the
  // inclusive hi becomes an exclusive end.
  return lo <= hi ? Run{lo, hi + 1} : Run{0, 0};
}

// Stores one value into count cells that lie step apart. LiveIterations narrows the loop to the
// cells inside the array, and a count of 0 or below gives an empty run.
template <bool kNumeric>
Flow Fill(Engine& e) {
  Machine& m = e.m;
  int64_t start = ReadCell<kNumeric>(m);
  int32_t count = m.ReadValue();
  // The optional operands are told apart by position alone: the first one present is the value and
  // the second is the step. A step can therefore be given only together with a value.
  int32_t value = m.MoreOperands() ? m.ReadValue() : 0;
  int64_t step = m.MoreOperands() ? m.ReadValue() : 1;
  const Run run = LiveIterations(start, step, count, m.vars.size());
  ChargeWork(e, static_cast<uint64_t>(run.end - run.begin));
  // i starts at run.begin, not at 0, so the address is still counted from the original start. The
  // product is formed in 64 bits and holds even for the largest 32-bit count and step.
  for (int64_t i = run.begin; i < run.end; ++i) m.vars.Set(start + i * step, value);
  return Flow::kContinue;
}

// Copies count cells, reading and writing with separate steps. Only the target decides which
// iterations run; source cells outside the array are left to what vars.Get does with them.
template <bool kNumeric>
Flow CopyCells(Engine& e) {
  Machine& m = e.m;
  int64_t source = ReadCell<kNumeric>(m);
  int64_t target = ReadCell<kNumeric>(m);
  int32_t count = m.ReadValue();
  int64_t step = m.MoreOperands() ? m.ReadValue() : 1;
  // Without a target step of its own the target follows the source step, not 1. A source step of 4
  // alone copies every fourth cell to every fourth cell; gathering them side by side takes an
  // explicit target step of 1.
  int64_t targetStep = m.MoreOperands() ? m.ReadValue() : step;
  const Run run = LiveIterations(target, targetStep, count, m.vars.size());
  ChargeWork(e, static_cast<uint64_t>(run.end - run.begin));
  // The cells are copied one at a time in rising i, without a buffer between. Where the runs
  // overlap, a later read can see an earlier write: copying 3 cells from 10 to 11 with step 1
  // leaves the old contents of cell 10 in cells 11, 12 and 13.
  for (int64_t i = run.begin; i < run.end; ++i) m.vars.Set(target + i * targetStep, m.vars.Get(source + i * step));
  return Flow::kContinue;
}

// The operand is evaluated before the stack is touched. When SocPush reports failure, kStopped is
// returned in place of kContinue.
Flow Push(Engine& e) {
  Machine& m = e.m;
  return SocPush(e, m.ReadValue()) ? Flow::kContinue : Flow::kStopped;
}

// The target index is read before the pop, so its expression runs with the value still on the
// stack. When nothing can be popped, x keeps its contents and the flow stops.
Flow Pop(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  std::optional<int32_t> v = SocPop(e);
  if (!v) return Flow::kStopped;
  m.vars.Set(x, *v);
  return Flow::kContinue;
}

// Pushes the cells from the lower index up, whichever way round the ends are named, so the highest
// cell ends on top. If the stack fills up midway, the cells pushed before that stay on it.
Flow PushRange(Engine& e) {
  Machine& m = e.m;
  int64_t a = m.ReadVarIndex();
  int64_t b = m.ReadVarIndex();
  for (int64_t c = std::min(a, b); c <= std::max(a, b); ++c)
    if (!SocPush(e, m.vars.Get(c))) return Flow::kStopped;
  return Flow::kContinue;
}

// The mirror of PushRange: it goes from the higher index down because the highest cell was pushed
// last. Cells 10 to 12, pushed as 10, 11, 12, come back as 12, 11, 10, each into its own place. If
// the stack runs empty midway, the higher cells have already been overwritten.
Flow PopRange(Engine& e) {
  Machine& m = e.m;
  int64_t a = m.ReadVarIndex();
  int64_t b = m.ReadVarIndex();
  for (int64_t c = std::max(a, b); c >= std::min(a, b); --c) {
    std::optional<int32_t> v = SocPop(e);
    if (!v) return Flow::kStopped;
    m.vars.Set(c, *v);
  }
  return Flow::kContinue;
}

// ---- saved-slot cells --------------------------------------------------------------------

// One end of a copy: cells first, first + step, ... of the variable array, or of a
// snapshot slot (numbered like the variable array, 1000 on).
struct CellRun {
  // Chooses between the two kinds of end. When it is false, slot is not looked at.
  bool inSlot;
  int64_t slot;
  int64_t first;
  // May be 0 or negative. The run then stays on one cell or goes downward, which Check covers by
  // testing both ends and not just the last.
  int64_t step;

  int64_t cell(int64_t i) const { return first + i * step; }
  int32_t Get(Engine& e, int64_t i) const {
    // GetCell gives no value for a cell the slot does not have, and 0 then takes its place.
    // SlotCopy calls Check beforehand, which refuses a run whose ends are not cells of the slot.
    return inSlot ? e.snapshots().GetCell(slot, cell(i)).value_or(0) : e.m.vars.Get(cell(i));
  }
  void Put(Engine& e, int64_t i, int32_t v) const {
    if (inSlot) e.snapshots().SetCell(slot, cell(i), v);
    else e.m.vars.Set(cell(i), v);
  }
  // A slot end must name a filled slot, and every cell visited must be one of its
  // cells (the run is monotonic, so its two ends tell). False after refusing.
  bool Check(Engine& e, int32_t count) const {
    // An end in the variable array passes without a look at its cells; the tests below concern
    // snapshot slots only.
    if (!inSlot) return true;
    const char* refusal = nullptr;
    int64_t number = slot;
    // The order of the tests counts: the image is asked for only once the slot number is known to
    // be valid, and cells are looked up only in a slot that holds an image. This message says that
    // the snapshot number is abnormal.
    if (!SnapshotTable::ValidSlot(slot)) {
      refusal = ": スナップショットの番号が異常です";
    } else if (e.snapshots().Image(slot) == nullptr) {
      // An existing but unfilled slot is refused even when count is 0 or below, since this test
      // comes before count is looked at. The message says that the snapshot is empty.
      refusal = ": スナップショットが空です";
    } else if (count > 0) {
      // A count of 0 or below visits no cell, so it skips this test; cell(count - 1) would
      // otherwise lie before the start. For first 1500, step 10 and count 4 the cells tested are
      // 1500 and 1530.
      for (int64_t c : {cell(0), cell(count - 1)})
        if (!e.snapshots().GetCell(slot, c)) {
          refusal = ": スナップショットにないセルです";
          // The number reported with the message changes from the slot to the cell that was not
          // found; the first of the two ends to fail is the one named.
          number = c;
          break;
        }
    }
    if (refusal == nullptr) return true;
    // RefuseNumber gets the message with the slot or cell number, and the false that follows makes
    // SlotCopy stop before it has copied anything.
    RefuseNumber(e, refusal, number);
    return false;
  }
};

// Where each end of a saved-slot copy lies: the variable array, slot 0, or a slot named
// by an operand of its own (an R operand whose variable index is the slot number).
enum class End { kCells, kSlotZero, kSlotOperand };

// One handler body for all saved-slot copies. The template arguments say where each end lies and
// whether cells are named as variables or as numbers; they also fix how many operands are read, so
// they have to agree with the operand letters in the opcode's row.
template <End kFrom, End kTo, bool kNumeric>
Flow SlotCopy(Engine& e) {
  Machine& m = e.m;
  // The slot operands come first in the code, source slot before target slot. An end of another
  // kind reads nothing and keeps 0, which is the right number for kSlotZero and unused for kCells.
  int64_t fromSlot = kFrom == End::kSlotOperand ? m.ReadVarIndex() : 0;
  int64_t toSlot = kTo == End::kSlotOperand ? m.ReadVarIndex() : 0;
  int64_t source = ReadCell<kNumeric>(m);
  int64_t target = ReadCell<kNumeric>(m);
  int32_t count = m.ReadValue();
  int64_t step = m.MoreOperands() ? m.ReadValue() : 1;
  int64_t targetStep = m.MoreOperands() ? m.ReadValue() : step;
  // The first field is true for both slot kinds. From here on slot 0 and a slot given by operand
  // are treated alike, and only the number differs.
  const CellRun from{kFrom != End::kCells, fromSlot, source, step};
  const CellRun to{kTo != End::kCells, toSlot, target, targetStep};
  // Both ends are checked before the first Put, so a refused copy leaves its target untouched.
  // When both would be refused, only the source is reported, since the second check is then not
  // run.
  if (!from.Check(e, count) || !to.Check(e, count)) return Flow::kStopped;
  // Both runs were checked to lie inside their cells, so only a target step of 0 (every
  // iteration overwriting one cell) can make the count larger than the cells.
  const int64_t begin = targetStep == 0 && count > 0 ? count - 1 : 0;
  // For a count of 0 or below, begin is 0 and the difference would be negative or 0; the guard
  // keeps a negative one from becoming a huge unsigned charge. The loop below does not run in that
  // case either.
  if (count > begin) ChargeWork(e, static_cast<uint64_t>(count - begin));
  for (int64_t i = begin; i < count; ++i) to.Put(e, i, from.Get(e, i));
  return Flow::kContinue;
}

// ---- bytes of string variables -------------------------------------------------------

Flow StrVarAt(Engine& e) {
  Machine& m = e.m;
  int32_t s = m.ReadValue();
  int32_t x = m.ReadVarIndex();
  // StrVarStart serves here only to test the string variable number; its result is not used. The
  // test has to come before the number is used as an array index.
  if (!StrVarStart(e, s)) return Flow::kStopped;
  // Stores the index of the variable, not its contents. Only the start position changes; no bytes
  // are moved, so the string variable now shows whatever the cells from x on hold.
  m.strVars.cell[static_cast<size_t>(s)] = x;
  return Flow::kContinue;
}

// The counterpart of StrVarAt: it returns the cell number kept there, as a cell and not as the
// byte position that Poke and Peek work with. An invalid number stops the flow and leaves x
// unchanged.
Flow StrVarCell(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t s = m.ReadValue();
  if (!StrVarStart(e, s)) return Flow::kStopped;
  m.vars.Set(x, m.strVars.cell[static_cast<size_t>(s)]);
  return Flow::kContinue;
}

// V s, V k, V a: the low kBytes bytes of a, little-endian, from byte k on.
template <int kBytes>
Flow Poke(Engine& e) {
  Machine& m = e.m;
  int32_t s = m.ReadValue();
  int64_t k = m.ReadValue();
  uint32_t a = U(m.ReadValue());
  // All operands have been evaluated by now, so the start is looked up as those expressions left
  // it. It is a byte position, to which k is added in 64 bits; k is not compared with the length
  // of the string variable.
  std::optional<int64_t> at = StrVarStart(e, s);
  if (!at) return Flow::kStopped;
  // Writes the lowest byte first: for a = 0x11223344 and two bytes, 0x44 goes to byte k and 0x33
  // to byte k + 1, and the upper half is dropped. The bytes next to them keep their contents, even
  // within the same cell.
  for (int j = 0; j < kBytes; ++j) m.vars.SetByte(*at + k + j, static_cast<uint8_t>(a >> (8 * j)));
  return Flow::kContinue;
}

// R x, V s, V k: x := the kBytes bytes from byte k on, zero-extended.
template <int kBytes>
Flow Peek(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  int32_t s = m.ReadValue();
  int64_t k = m.ReadValue();
  std::optional<int64_t> at = StrVarStart(e, s);
  if (!at) return Flow::kStopped;
  // Collecting in an unsigned word leaves the missing upper bytes 0, so a single byte 0xFF reads
  // as 255, not -1. Only the four-byte form can give a negative result, when its last byte has the
  // top bit set.
  uint32_t v = 0;
  // Byte j lands 8 * j bits up, the reverse of Poke: the bytes 0x44, 0x33 give 0x3344. The
  // widening before the shift matters, because a byte would be promoted to int, and 0x80 shifted
  // up by 24 does not fit one.
  for (int j = 0; j < kBytes; ++j) v |= static_cast<uint32_t>(m.vars.GetByte(*at + k + j)) << (8 * j);
  m.vars.Set(x, S(v));
  return Flow::kContinue;
}

// V s, V k, S text: the expanded text from byte k on, NUL-terminated when kTerminate.
template <bool kTerminate>
Flow PokeText(Engine& e) {
  Machine& m = e.m;
  int32_t s = m.ReadValue();
  int64_t k = m.ReadValue();
  // The text is expanded into a string of its own before the first byte is written, so it may be
  // built from the very string variable it goes into. The start is looked up only afterwards.
  std::string text = ExpandText(m, m.ReadString(), false);
  std::optional<int64_t> at = StrVarStart(e, s);
  if (!at) return Flow::kStopped;
  // The terminator becomes part of the text, so the loop below writes it like any other byte. An
  // empty text then still writes one NUL at byte k, while the form without a terminator writes
  // nothing.
  if (kTerminate) text.push_back('\0');
  for (size_t j = 0; j < text.size(); ++j)
    m.vars.SetByte(*at + k + static_cast<int64_t>(j), static_cast<uint8_t>(text[j]));
  return Flow::kContinue;
}

// ---- random numbers ------------------------------------------------------------------

Flow Random(Engine& e) {
  Machine& m = e.m;
  int32_t x = m.ReadVarIndex();
  // The bounds are widened so that their distance can be computed: from INT_MIN to INT_MAX the
  // span is 2^32, which no 32-bit type holds.
  int64_t a = m.ReadValue();
  int64_t b = m.ReadValue();
  // The + 1 counts both bounds in. It also keeps the span at 1 or more, so equal bounds give that
  // one value instead of a division by zero.
  int64_t span = (a > b ? a - b : b - a) + 1;
  // The remainder is added to the lower bound, whichever operand that was. For the bounds 6 and 1
  // the span is 6, and a draw of 20 gives 1 + 20 % 6 = 3.
  m.vars.Set(x, static_cast<int32_t>(std::min(a, b) + e.control.NextRandom() % span));
  return Flow::kContinue;
}

Flow RandomSeed(Engine& e) {
  Machine& m = e.m;
  int32_t seed = m.ReadValue();
  // -1 is taken as the request for the clock, so it cannot serve as a seed itself. Other values, 0
  // and negative ones included, become the state bit for bit.
  e.control.randomState = seed == -1 ? static_cast<uint32_t>(std::time(nullptr)) : U(seed);
  return Flow::kContinue;
}

// ---- conditional jumps -----------------------------------------------------------------

Flow IfGoto(Engine& e) {
  Machine& m = e.m;
  // The target comes first in the code and is a plain 32-bit word, so it is read whether or not
  // the jump is taken; skipping it would make the condition start at the wrong place.
  int32_t target = m.ReadDword();
  // pc is assigned only after the condition was read, because reading it moves pc. When no jump is
  // taken, pc is left just behind the condition.
  if (m.ReadValue() != 0) m.pc = static_cast<uint32_t>(target);
  return Flow::kContinue;
}

Flow UnlessGoto(Engine& e) {
  Machine& m = e.m;
  int32_t target = m.ReadDword();
  // The same as IfGoto with the test reversed. The condition is evaluated either way, so its side
  // effects happen even when the jump is not taken.
  if (m.ReadValue() == 0) m.pc = static_cast<uint32_t>(target);
  return Flow::kContinue;
}

// Opcodes that share a command come as two rows; the second name carries a "2".
// clang-format off
const OpcodeInfo kRows[] = {
    {0x200, "let", "RV", &LetUnary<Same>, {"x, a", "Assigns a value to a variable", "x: the variable that receives the result\na: the value stored"}},
    {0x201, "let_not", "RV", &LetUnary<Not>, {"x, a", "Stores the bitwise complement of a value", "x: the variable that receives the result\na: the value whose bits are complemented"}},
    {0x202, "let_neg", "RV", &LetUnary<Neg>, {"x, a", "Stores the negated value", "x: the variable that receives the result\na: the value negated (32 bits, wrapping)"}},
    {0x203, "let_shl", "RVV", &LetBinary<Shl>, {"x, a, n", "Stores a value shifted left", "x: the variable that receives the result\na: the value\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x204, "let_shr", "RVV", &LetBinary<Shr>, {"x, a, n", "Stores a value shifted right, filling with zeros", "x: the variable that receives the result\na: the value\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x205, "let_rol", "RVV", &LetBinary<Rol>, {"x, a, n", "Stores a value rotated left", "x: the variable that receives the result\na: the value\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x206, "let_ror", "RVV", &LetBinary<Ror>, {"x, a, n", "Stores a value rotated right", "x: the variable that receives the result\na: the value\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x207, "let_and", "RVV", &LetBinary<And>, {"x, a, b", "Stores the bitwise AND of two values", "x: the variable that receives the result\na: the first value\nb: the second value"}},
    {0x208, "let_or", "RVV", &LetBinary<Or>, {"x, a, b", "Stores the bitwise OR of two values", "x: the variable that receives the result\na: the first value\nb: the second value"}},
    {0x209, "let_xor", "RVV", &LetBinary<Xor>, {"x, a, b", "Stores the bitwise XOR of two values", "x: the variable that receives the result\na: the first value\nb: the second value"}},
    {0x20A, "let_bit_set", "RVV", &LetBinary<BitSet>, {"x, a, n", "Stores a value with one bit set", "x: the variable that receives the result\na: the value\nn: the bit number, 0-31 (n AND 31)"}},
    {0x20B, "let_bit_clear", "RVV", &LetBinary<BitClear>, {"x, a, n", "Stores a value with one bit cleared", "x: the variable that receives the result\na: the value\nn: the bit number, 0-31 (n AND 31)"}},
    {0x20C, "let_add", "RVV", &LetBinary<Add>, {"x, a, b", "Stores the sum of two values", "x: the variable that receives the result\na: the first value\nb: the second value (32 bits, wrapping)"}},
    {0x20D, "let_sub", "RVV", &LetBinary<Sub>, {"x, a, b", "Stores the difference of two values", "x: the variable that receives the result\na: the first value\nb: the second value (32 bits, wrapping)"}},
    {0x20E, "let_mul", "RVV", &LetBinary<Mul>, {"x, a, b", "Stores the product of two values", "x: the variable that receives the result\na: the first value\nb: the second value (32 bits, wrapping)"}},
    {0x20F, "let_mul2", "RVV", &LetBinary<Mul>, {"x, a, b", "Stores the product of two values (a second opcode for it)", "x: the variable that receives the result\na: the first value\nb: the second value (32 bits, wrapping)"}},
    {0x210, "let_divu", "RVV", &LetBinary<DivU>, {"x, a, b", "Stores the unsigned quotient (0 when either value is 0)", "x: the variable that receives the result\na: the dividend, unsigned; 0 gives 0\nb: the divisor, unsigned; 0 gives 0"}},
    {0x211, "let_div", "RVV", &LetBinary<Div>, {"x, a, b", "Stores the signed quotient (0 when either value is 0)", "x: the variable that receives the result\na: the dividend, signed; 0 gives 0\nb: the divisor, signed; 0 gives 0"}},
    {0x212, "let_modu", "RVV", &LetBinary<ModU>, {"x, a, b", "Stores the unsigned remainder (0 when either value is 0)", "x: the variable that receives the result\na: the dividend, unsigned; 0 gives 0\nb: the divisor, unsigned; 0 gives 0"}},
    {0x213, "let_mod", "RVV", &LetBinary<Mod>, {"x, a, b", "Stores the signed remainder (0 when either value is 0)", "x: the variable that receives the result\na: the dividend, signed; 0 gives 0\nb: the divisor, signed; 0 gives 0"}},
    {0x214, "let_indexed", "RV*", &LetIndexed, {"x, i", "Reads the cell whose index is the sum of the operands", "x: the variable that receives the result\ni: the terms of the cell index; their sum (wrapping) is the cell read"}},
    {0x215, "set_indexed", "V*", &SetIndexed, {"values", "Writes the last value into the cell indexed by the sum of the others", "values: all but the last are summed into the cell index; the last is the value stored there"}},
    {0x216, "push", "V", &Push, {"a", "Pushes a value on the machine's return stack", "a: the value pushed; the stack holds 8192 values (more is fatal)"}},
    {0x217, "pop", "R", &Pop, {"x", "Pops the machine's return stack into a variable", "x: the variable that receives the popped value (an empty stack is fatal)"}},
    {0x218, "push_range", "RR", &PushRange, {"first, last", "Pushes a range of cells on the return stack", "first: one end of the range of cells\nlast: the other end; the cells are pushed from the lower index up"}},
    {0x219, "pop_range", "RR", &PopRange, {"first, last", "Pops the return stack into a range of cells", "first: one end of the range of cells\nlast: the other end; the cells are popped from the higher index down, so push_range restores them"}},
    {0x230, "strvar_at", "VR", &StrVarAt, {"s, x", "Moves a string variable to start at the given cell", "s: the string variable number, 0-1023\nx: the variable whose cell the string variable now starts at (its index)"}},
    {0x231, "strvar_cell", "RV", &StrVarCell, {"x, s", "Reads the cell where a string variable starts", "x: the variable that receives the cell number where string variable s starts\ns: the string variable number, 0-1023"}},
    {0x232, "poke8", "VVV", &Poke<1>, {"s, k, a", "Writes one byte into a string variable", "s: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)\na: the value; its low one byte are written, least significant first"}},
    {0x233, "poke16", "VVV", &Poke<2>, {"s, k, a", "Writes a 16-bit value into a string variable", "s: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)\na: the value; its low two bytes are written, least significant first"}},
    {0x234, "poke24", "VVV", &Poke<3>, {"s, k, a", "Writes a 24-bit value into a string variable", "s: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)\na: the value; its low three bytes are written, least significant first"}},
    {0x235, "poke32", "VVV", &Poke<4>, {"s, k, a", "Writes a 32-bit value into a string variable", "s: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)\na: the value; its low four bytes are written, least significant first"}},
    {0x236, "poke_text", "VVS", &PokeText<false>, {"s, k, text", "Writes expanded text into a string variable without a terminator", "s: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)\ntext: the text, expanded; written without a terminating NUL"}},
    {0x237, "poke_string", "VVS", &PokeText<true>, {"s, k, text", "Writes expanded text and a terminating NUL into a string variable", "s: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)\ntext: the text, expanded; written with a terminating NUL"}},
    {0x238, "peek8", "RVV", &Peek<1>, {"x, s, k", "Reads one byte of a string variable", "x: receives the one byte from byte k on, least significant first, zero-extended\ns: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)"}},
    {0x239, "peek16", "RVV", &Peek<2>, {"x, s, k", "Reads a 16-bit value of a string variable", "x: receives the two bytes from byte k on, least significant first, zero-extended\ns: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)"}},
    {0x23A, "peek24", "RVV", &Peek<3>, {"x, s, k", "Reads a 24-bit value of a string variable", "x: receives the three bytes from byte k on, least significant first, zero-extended\ns: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)"}},
    {0x23B, "peek32", "RVV", &Peek<4>, {"x, s, k", "Reads a 32-bit value of a string variable", "x: receives the four bytes from byte k on, least significant first, zero-extended\ns: the string variable number, 0-1023\nk: the byte offset in the string variable (may run on past its 256 bytes)"}},
    {0x23C, "random", "RVV", &Random, {"x, a, b", "Stores a random number between two bounds", "x: the variable that receives the result\na: one bound (included)\nb: the other bound (included); either order"}},
    {0x23D, "random_seed", "V", &RandomSeed, {"seed", "Seeds the random numbers (-1: from the clock)", "seed: the new seed; -1: the current calendar time in seconds"}},
    {0x23E, "clear", "RR", &Clear<false>, {"first, last", "Sets a range of cells to 0", "first: one end of the range of cells\nlast: the other end (either order; both included)"}},
    {0x23F, "let_divmod", "RRVV", &LetDivMod, {"q, r, a, b", "Stores quotient and remainder of a division", "q: receives the signed quotient (0 when a or b is 0)\nr: receives the signed remainder (0 when a or b is 0)\na: the dividend\nb: the divisor"}},
    {0x24B, "fill", "RVvv", &Fill<false>, {"start, count, value_0, step_1", "Fills cells with a value at a step", "start: the first cell filled\ncount: how many cells; 0 or below fills nothing\nvalue_0: the value stored; default 0\nstep_1: the step between cells; default 1"}},
    {0x24C, "copy_cells", "RRVvv", &CopyCells<false>, {"source, target, count, step_1, target_step_step", "Copies cells with source and target steps", "source: the first cell read\ntarget: the first cell written\ncount: how many cells; 0 or below copies nothing\nstep_1: the source step between cells; default 1\ntarget_step_step: the target step between cells; default the source step"}},
    {0x24D, "eval", "V*", &Eval, {"a", "Evaluates expressions for their side effects", "a: expressions evaluated in order and their values dropped"}},
    {0x24E, "if_goto", "JV", &IfGoto, {"target, condition", "Jumps when the condition is not 0", "target: the code offset jumped to\ncondition: jumps when not 0"}},
    {0x24F, "unless_goto", "JV", &UnlessGoto, {"target, condition", "Jumps when the condition is 0", "target: the code offset jumped to\ncondition: jumps when 0"}},
    {0x250, "swap", "RR", &Swap, {"x, y", "Exchanges two variables", "x: the first variable\ny: the second variable"}},
    {0x251, "let_const", "RD", &LetConst, {"x, k", "Assigns a constant word to a variable", "x: the variable that receives the result\nk: the 32-bit word stored as it is"}},
    {0x252, "compare", "RV*", &Compare, {"x, a_b", "Compares pairs in order and stores which side was larger first", "x: receives 1 when the first unequal pair has a > b, -1 when a < b, 0 when all pairs are equal\na_b: pairs of values a, b compared in order; the first unequal pair decides and the rest is skipped"}},
    {0x253, "clear_at", "VV", &Clear<true>, {"first, last", "Sets a range of cells to 0, cells given as numbers", "first: one end of the range, as a cell number\nlast: the other end, as a cell number (either order; both included)"}},
    {0x254, "fill_at", "VVvv", &Fill<true>, {"start, count, value_0, step_1", "Fills cells with a value, start given as a number", "start: the first cell filled, as a number\ncount: how many cells; 0 or below fills nothing\nvalue_0: the value stored; default 0\nstep_1: the step between cells; default 1"}},
    {0x255, "copy_cells_at", "VVVvv", &CopyCells<true>, {"source, target, count, step_1, target_step_step", "Copies cells, indices given as numbers", "source: the first cell read, as a number\ntarget: the first cell written, as a number\ncount: how many cells; 0 or below copies nothing\nstep_1: the source step between cells; default 1\ntarget_step_step: the target step between cells; default the source step"}},
    {0x256, "slot_get", "RRVvv", &SlotCopy<End::kSlotZero, End::kCells, false>, {"source, target, count, step, target_step", "Copies cells from snapshot slot 0 into variables", "source: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ntarget: the first cell written of the variable array\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x257, "slot_get_at", "VVVvv", &SlotCopy<End::kSlotZero, End::kCells, true>, {"source, target, count, step, target_step", "Copies cells from snapshot slot 0 into variables, cells given as numbers", "source: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ntarget: the first cell written of the variable array, as a number\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x258, "slot_put", "RRVvv", &SlotCopy<End::kCells, End::kSlotZero, false>, {"source, target, count, step, target_step", "Copies variables into snapshot slot 0", "source: the first cell read of the variable array\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x259, "slot_put_at", "VVVvv", &SlotCopy<End::kCells, End::kSlotZero, true>, {"source, target, count, step, target_step", "Copies variables into snapshot slot 0, cells given as numbers", "source: the first cell read of the variable array, as a number\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x25A, "slot_move", "RRVvv", &SlotCopy<End::kSlotZero, End::kSlotZero, false>, {"source, target, count, step, target_step", "Moves cells inside snapshot slot 0", "source: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x25B, "slot_move_at", "VVVvv", &SlotCopy<End::kSlotZero, End::kSlotZero, true>, {"source, target, count, step, target_step", "Moves cells inside snapshot slot 0, cells given as numbers", "source: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x25C, "inc", "R", &UpdateUnary<Inc>, {"x", "Adds 1 to a variable", "x: the variable (32 bits, wrapping)"}},
    {0x25D, "dec", "R", &UpdateUnary<Dec>, {"x", "Subtracts 1 from a variable", "x: the variable (32 bits, wrapping)"}},
    {0x25E, "not", "R", &UpdateUnary<Not>, {"x", "Complements a variable bitwise", "x: the variable"}},
    {0x25F, "neg", "R", &UpdateUnary<Neg>, {"x", "Negates a variable", "x: the variable (32 bits, wrapping)"}},
    {0x260, "shl", "RV", &Update<Shl>, {"x, n", "Shifts a variable left", "x: the variable updated (read after the other operand is evaluated)\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x261, "shr", "RV", &Update<Shr>, {"x, n", "Shifts a variable right, filling with zeros", "x: the variable updated (read after the other operand is evaluated)\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x262, "rol", "RV", &Update<Rol>, {"x, n", "Rotates a variable left", "x: the variable updated (read after the other operand is evaluated)\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x263, "ror", "RV", &Update<Ror>, {"x, n", "Rotates a variable right", "x: the variable updated (read after the other operand is evaluated)\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x264, "and", "RV", &Update<And>, {"x, a", "ANDs a value into a variable", "x: the variable updated (read after the other operand is evaluated)\na: the value ANDed in"}},
    {0x265, "or", "RV", &Update<Or>, {"x, a", "ORs a value into a variable", "x: the variable updated (read after the other operand is evaluated)\na: the value ORed in"}},
    {0x266, "xor", "RV", &Update<Xor>, {"x, a", "XORs a value into a variable", "x: the variable updated (read after the other operand is evaluated)\na: the value XORed in"}},
    {0x267, "bit_set", "RV", &Update<BitSet>, {"x, n", "Sets one bit of a variable", "x: the variable updated (read after the other operand is evaluated)\nn: the bit number, 0-31 (n AND 31)"}},
    {0x268, "bit_clear", "RV", &Update<BitClear>, {"x, n", "Clears one bit of a variable", "x: the variable updated (read after the other operand is evaluated)\nn: the bit number, 0-31 (n AND 31)"}},
    {0x269, "add", "RV", &Update<Add>, {"x, a", "Adds a value to a variable", "x: the variable updated (read after the other operand is evaluated)\na: the value added (32 bits, wrapping)"}},
    {0x26A, "sub", "RV", &Update<Sub>, {"x, a", "Subtracts a value from a variable", "x: the variable updated (read after the other operand is evaluated)\na: the value subtracted (32 bits, wrapping)"}},
    {0x26B, "mul", "RV", &Update<Mul>, {"x, a", "Multiplies a variable by a value", "x: the variable updated (read after the other operand is evaluated)\na: the factor (32 bits, wrapping)"}},
    {0x26C, "mul2", "RV", &Update<Mul>, {"x, a", "Multiplies a variable by a value (a second opcode for it)", "x: the variable updated (read after the other operand is evaluated)\na: the factor (32 bits, wrapping)"}},
    {0x26D, "divu", "RV", &Update<DivU>, {"x, a", "Divides a variable, unsigned (0 when either is 0)", "x: the variable updated (read after the other operand is evaluated)\na: the divisor, unsigned; 0 (or x being 0) gives 0"}},
    {0x26E, "div", "RV", &Update<Div>, {"x, a", "Divides a variable, signed (0 when either is 0)", "x: the variable updated (read after the other operand is evaluated)\na: the divisor, signed; 0 (or x being 0) gives 0"}},
    {0x26F, "modu", "RV", &Update<ModU>, {"x, a", "Unsigned remainder into a variable (0 when either is 0)", "x: the variable updated (read after the other operand is evaluated)\na: the divisor, unsigned; 0 (or x being 0) gives 0"}},
    {0x270, "mod", "RV", &Update<Mod>, {"x, a", "Signed remainder into a variable (0 when either is 0)", "x: the variable updated (read after the other operand is evaluated)\na: the divisor, signed; 0 (or x being 0) gives 0"}},
    {0x271, "let_shl2", "RVV", &LetBinary<Shl>, {"x, a, n", "Stores a value shifted left (a second opcode for it)", "x: the variable that receives the result\na: the value\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x272, "shl2", "RV", &Update<Shl>, {"x, n", "Shifts a variable left (a second opcode for it)", "x: the variable updated (read after the other operand is evaluated)\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x273, "let_sar", "RVV", &LetBinary<Sar>, {"x, a, n", "Stores a value shifted right, keeping its sign", "x: the variable that receives the result\na: the value\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x274, "sar", "RV", &Update<Sar>, {"x, n", "Shifts a variable right, keeping its sign", "x: the variable updated (read after the other operand is evaluated)\nn: the count; only its low 5 bits (n AND 31) are used"}},
    {0x275, "slot_get_from", "RRRVvv", &SlotCopy<End::kSlotOperand, End::kCells, false>, {"slot, source, target, count, step, target_step", "Copies cells from a given snapshot slot into variables", "slot: the snapshot slot, 0-254: the variable index the expression names (refused when it holds no image)\nsource: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ntarget: the first cell written of the variable array\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x276, "slot_get_from_at", "RVVVvv", &SlotCopy<End::kSlotOperand, End::kCells, true>, {"slot, source, target, count, step, target_step", "Copies cells from a given snapshot slot into variables, cells given as numbers", "slot: the snapshot slot, 0-254: the variable index the expression names (refused when it holds no image)\nsource: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ntarget: the first cell written of the variable array, as a number\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x277, "slot_put_to", "RRRVvv", &SlotCopy<End::kCells, End::kSlotOperand, false>, {"slot, source, target, count, step, target_step", "Copies variables into a given snapshot slot", "slot: the snapshot slot, 0-254: the variable index the expression names (refused when it holds no image)\nsource: the first cell read of the variable array\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x278, "slot_put_to_at", "RVVVvv", &SlotCopy<End::kCells, End::kSlotOperand, true>, {"slot, source, target, count, step, target_step", "Copies variables into a given snapshot slot, cells given as numbers", "slot: the snapshot slot, 0-254: the variable index the expression names (refused when it holds no image)\nsource: the first cell read of the variable array, as a number\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x279, "slot_move_between", "RRRRVvv", &SlotCopy<End::kSlotOperand, End::kSlotOperand, false>, {"source_slot, target_slot, source, target, count, step, target_step", "Copies cells from one snapshot slot to another", "source_slot: the snapshot slot copied from, 0-254: the variable index the expression names\ntarget_slot: the snapshot slot copied into, 0-254: the variable index the expression names\nsource: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on); its number is the index of the variable the expression names\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
    {0x27A, "slot_move_between_at", "RRVVVvv", &SlotCopy<End::kSlotOperand, End::kSlotOperand, true>, {"source_slot, target_slot, source, target, count, step, target_step", "Copies cells from one snapshot slot to another, cells given as numbers", "source_slot: the snapshot slot copied from, 0-254: the variable index the expression names\ntarget_slot: the snapshot slot copied into, 0-254: the variable index the expression names\nsource: the first slot cell read (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ntarget: the first slot cell written (1000-1999: the slot's cells 0-999; 2000 on: its cells 2000 on)\ncount: how many cells are copied; cells outside the slot's cells are refused\nstep: the source step between cells; default 1\ntarget_step: the target step between cells; default the source step"}},
};
// clang-format on

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run. A new
// instruction needs a row whose operand letters match what its handler reads, in order: R by
// ReadVarIndex, V by ReadValue, D and J by ReadDword, S by ReadString. A lowercase v marks an
// operand that may be absent, and a star marks a list read until MoreOperands is false.
std::span<const OpcodeInfo> AssignmentOpcodes() { return kRows; }

}  // namespace m32vn
