// The evaluator, straight on token bytes: every operator, the index stack, the
// definitions for division by zero and malformed expressions.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>

#include "machine/machine.h"

namespace m32vn {
namespace {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& lit(int32_t v) { return put(0x01, v); }
  Bytes& cell(int32_t c) { return put(0x02, c); }
  Bytes& op(uint8_t t) {
    b.push_back(t);
    return *this;
  }
  Bytes& end() { return op(0x00); }
  Bytes& put(uint8_t t, int32_t v) {
    b.push_back(t);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
};

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override { m.vars.Allocate(42000, 30096); }
  // Loads the bytes as the current image and evaluates at offset 0.
  int32_t Eval(const Bytes& e, bool index = false) {
    m.levels[0].owned = std::make_unique<ImageBuffer>(e.b);
    m.levels[0].image = m.levels[0].owned.get();
    m.EnterLevel(0, 0);
    m.instructionStart = 0;
    return index ? m.ReadVarIndex() : m.ReadValue();
  }
  Machine m;
};

TEST_F(ExpressionTest, OperatorTable) {
  struct Case {
    int32_t l, r;
    uint8_t op;
    int32_t want;
  };
  const Case cases[] = {
      {6, 7, 0x88, 42},
      {0x10000, 0x10000, 0x88, 0},  // product keeps the low 32 bits
      {7, -2, 0x89, -3},
      {7, -2, 0x8A, 1},
      {-7, 2, 0x8A, -1},
      {7, 0, 0x89, 0},
      {7, 0, 0x8A, 0},  // division by zero gives 0
      {INT_MIN, -1, 0x89, INT_MIN},
      {INT_MIN, -1, 0x8A, 0},
      {INT_MAX, 1, 0x8B, INT_MIN},
      {INT_MIN, 1, 0x8C, INT_MAX},
      {1, 33, 0x8D, 2},
      {-8, 1, 0x8E, -4},
      {-1, 31, 0x8E, -1},
      {3, 5, 0x8F, 0},
      {5, 5, 0x8F, 1},
      {5, 3, 0x90, 1},
      {5, 5, 0x90, 0},
      {5, 5, 0x91, 1},
      {6, 5, 0x91, 0},
      {3, 5, 0x92, 1},
      {-1, 0, 0x92, 1},
      {4, 4, 0x93, 1},
      {4, 5, 0x93, 0},
      {4, 5, 0x94, 1},
      {0xC, 0xA, 0x95, 0x8},
      {0xC, 0xA, 0x96, 0x6},
      {0xC, 0xA, 0x97, 0xE},
      {2, 3, 0x98, 1},
      {2, 0, 0x98, 0},
      {0, 0, 0x99, 0},
      {0, -5, 0x99, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(Bytes().lit(c.l).lit(c.r).op(c.op).end()), c.want)
        << c.l << " op 0x" << std::hex << int(c.op) << " " << std::dec << c.r;
  }
}

TEST_F(ExpressionTest, UnaryAndIndexTokens) {
  m.vars.Set(100, 77);
  m.vars.Set(12, 5);
  EXPECT_EQ(Eval(Bytes().lit(5).op(0x83).end()), -5);
  EXPECT_EQ(Eval(Bytes().lit(INT_MIN).op(0x83).end()), INT_MIN);
  EXPECT_EQ(Eval(Bytes().lit(0).op(0x84).end()), -1);
  EXPECT_EQ(Eval(Bytes().lit(0).op(0x85).end()), 1);
  EXPECT_EQ(Eval(Bytes().lit(9).op(0x85).end()), 0);
  EXPECT_EQ(Eval(Bytes().cell(100).op(0x86).end()), 100);
  EXPECT_EQ(Eval(Bytes().lit(100).op(0x87).end()), 77);
  EXPECT_EQ(Eval(Bytes().lit(100).op(0x87).end(), true), 100);
  EXPECT_EQ(Eval(Bytes().lit(5).end(), true), -1);
  EXPECT_EQ(Eval(Bytes().cell(12).end(), true), 12);
  EXPECT_EQ(Eval(Bytes().cell(12).op(0x82).end(), true), -1);
  EXPECT_EQ(Eval(Bytes().cell(12).op(0x82).end()), 5);
  // Unknown tokens are skipped one byte at a time.
  EXPECT_EQ(Eval(Bytes().lit(3).op(0x03).op(0x81).op(0x9A).op(0xFF).lit(4).op(0x8B).end()), 7);
}

TEST_F(ExpressionTest, AssignmentChainsAndReferences) {
  // (c, k) -> cell c + k := v through address-of and indirect.
  Eval(Bytes().cell(200).op(0x86).lit(3).op(0x8B).op(0x87).lit(99).op(0x9B).end());
  EXPECT_EQ(m.vars.Get(203), 99);
  // Chained assignment runs right to left and yields its value.
  EXPECT_EQ(Eval(Bytes().cell(1).cell(2).lit(8).op(0x9B).op(0x9B).end()), 8);
  EXPECT_EQ(m.vars.Get(1), 8);
  EXPECT_EQ(m.vars.Get(2), 8);
  // The right operand of a logical operator is always evaluated.
  Eval(Bytes().lit(0).cell(3).lit(4).op(0x9B).op(0x98).end());
  EXPECT_EQ(m.vars.Get(3), 4);
  // Assigning to a non-variable changes nothing and is counted.
  uint64_t before = m.vars.outOfRangeCount();
  EXPECT_EQ(Eval(Bytes().lit(5).lit(6).op(0x9B).end()), 6);
  EXPECT_EQ(m.vars.outOfRangeCount(), before + 1);
}

TEST_F(ExpressionTest, CellsOutsideTheArrayReadZeroAndAreNotWritten) {
  const int32_t past = m.vars.size();
  EXPECT_EQ(Eval(Bytes().cell(past).end()), 0);
  EXPECT_EQ(Eval(Bytes().cell(-1).end()), 0);
  EXPECT_EQ(Eval(Bytes().lit(INT_MIN).op(0x87).end()), 0);
  Eval(Bytes().cell(past).lit(1).op(0x9B).end());  // a read, then the dropped store
  EXPECT_EQ(m.vars.outOfRangeCount(), 5u);
}

TEST_F(ExpressionTest, MalformedExpressionsHaveDefinedResults) {
  EXPECT_EQ(Eval(Bytes().end()), 0);  // nothing on the stack
  EXPECT_EQ(Eval(Bytes().end(), true), -1);
  EXPECT_EQ(Eval(Bytes().lit(5).op(0x8C).end()), -5);  // missing left operand is 0
  EXPECT_EQ(Eval(Bytes().op(0x8B).end()), 0);
  EXPECT_EQ(Eval(Bytes().op(0x83).end()), 0);
}

TEST_F(ExpressionTest, DamagedStreamsFaultInsteadOfReadingOn) {
  EXPECT_THROW(Eval(Bytes().lit(1)), ScriptFault);  // no end token
  Bytes cut;
  cut.b = {0x01, 0x05, 0x00};  // operand cut short
  EXPECT_THROW(Eval(cut), ScriptFault);
  Bytes deep;
  for (int i = 0; i < 1100; ++i) deep.lit(i);
  deep.end();
  EXPECT_THROW(Eval(deep), ScriptFault);  // deeper than the stacks
  Bytes ok;
  for (int i = 0; i < 1000; ++i) ok.lit(1);
  for (int i = 0; i < 999; ++i) ok.op(0x8B);
  EXPECT_EQ(Eval(ok.end()), 1000);
}

TEST_F(ExpressionTest, AdvancesJustPastTheEndToken) {
  Bytes e = Bytes().lit(1).lit(2).op(0x8B).end();
  e.op(0x77);
  Eval(e);
  EXPECT_EQ(m.pc, e.b.size() - 1);
}

// A lone constant or cell takes a short way; an unknown token after it takes the long
// one, which must give the same result, advance as far and count the same accesses.
TEST_F(ExpressionTest, LoneTokensAgreeWithTheFullEvaluator) {
  m.vars.Set(12, 34);
  const int32_t past = m.vars.size();
  for (const bool index : {false, true})
    for (const bool isCell : {false, true})
      for (const int32_t x : {12, 0, -1, past, INT_MIN, INT_MAX}) {
        const Bytes lone = isCell ? Bytes().cell(x).end() : Bytes().lit(x).end();
        const Bytes full = isCell ? Bytes().cell(x).op(0xFF).end() : Bytes().lit(x).op(0xFF).end();
        const uint64_t c0 = m.vars.outOfRangeCount();
        const int32_t want = Eval(full, index);
        const uint64_t counted = m.vars.outOfRangeCount() - c0;
        EXPECT_EQ(Eval(lone, index), want) << index << isCell << x;
        EXPECT_EQ(m.pc, lone.b.size());
        EXPECT_EQ(m.vars.outOfRangeCount() - c0 - counted, counted) << index << isCell << x;
        m.pc = 0;
        EXPECT_EQ(index ? m.PeekVarIndex() : m.PeekValue(), want);
      }
}

// Two lone tokens and an operator take a short way too; with an unknown token before the
// operator they take the long one: the same result, advance and counted accesses, for
// every operator and for constants and cells inside and outside the array.
TEST_F(ExpressionTest, TwoTokenOperationsAgreeWithTheFullEvaluator) {
  m.vars.Set(12, -7);
  m.vars.Set(13, INT_MIN);
  const int32_t past = m.vars.size();
  auto token = [](Bytes& b, bool isCell, int32_t x) -> Bytes& { return isCell ? b.cell(x) : b.lit(x); };
  for (uint8_t op = 0x88; op <= 0x9B; ++op)
    for (const bool index : {false, true})
      for (const int shape : {0, 1, 2, 3})
        for (const auto& [x, y] : {std::pair{12, 13}, {0, -1}, {past, 5}, {INT_MIN, -1}, {INT_MAX, 33}}) {
          const bool lCell = shape & 1, rCell = shape & 2;
          Bytes fast, full;
          token(token(fast, lCell, x), rCell, y).op(op).end();
          token(token(full, lCell, x), rCell, y).op(0xFF).op(op).end();
          const uint64_t c0 = m.vars.outOfRangeCount();
          const int32_t want = Eval(full, index);
          const uint64_t counted = m.vars.outOfRangeCount() - c0;
          const int32_t wantCell12 = m.vars.Get(12);
          m.vars.Set(12, -7);
          const uint64_t c1 = m.vars.outOfRangeCount();
          EXPECT_EQ(Eval(fast, index), want) << std::hex << int(op) << " " << index << shape << " " << x << " " << y;
          EXPECT_EQ(m.pc, fast.b.size());
          EXPECT_EQ(m.vars.outOfRangeCount() - c1, counted);
          EXPECT_EQ(m.vars.Get(12), wantCell12);
          m.vars.Set(12, -7);
          m.vars.Set(13, INT_MIN);
        }
}

TEST(VarArrayTest, StartUpContents) {
  VarArray v;
  v.Allocate(42000, 30096);
  v.WriteDefaults();
  EXPECT_EQ(v.size(), 74096);
  EXPECT_EQ(v.Get(1000), 256);
  EXPECT_EQ(v.Get(1002), 0xFFFFFF);
  EXPECT_EQ(v.Get(1004), 8);
  EXPECT_EQ(v.Get(1012), 7);
  EXPECT_EQ(v.Get(1015), 255);
  EXPECT_EQ(v.Get(1017), 255);
  EXPECT_EQ(v.Get(1020), 3);
  EXPECT_EQ(v.Get(1023), 0);
  EXPECT_EQ(v.Get(1024), 0);
  StrVarTable t;
  t.Reset();
  EXPECT_EQ(t.cell[0], 7000);
  EXPECT_EQ(t.cell[1], 7064);
  EXPECT_EQ(t.cell[1023], 72472);
  EXPECT_EQ(t.cell[1023] + 63, 72535);
  EXPECT_EQ(t.ByteOffset(1024), -1);
  // Byte access follows the cells' little-endian memory order.
  v.Set(7000, 0x44332211);
  EXPECT_EQ(v.GetByte(7000 * 4 + 2), 0x33);
  v.SetByte(7000 * 4 + 3, 0xAA);
  EXPECT_EQ(static_cast<uint32_t>(v.Get(7000)), 0xAA332211u);
  EXPECT_EQ(v.GetByte(static_cast<int64_t>(v.size()) * 4), 0);
}

}  // namespace
}  // namespace m32vn
