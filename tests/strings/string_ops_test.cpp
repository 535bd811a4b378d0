// String-variable and character instructions, run headless on assembled scripts: one
// table of character tests run as a single script, one table of string operations (each
// a short script and the cells and string-variable bytes it must leave), and the cases
// at the edges of the variable array.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "base/char_class.h"
#include "machine/opcode_table.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using namespace std::string_literals;
using test::RunScript;

// The bytes of string variable s from byte k on.
std::string StrBytes(const test::ScriptRun& run, int s, int k, size_t n) {
  const Machine& m = run.engine->m;
  // The offset is read after the script has ended, so a strvar_at in the script counts. With
  // kAtEnd, string variable 1 starts at v[74094], byte 296376, and k is added to that. Nothing
  // here checks the range.
  const int64_t at = m.strVars.ByteOffset(s) + k;
  std::string out;
  // Bytes are copied one by one and NULs are kept, because the tests also check what lies behind a
  // text's NUL. Callers pass the length of the expected string as n, so both sides have the same
  // length.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(m.vars.GetByte(at + static_cast<int64_t>(i))));
  return out;
}

// The checks shared by scripts that must finish without an error. The function returns void
// because ASSERT_TRUE needs that, and a failed assertion leaves only this helper: the calling test
// goes on to its own checks.
void ExpectCleanEnd(const test::ScriptRun& run) {
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  // A clean run shows no message box, so each box becomes a failure that carries its text.
  for (const std::string& box : run.boxes()) ADD_FAILURE() << box;
}

// Walks the whole opcode range of the string instructions and pins both what is present and what
// is absent. A row added in a gap or lost from a group fails here even if no script uses it.
TEST(StringOpsTest, EveryRowHasAHandler) {
  int rows = 0;
  for (int op = 0x400; op <= 0x49A; ++op) {
    // The three groups hold 28 (0x400 to 0x41B), 20 (0x420 to 0x433) and 91 (0x440 to 0x49A)
    // opcodes, 139 in all. The gaps between them, 0x41C to 0x41F and 0x434 to 0x43F, must find no
    // row.
    const bool used = op <= 0x41B || (op >= 0x420 && op <= 0x433) || op >= 0x440;
    const OpcodeInfo* row = OpcodeTable::Get().Find(static_cast<uint16_t>(op));
    if (!used) {
      EXPECT_EQ(row, nullptr) << std::hex << op;
      continue;
    }
    // This has to be ASSERT, since the next line reads through row and a null pointer would end
    // the whole test program.
    ASSERT_NE(row, nullptr) << std::hex << op;
    EXPECT_NE(row->handler, nullptr) << row->name;
    ++rows;
  }
  EXPECT_EQ(rows, 139);
  // The fourteen odd opcodes of the first group are one instruction.
  for (int op = 0x403; op <= 0x41B; op += 2)
    EXPECT_EQ(OpcodeTable::Get().Find(static_cast<uint16_t>(op))->handler, OpcodeTable::Get().Find(0x401)->handler);
}

// ---- character tests ------------------------------------------------------------------

struct CharCase {
  const char* command;
  const char* operands;  // after the result variable
  // For the class tests this is 1 or 0. The _mbbtype rows also give 2 for a trail byte and -1 for
  // a byte that is illegal in its place, and the _mbsnbcnt_str rows give a byte count.
  int32_t expected;
};

// String variable 1 holds the bytes 82 A0 'A' 00 'b' 82 00 B1 for the string forms.
constexpr const char* kCharSetup =
    "poke_string 1, 0, \"\\x82\\xA0A\"\npoke_string 1, 4, \"b\\x82\"\npoke8 1, 7, 0xB1\n";

