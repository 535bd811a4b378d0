// The instruction map: the whole opcode table is consistent, and every row has its
// handler.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "asm/assembler.h"
#include "machine/opcode_table.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

const OpcodeTable& Table() { return OpcodeTable::Get(); }

// Letters V R S B D J H Y A, lower case when optional; '*' only last, after a letter;
// nothing required after an optional or repeated operand.
bool ValidSignature(std::string_view sig) {
  // Set by the first optional or repeated operand and never cleared; from then on a plain required
  // letter makes the signature invalid.
  bool loose = false;
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    // A star decides the result at once, so the letters after it are not looked at: "V*V" and
    // "V**" fail here at index 1, "RV*" passes at index 2, and a leading star fails on i > 0.
    if (c == '*') return i + 1 == sig.size() && i > 0;
    bool optional = c >= 'a' && c <= 'z';
    char upper = optional ? static_cast<char>(c - 'a' + 'A') : c;
    // strchr also finds the terminating NUL of its string, so without the second test a NUL
    // character in the signature would count as a valid letter.
    if (std::strchr("VRSBDJHYA", upper) == nullptr || upper == '\0') return false;
    bool repeated = i + 1 < sig.size() && sig[i + 1] == '*';
    // In "rV" the r sets loose and the required V then fails. A repeated letter may follow an
    // optional one, because it can occur zero times.
    if (loose && !optional && !repeated) return false;
    loose = loose || optional || repeated;
  }
  return true;
}

TEST(OpcodeMapTest, SignatureCheckerItself) {
  for (const char* good : {"", "V", "RVSr", "VVVVVSrrrrv", "RV*", "v", "SSs", "DVVVVVSr"})
    EXPECT_TRUE(ValidSignature(good)) << good;
  // "X" fails on its letter, "rV" and "VvV" on the required operand after an optional one, and the
  // others on a star that is not last or has no letter before it.
  for (const char* bad : {"*", "V**", "V*V", "rV", "X", "VvV", "V*r"}) EXPECT_FALSE(ValidSignature(bad)) << bad;
}

TEST(OpcodeMapTest, NamesAreUniqueAcrossRowsAndSubcommands) {
  // One set for rows and sub-commands together, because a source line may start with either kind
  // of name ("loadgrph", "_key_down"), and a name used twice would be ambiguous.
  std::set<std::string> names;
  for (const OpcodeInfo* row : Table().all()) {
    // ASSERT leaves the test here, since the insert below builds a std::string, which must not be
    // made from a null pointer. Sub-commands may lack a name and are skipped instead; a line can
    // still reach them by library and number, as in "_graphics_lib 36".
    ASSERT_NE(row->name, nullptr);
    EXPECT_TRUE(names.insert(row->name).second) << row->name;
    for (const SubcommandInfo& sub : row->subcommands)
      if (sub.name != nullptr) {
        EXPECT_TRUE(names.insert(sub.name).second) << sub.name;
      }
  }
}

TEST(OpcodeMapTest, SignaturesUseOnlyValidLetters) {
  for (const OpcodeInfo* row : Table().all()) {
    EXPECT_TRUE(ValidSignature(row->operands)) << row->name << " " << row->operands;
    // A library row keeps its own signature empty: the sub-command's number stands first in the
    // instruction, and the operands that follow are described by that sub-command alone.
    if (!row->subcommands.empty()) {
      EXPECT_STREQ(row->operands, "") << row->name;
    }
    // Made anew for each row, because numbers only have to differ within one library: 0x0D1 and
    // 0x300 both have a sub-command 2.
    std::set<int> numbers;
    for (const SubcommandInfo& sub : row->subcommands) {
      EXPECT_TRUE(numbers.insert(sub.number).second) << row->name << " " << int{sub.number};
      EXPECT_TRUE(ValidSignature(sub.operands)) << row->name << " " << int{sub.number} << " " << sub.operands;
    }
  }
}

TEST(OpcodeMapTest, DocumentedUndefinedOpcodesStayUnregistered) {
  for (uint16_t op : {0x026, 0x04E, 0x090, 0x0A7}) EXPECT_EQ(Table().Find(op), nullptr) << std::hex << op;
}

