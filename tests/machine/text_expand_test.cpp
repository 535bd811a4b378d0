// Text expansion: every escape in both modes, the number syntax, includes, and the
// bounds of the destination, the include depth and the variable array.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "machine/machine.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

class TextExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.vars.Allocate(42000, 30096);
    m.vars.Set(5, 42);
    m.vars.Set(6, -7);
    m.vars.Set(11, 12);
    m.vars.Set(12, 3);
    m.vars.Set(13, INT_MIN);
    SetStr(2, "ab`3");
    SetStr(3, "cd");
    SetStr(4, "abc");
    SetStr(7, "\x82");  // a lead byte with nothing after it
    SetStr(60, "x");
    SetStr(600, "y");
  }
  // Writes the bytes and a NUL into string variable s.
  void SetStr(int s, const std::string& bytes) {
    int64_t at = m.strVars.ByteOffset(s);
    for (size_t k = 0; k <= bytes.size(); ++k)
      m.vars.SetByte(at + static_cast<int64_t>(k), k < bytes.size() ? static_cast<uint8_t>(bytes[k]) : 0);
  }
  std::string Expand(const std::string& source, bool keepMarks = false, size_t capacity = 1024) {
    return ExpandText(m, source.c_str(), keepMarks, capacity);
  }
  Machine m;
};

TEST_F(TextExpandTest, Escapes) {
  struct Case {
    const char* source;
    const char* plain;    // keepMarks 0
    const char* message;  // keepMarks 1
  };
  const Case cases[] = {
      {"HP$A5", "HP5", "HP5"},
      {"HP$AR5", "HP42", "HP42"},
      {"HP$ar5", "HP42", "HP42"},
      {"$NR5", "\x82\x53\x82\x51", "\x82\x53\x82\x51"},
      {"$AR6", "-7", "#-7"},
      {"$NR6", "\x81\x5C\x82\x56", "\x81\x5C\x82\x56"},
      {"$AR13", "-2147483648", "#-2147483648"},
      {"$A0$N0", "0\x82\x4F", "0\x82\x4F"},
      {"$A007", "7", "7"},
      {"$AVR11", "3", "3"},
      {"$avR11$AvR11", "33", "33"},
      {"x`2y", "xabcdy", "xabcdy"},
      {"$S2|$s4", "abcd|abc", "abcd|abc"},
      {"$P4.1", "bc", "bc"},
      {"$P4", "abc", "abc"},
      {"$P4.x", "abcx", "abcx"},  // a '.' without a number: from byte 0
      {"$$A1", "$1", "$1"},
      {"100$.", "100", "100$."},
      {"a$?b", "a?b", "a$?b"},
      {"$S60$.0", "x0", "x$.0"},
      {"$S600", "y", "y"},
      {"$D65$d66", "AB", "AB"},
      {"$D41090", "\x82\xA0", "\x82\xA0"},  // lead 0x82 + 256 * 0xA0
      {"a$D0b", "a", "a"},                  // a zero byte ends the text
      {"a$D130b", "a\x82", "a\x82"},        // lead byte 0x82 whose trail would be 0
      {"\x83\x60"
       "2\x82\x24"
       "A1",
       "\x83\x60"
       "2\x82\x24"
       "A1",
       "\x83\x60"
       "2\x82\x24"
       "A1"},
      {"$A", "", ""},
      {"$Ax", "x", "x"},
      {"$ARx", "x", "x"},    // the prefix stays read
      {"$AVx", "Vx", "Vx"},  // "V" alone is no prefix
      {"$A-5", "-5", "-5"},
      {"$A\x82\xA0", "\x82\xA0", "\x82\xA0"},
      {"$AR99999999", "0", "0"},  // a cell outside the array reads 0
      {"$", "$", "$"},
      {"$Z$9", "$Z$9", "$Z$9"},
      {"$`3", "$cd", "$cd"},
      {"`", "", ""},
      {"`x", "x", "x"},
      {"`2000x", "x", "x"},  // no such string variable: empty
      {"a\x82", "a\x82", "a\x82"},
      {"`7z", "\x82", "\x82"},  // lead byte at the end of an included text ends it all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.source, false), c.plain) << c.source;
    EXPECT_EQ(Expand(c.source, true), c.message) << c.source;
  }
}