// Row i stores its result in v[100 + i]. Several rows pin the masking: 0x141 is tested as 0x41,
// 256 as 0, and 0x182A0 as 0x82A0. In _mbbtype the first operand is the type of the byte before,
// so 0x41 is a trail byte (2) after a lead byte (1) but a single byte (0) after type 0. For
// _mbsnbcnt_str, two characters from byte 0 are 82 A0 and 'A', 3 bytes; from byte 4 only 'b'
// counts, because the 82 behind it is followed by NUL.
const CharCase kCharCases[] = {
    // single-byte classes of c & 0xFF
    {"_isalnum", "0x141", 1},
    {"_isalnum", "0x5F", 0},
    {"_isalpha", "0x7A", 1},
    {"_isalpha", "0x35", 0},
    {"_isascii", "256", 1},
    {"_isascii", "0x7F", 1},
    {"_isascii", "0x80", 0},
    {"_isascii", "-1", 0},
    {"_iscntrl", "0x7F", 1},
    {"_iscntrl", "0x1F", 1},
    {"_iscntrl", "0x20", 0},
    {"_iscsym", "0x5F", 1},
    {"_iscsym", "0x39", 1},
    {"_iscsym", "0x2D", 0},
    {"_iscsymf", "0x5F", 1},
    {"_iscsymf", "0x39", 0},
    {"_isdigit", "0x37", 1},
    {"_isdigit", "0x61", 0},
    {"_isprint", "0x20", 1},
    {"_isprint", "0x7F", 0},
    {"_isprint", "0xA1", 0},
    {"_isgraph", "0x20", 0},
    {"_isgraph", "0x7E", 1},
    {"_ispunct", "0x21", 1},
    {"_ispunct", "0x61", 0},
    {"_ispunct", "0x20", 0},
    {"_ispunct", "0xA1", 0},
    {"_isspace", "0x0D", 1},
    {"_isspace", "0x0E", 0},
    {"_isspace", "0x120", 1},
    {"_islower", "0x71", 1},
    {"_islower", "0x51", 0},
    {"_isupper", "0x51", 1},
    {"_isupper", "0xC1", 0},
    {"_isxdigit", "0x66", 1},
    {"_isxdigit", "0x67", 0},
    {"_isxdigit", "0x46", 1},
    // the non-zero byte test, under any of its fourteen opcodes
    {"_str_byte_set", "1, 2", 1},
    {"_str_byte_set", "1, 3", 0},
    {"_str_byte_set7", "1, 0", 1},
    {"_str_byte_set14", "1, 6", 0},
    // single-byte multibyte classes
    {"_ismbbalnum", "0xB1", 1},
    {"_ismbbalnum", "0xA5", 0},
    {"_ismbbalnum", "0x30", 1},
    {"_ismbbalpha", "0xA6", 1},
    {"_ismbbalpha", "0x31", 0},
    {"_ismbbgraph", "0xA1", 1},
    {"_ismbbgraph", "0x20", 0},
    {"_ismbbgraph", "0xE0", 0},
    {"_ismbbkana", "0xA1", 1},
    {"_ismbbkana", "0xDF", 1},
    {"_ismbbkana", "0xE0", 0},
    {"_ismbbkana", "0xA0", 0},
    {"_ismbbkalnum", "0xA6", 1},
    {"_ismbbkalnum", "0xA5", 0},
    {"_ismbbkpunct", "0xA5", 1},
    {"_ismbbkpunct", "0xA6", 0},
    {"_ismbblead", "0x81", 1},
    {"_ismbblead", "0x9F", 1},
    {"_ismbblead", "0xA0", 0},
    {"_ismbblead", "0xFC", 1},
    {"_ismbblead", "0xFD", 0},
    {"_ismbblead", "0x80", 0},
    {"_ismbbpunct", "0xA1", 1},
    {"_ismbbpunct", "0x23", 1},
    {"_ismbbpunct", "0xB1", 0},
    {"_ismbbprint", "0x20", 1},
    {"_ismbbprint", "0xDF", 1},
    {"_ismbbprint", "0x80", 0},
    {"_ismbbtrail", "0x40", 1},
    {"_ismbbtrail", "0x7F", 0},
    {"_ismbbtrail", "0x80", 1},
    {"_ismbbtrail", "0xFC", 1},
    {"_ismbbtrail", "0xFD", 0},
    {"_ismbbtrail", "0x3F", 0},
    {"_ismbbalnum_str", "1, 2", 1},
    {"_ismbbalpha_str", "1, 0", 0},
    {"_ismbbgraph_str", "1, 2", 1},
    {"_ismbbkana_str", "1, 1", 0},
    {"_ismbbkana_str", "1, 7", 1},
    {"_ismbbkalnum_str", "1, 7", 1},
    {"_ismbbkpunct_str", "1, 1", 0},
    {"_ismbblead_str", "1, 0", 1},
    {"_ismbblead_str", "1, 1", 0},
    {"_ismbbpunct_str", "1, 2", 0},
    {"_ismbbprint_str", "1, 3", 0},
    {"_ismbbtrail_str", "1, 1", 1},
    {"_ismbbtrail_str", "1, 3", 0},
    // double-byte characters: c & 0xFFFF, codes below 256 by the single-byte rule
    {"_ismbcalpha", "0x82A0", 1},
    {"_ismbcalpha", "0x8260", 1},
    {"_ismbcalpha", "0x824F", 0},
    {"_ismbcalpha", "0x61", 1},
    {"_ismbcalpha", "0xB1", 1},
    {"_ismbcalpha", "0xA1", 0},
    {"_ismbcalpha", "0x889F", 1},
    {"_ismbcalpha", "0x8140", 0},
    {"_ismbcalpha", "0xF040", 0},
    {"_ismbcalpha", "0x85A0", 0},
    {"_ismbcalpha", "0x88FD", 0},
    {"_ismbcalpha", "0x182A0", 1},
    {"_ismbcdigit", "0x824F", 1},
    {"_ismbcdigit", "0x35", 1},
    {"_ismbcdigit", "0x8260", 0},
    {"_ismbcdigit", "0x8740", 0},
    {"_ismbchira", "0x829F", 1},
    {"_ismbchira", "0x82F1", 1},
    {"_ismbchira", "0x82F2", 0},
    {"_ismbchira", "0x41", 0},
    {"_ismbckata", "0x8340", 1},
    {"_ismbckata", "0x837F", 0},
    {"_ismbckata", "0x8380", 1},
    {"_ismbckata", "0x8396", 1},
    {"_ismbckata", "0x8397", 0},
    {"_ismbckata", "0xB1", 0},
    {"_ismbcl0", "0x8140", 1},
    {"_ismbcl0", "0x889E", 1},
    {"_ismbcl0", "0x889F", 0},
    {"_ismbcl0", "0x817F", 0},
    {"_ismbcl0", "0x41", 0},
    {"_ismbcl0", "0x85A0", 1},
    {"_ismbcl1", "0x889F", 1},
    {"_ismbcl1", "0x9872", 1},
    {"_ismbcl1", "0x9873", 0},
    {"_ismbcl1", "0x897F", 0},
    {"_ismbcl2", "0x989F", 1},
    {"_ismbcl2", "0xEAA4", 1},
    {"_ismbcl2", "0xEAA5", 0},
    {"_ismbclower", "0x8281", 1},
    {"_ismbclower", "0x61", 1},
    {"_ismbclower", "0x8260", 0},
    {"_ismbclower", "0x83BF", 1},
    {"_ismbclower", "0x8470", 1},
    {"_ismbclegal", "0x41", 0},
    {"_ismbclegal", "0x8140", 1},
    {"_ismbclegal", "0x81FD", 0},
    {"_ismbclegal", "0xA040", 0},
    {"_ismbclegal", "0x18140", 1},
    {"_ismbclegal", "0xFCFC", 1},
    {"_ismbcprint", "0x8140", 1},
    {"_ismbcprint", "0x889F", 1},
    {"_ismbcprint", "0x8141", 1},
    {"_ismbcprint", "0x85A0", 0},
    {"_ismbcprint", "0x20", 1},
    {"_ismbcprint", "0x7F", 0},
    {"_ismbcprint", "0xA1", 1},
    {"_ismbcspace", "0x8140", 1},
    {"_ismbcspace", "0x20", 1},
    {"_ismbcspace", "0x09", 1},
    {"_ismbcspace", "0x8141", 0},
    {"_ismbcsymbol", "0x8141", 1},
    {"_ismbcsymbol", "0x81AC", 1},
    {"_ismbcsymbol", "0x817F", 0},
    {"_ismbcsymbol", "0x8180", 1},
    {"_ismbcsymbol", "0x81AD", 0},
    {"_ismbcsymbol", "0x21", 0},
    {"_ismbcupper", "0x8260", 1},
    {"_ismbcupper", "0x41", 1},
    {"_ismbcupper", "0x8281", 0},
    {"_ismbcupper", "0x839F", 1},
    {"_ismbcupper", "0x8440", 1},
    {"_ismbcupper", "0x889F", 0},
    // the character at a string position: a lead byte with the byte after it
    {"_ismbchira_str", "1, 0", 1},
    {"_ismbcalpha_str", "1, 0", 1},
    {"_ismbcupper_str", "1, 2", 1},
    {"_ismbcdigit_str", "1, 2", 0},
    {"_ismbckata_str", "1, 0", 0},
    {"_ismbcl0_str", "1, 0", 1},
    {"_ismbcl1_str", "1, 0", 0},
    {"_ismbcl2_str", "1, 0", 0},
    {"_ismbclower_str", "1, 4", 1},
    {"_ismbclegal_str", "1, 0", 1},
    {"_ismbclegal_str", "1, 5", 0},
    {"_ismbcprint_str", "1, 0", 1},
    {"_ismbcspace_str", "1, 0", 0},
    {"_ismbcsymbol_str", "1, 0", 0},
    {"_ismbcalpha_str", "1, 1", 0},
    {"_ismbcalpha_str", "1, 7", 1},
    // byte types and byte counts
    {"_mbbtype", "1, 0x41", 2},
    {"_mbbtype", "0, 0x81", 1},
    {"_mbbtype", "0, 0x80", -1},
    {"_mbbtype", "0, 0x41", 0},
    {"_mbbtype", "0, 0xA1", 0},
    {"_mbbtype", "1, 0x7F", -1},
    {"_mbbtype", "2, 0x20", 0},
    {"_mbbtype", "2, 0x7F", -1},
    {"_mbbtype", "0, 0x141", 0},
    {"_mbbtype", "1, 0xFD", -1},
    {"_mbbtype_str", "1, 1, 1", 2},
    {"_mbbtype_str", "1, 0, 0", 1},
    {"_mbbtype_str", "1, 3, 0", -1},
    {"_mbsnbcnt_str", "1, 0, 2", 3},
    {"_mbsnbcnt_str", "1, 0, 1", 2},
    {"_mbsnbcnt_str", "1, 0, 9", 3},
    {"_mbsnbcnt_str", "1, 0, 0", 0},
    {"_mbsnbcnt_str", "1, 0, -1", 0},
    {"_mbsnbcnt_str", "1, 4, 9", 1},
    {"_mbsnbcnt_str", "1, 1, 1", 1},
};

