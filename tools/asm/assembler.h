// The assembler of the m32vn assembly language (docs/assembly.md): source text in UTF-8
// becomes a script image, the byte stream the machine runs. It knows instructions only
// through the opcode table, so new rows are usable as soon as they are registered.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "machine/opcode_table.h"

namespace m32vn {

struct AsmError {
  int line;    // 1-based
  int column;  // 1-based, in characters
  std::string message;
};
// "line 12, column 5: unknown command 'lett'"
std::string FormatAsmError(const AsmError& error);

struct AsmResult {
  std::vector<uint8_t> image;  // meaningful only when errors is empty
  std::vector<AsmError> errors;
  std::map<std::string, uint32_t> labels;  // labels and data block names, as offsets
  // Each instruction's offset in the image and the source line it came from, in order.
  std::vector<std::pair<uint32_t, int>> lines;
};

// The instructions the tools work from: the engine's opcode table, or a hand-made list of
// rows (tests use one to exercise shapes that no registered row has yet).
class InstructionSet {
 public:
  static const InstructionSet& Engine();
  explicit InstructionSet(std::span<const OpcodeInfo> rows);
  explicit InstructionSet(const std::vector<const OpcodeInfo*>& rows);

  const OpcodeInfo* Find(uint16_t opcode) const;
  // The first row with that command name (several opcodes may share one).
  const OpcodeInfo* FindByName(std::string_view name) const;
  // A sub-command by its own name; nullopt when no sub-command or several carry it.
  std::optional<OpcodeTable::SubRef> FindSubcommand(std::string_view name) const;

 private:
  void Add(const OpcodeInfo* row);
  std::unordered_map<uint16_t, const OpcodeInfo*> byOpcode_;
  std::map<std::string, const OpcodeInfo*, std::less<>> byName_;
  std::map<std::string, std::optional<OpcodeTable::SubRef>, std::less<>> subByName_;
};

AsmResult Assemble(std::string_view sourceUtf8);
AsmResult Assemble(std::string_view sourceUtf8, const InstructionSet& set);

// One expression in the source syntax, compiled to the machine's postfix tokens with the
// end token 0x00 appended; nullopt with *error set (if error is not null) when it is wrong.
std::optional<std::vector<uint8_t>> CompileExpression(std::string_view text, std::string* error);

// One instruction line (a command and its operands; no label, directive or comment)
// assembled on its own, with the names in D and J operands resolved through names. The
// disassembler checks each line it prints with it.
using NameLookup = std::function<std::optional<int64_t>(std::string_view)>;
std::optional<std::vector<uint8_t>> AssembleInstruction(std::string_view line, const InstructionSet& set,
                                                        const NameLookup& names, std::string* error);

}  // namespace m32vn
