// Code page 932 (Shift-JIS as Windows has it) is the engine's text encoding: scripts,
// file names and every message the engine shows are stored in it. The host speaks UTF-8.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace m32vn {

// Lead bytes of a double-byte character.
constexpr bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Whole-string conversions. Characters that do not convert come out as '?' so a
// message is never lost entirely; the strict forms return nullopt instead.
std::string Cp932ToUtf8(std::string_view cp932);
std::string Utf8ToCp932(std::string_view utf8);
std::optional<std::string> Cp932ToUtf8Strict(std::string_view cp932);
std::optional<std::string> Utf8ToCp932Strict(std::string_view utf8);

// The longest start of the text that fits in maxBytes and does not end in the first byte
// of a double-byte character (that byte is dropped with its partner).
std::string CutToBytes(std::string_view cp932, size_t maxBytes);

// The engine's fixed messages are written in UTF-8 in the source; this gives their bytes.
inline std::string Sjis(std::string_view utf8) { return Utf8ToCp932(utf8); }

}  // namespace m32vn
