// The string table of a Windows executable, where a game without a configuration file
// keeps its 19 configuration values. Our own small reader of the PE format: it finds
// the resource tree (PE32 and PE32+), follows type 6 (strings) to the blocks that hold
// ids 1 to 19 and converts them to code page 932.
//
// Every offset is checked against the file before it is read; a tree that loops, runs
// deeper than type / name / language, or points outside the file is refused.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace m32vn {

constexpr int kPeStringCount = 19;

// Index = string id (1 to 19; index 0 unused). nullopt for a string the table does not
// have; an empty entry counts as missing, as the system's string loader sees it.
using PeStrings = std::array<std::optional<std::string>, kPeStringCount + 1>;

// Reads exactly dest.size() bytes at offset; false when that failed.
using PeReadAt = std::function<bool(uint64_t offset, std::span<uint8_t> dest)>;

// nullopt when the file is not a PE image or its resource tree is damaged (why says
// what). A PE without resources or without a string table gives all entries missing.
std::optional<PeStrings> ReadPeStrings(uint64_t fileSize, const PeReadAt& readAt, std::string* why = nullptr);
std::optional<PeStrings> ReadPeStrings(std::span<const uint8_t> file, std::string* why = nullptr);
std::optional<PeStrings> ReadPeStringsFromFile(const std::filesystem::path& path, std::string* why = nullptr);

// UTF-16LE text in code page 932; each character that has no code page 932 form (and
// each unpaired surrogate) becomes '?'.
std::string Utf16ToCp932(std::u16string_view text);

}  // namespace m32vn
