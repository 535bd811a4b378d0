// The single table of instructions: opcode, command name, operand signature and
// handler. The dispatcher, the assembler, the disassembler and the tracer all read it.
//
// Operand signatures, one letter per operand in the order the bytes come:
//   V  an expression giving a value          R  an expression naming a variable
//   S  a NUL-terminated code page 932 string  B  one raw byte
//   D  a raw 32-bit word (a number)           J  a raw 32-bit word that is a code or data
//                                               offset from the image base (a label)
//   H  a 32-bit word of state that the machine writes into the image at run time
//      (closers of structured statements); the assembler fills it with 0
//   Y  a byte of such state
//   A  a tagged argument: tag byte 0 then V, or tag byte 1 then R
// A lower-case letter is optional: the instruction may end before it (and then before
// every later operand). A '*' after a letter repeats that operand to the end of the
// instruction, zero or more times.
// An instruction with sub-commands reads one sub-command byte first; each
// sub-command has its own name, signature and handler.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

class Engine;

// What a handler tells the dispatcher after it has stepped past its instruction.
enum class Flow : int8_t {
  kContinue = 0,  // run the next instruction in this slice
  kYield = 1,     // end the slice (a wait mode was pushed, or control moved)
  kStopped = -1,  // the machine was stopped
};
using Handler = Flow (*)(Engine&);

// What an instruction is to a person, written in its row so that no row comes without
// it: the names of its operands (comma-separated, one per signature letter, in order) and
// a one-line summary. The tools (describe, disasm --explain) and docs/instructions.md
// read it; a test checks that every row has one matching its signature.
struct RowDoc {
  const char* operandNames = nullptr;
  const char* summary = nullptr;
  // What operands mean, where a name does not say it (units, ranges, which value does
  // what): lines "name: meaning", one per operand described.
  const char* meanings = nullptr;
};

struct SubcommandInfo {
  uint8_t number;
  const char* name;      // a unique command name, or nullptr when it has none
  const char* operands;  // signature after the sub-command byte
  Handler handler;       // nullptr: known, but runs as an unknown sub-command
  RowDoc doc = {};
};

struct OpcodeInfo {
  uint16_t opcode;
  const char* name;
  const char* operands;
  Handler handler;  // nullptr: known to the tools, runs as an undefined instruction
  RowDoc doc = {};
  std::span<const SubcommandInfo> subcommands = {};
  const char* libraryName = nullptr;  // shown before ":未定義命令です" for an unknown sub-command
  // A reserved row whose handler only reports itself as undefined.
  bool reportsUndefined = false;
};

// Sub-command rows that one file contributes to a library opcode whose row is given
// elsewhere; the table merges them into that library's list, sorted by number.
struct SubcommandRows {
  uint16_t library;
  std::span<const SubcommandInfo> rows;
};

// Everything the table is made of: the opcode rows and the sub-command rows of each part
// of the engine.
struct OpcodeSources {
  std::vector<std::span<const OpcodeInfo>> rows;
  std::vector<SubcommandRows> subcommands;
};

class OpcodeTable {
 public:
  // Opcodes or sub-commands given twice are a build fault: the program stops at once.
  explicit OpcodeTable(const OpcodeSources& sources);
  OpcodeTable(const OpcodeTable&) = delete;
  OpcodeTable& operator=(const OpcodeTable&) = delete;
  // The table of the whole engine (every subsystem's rows; `StandardOpcodes()`).
  static const OpcodeTable& Get();

  const OpcodeInfo* Find(uint16_t opcode) const { return opcode < 0x1000 ? byOpcode_[opcode] : nullptr; }
  const OpcodeInfo* FindByName(std::string_view name) const;
  // A sub-command by its own unique name, with the library it belongs to.
  struct SubRef {
    const OpcodeInfo* library;
    const SubcommandInfo* sub;
  };
  std::optional<SubRef> FindSubcommandByName(std::string_view name) const;
  static const SubcommandInfo* FindSub(const OpcodeInfo& library, uint8_t number);
  const std::vector<const OpcodeInfo*>& all() const { return all_; }

 private:
  std::array<const OpcodeInfo*, 0x1000> byOpcode_{};
  std::vector<const OpcodeInfo*> all_;
  // Rows whose sub-commands were merged from several sources, and those lists.
  std::vector<std::unique_ptr<OpcodeInfo>> merged_;
  std::vector<std::unique_ptr<std::vector<SubcommandInfo>>> mergedSubs_;
};

// The rows the machine contributes; the other subsystems declare theirs beside their
// handlers, and `StandardOpcodes()` (shell/assembly.cpp) gathers them all.
std::span<const OpcodeInfo> MachineCoreOpcodes();
std::span<const OpcodeInfo> AssignmentOpcodes();
std::span<const OpcodeInfo> StructuredOpcodes();
std::span<const OpcodeInfo> CallOpcodes();
std::span<const OpcodeInfo> CoreCommandOpcodes();

// What of an instruction (bytes = the whole instruction, header included) the engine
// does not build, or "" when it runs: an opcode the table does not know, a row without a
// handler or one that only reports itself undefined, a sub-command unknown or unbuilt.
// The runner's list of what it met and `m32vntool check` both go by this one answer.
std::string NotBuilt(const OpcodeTable& table, uint16_t opcode, std::span<const uint8_t> instruction);

// Splitting an instruction into its operands by signature, without running anything.
struct OperandSpan {
  char kind;        // upper-case signature letter
  uint32_t offset;  // from the instruction start
  uint32_t length;
};
// Length of the expression at bytes[0..], end token included, or nullopt if it runs
// past the end of the span.
std::optional<uint32_t> ExpressionLength(std::span<const uint8_t> bytes);
// Operands of one instruction (bytes = the whole instruction, header included), or
// nullopt when the bytes do not follow the signature exactly to the instruction's end.
// For an instruction with sub-commands, the first span is the sub-command byte (kind 'L').
std::optional<std::vector<OperandSpan>> SplitOperands(const OpcodeInfo& info, std::span<const uint8_t> instruction);
std::optional<std::vector<OperandSpan>> SplitBySignature(std::string_view signature,
                                                         std::span<const uint8_t> instruction, uint32_t start);

}  // namespace m32vn
