// m32vntool describe NAME|OPCODE     what an instruction does and what its operands are
//           describe --markdown      the whole instruction reference (docs/instructions.md)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "m32vntool/verbs.h"
#include "machine/opcode_notes.h"
#include "machine/opcode_table.h"

namespace m32vn {
namespace {

// "V slot, V x, R var?, V values..." from a signature and its names.
std::string Operands(std::string_view sig, const OpcodeNote* note) {
  std::vector<std::string> names = note ? SplitOperandNames(note->operandNames) : std::vector<std::string>{};
  std::string out;
  size_t n = 0;
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    bool optional = c >= 'a' && c <= 'z';
    bool repeat = i + 1 < sig.size() && sig[i + 1] == '*';
    char kind = optional ? static_cast<char>(c - 'a' + 'A') : c;
    std::string name = n < names.size() ? names[n] : "";
    ++n;
    if (!out.empty()) out += ", ";
    out += std::string(1, kind) + (name.empty() ? "" : " " + name) + (optional ? "?" : "") + (repeat ? "..." : "");
    if (repeat) ++i;
  }
  return out.empty() ? "-" : out;
}

void PrintOne(const OpcodeInfo& row, const SubcommandInfo* sub) {
  const OpcodeNote* note = FindOpcodeNote(row, sub);
  std::string_view sig = sub ? sub->operands : row.operands;
  CommandWord word = InstructionWord(OpcodeTable::Get(), row, sub);
  if (sub)
    std::printf("%.*s  (0x%03X %s, sub-command %d)\n", static_cast<int>(word.word.size()), word.word.data(), row.opcode,
                row.name, sub->number);
  else std::printf("%s  (0x%03X)\n", row.name, row.opcode);
  std::printf("  operands: %s\n", Operands(sig, note).c_str());
  if (!sig.empty())
    std::printf(
        "            (V value, R variable, S text, B byte, D number, J label, H/Y machine state,\n"
        "             A value or ref variable; ? optional, ... repeated to the end)\n");
  if (note) std::printf("  %s\n", note->summary);
  if (note && note->meanings) {
    std::printf("  what the operands mean:\n");
    for (const std::string& line : MeaningLines(note->meanings)) std::printf("    %s\n", line.c_str());
  }
  if (!row.subcommands.empty() && !sub) {
    std::printf("  sub-commands:\n");
    for (const SubcommandInfo& s : row.subcommands) {
      const OpcodeNote* n = FindOpcodeNote(row, &s);
      std::printf("    %3d %-32s %s\n", s.number, s.name ? s.name : "-", n ? n->summary : "");
    }
  }
  if (!row.handler && sub == nullptr && row.subcommands.empty()) std::printf("  (not built yet: runs as undefined)\n");
  if (sub && !sub->handler) std::printf("  (not built yet)\n");
}

std::string Cell(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '|') out += "\\|";
    else out += c;
  }
  return out;
}

void PrintMarkdown() {
  std::printf(
      "# Instruction reference\n\n"
      "Generated from the opcode table by `m32vntool describe --markdown`; do not edit by hand\n"
      "(the build checks that this file is current: `cmake --build build --target instructions-doc`\n"
      "rewrites it).\n\n"
      "Operand kinds: V value, R variable, S text, B byte, D number, J label, H/Y state the machine\n"
      "keeps in the instruction, A argument (a value or `ref` variable). `?` marks an optional operand\n"
      "(the instruction may end before it), `...` one repeated to the end of the instruction.\n"
      "Sub-commands are written with their own name; the library and number are given beside it.\n\n"
      "| Opcode | Command | Operands | Summary |\n|---|---|---|---|\n");
  std::vector<const OpcodeInfo*> rows = OpcodeTable::Get().all();
  std::sort(rows.begin(), rows.end(), [](const OpcodeInfo* a, const OpcodeInfo* b) { return a->opcode < b->opcode; });
  std::string meanings;
  auto addMeanings = [&](std::string_view word, const OpcodeNote* n) {
    if (n == nullptr || n->meanings == nullptr) return;
    meanings += "### `" + std::string(word) + "`\n\n";
    for (const std::string& line : MeaningLines(n->meanings)) {
      const size_t colon = line.find(": ");
      meanings += colon == std::string::npos ? "- " + line + "\n"
                                             : "- `" + line.substr(0, colon) + "`: " + line.substr(colon + 2) + "\n";
    }
    meanings += "\n";
  };
  for (const OpcodeInfo* row : rows) {
    addMeanings(row->name, FindOpcodeNote(*row, nullptr));
    for (const SubcommandInfo& s : row->subcommands)
      addMeanings(InstructionWord(OpcodeTable::Get(), *row, &s).word, FindOpcodeNote(*row, &s));
  }
  for (const OpcodeInfo* row : rows) {
    const OpcodeNote* note = FindOpcodeNote(*row, nullptr);
    std::printf("| 0x%03X | `%s` | %s | %s |\n", row->opcode, row->name, Cell(Operands(row->operands, note)).c_str(),
                note ? Cell(note->summary).c_str() : "");
    for (const SubcommandInfo& s : row->subcommands) {
      const OpcodeNote* n = FindOpcodeNote(*row, &s);
      CommandWord w = InstructionWord(OpcodeTable::Get(), *row, &s);
      std::printf("| 0x%03X:%d | `%.*s` | %s | %s |\n", row->opcode, s.number, static_cast<int>(w.word.size()),
                  w.word.data(), Cell(Operands(s.operands, n)).c_str(), n ? Cell(n->summary).c_str() : "");
    }
  }
  if (!meanings.empty()) std::printf("\n## What the operands mean\n\n%s", meanings.c_str());
}

int Usage(std::FILE* out, int status) {
  std::fprintf(out,
               "usage: m32vntool describe NAME|OPCODE   (OPCODE as 0x017 or 23; sub-commands by name)\n"
               "       m32vntool describe --markdown   print the instruction reference\n");
  return status;
}

}  // namespace

int DescribeVerb(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Usage(stdout, 0);
  if (args.size() != 1) return Usage(stderr, 2);
  if (args[0] == "--markdown") {
    PrintMarkdown();
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const OpcodeTable& table = OpcodeTable::Get();
  const std::string& what = args[0];
  if (const OpcodeInfo* row = table.FindByName(what)) {
    PrintOne(*row, nullptr);
    return 0;
  }
  if (auto ref = table.FindSubcommandByName(what)) {
    PrintOne(*ref->library, ref->sub);
    return 0;
  }
  char* end = nullptr;
  unsigned long n = std::strtoul(what.c_str(), &end, 0);
  if (!what.empty() && end && *end == 0 && n < 0x1000) {
    if (const OpcodeInfo* row = table.Find(static_cast<uint16_t>(n))) {
      PrintOne(*row, nullptr);
      return 0;
    }
    std::fprintf(stderr, "m32vntool describe: opcode 0x%03lX is not defined\n", n);
    return 1;
  }
  std::fprintf(stderr, "m32vntool describe: no instruction named '%s'\n", what.c_str());
  return 1;
}

}  // namespace m32vn
