// The disassembler: a script image back to the assembly language of docs/assembly.md.
// Assembling its output gives the identical image for any input at all; whatever cannot
// be written as an instruction (unknown opcodes, operands that do not follow the table,
// damaged lengths) comes out as raw .bytes lines.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "asm/assembler.h"

namespace m32vn {

// A text operand of an instruction that the listing writes as an instruction.
struct StringSite {
  size_t offset;                   // of the instruction, from the image start
  std::string_view command;        // the command word the listing uses
  int operand;                     // 0-based among the written operands
  std::span<const uint8_t> bytes;  // the string, code page 932, without its NUL
};

struct DisasmOptions {
  bool explain = false;  // end each instruction line with its operand names as a comment
  // Called for every text operand in order; a returned value (code page 932, no NUL)
  // is written in place of the operand's own text.
  std::function<std::optional<std::string>(const StringSite&)> strings;
};

// The walk over an image by instruction lengths, never reading past its end: each
// instruction, each data block jumped over, and where the lengths go wrong.
struct ImageStep {
  enum Kind { kInstruction, kData, kShortHeader, kShortLength, kPastEnd } kind;
  size_t pos, length;
  uint16_t opcode;
};
void WalkImage(std::span<const uint8_t> image, const std::function<void(const ImageStep&)>& step);

std::string Disassemble(std::span<const uint8_t> image);
std::string Disassemble(std::span<const uint8_t> image, const InstructionSet& set);
std::string Disassemble(std::span<const uint8_t> image, const InstructionSet& set, const DisasmOptions& options);

// One expression (tokens up to and including the end token 0x00) as infix source text, or
// nullopt when no source text compiles back to exactly these tokens.
std::optional<std::string> DecompileExpression(std::span<const uint8_t> tokens);

}  // namespace m32vn
