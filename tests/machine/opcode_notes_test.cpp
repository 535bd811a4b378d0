/*
 * Holds the written descriptions of the instructions to the signatures in the opcode table, and
 * the explained listing to the assembler. A shared helper compares one note with one signature,
 * and the test over the whole table runs it on each row and sub-command, so an addition without
 * names and meanings fails. A row's note is looked up with a null sub-command, a sub-command's
 * with its library row. The listing tests go from source to image to text and back, so
 * explanations must not change what is assembled.
 */
#include "machine/opcode_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

#include "asm/assembler.h"
#include "asm/disassembler.h"

namespace m32vn {
namespace {

// Counts letters only, so a star adds nothing: "VVV*" gives 3, and a repeated operand has a single
// name. The cast is needed because isalpha is undefined for negative char values.
size_t OperandCount(std::string_view sig) {
  size_t n = 0;
  for (char c : sig) n += std::isalpha(static_cast<unsigned char>(c)) ? 1 : 0;
  return n;
}

void ExpectNote(const OpcodeNote* note, std::string_view sig, const std::string& what) {
  // Returns from this helper only, so the caller's loop goes on and one run reports all the rows
  // that lack a note.
  ASSERT_NE(note, nullptr) << what
                           << " has no description: give its row operand names and a summary "
                              "(RowDoc), then rebuild the instructions-doc target";
  EXPECT_GT(std::string_view(note->summary).size(), 8u) << what;
  EXPECT_EQ(SplitOperandNames(note->operandNames).size(), OperandCount(sig)) << what << ": " << note->operandNames;
  for (const std::string& name : SplitOperandNames(note->operandNames)) EXPECT_FALSE(name.empty()) << what;
  // A meaning names one of the row's operands, and every operand has its meaning (an
  // operand name written twice may share one line).
  const std::vector<std::string> names = SplitOperandNames(note->operandNames);
  std::set<std::string> described;
  for (const std::string& line : MeaningLines(note->meanings)) {
    // A line without a colon is taken whole as the name (find gives npos), and so fails below
    // unless it equals an operand's name.
    const std::string name = line.substr(0, line.find(':'));
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end())
        << what << ": a meaning of no operand: " << line;
    described.insert(name);
  }
  for (const std::string& name : names)
    EXPECT_TRUE(described.count(name)) << what << ": the operand " << name << " has no meaning";
}

TEST(OpcodeNotes, TheTutorialsInstructionsSayWhatTheirOperandsMean) {
  for (const char* name : {"_set_button", "Select", "loadgrph", "cls24_nodraw", "_mes", "_add_select_text",
                           "_dsound_play", "_save_game", "_text_out_surface", "_menu_insert"}) {
    const OpcodeInfo* row = OpcodeTable::Get().FindByName(name);
    const OpcodeNote* note = row != nullptr ? FindOpcodeNote(*row, nullptr) : nullptr;
    // The list mixes rows and sub-commands. A row that has no note also gets here and then fails
    // the sub-command lookup, since the two kinds share no names.
    if (note == nullptr) {
      auto sub = OpcodeTable::Get().FindSubcommandByName(name);
      ASSERT_TRUE(sub) << name;
      note = FindOpcodeNote(*sub->library, sub->sub);
    }
    ASSERT_NE(note, nullptr) << name;
    EXPECT_FALSE(MeaningLines(note->meanings).empty()) << name;
  }
  const OpcodeNote* button = FindOpcodeNote(*OpcodeTable::Get().FindByName("_set_button"), nullptr);
  EXPECT_EQ(MeaningLines(button->meanings).size(), 16u);
  EXPECT_NE(MeaningOf(button->meanings, "v1").find("menu command"), std::string::npos);
}

TEST(OpcodeNotes, EveryOperandOfEveryRowHasItsNameAndMeaning) {
  for (const OpcodeInfo* row : OpcodeTable::Get().all()) {
    // Library rows are checked as well: their signature is empty, so their note needs a summary
    // but must name no operands.
    ExpectNote(FindOpcodeNote(*row, nullptr), row->operands, row->name);
    for (const SubcommandInfo& sub : row->subcommands)
      ExpectNote(FindOpcodeNote(*row, &sub), sub.operands, std::string(row->name) + ":" + std::to_string(sub.number));
  }
}

TEST(OpcodeNotes, ExplainedListingNamesOperandsAndStillAssembles) {
  AsmResult in = Assemble("  _change_script \"A.SO4\"\n  _scale_copy_bgr 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11\n");
  ASSERT_TRUE(in.errors.empty());
  DisasmOptions options;
  options.explain = true;
  std::string text = Disassemble(in.image, InstructionSet::Engine(), options);
  EXPECT_NE(text.find("_change_script \"A.SO4\"  ; file [the script file that replaces"), std::string::npos) << text;
  // Each operand is named, with its meaning in brackets where the row gives one.
  EXPECT_NE(text.find("; blue_factor [the blue factor"), std::string::npos) << text;
  EXPECT_NE(text.find("], dy [top there] - Copies"), std::string::npos) << text;
  AsmResult again = Assemble(text);
  ASSERT_TRUE(again.errors.empty()) << FormatAsmError(again.errors[0]);
  // Byte for byte the same image, so the explanations after the semicolon are skipped as comments.
  EXPECT_EQ(again.image, in.image);
}

TEST(OpcodeNotes, NamedSubcommandsAreWrittenByTheirOwnName) {
  const OpcodeInfo* lib = OpcodeTable::Get().Find(0x0D1);
  ASSERT_NE(lib, nullptr);
  CommandWord w = InstructionWord(OpcodeTable::Get(), *lib, OpcodeTable::FindSub(*lib, 2));
  EXPECT_EQ(w.word, "_scale_copy_bgr");
  // The operands directly follow a sub-command's own name, so a number written there would be read
  // as the first operand.
  EXPECT_FALSE(w.subNumberShown);
  EXPECT_EQ(InstructionWord(OpcodeTable::Get(), *lib, nullptr).word, "_graphics_lib");
}

}  // namespace
}  // namespace m32vn
