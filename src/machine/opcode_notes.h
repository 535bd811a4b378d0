// Operand names and one-line summaries of the instructions (written in their rows), for
// the tools and the docs.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/opcode_table.h"

namespace m32vn {

using OpcodeNote = RowDoc;

// The description written in the row (or sub-command row); nullptr when it has none.
const OpcodeNote* FindOpcodeNote(const OpcodeInfo& row, const SubcommandInfo* sub);

// A row's operand meanings, one "name: meaning" line each.
std::vector<std::string> MeaningLines(const char* meanings);
// The meaning of one operand by its name; "" when the row gives none.
std::string MeaningOf(const char* meanings, std::string_view name);

// The comma-separated names split into a list ("" gives none).
std::vector<std::string> SplitOperandNames(std::string_view names);

// The name an instruction is written with in listings and traces: the sub-command's own
// name when it has a unique one that no opcode also carries, else the row's name (the
// sub-command number then comes first among the operands).
struct CommandWord {
  std::string_view word;
  bool subNumberShown;  // the sub-command byte is printed as the first operand
};
CommandWord InstructionWord(const OpcodeTable& table, const OpcodeInfo& row, const SubcommandInfo* sub);

}  // namespace m32vn
