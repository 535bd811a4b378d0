/*
 * Runs instructions whose first operand byte picks a sub-command: the current opcode's table row
 * is the library, and the handler found there takes over. An unknown or handlerless sub-command is
 * skipped, with or without an error box as the style says.
 */
#include "machine/library_dispatch.h"

#include <string>

#include "base/cp932.h"
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {

Flow RunSubcommand(Engine& e, const OpcodeInfo& library, UnknownSubcommand style) {
  Machine& m = e.m;
  // Without operands no byte is read, as it would belong to the next instruction.
  const SubcommandInfo* sub = m.MoreOperands() ? OpcodeTable::FindSub(library, m.ReadByte()) : nullptr;
  if (sub != nullptr && sub->handler != nullptr) return sub->handler(e);
  NoteIfNotBuilt(e);
  m.pc = m.InstructionEnd();
  if (style == UnknownSubcommand::kSilent) return Flow::kContinue;
  // For library "L" and sub-command "S", kNameFirst gives "L:未定義命令です S" and kNameLast "未定義命令です L
  // S".
  std::string text = "未定義命令です";
  if (library.libraryName != nullptr) {
    if (style == UnknownSubcommand::kNameFirst) text = std::string(library.libraryName) + ":" + text;
    else text += std::string(" ") + library.libraryName;
  }
  // A sub-command the table knows but the engine has not built yet is named.
  if (sub != nullptr && sub->name != nullptr) text += std::string(" ") + sub->name;
  e.ReportError(Sjis(text));
  return Flow::kContinue;
}

template <UnknownSubcommand kStyle>
Flow RunLibraryAs(Engine& e) {
  const OpcodeInfo* row = e.opcodes().Find(e.m.currentOpcode);
  if (row == nullptr) return UndefinedInstruction(e);  // only a row's handler gets here
  return RunSubcommand(e, *row, kStyle);
}

// The template's body is visible only here, so a further style needs its own line.
template Flow RunLibraryAs<UnknownSubcommand::kNameFirst>(Engine&);
template Flow RunLibraryAs<UnknownSubcommand::kNameLast>(Engine&);
template Flow RunLibraryAs<UnknownSubcommand::kSilent>(Engine&);

Flow RunLibrary(Engine& e) { return RunLibraryAs<UnknownSubcommand::kNameFirst>(e); }

}  // namespace m32vn
