#include "shell/script_sources.h"

#include <fstream>
#include <iterator>

#include "base/cp932.h"
#include "platform/host_path.h"

namespace m32vn {

void ScriptSources::ImageLoaded(const std::vector<uint8_t>& image, std::string_view nameCp932) {
  if (next_ != nullptr) next_->ImageLoaded(image, nameCp932);
  tables_.erase(image.data());
  // The table is a file of the game folder, its name matched without regard to case as
  // the game's own names are.
  const std::string want = FoldAsciiCase(LineTableName(Cp932ToUtf8(nameCp932)));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
    if (FoldAsciiCase(entry.path().filename().string()) != want || !entry.is_regular_file(ec)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto table = LineTable::Parse(text)) tables_[image.data()] = std::move(*table);
    break;
  }
}

std::string ScriptSources::Where(const uint8_t* imageBase, uint32_t instruction) const {
  auto it = tables_.find(imageBase);
  if (it == tables_.end()) return "";
  const std::optional<int> line = it->second.LineAt(instruction);
  return line ? it->second.source + ":" + std::to_string(*line) : "";
}

}  // namespace m32vn
