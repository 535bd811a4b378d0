// The disassembler: a script image back to the assembly language of docs/assembly.md.
// Assembling its output gives the identical image for any input at all; whatever cannot
// be written as an instruction (unknown opcodes, operands that do not follow the table,
// damaged lengths) comes out as raw .bytes lines.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "asm/assembler.h"

namespace m32vn {

std::string Disassemble(std::span<const uint8_t> image);
std::string Disassemble(std::span<const uint8_t> image, const InstructionSet& set);

// One expression (tokens up to and including the end token 0x00) as infix source text, or
// nullopt when no source text compiles back to exactly these tokens.
std::optional<std::string> DecompileExpression(std::span<const uint8_t> tokens);

}  // namespace m32vn