// All rows share one run, which works because each writes a cell of its own and none changes
// string variable 1. If one instruction stopped the script, the cells of the rows after it would
// stay unwritten.
TEST(StringOpsTest, CharacterTests) {
  std::string source = kCharSetup;
  const size_t count = std::size(kCharCases);
  for (size_t i = 0; i < count; ++i)
    source +=
        std::string(kCharCases[i].command) + " v[" + std::to_string(100 + i) + "], " + kCharCases[i].operands + "\n";
  auto run = RunScript(source);
  // Needed before the cells are compared: a cell that was never written reads 0, so without this
  // check the rows that expect 0 would pass even if the script had stopped early.
  ExpectCleanEnd(run);
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(run.cell(100 + static_cast<int64_t>(i)), kCharCases[i].expected)
        << kCharCases[i].command << " " << kCharCases[i].operands;
}

// Calls the classifier directly instead of through a script. Each line compares the whole mask, so
// an extra flag fails as surely as a missing one; the script tests above see just one yes or no
// per instruction.
TEST(StringOpsTest, DoubleByteTypes) {
  using namespace char_type;
  EXPECT_EQ(DoubleByteTypes(0x8140), kSpace | kBlank);  // ideographic space
  EXPECT_EQ(DoubleByteTypes(0x815B), kAlpha);           // prolonged sound mark
  EXPECT_EQ(DoubleByteTypes(0x8156), kPunct);           // ditto mark
  EXPECT_EQ(DoubleByteTypes(0x8258), kDigit);           // full-width nine
  EXPECT_EQ(DoubleByteTypes(0x8279), kUpper | kAlpha);  // full-width Z
  EXPECT_EQ(DoubleByteTypes(0x829A), kLower | kAlpha);  // full-width z
  EXPECT_EQ(DoubleByteTypes(0x8396), kAlpha);           // katakana small ke
  EXPECT_EQ(DoubleByteTypes(0x8740), kPunct);           // circled one
  EXPECT_EQ(DoubleByteTypes(0x8754), kAlpha);           // roman numeral one
  EXPECT_EQ(DoubleByteTypes(0xEAA4), kAlpha);           // last second-level kanji
  EXPECT_EQ(DoubleByteTypes(0xFC4B), kAlpha);           // last extension kanji
  // Together with the line above this fixes the upper end of the extension kanji: 0xFC4B is a
  // letter and the very next code has no type at all.
  EXPECT_EQ(DoubleByteTypes(0xFC4C), 0);                // unassigned
  EXPECT_EQ(DoubleByteTypes(0xF9FC), 0);                // user-defined
  EXPECT_EQ(DoubleByteTypes(0x887F), 0);                // trail 0x7F: not a character
  // Single-byte codes get no flags from this function, although _ismbcupper accepts 0x41 in the
  // table above. The single-byte rule is therefore applied outside it, and a caller that needs
  // both must choose by the size of the code.
  EXPECT_EQ(DoubleByteTypes(0x41), 0);
}

// ---- string operations ----------------------------------------------------------------

struct Cell {
  int64_t index;
  int32_t value;
};
struct Bytes {
  int strVar;
  int offset;
  // Its length decides how many bytes are read back. Expected texts with a NUL inside need the s
  // suffix: "abc\0zz"s has 6 bytes, while a plain literal would end at the NUL and leave the tail
  // unchecked.
  std::string bytes;
};
// One script with the state it must leave. Either list may be empty, and then that kind of result
// is not checked, but the clean end is required in any case.
struct StrCase {
  const char* name;
  std::string source;
  std::vector<Cell> cells;
  std::vector<Bytes> bytes;
};

