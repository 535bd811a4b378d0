// The operand splitter and the instruction trace, which the tools and --trace share.
#include <gtest/gtest.h>

#include "machine/opcode_table.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::AssembleOrFail;

// The first instruction of an assembled line, split by its row.
std::optional<std::vector<OperandSpan>> SplitFirst(const std::string& line) {
  const std::vector<uint8_t> image = AssembleOrFail(line + "\n");
  // The header is four bytes, two little-endian 16-bit values: opcode, then length. A shorter
  // image has no header to read.
  if (image.size() < 4) return std::nullopt;
  const uint16_t op = static_cast<uint16_t>(image[0] | (image[1] << 8));
  const uint16_t length = static_cast<uint16_t>(image[2] | (image[3] << 8));
  const OpcodeInfo* info = OpcodeTable::Get().Find(op);
  // A length beyond the image would make the span below run past the buffer.
  if (info == nullptr || length > image.size()) return std::nullopt;
  return SplitOperands(*info, std::span(image.data(), length));
}

TEST(SplitOperands, ShortFormsEndBeforeTheirOptionalOperands) {
  struct Case {
    const char* line;
    const char* kinds;  // the kinds of the spans found
  };
  // Each letter is one operand in order: in "fill v[1], 3" the variable gives R and the number V.
  // After the J, R and V of _call_args_end, each extra argument gives A, whether a value or a ref.
  const Case cases[] = {
      {"fill v[1], 3", "RV"},
      {"fill v[1], 3, 4", "RVV"},
      {"fill v[1], 3, 4, 2", "RVVV"},
      {"_save_reg v[1], 2, \"A.DAT\"", "RVS"},
      {"_save_reg v[1], 2, \"A.DAT\", v[3]", "RVSR"},
      {"_flush_input", ""},
      {"_flush_input 1", "V"},
      {"loadgrph 1, 2, 3, 4, 5, \"A.PT1\"", "VVVVVS"},
      {"loadgrph 1, 2, 3, 4, 5, \"A.PT1\", v[1], v[2]", "VVVVVSRR"},
      {"_open_pkv_multi 1, \"A.DAT\", \"A.LST\"", "LVSS"},
      {"_open_pkv_multi 1, \"A.DAT\", \"A.LST\", \"A.TAG\"", "LVSSS"},
      {"_call_args_end 0, v[1], 2", "JRV"},
      {"_call_args_end 0, v[1], 2, 5, ref v[6]", "JRVAA"},
  };
  for (const Case& c : cases) {
    auto spans = SplitFirst(c.line);
    // ASSERT ends the test here, since the loop below dereferences the result.
    ASSERT_TRUE(spans.has_value()) << c.line;
    std::string kinds;
    for (const OperandSpan& s : *spans) kinds += s.kind;
    EXPECT_EQ(kinds, c.kinds) << c.line;
  }
}

TEST(SplitOperands, RequiredOperandsMustBeThere) {
  const OpcodeInfo* fill = OpcodeTable::Get().FindByName("fill");
  ASSERT_NE(fill, nullptr);
  // fill with its variable only (an expression of one variable token) lacks its count.
  const uint8_t shortFill[] = {
      static_cast<uint8_t>(fill->opcode), static_cast<uint8_t>(fill->opcode >> 8), 10, 0, 0x02, 1, 0, 0, 0, 0x00};
  EXPECT_FALSE(SplitOperands(*fill, shortFill).has_value());
}

TEST(Trace, OperandsAreShownAsTheyAreWritten) {
  test::RunSettings s;
  auto run = test::StartScript(R"(
        let v[5], 7
        _call_args
        _call_args_end callee, v[50], 3, 5, ref v[60]
        end
callee: return)",
                               s);
  ASSERT_TRUE(run.started);
  std::vector<std::string> lines;
  // Tracing is switched on after the start but before Continue, so the first line collected is the
  // let.
  run.engine->trace.enabled = true;
  run.engine->trace.write = [&lines](const std::string& line) { lines.push_back(line); };
  run.Continue(5);
  ASSERT_GE(lines.size(), 4u);
  // The first nine characters are a prefix this test leaves unchecked.
  EXPECT_EQ(lines[0].substr(9), "L0 let v[5], 7");
  std::string call;
  for (const std::string& l : lines)
    if (l.find("_call_args_end ") != std::string::npos) call = l;
  EXPECT_NE(call.find("_call_args_end "), std::string::npos);
  // The search begins at the comma after the first operand, so how the callee label is shown is
  // not tested. Variables must appear as v[50], not as their values, and ref must be kept.
  EXPECT_NE(call.find(", v[50], 3, 5, ref v[60]"), std::string::npos) << call;
}

}  // namespace
}  // namespace m32vn
