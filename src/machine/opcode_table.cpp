/*
 * Indexes the instruction rows of the engine and cuts raw instruction bytes into operands without
 * running them. The constructor places every opcode row first and merges contributed sub-commands
 * second, because each merge looks its library up by opcode. The array by opcode and the list in
 * source order must point at the same row objects, so a merge updates both. SplitOperands chooses
 * a signature, SplitBySignature walks it, and ExpressionLength measures the expressions inside.
 */
#include "machine/opcode_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/library_dispatch.h"

namespace m32vn {

namespace {
[[noreturn]] void Twice(const char* what, unsigned opcode, unsigned sub) {
  std::fprintf(stderr, "m32vn: %s 0x%03X/%u is registered twice\n", what, opcode, sub);
  std::abort();
}
}  // namespace

OpcodeTable::OpcodeTable(const OpcodeSources& sources) {
  for (auto rows : sources.rows) {
    for (const OpcodeInfo& row : rows) {
      // The range test comes first so that the index stays inside the array; an opcode of 0x1000
      // or above also stops the program here.
      if (row.opcode >= 0x1000 || byOpcode_[row.opcode] != nullptr) Twice("opcode", row.opcode, 0);
      // Only the address is kept, so the arrays behind the source spans must outlive the table.
      byOpcode_[row.opcode] = &row;
      all_.push_back(&row);
    }
  }
  for (const SubcommandRows& contribution : sources.subcommands) {
    const OpcodeInfo* library = contribution.library < 0x1000 ? byOpcode_[contribution.library] : nullptr;
    if (library == nullptr) Twice("library without a row", contribution.library, 0);
    // When a library receives a second contribution, this copies the list already merged, since
    // the lookup above returns the merged row.
    auto subs = std::make_unique<std::vector<SubcommandInfo>>(library->subcommands.begin(), library->subcommands.end());
    for (const SubcommandInfo& sub : contribution.rows) {
      // The list being built is searched, so a number repeated within one contribution is caught
      // as well.
      for (const SubcommandInfo& have : *subs)
        if (have.number == sub.number) Twice("sub-command", library->opcode, sub.number);
      subs->push_back(sub);
    }
    std::sort(subs->begin(), subs->end(),
              [](const SubcommandInfo& a, const SubcommandInfo& b) { return a.number < b.number; });
    auto row = std::make_unique<OpcodeInfo>(*library);
    // The row views the vector on the heap; moving its unique_ptr into mergedSubs_ below leaves
    // that vector in place, so the span stays valid.
    row->subcommands = *subs;
    // A library still pending runs the sub-commands built elsewhere; the rest of it
    // answers as unknown sub-commands do.
    if (row->handler == nullptr) row->handler = &RunLibrary;
    // Replacing the pointer in place keeps the library's position in the list.
    for (const OpcodeInfo*& p : all_)
      if (p == library) p = row.get();
    byOpcode_[row->opcode] = row.get();
    mergedSubs_.push_back(std::move(subs));
    merged_.push_back(std::move(row));
  }
}

const OpcodeInfo* OpcodeTable::FindByName(std::string_view name) const {
  for (const OpcodeInfo* row : all_)
    if (name == row->name) return row;
  return nullptr;
}

std::optional<OpcodeTable::SubRef> OpcodeTable::FindSubcommandByName(std::string_view name) const {
  // The first match in table order wins, and sub-commands without a name are passed over.
  for (const OpcodeInfo* row : all_)
    for (const SubcommandInfo& sub : row->subcommands)
      if (sub.name != nullptr && name == sub.name) return SubRef{row, &sub};
  return std::nullopt;
}

const SubcommandInfo* OpcodeTable::FindSub(const OpcodeInfo& library, uint8_t number) {
  for (const SubcommandInfo& sub : library.subcommands)
    if (sub.number == number) return &sub;
  return nullptr;
}

std::optional<uint32_t> ExpressionLength(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t t = bytes[i++];
    if (t == 0x00) return static_cast<uint32_t>(i);
    // The four bytes after these tokens are skipped so that a zero among them is not taken for the
    // end: 01 05 00 00 00 00 measures 6.
    if (t == 0x01 || t == 0x02) {
      if (bytes.size() - i < 4) return std::nullopt;
      i += 4;
    }
  }
  return std::nullopt;
}