// Each case gets its own run, so cells and string variables set by one script can't leak into the
// next, and cases can be added or moved freely.
void RunStrCases(std::span<const StrCase> cases) {
  for (const StrCase& c : cases) {
    // Puts the case name on failures reported inside ExpectCleanEnd too, which knows nothing about
    // the case.
    SCOPED_TRACE(c.name);
    auto run = RunScript(c.source);
    ExpectCleanEnd(run);
    for (const Cell& cell : c.cells) EXPECT_EQ(run.cell(cell.index), cell.value) << "v[" << cell.index << "]";
    for (const Bytes& b : c.bytes)
      EXPECT_EQ(StrBytes(run, b.strVar, b.offset, b.bytes.size()), b.bytes) << "string variable " << b.strVar;
  }
}

// In the scripts the raw literals keep the backslashes, so the assembler decodes "\x82\xA0"
// itself. In the expected strings the C++ compiler does it, and a hex escape there swallows all
// hex digits that follow: "\xA0b" would be one escape, which is why such literals are split in
// two. A "\0" before a digit needs the same care, because it would read as a longer octal escape.
TEST(StringOpsTest, StringOperations) {
  // Some rows traced. A copy to byte 250 puts "012345" in the last 6 bytes of variable 1 and
  // "6789" with its NUL in variable 2, so the lengths are 10 and 4. The mbsncat row that starts
  // with 82 00 appends 82 82 at bytes 1 and 2; walked from the start, 82 82 is a pair and the 82
  // at byte 2 is left alone, so it becomes the NUL and byte 3 stays 'z'. In mbsncpy with length 3,
  // two characters copied leave one NUL of padding, not one per unused byte.
  const StrCase cases[] = {
      {"strcpy writes the text and its NUL",
       R"(
          poke_string 1, 0, "zzzzzz"
          _strcpy 1, 0, "abc")",
       {},
       {{1, 0, "abc\0zz"s}}},
      {"strcpy to a position",
       R"(
          poke_string 1, 0, "abcdef"
          _strcpy 1, 2, "xy")",
       {},
       {{1, 0, "abxy\0f"s}}},
      {"the text form expands, the raw form does not",
       R"(
          let v[5], 42
          _strcpy 1, 0, "HP$AR5"
          _strcpy_raw 2, 0, "HP$AR5")",
       {},
       {{1, 0, "HP42\0"s}, {2, 0, "HP$AR5\0"s}}},
      {"strcpy from a string variable position",
       R"(
          poke_string 1, 0, "abcd"
          _strcpy_str 2, 1, 1, 2)",
       {},
       {{2, 0, "\0cd\0"s}}},
      {"mbscpy copies like strcpy",
       R"(
          _mbscpy 1, 0, "\x82\xA0\x82\xA2"
          _mbscpy_raw 2, 0, "$S1"
          _mbscpy_str 3, 0, 1, 2)",
       {},
       {{1, 0, "\x82\xA0\x82\xA2\0"s}, {2, 0, "$S1\0"s}, {3, 0, "\x82\xA2\0"s}}},
      {"a copy onto an overlapping position moves the text whole",
       R"(
          poke_string 1, 0, "abc"
          _strcpy_str 1, 1, 1, 0)",
       {},
       {{1, 0, "aabc\0"s}}},
      {"text runs on past the 256 bytes into the next string variable",
       R"(
          _strcpy 1, 250, "0123456789"
          _strlen_str v[1], 1, 250
          _strlen_str v[2], 2, 0)",
       {{1, 10}, {2, 4}},
       {{2, 0, "6789\0"s}}},
      {"strcat appends",
       R"(
          poke_string 1, 0, "ab"
          poke_string 2, 0, "xy"
          _strcat 1, "cd"
          _strcat_str 1, 2, 1
          _strcat_raw 1, "$A1")",
       {},
       {{1, 0, "abcdy$A1\0"s}}},
      {"mbscat appends like strcat",
       R"(
          poke_string 1, 0, "a"
          _mbscat 1, "\x82\xA0"
          _mbscat_raw 1, "$"
          poke_string 2, 0, "b"
          _mbscat_str 1, 2, 0)",
       {},
       {{1, 0, "a\x82\xA0$b\0"s}}},
      {"strcat of a string variable onto itself",
       R"(
          poke_string 1, 0, "ab"
          _strcat_str 1, 1, 0)",
       {},
       {{1, 0, "abab\0"s}}},
      {"strncat appends at most len bytes and a NUL",
       R"(
          poke_string 1, 0, "ab"
          _strncat 1, "cdef", 2
          _strncat 1, "gh", 0
          _strncat 1, "ij", -1
          _strncat_raw 1, "$x", 1
          poke_string 2, 0, "klm"
          _strncat_str 1, 2, 1, 5)",
       {},
       {{1, 0, "abcd$lm\0"s}}},
      {"strncat cuts a character in half, as a byte operation",
       R"(
          _strncat 1, "\x82\xA0", 1)",
       {},
       {{1, 0, "\x82\0"s}}},
      {"mbsncat appends whole characters",
       R"(
          poke_string 1, 0, "a"
          _mbsncat 1, "\x82\xA0\x82\xA2", 1
          _mbsncat_raw 1, "b$", 5
          poke_string 2, 0, "\x82\xA4\x82\xA6"
          _mbsncat_str 1, 2, 2, 1)",
       {},
       {{1, 0,
         "a\x82\xA0"
         "b$\x82\xA6\0"s}}},
      {"mbsncat drops a lead byte that ends the text",
       R"(
          poke_string 1, 0, "a"
          _mbsncat 1, "A\x82", 5)",
       {},
       {{1, 0, "aA\0"s}}},
      {"mbsncat with len 0 or less changes nothing",
       R"(
          poke_string 1, 0, "ab"
          poke8 1, 2, 0x7A
          _mbsncat 1, "cd", 0
          _mbsncat 1, "cd", -3)",
       {},
       {{1, 0, "abz"s}}},
      {"mbsncat: a last byte that is a lead byte, from the string's start, becomes the NUL",
       R"(
          poke_string 1, 0, "zzzzzz"
          poke8 1, 0, 0x82
          poke8 1, 1, 0
          _mbsncat 1, "\x82\x82", 1)",
       {},
       {{1, 0, "\x82\x82\0zzz"s}}},
      {"strncpy pads a short text with NULs up to len",
       R"(
          poke_string 1, 0, "zzzzzz"
          _strncpy 1, 0, "ab", 4)",
       {},
       {{1, 0, "ab\0\0zz"s}}},
      {"strncpy writes no NUL for a text of len bytes or more",
       R"(
          poke_string 1, 0, "zzzzzz"
          _strncpy 1, 0, "abcdef", 4
          poke_string 2, 0, "zzzzzz"
          _strncpy_raw 2, 1, "$A1", 3
          poke_string 3, 0, "zzzz"
          poke_string 4, 0, "wxyz"
          _strncpy_str 3, 0, 4, 1, 2
          _strncpy 5, 0, "q", 0)",
       {},
       {{1, 0, "abcdzz"s}, {2, 0, "z$A1zz"s}, {3, 0, "xyzz"s}, {5, 0, "\0"s}}},
      {"mbsncpy copies len characters without a NUL",
       R"(
          poke_string 1, 0, "zzzzzz"
          _mbsncpy 1, 0, "\x82\xA0\x82\xA2", 1)",
       {},
       {{1, 0, "\x82\xA0zzzz"s}}},
      {"mbsncpy pads with len minus the characters copied",
       R"(
          poke_string 1, 0, "zzzzzzzz"
          _mbsncpy 1, 0, "\x82\xA0\x82\xA2", 3
          poke_string 2, 0, "zzzzzz"
          _mbsncpy_raw 2, 0, "A\x82", 3
          poke_string 3, 0, "zzzz"
          poke_string 4, 0, "ab\x82\xA0"
          _mbsncpy_str 3, 0, 4, 2, 1)",
       {},
       {{1, 0, "\x82\xA0\x82\xA2\0z"s}, {2, 0, "A\0\0zz"s}, {3, 0, "\x82\xA0zz"s}}},
      {"itoa in radix 10 and others",
       R"(
          _itoa 1, 0, -255, 10
          _itoa 2, 0, 255, 16
          _itoa 3, 0, -1, 16
          _itoa 4, 0, 35, 36
          _itoa 5, 0, 0, 10
          _itoa 6, 0, -2147483648, 10
          _itoa 7, 0, -1, 2
          _itoa 8, 0, -8, 8)",
       {},
       {{1, 0, "-255\0"s},
        {2, 0, "ff\0"s},
        {3, 0, "ffffffff\0"s},
        {4, 0, "z\0"s},
        {5, 0, "0\0"s},
        {6, 0, "-2147483648\0"s},
        {7, 0, std::string(32, '1') + '\0'},
        {8, 0, "37777777770\0"s}}},
      {"atoi",
       R"(
          let v[9], 12
          _atoi v[1], " \x09-42x"
          _atoi v[2], "+7"
          _atoi v[3], "abc"
          _atoi v[4], "4294967297"
          _atoi v[5], "$AR9"
          _atoi_raw v[6], "$AR9"
          _atoi_raw v[7], "  -0019"
          poke_string 1, 0, "x31"
          _atoi_str v[8], 1, 1
          _atoi v[10], "- 5")",
       {{1, -42}, {2, 7}, {3, 0}, {4, 1}, {5, 12}, {6, 0}, {7, -19}, {8, 31}, {10, 0}},
       {}},
      {"strlen and mbslen",
       R"(
          _strlen v[1], "abc"
          _strlen_raw v[2], "$A1"
          _strlen v[3], "$A1"
          poke_string 1, 0, "abc"
          _strlen_str v[4], 1, 1
          _mbslen v[5], "\x82\xA0a"
          _mbslen v[6], "a\x82"
          _mbslen_raw v[7], "\x82\xA0$"
          poke_string 2, 0, "\x82\xA0\x82"
          _mbslen_str v[8], 2, 0
          _strlen_str v[9], 2, 0
          _strlen v[10], "")",
       {{1, 3}, {2, 3}, {3, 1}, {4, 2}, {5, 2}, {6, 1}, {7, 2}, {8, 1}, {9, 3}, {10, 0}},
       {}},
      {"strcmp and stricmp report equal (0) or different (1)",
       R"(
          poke_string 1, 0, "abc"
          poke_string 2, 0, "ABC"
          _strcmp v[1], 1, 0, "abc"
          _strcmp v[2], 1, 0, "abd"
          _strcmp v[3], 1, 0, "ab"
          _strcmp v[4], 1, 0, "abcd"
          _strcmp v[5], 1, 1, "bc"
          _stricmp v[6], 1, 0, "aBC"
          _stricmp v[7], 1, 0, "aBD"
          _strcmp_str v[8], 1, 0, 2, 0
          _stricmp_str v[9], 1, 0, 2, 0
          _strcmp_raw v[10], 1, 0, "abc"
          _stricmp_raw v[11], 2, 0, "abc"
          _strcmp v[12], 1, 0, "aab")",
       {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 0}, {6, 0}, {7, 1}, {8, 1}, {9, 0}, {10, 0}, {11, 0}, {12, 1}},
       {}},
      {"raw and expanded texts compare differently",
       R"(
          let v[20], 5
          _strcpy_raw 1, 0, "$AR20"
          _strcmp v[1], 1, 0, "$AR20"
          _strcmp_raw v[2], 1, 0, "$AR20"
          _mbscmp_raw v[3], 1, 0, "$AR20")",
       {{1, 1}, {2, 0}, {3, 0}},
       {}},
      {"counted comparisons: the length before a text, after a string variable",
       R"(
          poke_string 1, 0, "abc"
          poke_string 2, 0, "abX"
          _strncmp v[1], 1, 0, 2, "abX"
          _strncmp v[2], 1, 0, 3, "abX"
          _strncmp v[3], 1, 0, 0, "xyz"
          _strncmp v[4], 1, 0, 9, "abc"
          _strnicmp v[5], 1, 0, 2, "ABx"
          _strnicmp v[6], 1, 0, 3, "ABx"
          _strncmp_str v[7], 1, 0, 2, 0, 2
          _strncmp_str v[8], 1, 0, 2, 0, 3
          _strnicmp_str v[9], 1, 0, 2, 0, 2
          _strncmp_raw v[10], 1, 0, 2, "ab$"
          _strnicmp_raw v[11], 1, 0, 3, "ABC"
          _strncmp v[12], 1, 0, -1, "xyz")",
       {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 0}, {8, 1}, {9, 0}, {10, 0}, {11, 0}, {12, 0}},
       {}},
      {"mbscmp walks characters: a lead byte that ends the text is no character",
       R"(
          poke_string 1, 0, "ab\x82"
          _mbscmp v[1], 1, 0, "ab"
          _strcmp v[2], 1, 0, "ab"
          _mbscmp v[3], 1, 0, "ab\x82\xA0"
          poke_string 2, 0, "ab"
          _mbscmp_str v[4], 1, 0, 2, 0
          _mbscmp v[5], 2, 0, "ab")",
       {{1, 0}, {2, 1}, {3, 1}, {4, 0}, {5, 0}},
       {}},
      {"mbsicmp folds ASCII and full-width Latin letters",
       R"(
          poke_string 1, 0, "\x82\x60x"
          _mbsicmp v[1], 1, 0, "\x82\x81X"
          _mbscmp v[2], 1, 0, "\x82\x81X"
          _mbsicmp v[3], 1, 0, "\x82\x82X"
          poke_string 2, 0, "\x82\x79"
          _mbsicmp_str v[4], 2, 0, 3, 0
          poke_string 3, 0, "\x82\x9A"
          _mbsicmp_str v[5], 2, 0, 3, 0
          _mbsicmp_raw v[6], 2, 0, "\x82\x9A"
          _mbsicmp v[7], 1, 0, "\x82\x81"
          _stricmp v[8], 1, 0, "\x82\x81X")",
       {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 0}, {6, 0}, {7, 1}, {8, 1}},
       {}},
      {"mbsncmp and mbsnicmp count characters",
       R"(
          poke_string 1, 0, "\x82\xA0\x82\xA2"
          _mbsncmp v[1], 1, 0, 1, "\x82\xA0\x82\xA4"
          _mbsncmp v[2], 1, 0, 2, "\x82\xA0\x82\xA4"
          _mbsncmp v[3], 1, 0, 0, "x"
          _strncmp v[4], 1, 0, 3, "\x82\xA0\x82\xA4"
          poke_string 2, 0, "\x82\x60xy"
          _mbsnicmp v[5], 2, 0, 2, "\x82\x81Xz"
          _mbsnicmp v[6], 2, 0, 3, "\x82\x81Xz"
          poke_string 3, 0, "\x82\xA0\x82\xA4"
          _mbsncmp_str v[7], 1, 0, 3, 0, 1
          _mbsncmp_str v[8], 1, 0, 3, 0, 2
          _mbsnicmp_str v[9], 2, 0, 3, 0, 2
          _mbsncmp_raw v[10], 1, 0, 1, "\x82\xA0$"
          _mbsnicmp_raw v[11], 2, 0, 1, "\x82\x81")",
       {{1, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 0}, {8, 1}, {9, 1}, {10, 0}, {11, 0}},
       {}},
  };
  // More rows traced. Only radix 10 is signed in _itoa: -8 in radix 8 is written from its unsigned
  // 32-bit value as 37777777770. _atoi wraps, so 4294967297, which is 2^32 + 1, gives 1.
  // Comparisons return no order: "abc" against "aab" gives 1, just as against "abd". Counted
  // comparisons with length 0 or -1 find any texts equal. Three bytes of 82 A0 82 A2 and 82 A0 82
  // A4 are equal, but two characters differ, which separates _strncmp from _mbsncmp.
  RunStrCases(cases);
}

