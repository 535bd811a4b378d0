// The assembly language: expression compilation, instruction layout, errors, and the
// promise that disassembling any image and assembling the result gives the same bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "asm/disassembler.h"
#include "machine/machine.h"

namespace m32vn {
namespace {

using Bytes = std::vector<uint8_t>;

// Token builders: literal, direct cell, any one-byte token.
struct Tok {
  Bytes b;
  Tok& L(int32_t v) { return Put(0x01, v); }
  Tok& C(int32_t c) { return Put(0x02, c); }
  // Appends bare tokens without operands, in the order given, so several operators can follow one
  // another in a single call.
  Tok& T(std::initializer_list<uint8_t> ts) {
    b.insert(b.end(), ts);
    return *this;
  }
  // Writes the token and then v with its lowest byte first. The value becomes unsigned before the
  // shift so that negative numbers give their two's complement bytes: -5 under token 0x01 is 01 FB
  // FF FF FF.
  Tok& Put(uint8_t t, int32_t v) {
    b.push_back(t);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    return *this;
  }
  // Returns a closed copy and leaves the builder open. Tests that need a stream without its end
  // token take b directly.
  Bytes End() const {
    Bytes e = b;
    e.push_back(0x00);
    return e;
  }
};
Tok L(int32_t v) { return Tok().L(v); }
Tok C(int32_t c) { return Tok().C(c); }

std::string Dump(const Bytes& b) {
  std::string s;
  for (uint8_t x : b) {
    // Two digits, a space and the NUL fill the four bytes exactly.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X ", x);
    s += buf;
  }
  return s;
}

// A small table with every shape the tools must handle, whatever the engine's rows are:
// strings, bytes, state fields, tagged arguments, sub-commands (named, unnamed and
// sharing a name), optional operands, rows sharing a name, a row named like a directive.
// clang-format off
const SubcommandInfo kToySubs[] = {
    {0, "_toy_show", "V", nullptr},
    {3, nullptr, "SB", nullptr},
    {8, "_toy_hide", "", nullptr},
    {9, "_toy_twin", "R", nullptr},
    {10, "_toy_twin", "V", nullptr},
};
// clang-format on
// clang-format off
const OpcodeInfo kToyRows[] = {
    {0x000, "end", "", nullptr},
    {0x001, "end_script", "", nullptr},
    {0x0E0, "_toy_lib", "", nullptr, {}, kToySubs, "toy lib"},
    {0x0E9, "_call_args_end", "DRVA*", nullptr},
    {0x200, "let", "RV", nullptr},
    {0x21A, "goto", "J", nullptr},
    {0x21E, "endswitch", "HY", nullptr},
    {0x222, "while", "V", nullptr},
    {0x223, "while", "V", nullptr},
    {0x226, "loop", "HV", nullptr},
    {0x22F, "endfor", "HHHH", nullptr},
    {0x24E, "if_goto", "JV", nullptr},
    {0x300, "say", "S", nullptr},
    {0x301, "opt", "Vbs", nullptr},
    {0x302, "flag", "B", nullptr},
    {0x303, "data", "", nullptr},
    {0x304, "words", "VD*", nullptr},
    {0x305, "mark", "Vy", nullptr},
};
// clang-format on
const InstructionSet& Toy() {
  // Built on the first call and shared afterwards, so the tests all work with the same set.
  static const InstructionSet set(kToyRows);
  return set;
}

// Reports each assembly error as a test failure together with the source, then still returns the
// image, so the caller's comparison runs as well and shows both problems.
Bytes AssembleOk(std::string_view src, const InstructionSet& set = InstructionSet::Engine()) {
  AsmResult r = Assemble(src, set);
  for (const AsmError& e : r.errors) ADD_FAILURE() << FormatAsmError(e) << "\n" << src;
  return r.image;
}

// The header is the opcode and the length, two bytes each, low byte first. The length counts the
// header too: two six-byte operands give 12 + 4 = 16.
Bytes Ins(uint16_t opcode, const Bytes& operands) {
  Bytes b = {static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8), static_cast<uint8_t>(operands.size() + 4),
             static_cast<uint8_t>((operands.size() + 4) >> 8)};
  b.insert(b.end(), operands.begin(), operands.end());
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Dword(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
// Opcode 1 with a length of 4 and no operands. The assembler adds it after the last line unless
// the source says .noend, so most expected images end with it.
const Bytes kEndScript = {0x01, 0x00, 0x04, 0x00};

// ---- Expressions ---------------------------------------------------------------------------

TEST(AsmExpression, CompilesToPostfixTokens) {
  struct Case {
    const char* text;
    Bytes want;
  };
  // Operands come before their operator, so 1 + 2 * 3 becomes 1, 2, 3, 0x88, 0x8B. Three tokens
  // carry the finer rules. 0x83 is a minus that did not fold into a literal, as in -(5). 0x87
  // makes a cell out of a computed index, so v[(5)] differs from v[5]. 0x82 marks a variable in
  // parentheses, which can then no longer be assigned to.
  const Case cases[] = {
      // Literals, and the minus that folds into one.
      {"5", L(5).End()},
      {"0x1F", L(31).End()},
      {"0xFFFFFFFF", L(-1).End()},
      {"4294967295", L(-1).End()},
      {"-5", L(-5).End()},
      {"- 5", L(-5).End()},
      {"-2147483648", L(INT_MIN).End()},
      {"-(5)", L(5).T({0x83}).End()},
      {"-(-5)", L(-5).T({0x83}).End()},
      {"(5)", L(5).End()},
      // Cells: direct for a literal index, indirect for anything else.
      {"v[3]", C(3).End()},
      {"v[-2]", C(-2).End()},
      {"v[(5)]", L(5).T({0x87}).End()},
      {"v[2 + 3]", L(2).L(3).T({0x8B, 0x87}).End()},
      {"v[v[1]]", C(1).T({0x87}).End()},
      {"v[v[v[1]]]", C(1).T({0x87, 0x87}).End()},
      // A parenthesised variable is no longer one.
      {"(v[1])", C(1).T({0x82}).End()},
      {"((v[1]))", C(1).T({0x82}).End()},
      {"(v[v[2]])", C(2).T({0x87, 0x82}).End()},
      {"v[(v[1])]", C(1).T({0x82, 0x87}).End()},
      // Unary operators.
      {"-v[1]", C(1).T({0x83}).End()},
      {"--v[1]", C(1).T({0x83, 0x83}).End()},
      {"~v[1]", C(1).T({0x84}).End()},
      {"!v[1]", C(1).T({0x85}).End()},
      {"~-5", L(-5).T({0x84}).End()},
      {"&v[4]", C(4).T({0x86}).End()},
      {"&v[v[1]]", C(1).T({0x87, 0x86}).End()},
      {"& &v[4]", C(4).T({0x86, 0x86}).End()},
      {"v[&v[9] + 2]", C(9).T({0x86}).L(2).T({0x8B, 0x87}).End()},
      // Every binary operator.
      {"1 * 2", L(1).L(2).T({0x88}).End()},
      {"1 / 2", L(1).L(2).T({0x89}).End()},
      {"1 % 2", L(1).L(2).T({0x8A}).End()},
      {"1 + 2", L(1).L(2).T({0x8B}).End()},
      {"1 - 2", L(1).L(2).T({0x8C}).End()},
      {"1 << 2", L(1).L(2).T({0x8D}).End()},
      {"1 >> 2", L(1).L(2).T({0x8E}).End()},
      {"1 >= 2", L(1).L(2).T({0x8F}).End()},
      {"1 > 2", L(1).L(2).T({0x90}).End()},
      {"1 <= 2", L(1).L(2).T({0x91}).End()},
      {"1 < 2", L(1).L(2).T({0x92}).End()},
      {"1 == 2", L(1).L(2).T({0x93}).End()},
      {"1 != 2", L(1).L(2).T({0x94}).End()},
      {"1 & 2", L(1).L(2).T({0x95}).End()},
      {"1 ^ 2", L(1).L(2).T({0x96}).End()},
      {"1 | 2", L(1).L(2).T({0x97}).End()},
      {"1 && 2", L(1).L(2).T({0x98}).End()},
      {"1 || 2", L(1).L(2).T({0x99}).End()},
      {"1-2", L(1).L(2).T({0x8C}).End()},
      {"1 - -2", L(1).L(-2).T({0x8C}).End()},
      {"-2 * 3", L(-2).L(3).T({0x88}).End()},
      // Precedence and left associativity.
      {"1 + 2 * 3", L(1).L(2).L(3).T({0x88, 0x8B}).End()},
      {"(1 + 2) * 3", L(1).L(2).T({0x8B}).L(3).T({0x88}).End()},
      {"1 - 2 - 3", L(1).L(2).T({0x8C}).L(3).T({0x8C}).End()},
      {"1 - (2 - 3)", L(1).L(2).L(3).T({0x8C, 0x8C}).End()},
      {"8 / 4 % 3 * 2", L(8).L(4).T({0x89}).L(3).T({0x8A}).L(2).T({0x88}).End()},
      {"1 << 2 + 3", L(1).L(2).L(3).T({0x8B, 0x8D}).End()},
      {"1 + 2 << 3", L(1).L(2).T({0x8B}).L(3).T({0x8D}).End()},
      {"1 < 2 == 3 > 4", L(1).L(2).T({0x92}).L(3).L(4).T({0x90, 0x93}).End()},
      {"1 << 2 < 3", L(1).L(2).T({0x8D}).L(3).T({0x92}).End()},
      {"1 == 2 & 3", L(1).L(2).T({0x93}).L(3).T({0x95}).End()},
      {"1 & 2 ^ 3 | 4", L(1).L(2).T({0x95}).L(3).T({0x96}).L(4).T({0x97}).End()},
      {"1 | 2 ^ 3 & 4", L(1).L(2).L(3).L(4).T({0x95, 0x96, 0x97}).End()},
      {"1 || 2 && 3", L(1).L(2).L(3).T({0x98, 0x99}).End()},
      {"1 | 2 && 3 | 4", L(1).L(2).T({0x97}).L(3).L(4).T({0x97, 0x98}).End()},
      {"-v[1] * ~2", C(1).T({0x83}).L(2).T({0x84, 0x88}).End()},
      // Assignment: lowest precedence, right-associative.
      {"v[1] = 5", C(1).L(5).T({0x9B}).End()},
      {"v[1] = v[2] = 3", C(1).C(2).L(3).T({0x9B, 0x9B}).End()},
      {"v[1] = 2 + 3", C(1).L(2).L(3).T({0x8B, 0x9B}).End()},
      {"v[v[0]] = 1", C(0).T({0x87}).L(1).T({0x9B}).End()},
      {"v[(7)] = v[1] || 0", L(7).T({0x87}).C(1).L(0).T({0x99, 0x9B}).End()},
      {"0 && (v[3] = 4)", L(0).C(3).L(4).T({0x9B, 0x98}).End()},
      {"v[v[1] = 2]", C(1).L(2).T({0x9B, 0x87}).End()},
  };
  for (const Case& c : cases) {
    std::string error;
    auto got = CompileExpression(c.text, &error);
    ASSERT_TRUE(got) << c.text << ": " << error;
    EXPECT_EQ(*got, c.want) << c.text << "\n got  " << Dump(*got) << "\n want " << Dump(c.want);
    // And back: the decompiled text compiles to the same tokens.
    auto text = DecompileExpression(c.want);
    ASSERT_TRUE(text) << c.text;
    // Only the tokens have to match, not the text: 0x1F may well come back as 31. If the text
    // fails to compile, the empty result differs from want and the check fails too.
    EXPECT_EQ(CompileExpression(*text, nullptr), c.want) << c.text << " -> " << *text;
  }
}

TEST(AsmExpression, DecompilesWithMinimalParentheses) {
  struct Case {
    Bytes tokens;
    const char* text;
  };
  // Parentheses appear where leaving them out would change the tokens. Often that is precedence,
  // but -(5) and v[(5)] need theirs because -5 and v[5] compile to a different, shorter form. The
  // space in & &v[4] is needed because && would be read as the logical operator.
  const Case cases[] = {
      {L(1).L(2).L(3).T({0x88, 0x8B}).End(), "1 + 2 * 3"},
      {L(1).L(2).T({0x8B}).L(3).T({0x88}).End(), "(1 + 2) * 3"},
      {L(1).L(2).L(3).T({0x8C, 0x8C}).End(), "1 - (2 - 3)"},
      {L(5).T({0x83}).End(), "-(5)"},
      {L(-5).End(), "-5"},
      {L(-5).T({0x83}).End(), "-(-5)"},
      {L(5).T({0x87}).End(), "v[(5)]"},
      {C(5).End(), "v[5]"},
      {C(1).T({0x82}).End(), "(v[1])"},
      {C(4).T({0x86, 0x86}).End(), "& &v[4]"},
      {C(1).C(2).L(3).T({0x9B, 0x9B}).End(), "v[1] = v[2] = 3"},
      {L(0).C(3).L(4).T({0x9B, 0x98}).End(), "0 && (v[3] = 4)"},
      {C(1).L(2).T({0x8B}).T({0x83}).End(), "-(v[1] + 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecompileExpression(c.tokens), c.text);
  // Token streams that no source text produces.
  const Bytes none[] = {
      Bytes{0x00},                 // empty
      L(1).L(2).End(),             // two values left
      L(1).T({0x8B}).End(),        // operator short of operands
      L(1).T({0x82}).End(),        // 0x82 on a non-variable
      C(1).T({0x82, 0x82}).End(),  // twice
      L(1).L(2).T({0x9B}).End(),   // assignment to a literal
      L(1).T({0x03}).End(),        // unknown token
      L(1).T({0x9A}).End(),
      L(1).b,                   // no end token
      Bytes{0x01, 0x02, 0x00},  // operand cut short
  };
  for (const Bytes& b : none) EXPECT_FALSE(DecompileExpression(b)) << Dump(b);
}

TEST(AsmExpression, RejectsMalformedText) {
  // 4294967296 and 0x100000000 are one above the largest literal accepted, 4294967295. The
  // assignments fail because what stands left of the sign is a literal, a sum, a negation or a
  // variable in parentheses.
  const char* bad[] = {
      "",          "1 +",         "(1",         "v[1",   "1)",    "5 = 3", "(v[1]) = 3", "v[1] + v[2] = 3",
      "-v[1] = 2", "0x100000000", "4294967296", "1 $ 2", "x + 1", "12ab",  "v",          "v 1",
      "&&v[1]",    "1 2",         "[1]",        "v[]"};
  for (const char* text : bad) {
    // Declared inside the loop, so a message from an earlier case cannot satisfy the check for a
    // missing one.
    std::string error;
    EXPECT_FALSE(CompileExpression(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string error;
  CompileExpression("5 = 3", &error);
  // Columns count from 1, and the error points at the equals sign, not at the 5 before it.
  EXPECT_EQ(error, "column 3: the left side of '=' is not a variable");
}

// The machine's evaluator agrees with C on compiled expressions.
TEST(AsmExpression, MachineEvaluatesLikeC) {
  // The same values go into the machine's cells 0 to 7 below. The name v therefore means the same
  // thing to the C++ compiler and to the compiled text, and one expression can be evaluated by
  // both.
  int32_t v[8] = {3, 2, 7, -9, 5, 0, 1, 4};
  Machine m;
  m.vars.Allocate(42000, 30096);
  for (int i = 0; i < 8; ++i) m.vars.Set(i, v[i]);
  auto eval = [&](const char* text) {
    auto tokens = CompileExpression(text, nullptr);
    EXPECT_TRUE(tokens) << text;
    // If compilation failed, a lone end token takes the place of the code, so that the failure
    // recorded above is reported without reading an empty optional.
    m.levels[0].owned = std::make_unique<ImageBuffer>(tokens.value_or(Bytes{0}));
    // Assigning owned has just destroyed the buffer of the previous call, so the plain pointer
    // must be set again before the level is entered.
    m.levels[0].image = m.levels[0].owned.get();
    m.EnterLevel(0, 0);
    m.instructionStart = 0;
    return m.ReadValue();
  };
// The table leans on C precedence on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#define SAME_AS_C(e) \
  { #e, static_cast < int32_t>(e) }
  // The macro writes each expression twice, once as text for the machine and once as code for the
  // C++ compiler, which supplies the expected value. For v[v[v[6]] + 1] << 2 the steps are v[6] =
  // 1, v[1] = 2, v[3] = -9 and the result -36. For 1 ^ 3 & 6 | 8 ^ 2 they are 3 & 6 = 2, 1 ^ 2 =
  // 3, 8 ^ 2 = 10 and 3 | 10 = 11.
  const std::pair<const char*, int32_t> cases[] = {
      SAME_AS_C(1 + 2 * 3 - 4 / 2 % 3),
      SAME_AS_C((1 + 2) * -(3)),
      SAME_AS_C(7 / -2),
      SAME_AS_C(-7 % 2),
      SAME_AS_C(7 % -2),
      SAME_AS_C(1 << 3 + 1),
      SAME_AS_C(-8 >> 1),
      SAME_AS_C(5 > 3 == 1),
      SAME_AS_C(3 >= 5),
      SAME_AS_C(1 < 2 < 3),
      SAME_AS_C(~5 & 0xFF ^ 3 | 8),
      SAME_AS_C(0xF0 | 0x0F & 0x3C),
      SAME_AS_C(!v[5] || v[1] && 0),
      SAME_AS_C(v[1] + v[2] * v[3]),
      SAME_AS_C(v[v[0]] - v[(2)]),
      SAME_AS_C((v[3]) * 2),
      SAME_AS_C(10 - 3 - 2),
      SAME_AS_C(2 * 3 % 4),
      SAME_AS_C(- -v[3]),
      SAME_AS_C(-v[1] * -v[2]),
      SAME_AS_C(!!7 + !0 + ~0),
      SAME_AS_C(v[3] < 0 && v[2] >= 7),
      SAME_AS_C(v[4] != 5 | v[6] == 1),
      SAME_AS_C(v[v[v[6]] + 1] << 2),
      SAME_AS_C(100 / v[7] / 5),
      SAME_AS_C(-(5) * 3 + -2),
      SAME_AS_C(1 ^ 3 & 6 | 8 ^ 2),
  };
#undef SAME_AS_C
#pragma GCC diagnostic pop
  for (const auto& [text, want] : cases) EXPECT_EQ(eval(text), want) << text;
  // Assignments: right to left, and they yield their value.
  EXPECT_EQ(eval("v[10] = v[11] = 6 * 7"), 42);
  // The machine lives across calls of eval, so the cells can be read afterwards. Cell 11 is
  // assigned first and its value 42 is then passed on to cell 10.
  EXPECT_EQ(m.vars.Get(10), 42);
  EXPECT_EQ(m.vars.Get(11), 42);
  // The address of v[20] is its index, so the sum is 22 and the assignment goes to that cell.
  EXPECT_EQ(eval("v[&v[20] + 2] = 9"), 9);
  EXPECT_EQ(m.vars.Get(22), 9);
}

// ---- Instructions ----------------------------------------------------------------------------

TEST(AsmInstruction, LayoutLengthsAndFinalEnd) {
  EXPECT_EQ(AssembleOk(""), kEndScript);
  EXPECT_EQ(AssembleOk("; only a comment\n\n   \n"), kEndScript);
  // A byte order mark, a leading tab and a CRLF line end must leave no trace in the image.
  EXPECT_EQ(AssembleOk("\xEF\xBB\xBF\tend\r\n"), Cat({Ins(0x000, {}), kEndScript}));
  EXPECT_EQ(AssembleOk("let v[1], 5 ; comment\nend"),
            Cat({Ins(0x200, Cat({C(1).End(), L(5).End()})), Ins(0x000, {}), kEndScript}));
  // eval takes any number of operands, none included. The count is not stored: only the length in
  // the header tells where the last one ends.
  EXPECT_EQ(AssembleOk("eval\neval 1, v[2] = 3"),
            Cat({Ins(0x24D, {}), Ins(0x24D, Cat({L(1).End(), C(2).L(3).T({0x9B}).End()})), kEndScript}));
  // The second operand is a bare four-byte value without tokens or end byte, so -1 and 0xFFFFFFFF
  // give identical instructions.
  EXPECT_EQ(AssembleOk("let_const v[1], -1\nlet_const v[1], 0xFFFFFFFF"),
            Cat({Ins(0x251, Cat({C(1).End(), Dword(0xFFFFFFFF)})), Ins(0x251, Cat({C(1).End(), Dword(0xFFFFFFFF)})),
                 kEndScript}));
  EXPECT_EQ(AssembleOk(".noend\n_continuous_on"), Ins(0x08F, {}));
}

TEST(AsmInstruction, ConstantsAndRawBytes) {
  // A constant used as an index counts as a literal, so v[SIZE] is the direct cell 16. SIZE + NEG
  // stays a sum with two literals and an operator, because expressions are not evaluated while
  // assembling.
  EXPECT_EQ(AssembleOk(".equ SIZE, 0x10\n.equ NEG, -3\nlet v[SIZE], SIZE + NEG\n.bytes SIZE, 255, -1, 0"),
            Cat({Ins(0x200, Cat({C(16).End(), L(16).L(-3).T({0x8B}).End()})), {0x10, 0xFF, 0xFF, 0x00}, kEndScript}));
  // Constants may be used above their definition, as D operands and negated.
  EXPECT_EQ(AssembleOk("let_const v[-K], K + 1\n.equ K, 4"),
            Cat({Ins(0x251, Cat({C(-4).End(), Dword(5)})), kEndScript}));
}

TEST(AsmInstruction, LabelsResolveForwardAndBackward) {
  AsmResult r = Assemble(
      "start:\n"
      "  goto next\n"                    // 0: 8 bytes
      "next: if_goto start, v[1] < 3\n"  // 8: 4 + 4 + 12
      "  goto next + 2\n"                // 28
      "  goto start - 1\n"               // 36
      "after:");                         // 44: the final end
  ASSERT_TRUE(r.errors.empty()) << FormatAsmError(r.errors[0]);
  // The instructions take 8, 20, 8 and 8 bytes, which puts the label on the last line at 44, where
  // the added end_script starts.
  EXPECT_EQ(r.labels, (std::map<std::string, uint32_t>{{"start", 0}, {"next", 8}, {"after", 44}}));
  // Label sums are plain 32-bit arithmetic: next + 2 is 10, in the middle of an instruction, and
  // start - 1 wraps to 0xFFFFFFFF. Neither is an error.
  EXPECT_EQ(r.image, Cat({Ins(0x21A, Dword(8)), Ins(0x24E, Cat({Dword(0), C(1).L(3).T({0x92}).End()})),
                          Ins(0x21A, Dword(10)), Ins(0x21A, Dword(0xFFFFFFFF)), kEndScript}));
}

TEST(AsmInstruction, DataBlocksAreGotosOverTheirData) {
  AsmResult r = Assemble(
      "  let v[0], 1\n"  // 0..15
      "data TABLE\n"     // goto at 16, data from 24
      "  dword 1, TABLE, done\n"
      "name: string \"ab\", \"\"\n"  // 36
      "  byte 1, 255, -1\n"
      "  .bytes 7\n"
      "enddata\n"  // ends at 24 + 12 + 4 + 4 = 44
      "data\n"     // an empty, unnamed block: a plain 8-byte goto
      "enddata\n"
      "done: end\n");
  ASSERT_TRUE(r.errors.empty()) << FormatAsmError(r.errors[0]);
  // The block's name stands for its first data byte, not for the goto in front, which starts at 16
  // and takes 8 bytes for header and target.
  EXPECT_EQ(r.labels.at("TABLE"), 24u);
  EXPECT_EQ(r.labels.at("name"), 36u);
  // The named block ends at 44 and the empty one is a goto of 8 bytes, so the next instruction is
  // at 52. That is also the empty block's own target.
  EXPECT_EQ(r.labels.at("done"), 52u);
  // The dwords hold resolved labels, 24 for the block itself and 52 for a label further down. Each
  // string ends with a NUL, so the empty one is a single zero byte.
  Bytes data = Cat({Dword(1), Dword(24), Dword(52), {'a', 'b', 0, 0}, {1, 255, 255, 7}});
  EXPECT_EQ(r.image, Cat({Ins(0x200, Cat({C(0).End(), L(1).End()})), Ins(0x21A, Cat({Dword(44), data})),
                          Ins(0x21A, Dword(52)), Ins(0x000, {}), kEndScript}));
}

TEST(AsmInstruction, StringsAreCodePage932WithEscapes) {
  // The raw literal passes the backslashes through to the assembler. Characters are converted from
  // UTF-8, two bytes for each kanji and one for each half-width kana, while hex escapes go in as
  // bytes. A semicolon within the quotes does not start a comment.
  EXPECT_EQ(AssembleOk(R"(say "日本語ｶﾅ \"q\" \\ \x81\x40\x01 ;not a comment")", Toy()),
            Cat({Ins(0x300, Cat({{0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0xB6, 0xC5, ' ', '"', 'q', '"',
                                  ' ',  '\\', ' ',  0x81, 0x40, 0x01, ' ',  ';',  'n', 'o', 't', ' ',
                                  'a',  ' ',  'c',  'o',  'm',  'm',  'e',  'n',  't', 0}})),
                 kEndScript}));
  EXPECT_EQ(AssembleOk("say \"\"", Toy()), Cat({Ins(0x300, {0}), kEndScript}));
}

TEST(AsmInstruction, StateFieldsTaggedArgumentsAndOptionalOperands) {
  const InstructionSet& t = Toy();
  // The H and Y operands are state fields. The source gives either all of them or none, and left
  // out they are written as zeros: four bytes for H and one for Y.
  EXPECT_EQ(AssembleOk("endswitch", t), Cat({Ins(0x21E, {0, 0, 0, 0, 0}), kEndScript}));
  EXPECT_EQ(AssembleOk("endswitch 0x01020304, 2", t), Cat({Ins(0x21E, {4, 3, 2, 1, 2}), kEndScript}));
  EXPECT_EQ(AssembleOk("loop v[1]", t), Cat({Ins(0x226, Cat({Dword(0), C(1).End()})), kEndScript}));
  EXPECT_EQ(AssembleOk("loop 9, v[1]", t), Cat({Ins(0x226, Cat({Dword(9), C(1).End()})), kEndScript}));
  // 4 bytes of header, four H fields of 4 bytes each, and the 4 bytes of the final end_script.
  EXPECT_EQ(AssembleOk("endfor", t).size(), 4u + 16 + 4);
  EXPECT_FALSE(Assemble("_call_args_end 0, v[9], 2, refx", t).errors.empty()) << "refx is a name, not ref x";
  // Each trailing argument starts with a tag byte, 0 for a value and 1 for ref. The label is at 4
  // + 4 + 6 + 6 + 7 + 7 = 34, a tagged argument being one byte longer than the expression in it.
  EXPECT_EQ(AssembleOk("_call_args_end top, v[9], 2, 5, ref v[3]\ntop:", t),
            Cat({Ins(0x0E9, Cat({Dword(34), C(9).End(), L(2).End(), {0}, L(5).End(), {1}, C(3).End()})), kEndScript}));
  // Optional operands are left off the end and write nothing, unlike state fields, which write
  // zeros. The length in the header shows how many are present.
  EXPECT_EQ(AssembleOk("opt 1\nopt 1, 2\nopt 1, 2, \"s\"", t),
            Cat({Ins(0x301, L(1).End()), Ins(0x301, Cat({L(1).End(), {2}})), Ins(0x301, Cat({L(1).End(), {2, 's', 0}})),
                 kEndScript}));
  // The first instruction takes 4 + 6 = 10 bytes and the second 4 + 6 + 4 + 4 = 18, so lbl is 28.
  EXPECT_EQ(AssembleOk("words 1\nwords 1, 2, lbl\nlbl:", t),
            Cat({Ins(0x304, L(1).End()), Ins(0x304, Cat({L(1).End(), Dword(2), Dword(28)})), kEndScript}));
  EXPECT_EQ(AssembleOk("mark 1\nmark 1, 5", t),
            Cat({Ins(0x305, L(1).End()), Ins(0x305, Cat({L(1).End(), {5}})), kEndScript}));
}

TEST(AsmInstruction, SubcommandsAndSharedNames) {
  const InstructionSet& t = Toy();
  // The sub-command number is written as one byte in front of its operands. A name such as
  // _toy_show is a short form of the library command with that number, so the first two lines give
  // the same bytes. Numbers 9 and 10 share one name and can only be written by number.
  EXPECT_EQ(AssembleOk("_toy_show 7\n_toy_lib 0, 7\n_toy_lib 3, \"a\", 200\n_toy_hide\n_toy_lib 9, v[1]", t),
            Cat({Ins(0x0E0, Cat({{0}, L(7).End()})), Ins(0x0E0, Cat({{0}, L(7).End()})), Ins(0x0E0, {3, 'a', 0, 200}),
                 Ins(0x0E0, {8}), Ins(0x0E0, Cat({{9}, C(1).End()})), kEndScript}));
  // The plain name picks the first row, 0x222, and an @ suffix selects another one. The row called
  // data needs the suffix because the bare word opens a data block.
  EXPECT_EQ(AssembleOk("while 1\nwhile@0x223 1\ndata@0x303", t),
            Cat({Ins(0x222, L(1).End()), Ins(0x223, L(1).End()), Ins(0x303, {}), kEndScript}));
}

// ---- Errors ----------------------------------------------------------------------------------

TEST(AsmErrors, NameLineAndColumn) {
  struct Case {
    const char* source;
    int line, column;
    const char* message;
  };
  // Columns count characters and not bytes: the emoji is at 8 although two three-byte characters
  // stand before it. Too few operands are reported at the command, too many at the first surplus
  // operand, and a missing parenthesis just past the end of the text. An unclosed data block is
  // reported at the line that opened it.
  const Case cases[] = {
      {"end\n  lett v[1], 1", 2, 3, "unknown command 'lett'"},
      {"let v[1]", 1, 1, "'let' takes 2 operands, not 1"},
      {"let v[1], 2, 3", 1, 14, "'let' takes 2 operands, not 3"},
      {"let v[1],, 3", 1, 10, "missing operand"},
      {"say \"abc", 1, 5, "unterminated string"},
      {"say \"日本😀\"", 1, 8, "the character '😀' has no code page 932 form"},
      {"say \"a\\x00\"", 1, 7, "\\x00 is not allowed: a NUL byte ends the string"},
      {"say \"a\\q\"", 1, 7, "unknown escape '\\q' (use \\\\, \\\" or \\xHH)"},
      {"say \"a\" b", 1, 9, "unexpected text after the string"},
      {"say 5", 1, 5, "expected a string in double quotes"},
      {"\n\n  goto nowhere", 3, 8, "undefined label 'nowhere'"},
      {"let 5, 1\nlet v[1] + 1 = 2, 3", 2, 14, "the left side of '=' is not a variable"},
      {"let v[1], (2", 1, 13, "expected ')'"},
      {"let v[1]), 2", 1, 9, "unexpected ')'"},
      {"flag 256", 1, 6, "256 is not a byte (0 to 255, or -128 to -1)"},
      {"x:\nx: end", 2, 1, "'x' is already defined"},
      {"data T\n dword 1", 1, 1, "data block without enddata"},
      {"enddata", 1, 1, "enddata without data"},
      {"data T\n let v[1], 1\nenddata", 2, 2, "a data block holds only dword, byte and string lines"},
      {"goto 0x100000000", 1, 6, "expected an integer, a label or label + integer, not '0x100000000'"},
      {".frob", 1, 1, "unknown directive '.frob'"},
      {"_toy_lib 4", 1, 10, "'_toy_lib' has no sub-command 4"},
      {"_toy_twin 1", 1, 1, "unknown command '_toy_twin'"},
      {"while@0x222 1\nwhile@0x224 1", 2, 1, "no command 'while' has opcode 0x224"},
      {"endswitch 1", 1, 11, "'endswitch' takes 0 operands, not 1 (or 2 with its state fields)"},
      {"opt", 1, 1, "'opt' takes 1 to 3 operands, not 0"},
  };
  for (const Case& c : cases) {
    AsmResult r = Assemble(c.source, Toy());
    ASSERT_FALSE(r.errors.empty()) << c.source;
    // Only the first error is compared, so a case may produce further ones.
    EXPECT_EQ(r.errors[0].line, c.line) << c.source;
    EXPECT_EQ(r.errors[0].column, c.column) << c.source;
    EXPECT_EQ(r.errors[0].message, c.message) << c.source;
    // Any error leaves the image empty, so a caller cannot pick up a half-finished one.
    EXPECT_TRUE(r.image.empty());
  }
  EXPECT_EQ(FormatAsmError({12, 5, "unknown command 'lett'"}), "line 12, column 5: unknown command 'lett'");
}

TEST(AsmErrors, AllAreCollected) {
  AsmResult r = Assemble("lett 1\nlet v[1]\ngoto nowhere\nlet 5 = 1, 2\n");
  ASSERT_EQ(r.errors.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.errors[i].line, i + 1);
}

// ---- Round trips -------------------------------------------------------------------------------

void ExpectRoundTrip(std::string_view source, const InstructionSet& set) {
  // Goes from source to image to text and back to an image. The two images are compared and not
  // the two texts, since label names and number formats may change on the way.
  Bytes image = AssembleOk(source, set);
  std::string text = Disassemble(image, set);
  AsmResult again = Assemble(text, set);
  ASSERT_TRUE(again.errors.empty()) << FormatAsmError(again.errors[0]) << "\n" << text;
  EXPECT_EQ(again.image, image) << source << "\n--- disassembled:\n" << text;
}

TEST(DisasmRoundTrip, EngineRows) {
  // Some sources plant bytes that are not instructions. The run starting 0x12, 0x34 has the length
  // 0xFF00, far past the end, and the one behind goto x has the length 2, shorter than its own
  // header. The instructions around them must still come back unchanged.
  const char* sources[] = {
      "",
      "end",
      "top: let v[1], v[2] + 3 * -v[3]\n  if_goto top, v[1] < 10 && !(v[4])\n  goto top\nfin:",
      "_wait_time 500\n_get_time v[0]\n_continuous_on\n_continuous_off\nlet_add v[1], 1, 2\nlet_sub v[1], v[1], -1",
      "eval\neval v[1] = v[2] = v[3], &v[4], v[(5)], v[v[6] + 1] = 0\ninc v[7]\ndec v[v[7]]\nadd v[2], ~0x80000000",
      "let_const v[1], 2147483647\nlet_const v[1], -2147483648\nlet v[-5], -(5)",
      "data A\n dword 1, 2, A\n string \"日本語のテキスト\"\nenddata\ndata B\nenddata\n goto A\n goto B + 1\n if_goto "
      "A - 8, 1",
      "let v[1], 1\n.bytes 0x12, 0x34, 0x00, 0xFF, 0x26, 0x00, 0x05, 0x00, 0x99\nlet v[2], 2",
      "goto x\n.bytes 0x00, 0x00, 0x02, 0x00\nx: end_script\nend",
      ".noend\nlet v[1], 1",
      "a: goto b\nb: goto c\nc: goto a\nend_script\n",
  };
  for (const char* s : sources) ExpectRoundTrip(s, InstructionSet::Engine());
}

TEST(DisasmRoundTrip, EverySignatureLetterAndSubcommand) {
  // Between them the sources use each operand letter of the toy table with its optional operands
  // present and absent, and rows and sub-commands that share a name.
  const char* sources[] = {
      "say \"日本語ｶﾅ \\\"q\\\" \\\\ \\x81\\x40\\x01\\x0A\\x7F ~\"\nsay \"\"\nsay \"\\x82\\x82\\xFF\\x80\"",
      "endswitch\nendswitch 5, 1\nloop v[1]\nloop 12, v[1] != 0\nendfor\nendfor 1, 2, 3, 4",
      "_call_args_end L, v[9], 2, 5, ref v[3], ref v[v[1]], 1 + 2\nL: _call_args_end 0, v[0], 0",
      "opt 1\nopt 1, 2\nopt 1, 255, \"x\"\nflag 0\nflag 255\nwords 1\nwords 2, 3, -4, w\nw: mark 1\nmark 2, 9",
      "_toy_show 7\n_toy_lib 3, \"a\", 200\n_toy_hide\n_toy_lib 9, v[1]\n_toy_lib 10, 5",
      "while 1\nwhile@0x223 2\ndata@0x303\ndata D\n byte 1, 2, 3\nenddata",
  };
  for (const char* s : sources) ExpectRoundTrip(s, Toy());
}

TEST(DisasmRoundTrip, PrintsTheLanguage) {
  // Labels in the output are made from offsets, so top becomes L_0000. Operands keep the
  // parentheses that alter their tokens.
  EXPECT_EQ(Disassemble(AssembleOk("top: let v[1], v[2] + 3\n goto top\n eval (v[1]), v[(2)], -(5), -5")),
            "L_0000:\n  let v[1], v[2] + 3\n  goto L_0000\n  eval (v[1]), v[(2)], -(5), -5\n");
  EXPECT_EQ(
      Disassemble(AssembleOk("data T\n byte 1, 2\nenddata\ngoto T\nendswitch 0, 3\n_toy_lib 3, \"日\", 1", Toy()),
                  Toy()),
      "  data D_0008\n    byte 0x01, 0x02\n  enddata\n  goto D_0008\n  endswitch 0, 3\n  _toy_lib 3, \"日\", 1\n");
  // Raw bytes for what does not follow the table, with a note.
  EXPECT_EQ(Disassemble(Bytes{0x00, 0x02, 0x05, 0x00, 0x07, 0x99}),
            "  .noend  ; the image does not end with the final end instruction\n"
            "  .bytes 0x00, 0x02, 0x05, 0x00, 0x07  ; let (0x200)\n"
            "  .bytes 0x99  ; an incomplete instruction header\n");
}

// ---- Arbitrary images ----------------------------------------------------------------------------

struct Rng {
  // The whole sequence follows from this value. A fixed seed repeats the same images on each run,
  // so a failure can be reproduced.
  uint64_t state;
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must not be zero, because the result is a remainder. Callers that draw from a size check for
  // an empty container or add to the size first.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
};

// Mostly well-formed postfix with the odd stray token. Returns whether the tokens
// leave a variable on the stack.
bool RandomExpression(Rng& rng, Bytes& out, int depth = 0) {
  // The list includes 0x00, which ends an expression early and leaves the remaining tokens to be
  // read as something else.
  static constexpr uint8_t kStray[] = {0x82, 0x86, 0x87, 0x9A, 0x9B, 0x03, 0x81, 0xFF, 0x00, 0x88};
  auto put = [&](uint8_t token, uint32_t v) {
    out.push_back(token);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  bool variable = false;
  // Past depth 3 only the two leaf cases can be drawn, which bounds the recursion. Above that, the
  // draw is from 7: two for leaves, two for unary tokens and three for binary ones.
  switch (depth > 3 ? rng.Below(2) : rng.Below(7)) {
    case 0: put(0x01, rng.OneIn(4) ? static_cast<uint32_t>(rng.Next()) : rng.Below(300)); break;
    case 1:
      // One index in eight is between -16 and -1, the others between 0 and 19.
      put(0x02, rng.OneIn(8) ? 0xFFFFFFF0u + rng.Below(16) : rng.Below(20));
      variable = true;
      break;
    case 2:
    case 3: {
      bool inner = RandomExpression(rng, out, depth + 1);
      // Five choices give 0x83 to 0x87. When the inner expression is a variable, a sixth gives
      // 0x88, which the next line turns into 0x82, the token that is valid only on a variable.
      uint8_t t = static_cast<uint8_t>(0x83 + rng.Below(inner ? 6 : 5));  // 0x83 .. 0x87, 0x82 on variables
      if (t == 0x88) t = 0x82;
      out.push_back(t);
      // Only 0x87 produces a cell again. The result matters to the caller, which may put 0x82 on
      // it or assign to it.
      variable = t == 0x87;
      break;
    }
    default: {
      bool left = RandomExpression(rng, out, depth + 1);
      RandomExpression(rng, out, depth + 1);
      // Assignment is drawn only with a variable on the left. Otherwise the range is 0x88 to 0x88
      // + 17 = 0x99, which covers the other binary operators.
      out.push_back(left && rng.OneIn(3) ? 0x9B : static_cast<uint8_t>(0x88 + rng.Below(18)));
    }
  }
  if (rng.OneIn(150)) out.push_back(kStray[rng.Below(sizeof kStray)]);
  return variable;
}

// here: where the instruction starts, a likely jump target.
Bytes RandomOperand(Rng& rng, char kind, uint32_t here) {
  Bytes b;
  // The kind is expected in upper case. RandomImage raises the lower-case letters of optional
  // operands first, so those share the cases here.
  switch (kind) {
    case 'V':
    case 'R':
      RandomExpression(rng, b);
      b.push_back(0);
      break;
    case 'A':
      // 0 and 1 are the tags for a value and a ref; 2 adds one outside that pair.
      b.push_back(static_cast<uint8_t>(rng.Below(3)));
      RandomExpression(rng, b);
      b.push_back(0);
      break;
    case 'S': {
      // No piece contains a zero, so the string ends only at the byte pushed after the loop.
      // Pieces can join up: 0x81 followed by the backslash piece forms one double-byte character
      // whose second byte looks like the start of an escape.
      static const Bytes kPieces[] = {{'a'},        {' '},  {'"'},  {'\\'}, {0x82, 0xA0}, {0x93, 0xFA}, {0xB1}, {0x81},
                                      {0x87, 0x90}, {0x0A}, {0x7F}, {0xFF}, {0xEF, 0x40}, {0x80},       {';'},  {','}};
      for (uint32_t n = rng.Below(6); n > 0; --n) {
        const Bytes& p = kPieces[rng.Below(std::size(kPieces))];
        b.insert(b.end(), p.begin(), p.end());
      }
      b.push_back(0);
      break;
    }
    case 'D':
    case 'J':
    case 'H': {
      uint32_t v = rng.OneIn(2) ? rng.Below(300) : static_cast<uint32_t>(rng.Next());
      // Half of the jumps lead to the start of their own instruction, so that labels occur in the
      // output. A random offset would seldom hit one.
      if (kind == 'J' && rng.OneIn(2)) v = here;
      // Zeros are frequent because state fields that are all zero are what the short form of a
      // command stands for.
      if (kind == 'H' && rng.OneIn(2)) v = 0;
      b = Dword(v);
      break;
    }
    default: b.push_back(rng.OneIn(2) ? 0 : static_cast<uint8_t>(rng.Below(256))); break;
  }
  return b;
}

Bytes RandomImage(Rng& rng, const std::vector<const OpcodeInfo*>& rows) {
  Bytes image;
  for (uint32_t n = rng.Below(12); n > 0; --n) {
    Bytes ins;
    // Out of 20 draws, 16 make a row of the table, 2 a goto with data, 1 a random opcode and 1
    // loose bytes.
    uint32_t what = rng.Below(20);
    if (what < 16) {
      // A row of the table with operands of the right kinds, now and then a sub-command,
      // an optional operand dropped or a stray byte added.
      const OpcodeInfo& row = *rows[rng.Below(static_cast<uint32_t>(rows.size()))];
      // The two zeros hold the place of the length, which is filled in once the operands are
      // complete.
      ins = {static_cast<uint8_t>(row.opcode), static_cast<uint8_t>(row.opcode >> 8), 0, 0};
      std::string_view sig = row.operands;
      if (!row.subcommands.empty()) {
        const SubcommandInfo& sub = row.subcommands[rng.Below(static_cast<uint32_t>(row.subcommands.size()))];
        // Now and then the number is 0x77, which the toy table does not have.
        ins.push_back(rng.OneIn(8) ? 0x77 : sub.number);
        sig = sub.operands;
      }
      for (size_t i = 0; i < sig.size(); ++i) {
        if (sig[i] == '*') continue;
        // A lower-case letter is optional. Dropping one ends the operand list, since a later
        // operand cannot be present without those before it.
        if (islower(sig[i]) && rng.OneIn(3)) break;
        // A letter followed by a star is written 0 to 3 times, any other letter once. The star
        // itself is skipped when the loop reaches it.
        int count = i + 1 < sig.size() && sig[i + 1] == '*' ? static_cast<int>(rng.Below(4)) : 1;
        for (int c = 0; c < count; ++c) {
          Bytes op = RandomOperand(rng, static_cast<char>(toupper(sig[i])), static_cast<uint32_t>(image.size()));
          ins.insert(ins.end(), op.begin(), op.end());
        }
      }
      if (rng.OneIn(20)) ins.push_back(static_cast<uint8_t>(rng.Below(256)));
    } else if (what < 18) {
      // A data-carrying goto.
      uint32_t len = 9 + rng.Below(40);
      // The target is the address just behind the instruction, which is the shape of a data block.
      // With a length of 9 to 48 and 8 bytes for header and target, there is at least one byte of
      // data.
      uint32_t end = static_cast<uint32_t>(image.size()) + len;
      ins = {0x1A, 0x02, 0, 0, static_cast<uint8_t>(end), static_cast<uint8_t>(end >> 8), 0, 0};
      while (ins.size() < len) ins.push_back(static_cast<uint8_t>(rng.Below(256)));
    } else if (what == 18) {
      // Any opcode at all, with a length that covers its bytes.
      for (uint32_t k = 4 + rng.Below(12); k > 0; --k) ins.push_back(static_cast<uint8_t>(rng.Below(256)));
    } else {
      // Anything at all, which may throw the rest out of step.
      for (uint32_t k = rng.Below(12); k > 0; --k) ins.push_back(static_cast<uint8_t>(rng.Below(256)));
      image.insert(image.end(), ins.begin(), ins.end());
      // Loose bytes skip the length step below: there may be fewer than four of them, and writing
      // to ins[2] and ins[3] needs a full header.
      continue;
    }
    uint32_t length = static_cast<uint32_t>(ins.size());
    // The result can be too short, too long or by chance correct, from 0 up to 7 more than the
    // real size.
    if (rng.OneIn(20)) length = rng.Below(static_cast<uint32_t>(ins.size()) + 8);  // a damaged length
    ins[2] = static_cast<uint8_t>(length);
    ins[3] = static_cast<uint8_t>(length >> 8);
    image.insert(image.end(), ins.begin(), ins.end());
  }
  if (rng.OneIn(2)) image.insert(image.end(), kEndScript.begin(), kEndScript.end());
  // The check for an empty image keeps Below from dividing by zero. The new size is smaller than
  // the old one, so the cut can fall inside an instruction or its header.
  if (rng.OneIn(10) && !image.empty()) image.resize(rng.Below(static_cast<uint32_t>(image.size())));
  return image;
}

TEST(DisasmRoundTrip, ArbitraryImagesReassembleExactly) {
  std::vector<const OpcodeInfo*> toyRows;
  for (const OpcodeInfo& row : kToyRows) toyRows.push_back(&row);
  struct Target {
    const InstructionSet& set;
    std::vector<const OpcodeInfo*> rows;
  };
  const Target targets[] = {{InstructionSet::Engine(), OpcodeTable::Get().all()}, {Toy(), toyRows}};
  // Both targets draw from one sequence, so a change to the generator or to the first target's
  // table alters the images that follow.
  Rng rng{2024};
  // Printing everything as .bytes would also reassemble exactly, so equal images alone prove
  // little. These counts show that the output really contains instructions, blocks and labels.
  size_t instructions = 0, raw = 0, data = 0, labels = 0;
  for (const Target& t : targets) {
    for (int i = 0; i < 2500; ++i) {
      Bytes image = RandomImage(rng, t.rows);
      std::string text = Disassemble(image, t.set);
      AsmResult again = Assemble(text, t.set);
      ASSERT_TRUE(again.errors.empty()) << FormatAsmError(again.errors[0]) << "\n" << text;
      ASSERT_EQ(again.image, image) << Dump(image) << "\n" << text;
      // Walks the text line by line and relies on each line ending in a newline, as the
      // disassembler prints them: e is the newline and e + 1 the start of the next line.
      for (size_t p = 0, e; p < text.size(); p = e + 1) {
        e = text.find('\n', p);
        std::string_view line = std::string_view(text).substr(p, e - p);
        // The order of the tests matters, since .bytes and data lines are indented by two spaces
        // like instructions. Lines indented by four are the contents of a data block and are not
        // counted.
        if (line.starts_with("L_")) ++labels;
        else if (line.starts_with("  .bytes")) ++raw;
        else if (line.starts_with("  data")) ++data;
        else if (line.starts_with("  ") && !line.starts_with("    ") && !line.starts_with("  enddata") &&
                 !line.starts_with("  .noend"))
          ++instructions;
      }
    }
  }
  // The generator must exercise every path: printed instructions, data blocks and raw bytes.
  EXPECT_GT(instructions, 10000u);
  EXPECT_GT(data, 1000u);
  EXPECT_GT(labels, 300u);
  EXPECT_GT(raw, 10000u);
}

TEST(DisasmRoundTrip, PureNoise) {
  Rng rng{7};
  for (int i = 0; i < 1000; ++i) {
    // The size runs from 0 to 63, so the empty image and ones shorter than a header are among the
    // inputs.
    Bytes image(rng.Below(64));
    for (uint8_t& b : image) b = static_cast<uint8_t>(rng.Below(256));
    // Opcodes that exist, to get past the first header now and then.
    if (image.size() >= 2 && rng.OneIn(2)) image[1] = static_cast<uint8_t>(rng.Below(3));
    std::string text = Disassemble(image);
    AsmResult again = Assemble(text);
    ASSERT_TRUE(again.errors.empty()) << FormatAsmError(again.errors[0]) << "\n" << text;
    // Random bytes rarely form valid instructions, so what is tested here is mainly that the raw
    // fallback loses nothing and prints text the assembler accepts.
    ASSERT_EQ(again.image, image) << text;
  }
}

}  // namespace
}  // namespace m32vn
