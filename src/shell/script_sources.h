// Where a running script came from: the name of each loaded script image, and the line
// table the assembler wrote beside it (SCRIPT.SO4.lines in the game folder), so that an
// error's log line names file.asm:LINE. Without a line table nothing changes.
#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "formats/line_table.h"
#include "machine/text_operands.h"

namespace m32vn {

class ScriptSources final : public ImageObserver {
 public:
  // `next` (may be null) is told of every image too.
  ScriptSources(std::filesystem::path gameFolder, ImageObserver* next) : folder_(std::move(gameFolder)), next_(next) {}
  void ImageLoaded(const std::vector<uint8_t>& image, std::string_view nameCp932) override;
  // "init.asm:12" for the instruction at that offset of that image; "" when unknown.
  std::string Where(const uint8_t* imageBase, uint32_t instruction) const;

 private:
  std::filesystem::path folder_;
  ImageObserver* next_;
  std::map<const uint8_t*, LineTable> tables_;
};

}  // namespace m32vn
