/*
 * Applies a translator's PO file to script images by place, leaving the image bytes untouched.
 * Load sorts the entries into wanted_ by script, instruction offset and operand number;
 * ImageLoaded matches them against an image and stores the texts that fit in applied_ under the
 * image's base address; TextAt and ContextAt only look in applied_. An image must therefore pass
 * through ImageLoaded before its texts can be found, and again when its memory is reused.
 */
#include "shell/run_translation.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/cp932.h"
#include "formats/translation_text.h"
#include "machine/opcode_notes.h"
#include "machine/opcode_table.h"
#include "platform/host_path.h"

namespace m32vn {
namespace {

struct TextOperand {
  uint32_t offset;  // from the instruction start
  int written;      // its number among the operands a listing writes
  std::string_view command;
};

// The text operands of the instruction at `at`, numbered as the listing (and so the
// string table) numbers them: a sub-command without a name of its own is written as its
// number first; the machine's state fields are left out.
std::vector<TextOperand> TextOperandsOf(std::span<const uint8_t> image, uint32_t at) {
  std::vector<TextOperand> out;
  if (at + 4 > image.size()) return out;
  const uint16_t opcode = static_cast<uint16_t>(image[at] | image[at + 1] << 8);
  const uint16_t length = static_cast<uint16_t>(image[at + 2] | image[at + 3] << 8);
  // The length counts the four header bytes too, so a smaller one is no instruction. Bytes 34 01
  // 0C 00 read as opcode 0x0134, length 12. The empty list returned here makes ImageLoaded count
  // the entries at this offset as absent.
  if (length < 4 || at + length > image.size()) return out;
  const OpcodeTable& table = OpcodeTable::Get();
  const OpcodeInfo* row = table.Find(opcode);
  if (row == nullptr) return out;
  const auto spans = SplitOperands(*row, image.subspan(at, length));
  if (!spans) return out;
  const SubcommandInfo* sub = nullptr;
  size_t first = 0;
  // The byte after the header selects the sub-command and is itself the first span, so the walk
  // below starts at the second.
  if (!row->subcommands.empty() && length > 4) {
    sub = OpcodeTable::FindSub(*row, image[at + 4]);
    if (sub == nullptr) return out;
    first = 1;
  }
  const CommandWord word = InstructionWord(table, *row, sub);
  const std::string_view command = word.word;
  int written = word.subNumberShown ? 1 : 0;
  for (size_t k = first; k < spans->size(); ++k) {
    const OperandSpan& s = (*spans)[k];
    if (s.kind == 'H' || s.kind == 'Y') continue;
    // Operands of other kinds take a number as well, so the count rises for them too. With a shown
    // sub-command number and then operands S, H, S, the texts are numbered 1 and 2; without the
    // shown number, 0 and 1.
    if (s.kind == 'S') out.push_back({s.offset, written, command});
    ++written;
  }
  return out;
}

}  // namespace

std::optional<RunTranslation> RunTranslation::Load(const std::filesystem::path& file, std::string& why) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "cannot read the translation " + file.string();
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<PoFile> po = ReadPoText(text, &why);
  if (!po) {
    why = file.string() + ": " + why;
    return std::nullopt;
  }
  RunTranslation t;
  for (PoEntry& e : po->entries) {
    const std::optional<TextPlace> place = ParseTextPlace(e.context);
    // Entries whose context is no place are passed over and appear in none of the counts.
    if (!place) continue;
    // The key is folded code page 932 because ImageLoaded looks names up in that form. A later
    // entry for the same place replaces the earlier one.
    t.wanted_[FoldAsciiCase(Utf8ToCp932(place->script))][place->offset][place->operand] =
        Wanted{e.context, std::move(e.original), std::move(e.translation), e.fuzzy};
  }
  // The texts were moved out above; what stays in po_ serves the header lookups.
  po->entries.clear();
  t.po_ = std::move(*po);
  return t;
}

void RunTranslation::ImageLoaded(const std::vector<uint8_t>& image, std::string_view nameCp932) {
  const uint8_t* base = image.data();
  applied_.erase(base);  // a new image where a freed one was
  auto script = wanted_.find(FoldAsciiCase(std::string(nameCp932)));
  if (script == wanted_.end()) return;
  Counts here;
  auto& applied = applied_[base];
  for (const auto& [offset, operands] : script->second) {
    const std::vector<TextOperand> texts = TextOperandsOf(image, offset);
    for (const auto& [written, w] : operands) {
      const int number = written;  // clang does not let a lambda capture a structured binding
      auto it =
          std::find_if(texts.begin(), texts.end(), [number](const TextOperand& t) { return t.written == number; });
      if (it == texts.end()) {
        ++here.absent;
        continue;
      }
      if (w.translation.empty() || w.fuzzy) {
        ++here.untranslated;
        continue;
      }
      // Counted from the image start: an instruction at 0x120 with its text 6 bytes in gives
      // 0x126, the same sum TextAt forms from its two arguments.
      const uint32_t at = offset + it->offset;
      const auto* bytes = reinterpret_cast<const char*>(image.data() + at);
      // The length is bounded by the image end, since a text there may lack its terminating zero.
      const std::string_view engine(bytes, strnlen(bytes, image.size() - at));
      AppliedText a = ApplyTranslation(engine, TextKindOfCommand(it->command), w.original, w.translation);
      if (a.fit == AppliedText::kStale) ++here.stale;
      else if (a.fit == AppliedText::kUnholdable) ++here.unholdable;
      else {
        ++here.applied;
        applied[at] = Applied{std::move(a.text.engine), w.context};
      }
    }
  }
  // The totals add up over every load, so a script loaded twice is counted twice.
  counts_.applied += here.applied, counts_.stale += here.stale, counts_.untranslated += here.untranslated;
  counts_.unholdable += here.unholdable, counts_.absent += here.absent;
  if (log) {
    log("translation: " + Cp932ToUtf8(nameCp932) + ": " + std::to_string(here.applied) + " texts translated; " +
        std::to_string(here.untranslated) + " untranslated, " + std::to_string(here.stale) + " stale, " +
        std::to_string(here.unholdable) + " not holdable in code page 932, " + std::to_string(here.absent) +
        " at no text: the original is shown for them");
  }
}

// The pointer refers to the string held in applied_ and lasts until ImageLoaded is called again
// for the same base. A null result means there is no translated text at that place.
const char* RunTranslation::TextAt(const uint8_t* imageBase, uint32_t instruction, uint32_t operand) {
  auto image = applied_.find(imageBase);
  if (image == applied_.end()) return nullptr;
  auto it = image->second.find(instruction + operand);
  return it == image->second.end() ? nullptr : it->second.text.c_str();
}

std::string RunTranslation::ContextAt(const uint8_t* imageBase, uint32_t instruction) const {
  auto image = applied_.find(imageBase);
  if (image == applied_.end()) return "";
  // The instruction's translated operands lie after its header, before the next one.
  std::string best;
  uint32_t nearest = UINT32_MAX;
  for (const auto& [at, a] : image->second) {
    // The map is unordered, so all its texts are scanned for the closest one; lengths are 16-bit,
    // hence the 0x10000 bound. For an instruction at 0x100 with texts at 0x108 and 0x10E, the
    // first wins. The offset check below keeps an instruction without translated text from taking
    // a later one's context.
    if (at > instruction && at - instruction < nearest && at - instruction < 0x10000) {
      if (const auto place = ParseTextPlace(a.context); place && place->offset == instruction) {
        nearest = at - instruction;
        best = a.context;
      }
    }
  }
  return best;
}

}  // namespace m32vn
