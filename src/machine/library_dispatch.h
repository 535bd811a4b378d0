// Instructions that carry a sub-command byte after their header (the libraries): one
// handler for all of them picks the sub-command's own handler from the opcode table.
#pragma once
#include "machine/opcode_table.h"

namespace m32vn {

class Engine;
struct OpcodeInfo;

// How a library answers a sub-command it does not have (or has not built yet). In every
// case the script then goes on after the instruction, skipped by its length.
enum class UnknownSubcommand {
  kNameFirst,  // libraryName + ":未定義命令です" ("mes lib:未定義命令です"); without a
               // library name just "未定義命令です"
  kNameLast,   // "未定義命令です " + libraryName ("未定義命令です extend00")
  kSilent,     // no message
};

// The handler of a row with sub-commands. It steps past the sub-command byte and calls
// the sub-command's handler, which therefore starts with CodePtr on its first operand and
// leaves it on the next instruction like any handler. An instruction
// too short to hold the sub-command byte counts as an unknown sub-command.
template <UnknownSubcommand kStyle>
Flow RunLibraryAs(Engine& e);
// The usual form, kNameFirst.
Flow RunLibrary(Engine& e);

// The same for a given row (the handlers pass the table's row of the current opcode).
Flow RunSubcommand(Engine& e, const OpcodeInfo& library, UnknownSubcommand style);

}  // namespace m32vn
