// The run-time translation: a translator's PO file applied to the texts of the running
// game by their places (SCRIPT:OFFSET:OPERAND, as `m32vntool strings extract` lists
// them), without repacking. It answers the machine's question at each text operand read;
// texts it has no current translation for are the game's own. Off unless a translation
// is given.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/po_file.h"
#include "machine/text_operands.h"

namespace m32vn {

class RunTranslation final : public TextOperands, public ImageObserver {
 public:
  // Reads the file; nullopt with the reason when it is no PO file.
  static std::optional<RunTranslation> Load(const std::filesystem::path& file, std::string& why);

  // Where the counts of each script go ("translation: INIT.SO4: …").
  std::function<void(const std::string&)> log;

  void ImageLoaded(const std::vector<uint8_t>& image, std::string_view nameCp932) override;
  const char* TextAt(const uint8_t* imageBase, uint32_t instruction, uint32_t operand) override;

  // A header field of the translation ("X-M32VN-Wrap"), "" when absent.
  std::string Header(std::string_view name) const { return PoHeaderField(po_, name); }
  // The entry's context whose text is at that place, "" when none was applied there.
  std::string ContextAt(const uint8_t* imageBase, uint32_t instruction) const;

  struct Counts {
    size_t applied = 0, stale = 0, untranslated = 0, unholdable = 0, absent = 0;
  };
  const Counts& counts() const { return counts_; }

 private:
  struct Wanted {
    std::string context, original, translation;
    bool fuzzy = false;
  };
  // By folded script name, then instruction offset, then written operand number.
  std::map<std::string, std::map<uint32_t, std::map<int, Wanted>>> wanted_;
  struct Applied {
    std::string text;  // the engine's bytes
    std::string context;
  };
  // By image, then the operand's offset from the image start.
  std::unordered_map<const uint8_t*, std::unordered_map<uint32_t, Applied>> applied_;
  PoFile po_;
  Counts counts_;
};

}  // namespace m32vn