// ---- list insertion -------------------------------------------------------------------

TEST(StringOpsTest, ListInsertion) {
  // In the first row "ab", NUL, "cd", NUL fill bytes 0 to 5 and move up by the 2 bytes of "XY".
  // The NUL of "XY" then lands on byte 2 and replaces the 'a', so the list reads "XY", "b", "cd",
  // and "new" follows at byte 8. With a count of 0 or less there is no block to move, and second
  // overwrites first's NUL: "ab" and "cd" become "abcd".
  const StrCase cases[] = {
      {"the walked entries move up by first; first's NUL lands on the block's first byte",
       R"(
          poke_string 1, 0, "ab"
          poke_string 1, 3, "cd"
          _strlist_insert 1, 0, 2, "XY", "new")",
       {},
       {{1, 0, "XY\0b\0cd\0new\0"s}}},
      {"no entries: second follows first at once",
       R"(
          _strlist_insert 1, 0, 0, "ab", "cd"
          _strlist_insert 2, 0, -4, "ab", "cd")",
       {},
       {{1, 0, "abcd\0"s}, {2, 0, "abcd\0"s}}},
      {"the text form expands, the raw form does not",
       R"(
          let v[9], 7
          _strlist_insert 1, 0, 0, "$AR9", ""
          _strlist_insert_raw 2, 0, 0, "$AR9", "")",
       {},
       {{1, 0, "7\0"s}, {2, 0, "$AR9\0"s}}},
      {"the value forms walk entries with a 4-byte value and store the value after second",
       R"(
          poke_string 1, 0, "ab"
          poke32 1, 3, 0x34333231
          _strvlist_insert 1, 0, 1, 0x44434241, "X", "Y"
          poke_string 2, 2, "q"
          _strvlist_insert_raw 2, 2, 0, -1, "$", "")",
       {},
       {{1, 0,
         "X\0b\0"
         "1234"
         "Y\0ABCD"s},
        {2, 0, "\0\0$\0\xFF\xFF\xFF\xFF"s}}},
  };
  // In the value forms an entry is text, NUL and 4 bytes, so "ab" with its value takes 7 bytes and
  // moves as one. The stored value is little-endian: 0x44434241 comes out as "ABCD". The value
  // needs no alignment; in the first of these rows it starts at byte 10.
  RunStrCases(cases);
}

