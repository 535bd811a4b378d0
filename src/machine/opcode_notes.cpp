// The reading of the rows' own descriptions (`RowDoc`) for the tools and the docs, and
// the word an instruction is written with.
#include "machine/opcode_notes.h"

#include <algorithm>
#include <cctype>

namespace m32vn {

// Only leading spaces are trimmed. An empty name between two commas is kept so later names hold
// their positions, but a trailing comma adds nothing: "a,,b," gives "a", "", "b".
std::vector<std::string> SplitOperandNames(std::string_view names) {
  std::vector<std::string> out;
  while (!names.empty()) {
    size_t comma = names.find(',');
    std::string_view one = names.substr(0, comma);
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    out.emplace_back(one);
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return out;
}

CommandWord InstructionWord(const OpcodeTable& table, const OpcodeInfo& row, const SubcommandInfo* sub) {
  if (sub == nullptr) return {row.name, false};
  // The lookup must lead back to this very row; a sub-command whose name resolves to another row
  // is written with the row's name and its number.
  auto byName = sub->name != nullptr ? table.FindSubcommandByName(sub->name) : std::nullopt;
  bool plain = sub->name != nullptr &&
               std::all_of(sub->name, sub->name + std::char_traits<char>::length(sub->name),
                           [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); });
  if (byName && byName->sub == sub && plain && table.FindByName(sub->name) == nullptr) return {sub->name, false};
  return {row.name, true};
}

const OpcodeNote* FindOpcodeNote(const OpcodeInfo& row, const SubcommandInfo* sub) {
  // The summary alone decides: a row with operand names but no summary counts as undescribed.
  const RowDoc& doc = sub != nullptr ? sub->doc : row.doc;
  return doc.summary != nullptr ? &doc : nullptr;
}

std::vector<std::string> MeaningLines(const char* meanings) {
  std::vector<std::string> out;
  if (meanings == nullptr) return out;
  std::string_view rest(meanings);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    out.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return out;
}

std::string MeaningOf(const char* meanings, std::string_view name) {
  for (const std::string& line : MeaningLines(meanings)) {
    // The colon test keeps "x" from matching "x2: ...". The size test keeps the substr start
    // within the line: for "x" in "x: left" it starts at 3, while a bare "x:" is passed over.
    if (line.size() > name.size() + 1 && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':')
      return line.substr(name.size() + 2);
  }
  return "";
}

}  // namespace m32vn
