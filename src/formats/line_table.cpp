/*
 * Maps instruction offsets to source lines and converts the table to and from its text form. Parse
 * accepts only entries in ascending offset order, which the binary search in LineAt relies on.
 */
#include "formats/line_table.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace m32vn {

std::optional<int> LineTable::LineAt(uint32_t offset) const {
  // Finds the first entry past the offset, then steps back one: with entries at 0, 6 and 10,
  // offset 8 gives the line of 6.
  auto it = std::upper_bound(lines.begin(), lines.end(), offset,
                             [](uint32_t o, const std::pair<uint32_t, int>& e) { return o < e.first; });
  if (it == lines.begin()) return std::nullopt;
  return std::prev(it)->second;
}

std::string LineTable::Text() const {
  std::string out = "m32vn-lines 1\nsource " + source + "\n";
  char buf[32];
  for (const auto& [offset, line] : lines) {
    std::snprintf(buf, sizeof buf, "0x%06X %d\n", offset, line);
    out += buf;
  }
  return out;
}

std::optional<LineTable> LineTable::Parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != "m32vn-lines 1") return std::nullopt;
  if (!std::getline(in, line) || !line.starts_with("source ")) return std::nullopt;
  LineTable t;
  t.source = line.substr(7);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    unsigned long offset = 0;
    int number = 0;
    char tail = 0;
    // tail is filled only when something follows the number, making the count 3, so exactly 2
    // means a clean line.
    if (std::sscanf(line.c_str(), "%lx %d%c", &offset, &number, &tail) != 2 || offset > UINT32_MAX) return std::nullopt;
    // Equal offsets pass; LineAt then gives the last of them.
    if (!t.lines.empty() && offset < t.lines.back().first) return std::nullopt;
    t.lines.emplace_back(static_cast<uint32_t>(offset), number);
  }
  return t;
}

}  // namespace m32vn