// ---- refusals and the end of the variable array -------------------------------------

struct RefusalCase {
  const char* name;
  const char* source;
  // Only the middle of the message; the tests add the program prefix and the script name around it
  // before comparing.
  const char* box;
};

TEST(StringOpsTest, Refusals) {
  // The numbers 1024 and -1 lie just outside the range of string variables, and a bad number is
  // refused whether it names the destination, the source or a tested text. For _itoa, 37 and 1 are
  // the first radices refused, next to the 36 and 2 that work above. The _str_byte_set3 row also
  // shows that the handler shared by fourteen opcodes reports the name that was used.
  const RefusalCase cases[] = {
      {"destination string variable 1024", "_strcpy 1024, 0, \"a\"", "_strcpy の文字列変数番号が異常です(1024)"},
      {"test at string variable -1", "_ismbblead_str v[1], -1, 0", "_ismbblead_str の文字列変数番号が異常です(-1)"},
      {"byte test at string variable 2000", "_str_byte_set3 v[1], 2000, 0",
       "_str_byte_set3 の文字列変数番号が異常です(2000)"},
      {"source string variable 2000", "_strcat_str 1, 2000, 0", "_strcat_str の文字列変数番号が異常です(2000)"},
      {"compared string variable", "_strcmp v[1], 5000, 0, \"a\"", "_strcmp の文字列変数番号が異常です(5000)"},
      {"measured string variable", "_mbslen_str v[1], -7, 0", "_mbslen_str の文字列変数番号が異常です(-7)"},
      {"byte type at string variable", "_mbbtype_str v[1], 1024, 0, 0",
       "_mbbtype_str の文字列変数番号が異常です(1024)"},
      {"byte count at string variable", "_mbsnbcnt_str v[1], 1024, 0, 1",
       "_mbsnbcnt_str の文字列変数番号が異常です(1024)"},
      {"itoa radix 37", "_itoa 1, 0, 5, 37", "_itoa の基数が異常です(37)"},
      {"itoa radix 1", "_itoa 1, 0, 5, 1", "_itoa の基数が異常です(1)"},
      {"itoa radix 0", "_itoa 1, 0, 5, 0", "_itoa の基数が異常です(0)"},
      {"list string variable", "_strvlist_insert 1024, 0, 1, 0, \"a\", \"b\"",
       "_strvlist_insert の文字列変数番号が異常です(1024)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The appended let is a marker: v[9] stays 0 only if the script stopped at the refused
    // instruction instead of showing the box and going on.
    auto run = RunScript(std::string(c.source) + "\nlet v[9], 1\n");
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.stoppedByError());
    EXPECT_EQ(run.cell(9), 0);
    // ASSERT, because the next line reads the first box. Exactly one is allowed, so a refusal may
    // not set off a second message.
    ASSERT_EQ(run.boxes().size(), 1u);
    EXPECT_EQ(run.boxes()[0], std::string("m32vn: ") + c.box + " (INIT.SO4)");
  }
}

