/*
 * Turns the script cells and the script name into a flat byte image and back, and wraps that image
 * as a marked file. BuildGameImage and RestoreGameImage walk the same layout with one moving
 * pointer, both sized from the array's own saved cell count, so that count must match between
 * saving and loading. ReadPackedSave hands back exactly imageSize bytes, ready for
 * RestoreGameImage.
 */
#include "formats/game_image.h"

#include <algorithm>
#include <cstring>

#include "formats/lzss.h"
#include "formats/var_array.h"

namespace m32vn {
namespace {

void PutCell(uint8_t* at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  at[0] = static_cast<uint8_t>(u);
  at[1] = static_cast<uint8_t>(u >> 8);
  at[2] = static_cast<uint8_t>(u >> 16);
  at[3] = static_cast<uint8_t>(u >> 24);
}

int32_t GetCell(const uint8_t* at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

size_t GameImageSize(int32_t savedCellCount) {
  // A negative count is taken as zero. With 10 saved cells the size is 4000 + 40 + 260 = 4300
  // bytes.
  return 4 * kGameImageLowCells + 4 * static_cast<size_t>(std::max(savedCellCount, 0)) + kGameImageNameBytes;
}

std::vector<uint8_t> BuildGameImage(const VarArray& vars, std::string_view scriptName) {
  const int32_t g = std::max(vars.savedCellCount(), 0);
  std::vector<uint8_t> image(GameImageSize(g), 0);
  uint8_t* p = image.data();
  for (size_t i = 0; i < kGameImageLowCells; ++i, p += 4) PutCell(p, vars.Get(static_cast<int64_t>(i)));
  for (int32_t i = 0; i < g; ++i, p += 4) PutCell(p, vars.Get(kGameImageSavedFirstCell + i));
  // The vector starts zeroed and at most 259 bytes are copied, so the field always ends in a NUL.
  std::memcpy(p, scriptName.data(), std::min(scriptName.size(), kGameImageNameBytes - 1));
  return image;
}

std::optional<std::string> RestoreGameImage(std::span<const uint8_t> image, VarArray& vars) {
  const int32_t g = std::max(vars.savedCellCount(), 0);
  // Tested before the first Set, so a refused image leaves no cell half restored.
  if (image.size() < GameImageSize(g)) return std::nullopt;
  const uint8_t* p = image.data();
  for (size_t i = 0; i < kGameImageLowCells; ++i, p += 4) vars.Set(static_cast<int64_t>(i), GetCell(p));
  for (int32_t i = 0; i < g; ++i, p += 4) vars.Set(kGameImageSavedFirstCell + i, GetCell(p));
  // A name without its NUL is cut where the field ends.
  const char* name = reinterpret_cast<const char*>(p);
  return std::string(name, strnlen(name, kGameImageNameBytes - 1));
}

std::vector<uint8_t> MakePackedSave(std::span<const uint8_t> image, bool pack) {
  if (pack) {
    std::vector<uint8_t> block(image.size());
    size_t n = LzssEncode(image, block);
    // The block is only as large as the image, so LzssEncode gives 0 when packing would make it
    // longer, and the raw form is used.
    if (n != 0) {
      block.resize(n);
      return MakeMarkedFile(block, 1);
    }
  }
  return MakeMarkedFile(image, 0);
}

std::optional<std::vector<uint8_t>> ReadPackedSave(std::span<const uint8_t> file, size_t imageSize, SaveRefusal* why) {
  auto refuse = [why](SaveRefusal r) -> std::optional<std::vector<uint8_t>> {
    if (why != nullptr) *why = r;
    return std::nullopt;
  };
  if (why != nullptr) *why = SaveRefusal::None;
  auto marked = ParseMarkedFile(file);
  if (!marked) return refuse(file.size() < kMarkedFileHeaderSize ? SaveRefusal::TooShort : SaveRefusal::NotMarked);
  if (!marked->packed) {
    if (marked->body.size() < imageSize) return refuse(SaveRefusal::TooShort);
    return std::vector<uint8_t>(marked->body.begin(), marked->body.begin() + static_cast<ptrdiff_t>(imageSize));
  }
  auto header = ReadPackedHeader(marked->body);
  if (!header) return refuse(SaveRefusal::TooShort);
  // Too little is a damaged or foreign save; too much for the stream is hostile.
  if (header->unpackedSize < imageSize) return refuse(SaveRefusal::Damaged);
  // Bounds the claim by what the stream could yield at best: 17 bytes after the header give at
  // most 144, so a claim of 145 is refused.
  if (header->unpackedSize > LzssMaxUnpackedSize(marked->body.size() - kPackedHeaderSize))
    return refuse(SaveRefusal::Damaged);
  std::vector<uint8_t> image(imageSize);
  // The header claims at least imageSize, so a smaller result means the stream ended early.
  if (LzssDecode(marked->body, image) < imageSize) return refuse(SaveRefusal::Damaged);
  return image;
}

}  // namespace m32vn
