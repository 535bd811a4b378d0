// The line table beside an assembled script: each instruction's source line.
#include "formats/line_table.h"

#include <gtest/gtest.h>

#include "asm/assembler.h"

namespace m32vn {
namespace {

// Assembles a short script, writes its line table as text, parses that back and looks up source
// lines by code offset; malformed texts must fail to parse.
TEST(LineTable, EveryInstructionHasItsSourceLineAndTheTextReadsBack) {
  AsmResult r = Assemble("let v[1], 1\n; comment\nlabel:\n  let v[2], 2\n  goto label\n");
  ASSERT_TRUE(r.errors.empty());
  ASSERT_EQ(r.lines.size(), 3u);
  LineTable t{"a.asm", r.lines};
  auto back = LineTable::Parse(t.Text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->source, "a.asm");
  EXPECT_EQ(back->LineAt(0), 1);
  EXPECT_EQ(back->LineAt(r.lines[1].first), 4);
  EXPECT_EQ(back->LineAt(r.lines[2].first + 2), 5);  // inside the instruction
  // Rejected in turn: empty text, a 2 in the header, offsets that go down, a non-numeric offset.
  for (const char* bad : {"", "m32vn-lines 2\nsource a\n", "m32vn-lines 1\nsource a\n0x10 1\n0x08 2\n",
                          "m32vn-lines 1\nsource a\nzz 1\n"})
    EXPECT_FALSE(LineTable::Parse(bad)) << bad;
}

}  // namespace
}  // namespace m32vn