// With signature "VB", start 4 and 11 bytes, a six-byte expression gives V at 4 and B at 10,
// ending exactly at 11.
std::optional<std::vector<OperandSpan>> SplitBySignature(std::string_view sig, std::span<const uint8_t> ins,
                                                         uint32_t start) {
  std::vector<OperandSpan> out;
  uint32_t pos = start;
  const uint32_t end = static_cast<uint32_t>(ins.size());
  // Reads one operand of the given kind at pos; false if it does not fit.
  auto one = [&](char kind) -> bool {
    std::span<const uint8_t> rest = ins.subspan(pos);
    uint32_t len = 0;
    switch (kind) {
      case 'V':
      case 'R': {
        auto n = ExpressionLength(rest);
        if (!n) return false;
        len = *n;
        break;
      }
      case 'S': {
        const void* nul = std::memchr(rest.data(), 0, rest.size());
        if (nul == nullptr) return false;
        len = static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - rest.data()) + 1;
        break;
      }
      case 'D':
      case 'J':
      case 'H': len = 4; break;
      case 'B':
      case 'Y': len = 1; break;
      case 'A': {
        // The tag byte counts towards the operand's length, and both tags are measured alike.
        if (rest.empty() || rest[0] > 1) return false;
        auto n = ExpressionLength(rest.subspan(1));
        if (!n) return false;
        len = 1 + *n;
        break;
      }
      default: return false;
    }
    // Fixed-size kinds are checked against the remaining bytes only here, which keeps pos from
    // passing the end.
    if (len > rest.size()) return false;
    out.push_back({kind, pos, len});
    pos += len;
    return true;
  };
  for (size_t i = 0; i < sig.size(); ++i) {
    char c = sig[i];
    bool repeat = i + 1 < sig.size() && sig[i + 1] == '*';
    bool optional = c >= 'a' && c <= 'z';
    char kind = optional ? static_cast<char>(c - 'a' + 'A') : c;
    if (repeat) {
      ++i;
      // Every operand that fits takes at least one byte, so this loop ends.
      while (pos < end)
        if (!one(kind)) return std::nullopt;
      continue;
    }
    if (pos >= end) {
      if (optional) break;
      return std::nullopt;
    }
    if (!one(kind)) return std::nullopt;
  }
  // Bytes left over after the last letter also make the split fail.
  if (pos != end) return std::nullopt;
  return out;
}

std::optional<std::vector<OperandSpan>> SplitOperands(const OpcodeInfo& info, std::span<const uint8_t> ins) {
  if (ins.size() < 4) return std::nullopt;
  if (info.subcommands.empty()) return SplitBySignature(info.operands, ins, 4);
  if (ins.size() < 5) return std::nullopt;
  const SubcommandInfo* sub = OpcodeTable::FindSub(info, ins[4]);
  if (sub == nullptr) return std::nullopt;
  auto rest = SplitBySignature(sub->operands, ins, 5);
  if (!rest) return std::nullopt;
  // Offsets already count from the instruction start, so the later spans need no shift.
  rest->insert(rest->begin(), OperandSpan{'L', 4, 1});
  return rest;
}

namespace {

std::string Hex3(uint16_t v) {
  // The longest result, "0xFFFF", needs seven bytes with its terminator.
  char b[8];
  std::snprintf(b, sizeof b, "0x%03X", v);
  return b;
}

}  // namespace

std::string NotBuilt(const OpcodeTable& table, uint16_t opcode, std::span<const uint8_t> instruction) {
  const OpcodeInfo* row = table.Find(opcode);
  // Opcodes beyond the table's space are skipped silently: nothing is missing there.
  if (row == nullptr) return opcode < 0x1000 ? "opcode " + Hex3(opcode) + " (unknown)" : "";
  if (row->subcommands.empty())
    return row->handler == nullptr || row->reportsUndefined ? std::string(row->name) + " (" + Hex3(opcode) + ")" : "";
  if (instruction.size() < 5) return std::string(row->name) + " (" + Hex3(opcode) + ") without a sub-command";
  const SubcommandInfo* sub = OpcodeTable::FindSub(*row, instruction[4]);
  const std::string where =
      " (" + Hex3(opcode) + " " + row->name + ", sub-command " + std::to_string(instruction[4]) + ")";
  if (sub == nullptr) return "unknown sub-command" + where;
  if (sub->handler == nullptr) return std::string(sub->name != nullptr ? sub->name : "-") + where;
  return "";
}

}  // namespace m32vn
