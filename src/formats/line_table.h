// The line table the assembler can write beside a script (SCRIPT.SO4.lines): for each
// instruction its offset in the image and its line in the source, so that a runtime
// error names the source line. Text:
//   m32vn-lines 1
//   source init.asm
//   0x000000 12
//   ...
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace m32vn {

struct LineTable {
  std::string source;                           // the source file's name (UTF-8)
  std::vector<std::pair<uint32_t, int>> lines;  // offset, line; ascending offsets

  // The source line of the instruction at `offset` (the last entry at or before it).
  std::optional<int> LineAt(uint32_t offset) const;
  std::string Text() const;
  static std::optional<LineTable> Parse(std::string_view text);
};

// The name a script's line table has beside it: "INIT.SO4" gives "INIT.SO4.lines".
inline std::string LineTableName(std::string_view script) { return std::string(script) + ".lines"; }

}  // namespace m32vn
