// A saved game in memory and on disk. The image holds cells 0-999, then the saved
// cells from 2000 on (their count comes from the configuration, never from the file),
// then the 260-byte name of the start script. A raw saved game is exactly the image; a
// packed one is a marked file whose body is the image, packed or raw.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

class VarArray;

constexpr size_t kGameImageLowCells = 1000;
constexpr int64_t kGameImageSavedFirstCell = 2000;
constexpr size_t kGameImageNameBytes = 260;

size_t GameImageSize(int32_t savedCellCount);

// The image of the cells and the script name (cut to 259 bytes and NUL-padded).
std::vector<uint8_t> BuildGameImage(const VarArray& vars, std::string_view scriptNameCp932);

// Puts an image back: cells 0-999 and the saved cells, and the name up to its NUL. An
// image shorter than the configuration's size changes nothing and gives nullopt; the
// script name on success.
std::optional<std::string> RestoreGameImage(std::span<const uint8_t> image, VarArray& vars);

// A packed saved game: with pack set and an image that packs smaller, flag 1 and the
// packed block; otherwise flag 0 and the raw image.
std::vector<uint8_t> MakePackedSave(std::span<const uint8_t> image, bool pack);

// Why a saved-game file was refused.
enum class SaveRefusal { None, TooShort, NotMarked, Damaged };

// The image inside a packed saved-game file, checked to hold at least imageSize bytes
// (a longer body is cut to the image). Refuses, without touching anything: a file
// without the marker, a body shorter than the image, a packed body whose header claims
// too little, too much or whose stream ends early.
std::optional<std::vector<uint8_t>> ReadPackedSave(std::span<const uint8_t> file, size_t imageSize,
                                                   SaveRefusal* why = nullptr);

}  // namespace m32vn