TEST(OpcodeMapTest, FamilySizes) {
  // Both ends are included. The ranges may have gaps: 0x400 to 0x49A spans 155 numbers but holds
  // 139 rows, while the 12 numbers from 0x500 to 0x50B give 12 rows.
  auto count = [](uint16_t lo, uint16_t hi) {
    int n = 0;
    for (const OpcodeInfo* row : Table().all()) n += row->opcode >= lo && row->opcode <= hi;
    return n;
  };
  EXPECT_EQ(count(0x400, 0x49A), 139);  // the string library
  EXPECT_EQ(count(0x500, 0x50B), 12);   // line drawing
  EXPECT_EQ(count(0x100, 0x119), 14);   // palette

  // subs is the number of sub-commands, not the highest number plus one, as a library can have
  // gaps. A null message means that the row must have no library name at all; two libraries share
  // one text, so the text does not identify a library.
  struct Library {
    uint16_t opcode;
    size_t subs;
    const char* message;
  };
  const Library libraries[] = {
      {0x0D1, 42, nullptr},
      {0x0E0, 28, "icon lib"},
      {0x0E1, 60, "mixer lib"},
      {0x0E2, 24, "system status lib"},
      {0x0E3, 43, "file/time lib"},
      {0x0E4, 21, "cdda/avi lib"},
      {0x0E5, 25, "system/mouse lib"},
      {0x0E6, 11, "system/mouse lib"},
      {0x0E7, 14, "mes lib"},
      {0x300, 3, "extend00"},
      {0x301, 27, "extend01"},
  };
  for (const Library& lib : libraries) {
    const OpcodeInfo* row = Table().Find(lib.opcode);
    ASSERT_NE(row, nullptr) << std::hex << lib.opcode;
    EXPECT_EQ(row->subcommands.size(), lib.subs) << row->name;
    if (lib.message == nullptr) {
      EXPECT_EQ(row->libraryName, nullptr) << row->name;
    } else {
      EXPECT_STREQ(row->libraryName, lib.message) << row->name;
    }
  }
  // The status library has no sub-command 15.
  EXPECT_EQ(OpcodeTable::FindSub(*Table().Find(0x0E2), 15), nullptr);
}

TEST(OpcodeMapTest, SpotRows) {
  struct Row {
    uint16_t opcode;
    const char* name;
    const char* operands;
  };
  // Names and signatures are compared literally, since a wrong but well-formed signature would
  // pass ValidSignature. "VVVVVSrrrrv", for example, means six required operands and then five
  // optional ones.
  const Row rows[] = {
      {0x002, "_create_window", "VVVVVVVV"},
      {0x009, "_mes", "VS"},
      {0x016, "Select", "RVVVVVV"},
      {0x02E, "_save_reg", "RVSr"},
      {0x048, "_open_pkv", "SSs"},
      {0x07E, "_change_display", "VVVVVr"},
      {0x0A3, "loadgrph", "VVVVVSrrrrv"},
      {0x0B0, "_copy_file_meter", "SSVVVVVVVVVr"},
      {0x0D0, "save_grph", "DVVVVVSr"},
      {0x0D6, "_flush_input", "v"},
      {0x0A1, "_put_chip_frame", "VVVVVVVVVVVVVVVVVVVVVVV"},
      {0x0B8, "_set_anime_data", "VVV*"},
      {0x401, "_str_byte_set", "RVV"},
      {0x41B, "_str_byte_set14", "RVV"},
      {0x475, "_strncmp_str", "RVVVVV"},
      {0x490, "_strnicmp_raw", "RVVVS"},
      {0x504, "_polyline", "VVVVVVV*"},
  };
  for (const Row& r : rows) {
    const OpcodeInfo* row = Table().Find(r.opcode);
    ASSERT_NE(row, nullptr) << std::hex << r.opcode;
    EXPECT_STREQ(row->name, r.name);
    EXPECT_STREQ(row->operands, r.operands) << r.name;
  }
  struct Sub {
    const char* name;
    uint16_t opcode;
    int number;
    const char* operands;
  };
  const Sub subs[] = {
      {"_get_find_name2", 0x0E3, 12, "VV"},
      {"InitCopyPKV2FileMeter", 0x0E3, 41, "SSVVVVVVVVVR"},
      {"_open_pkv_multi", 0x0E3, 39, "VSSs"},
      {"load_grph256_24", 0x0D1, 35, "VVVVVSrrrr"},
      {"_scale_copy_bgr", 0x0D1, 2, "VVVVVVVVVVV"},
      {"_set_cdda_fade_end2", 0x0E1, 20, "V"},
      {"_dsound_load_play", 0x0E1, 58, "VVSVVVV"},
      {"_choice2_dialog_expand", 0x0E2, 18, "RRVSVSVSVSVSVS"},
      {"_key_down", 0x0E5, 11, "RV*"},
      {"_input_hooks", 0x0E6, 10, "V"},
      {"_text_out", 0x0E7, 4, "VVVVRRS"},
      {"_add_icon_data", 0x0E0, 3, "RV*"},
      {"_play_movie", 0x0E4, 16, "RSVVVVVVV"},
      {"_transition_scroll", 0x300, 2, "VVVVV"},
  };
  for (const Sub& s : subs) {
    // The reference carries both the library row and the sub-command, and both are checked: the
    // number alone would not tell _scale_copy_bgr from _transition_scroll, which are both number
    // 2.
    auto ref = Table().FindSubcommandByName(s.name);
    ASSERT_TRUE(ref.has_value()) << s.name;
    EXPECT_EQ(ref->library->opcode, s.opcode) << s.name;
    EXPECT_EQ(ref->sub->number, s.number) << s.name;
    EXPECT_STREQ(ref->sub->operands, s.operands) << s.name;
  }
}