// String variable 1 pointed at the last two cells of the default array (74096 cells):
// eight bytes before the array's end.
constexpr const char* kAtEnd = ".equ LAST2, 74094\nstrvar_at 1, v[LAST2]\n";

// In these scripts string variable 1 has 8 bytes left, offsets 0 to 7, and offset 8 is the first
// one outside. Text operations are cut there, or do nothing when they start outside, and the
// script carries on.
TEST(StringOpsTest, TextIsCutAtTheEndOfTheArray) {
  // Offset -296380 is 4 bytes before the array, and v[-100] is 400 bytes before it. The lengths 50
  // and 500 would reach back into the first cells, so those are filled with -1 to show that no
  // part of such a write gets in. In the mbsncat row with "abcdef", the NUL needs byte 7, so only
  // the 82 fits at byte 6; as a lone lead byte it becomes the NUL and byte 7 keeps its 'z'. After
  // "abcde" there is room for 82 A0 and a NUL. _itoa at byte 4 keeps "-12" of "-12345".
  const StrCase cases[] = {
      {"a copy is cut so that its NUL takes the last byte",
       std::string(kAtEnd) + R"(
          _strcpy 1, 0, "abcdefghij"
          _strlen_str v[1], 1, 0)",
       {{1, 7}},
       {{1, 0, "abcdefg\0"s}}},
      {"a copy starting on the last byte writes only the NUL",
       std::string(kAtEnd) + R"(
          poke_string 1, 0, "zzzzzzzz"
          _strcpy 1, 7, "abc")",
       {},
       {{1, 0, "zzzzzzz\0"s}}},
      {"a destination outside the array writes nothing",
       std::string(kAtEnd) + R"(
          fill v[0], 64, -1
          _strcpy 1, 8, "abc"
          _strcpy 1, -600000, "abc"
          _strncpy 1, 100, "abc", 50
          _strncpy 1, -296380, "abc", 50
          _mbsncpy 1, -296380, "abc", 50
          _itoa 1, 9, 5, 10
          _mbsncat 1, "abc", 5
          _strcat 1, "x"
          strvar_at 2, v[-100]
          _strcpy 2, 0, "abc"
          _strncpy 2, 0, "abc", 500
          _strcat 2, "abc")",
       {{0, -1}, {1, -1}, {63, -1}},
       {{1, 0, "abcx\0"s}}},
      {"text without a NUL reads to the end of the array",
       std::string(kAtEnd) + R"(
          poke32 1, 0, 0x7A7A7A7A
          poke32 1, 4, 0x7A7A7A7A
          _strlen_str v[1], 1, 0
          _strlen_str v[2], 1, 6
          _strlen_str v[3], 1, 8
          _str_byte_set v[4], 1, 8
          _strcmp v[5], 1, 4, "zzzz"
          _mbsnbcnt_str v[6], 1, 0, 100
          _strcat 1, "x")",
       {{1, 8}, {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 8}},
       {{1, 0, "zzzzzzzz"s}}},
      {"an append is cut so that its NUL takes the last byte",
       std::string(kAtEnd) + R"(
          poke_string 1, 0, "abcd"
          _strcat 1, "efghij")",
       {},
       {{1, 0, "abcdefg\0"s}}},
      {"mbsncat cut in a character: the lead byte left last becomes the NUL",
       std::string(kAtEnd) + R"(
          poke_string 1, 0, "abcdef"
          poke8 1, 7, 0x7A
          _mbsncat 1, "\x82\xA0\x82\xA2", 2)",
       {},
       {{1, 0, "abcdef\0z"s}}},
      {"mbsncat cut after a whole character",
       std::string(kAtEnd) + R"(
          poke_string 1, 0, "abcde"
          _mbsncat 1, "\x82\xA0\x82\xA2", 2)",
       {},
       {{1, 0, "abcde\x82\xA0\0"s}}},
      {"strncpy padding stops at the end of the array",
       std::string(kAtEnd) + R"(
          poke32 1, 0, 0x7A7A7A7A
          poke32 1, 4, 0x7A7A7A7A
          _strncpy 1, 2, "ab", 1000)",
       {},
       {{1, 0, "zzab\0\0\0\0"s}}},
      {"strncpy and mbsncpy without a NUL are cut at the end",
       std::string(kAtEnd) + R"(
          _strncpy 1, 4, "abcdefgh", 6
          _mbsncpy 1, 0, "\x82\xA0", 1)",
       {},
       {{1, 0,
         "\x82\xA0\0\0"
         "abcd"s}}},
      {"itoa is cut at the end",
       std::string(kAtEnd) + R"(
          _itoa 1, 4, -12345, 10)",
       {},
       {{1, 4, "-12\0"s}}},
      {"a character test past the end reads 0",
       std::string(kAtEnd) + R"(
          poke8 1, 7, 0x82
          _ismbclegal_str v[1], 1, 7
          _ismbblead_str v[2], 1, 7
          _mbbtype_str v[3], 1, 8, 1)",
       {{1, 0}, {2, 1}, {3, -1}},
       {}},
  };
  // The shared runner demands a clean end without a box, so these cases also prove that cutting is
  // not an error. Reads follow the same line: the end of the array acts as a NUL, which makes a
  // lead byte at offset 7 the code 0x8200, no legal character.
  RunStrCases(cases);
}