TEST_F(TextExpandTest, ParseTextNumber) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
    int consumed;
  };
  const Case cases[] = {
      {"12x", true, 12, 2},      {"R5x", true, 42, 2}, {"r5", true, 42, 2},  {"VR11z", true, 3, 4},
      {"vr11", true, 3, 4},      {"Rx", false, 0, 1},  {"VRx", false, 0, 2}, {"Vx", false, 0, 0},
      {"\x82\x4F", false, 0, 0}, {"", false, 0, 0},    {"x1", false, 0, 0},  {"4294967297", true, 1, 10},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    int32_t v = 0;
    EXPECT_EQ(ParseTextNumber(m.vars, p, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(p - c.text, c.consumed) << c.text;
  }
}

TEST_F(TextExpandTest, DestinationIsNeverOverrun) {
  struct Case {
    const char* source;
    size_t capacity;
    const char* expected;
  };
  const Case cases[] = {
      {"abcdef", 1, ""},    {"abcdef", 4, "abc"},
      {"abc", 4, "abc"},    {"a\x82\xA0", 3, "a"},  // a two-byte character is not cut
      {"x$A12345", 6, "x"},                         // nor a number
      {"x`2", 4, "xab"},                            // included text too
      {"x$NR5", 5, "x"},                            // full-width digits go in whole
  };
  for (const Case& c : cases) {
    std::string buf(c.capacity + 8, '#');  // guard bytes after the destination
    size_t n = ExpandText(m, std::span<char>(buf.data(), c.capacity), c.source, false);
    EXPECT_EQ(std::string(buf.data(), n), c.expected) << c.source;
    EXPECT_EQ(buf[n], '\0') << c.source;
    EXPECT_EQ(buf.substr(c.capacity), std::string(8, '#')) << c.source;
  }
  char none = '#';
  EXPECT_EQ(ExpandText(m, std::span<char>(&none, 0), "abc", false), 0u);
  EXPECT_EQ(none, '#');
}

TEST_F(TextExpandTest, IncludeDepthIsBounded) {
  // String variable 100 + i holds a letter and includes 101 + i.
  for (int i = 0; i < 70; ++i)
    SetStr(100 + i, std::string(1, static_cast<char>('A' + i % 26)) + "`" + std::to_string(101 + i));
  std::string deep = Expand("`100!");
  // 64 nested includes are read; the 65th ends the expansion.
  ASSERT_EQ(deep.size(), 64u);
  EXPECT_EQ(deep.substr(0, 3), "ABC");

  SetStr(163, "z");  // a chain exactly 64 deep ends by itself and unwinds
  std::string full = Expand("`100!");
  EXPECT_EQ(full.size(), 65u);
  EXPECT_EQ(full.substr(62), "Kz!");

  SetStr(9, "ab`9");  // includes itself
  std::string twice64;
  for (int i = 0; i < 64; ++i) twice64 += "ab";
  EXPECT_EQ(Expand("`9"), twice64);
}

TEST_F(TextExpandTest, StringVariablesStayInsideTheArray) {
  // Repointed at the last cell: four bytes and then the end of the array.
  const int32_t last = m.vars.size() - 1;
  m.strVars.cell[5] = last;
  m.vars.Set(last, 'w' | 'x' << 8 | 'y' << 16 | 'z' << 24);
  EXPECT_EQ(Expand("`5!$P5.2"), "wxyz!yz");
  m.strVars.cell[5] = -10;
  EXPECT_EQ(Expand("[`5]"), "[]");
  m.strVars.cell[5] = INT_MAX;
  EXPECT_EQ(Expand("[$P5.2147483647]"), "[]");
}

}  // namespace
}  // namespace m32vn