TEST(OpcodeMapTest, LibraryAndMergedInstructionsAssembleByName) {
  struct Case {
    const char* line;
    uint16_t opcode;
    int sub;
  };  // sub -1: none
  // The lines cover optional tails left off and written out, a repeated operand given five times
  // (_set_anime_data), and sub-commands reached by their own name or by library name and number.
  const Case cases[] = {
      {"loadgrph 1, -1, 0, 0, 0, \"a.pt1\"", 0x0A3, -1},
      {"loadgrph 1, -1, 0, 0, 0, \"a.pt1\", v[1], v[2], v[3], v[4], 7", 0x0A3, -1},
      {"_flush_input", 0x0D6, -1},
      {"_set_anime_data 0, 0, 1, -2, 5, -3, 0", 0x0B8, -1},
      {"_get_find_name2 1, 2", 0x0E3, 12},
      {"_file_time_lib 20, \"a.txt\"", 0x0E3, 20},
      {"_graphics_lib 36", 0x0D1, 36},
      {"_key_down v[5], 13, 27", 0x0E5, 11},
      {"extend01 1", 0x301, 1},
  };
  for (const Case& c : cases) {
    AsmResult result = Assemble(c.line);
    // The message is only evaluated when the assertion fails, so errors[0] is read only when there
    // is an error.
    ASSERT_TRUE(result.errors.empty()) << c.line << ": " << FormatAsmError(result.errors[0]);
    ASSERT_GE(result.image.size(), 5u) << c.line;
    // The opcode is stored low byte first: 0x301 is 0x01 and then 0x03. Opcode and length fill
    // four bytes, which puts a sub-command's number at byte 4.
    EXPECT_EQ(result.image[0] | result.image[1] << 8, c.opcode) << c.line;
    if (c.sub >= 0) {
      EXPECT_EQ(result.image[4], c.sub) << c.line;
    }
  }
}

TEST(OpcodeMapTest, EveryRowAndSubcommandHasItsHandler) {
  // A row without a handler runs as undefined (the library test covers that with a toy
  // table); in the engine's own table none is left.
  int rows = 0;
  // Goes through the numbers with Find instead of all(), so the lookup by opcode is tested too;
  // numbers without a row are passed over.
  for (uint16_t op = 0; op < 0x1000; ++op) {
    const OpcodeInfo* row = Table().Find(op);
    if (row == nullptr) continue;
    ++rows;
    EXPECT_NE(row->handler, nullptr) << row->name;
    for (const SubcommandInfo& sub : row->subcommands) EXPECT_NE(sub.handler, nullptr) << row->name << " " << sub.name;
  }
  // Without this floor the test would pass on an empty table, or if Find found nothing.
  EXPECT_GT(rows, 300);
}

}  // namespace
}  // namespace m32vn