// Unlike the copies above, a list insertion is not cut. It must fit as a whole or stop the script
// before the first byte is written, since half a moved list would be corrupt.
TEST(StringOpsTest, ListInsertionPastTheArrayIsRefused) {
  // The number in each message is the entry count. The space needed is first, the moved entries,
  // second with its NUL and, in the value forms, 4 bytes more. In the first row that is 3 + 5 + 1
  // = 9 bytes for 8, in the second 4 + 4 + 1 = 9, and in the third 3 + 1 + 1 + 4 = 9, each one
  // byte too many. In the fifth row the entry alone takes 6 + 4 = 10.
  const RefusalCase cases[] = {
      {"the moved entries would pass the end",
       "poke_string 1, 0, \"ab\"\npoke_string 1, 3, \"c\"\n_strlist_insert 1, 0, 2, \"XYZ\", \"\"",
       "_strlist_insert の挿入が変数領域を越えます(2)"},
      {"second and its NUL would pass the end", "_strlist_insert_raw 1, 0, 0, \"abcd\", \"efgh\"",
       "_strlist_insert_raw の挿入が変数領域を越えます(0)"},
      {"the value would pass the end", "_strvlist_insert 1, 0, 0, 7, \"abc\", \"c\"",
       "_strvlist_insert の挿入が変数領域を越えます(0)"},
      {"entries run to the end of the array without a NUL",
       "poke32 1, 0, 0x7A7A7A7A\npoke32 1, 4, 0x7A7A7A7A\n_strlist_insert 1, 0, 1, \"\", \"\"",
       "_strlist_insert の挿入が変数領域を越えます(1)"},
      {"a value entry runs past the end", "poke_string 1, 0, \"abcde\"\n_strvlist_insert_raw 1, 0, 1, 0, \"\", \"\"",
       "_strvlist_insert_raw の挿入が変数領域を越えます(1)"},
      {"the position lies outside the array", "_strlist_insert 1, 8, 0, \"\", \"\"",
       "_strlist_insert の挿入が変数領域を越えます(0)"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The sentinel "zz" goes into bytes 6 and 7 after kAtEnd has moved string variable 1 and
    // before the case's own script. The scripts that write there themselves put the same byte
    // 0x7A, so the final check holds for every case.
    auto run = RunScript(std::string(kAtEnd) + "poke32 1, 6, 0x7A7A\n" + c.source + "\nlet v[9], 1\n");
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.stoppedByError());
    EXPECT_EQ(run.cell(9), 0);
    ASSERT_EQ(run.boxes().size(), 1u);
    EXPECT_EQ(run.boxes()[0], std::string("m32vn: ") + c.box + " (INIT.SO4)");
    // Nothing was written: the last two bytes still hold what was poked there.
    EXPECT_EQ(StrBytes(run, 1, 6, 2), "zz");
  }
}

TEST(StringOpsTest, ListInsertionThatJustFits) {
  // The counterpart to the refused value row: 2 + 1 + 1 + 4 = 8 bytes, exactly the space left. It
  // would fail if the limit check were one byte too strict.
  auto run = RunScript(std::string(kAtEnd) + R"(
      _strvlist_insert 1, 0, 0, 0x44434241, "ab", "c")");
  ExpectCleanEnd(run);
  // Pins the size that kAtEnd relies on. If the default array changes, 74094 no longer names the
  // second last cell and the edge cases above lose their meaning. It also shows that the insertion
  // did not enlarge the array.
  EXPECT_EQ(run.engine->m.vars.size(), 74096);
  EXPECT_EQ(StrBytes(run, 1, 0, 8), "abc\0ABCD"s);
}

}  // namespace
}  // namespace m32vn
