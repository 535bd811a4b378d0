// Text kept in the variable array. A string variable is a window of the array's bytes,
// and text read from a position may run on past that window into the following cells;
// the string instructions touch nothing but the array itself. A text read runs up to its
// NUL or up to the end of the array, and a text written is cut at the end of the array.
#pragma once
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "base/cp932.h"
#include "formats/var_array.h"

namespace m32vn {

// Byte k of a string variable is byte k mod 4 of its cell k div 4, the cells being
// little-endian: on a little-endian host that is plain memory order.
static_assert(std::endian::native == std::endian::little, "string variables are the cells' bytes in memory order");

// The limit of an operation that has none.
constexpr size_t kNoLimit = std::numeric_limits<size_t>::max();

class CellText {
 public:
  explicit CellText(VarArray& vars) : bytes_(reinterpret_cast<uint8_t*>(vars.data()), vars.byteSize()) {}

  int64_t size() const { return static_cast<int64_t>(bytes_.size()); }
  bool Inside(int64_t at) const { return at >= 0 && at < size(); }
  uint8_t At(int64_t at) const { return Inside(at) ? bytes_[static_cast<size_t>(at)] : 0; }
  // The character that starts at `at`: a lead byte with the byte after it (lead × 256 +
  // trail), or the byte alone.
  uint32_t CharAt(int64_t at) const {
    const uint8_t b = At(at);
    return IsLeadByte(b) ? static_cast<uint32_t>(b) << 8 | At(at + 1) : b;
  }

  // The text from `at` on, without its NUL; empty outside the array. Only its first
  // `max` bytes when the caller needs no more.
  std::string_view TextAt(int64_t at, size_t max = kNoLimit) const {
    if (!Inside(at)) return {};
    const char* start = reinterpret_cast<const char*>(bytes_.data()) + at;
    const size_t left = std::min(bytes_.size() - static_cast<size_t>(at), max);
    const void* nul = std::memchr(start, 0, left);
    return {start, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - start) : left};
  }

  // The n bytes from `at` on; both ends must lie in the array.
  std::string_view Span(int64_t at, size_t n) const { return {reinterpret_cast<const char*>(bytes_.data()) + at, n}; }

  // How many text bytes fit from `at` on before a NUL that still lies in the array; -1
  // when `at` lies outside it.
  int64_t Room(int64_t at) const { return Inside(at) ? size() - at - 1 : -1; }

  // Writes bytes from `at` on, cut at the end of the array; nothing when `at` lies
  // outside it. The bytes may lie in the array themselves, overlapping the target.
  // Returns how many were written.
  size_t PutBytes(int64_t at, std::string_view bytes) {
    if (!Inside(at)) return 0;
    const size_t n = std::min<size_t>(bytes.size(), static_cast<size_t>(size() - at));
    std::memmove(bytes_.data() + at, bytes.data(), n);
    return n;
  }
  // Writes text and its NUL from `at` on; text that would run past the array is cut so
  // that the NUL takes the array's last byte. Returns the text bytes written.
  size_t PutText(int64_t at, std::string_view text) {
    if (!Inside(at)) return 0;
    const size_t n = PutBytes(at, text.substr(0, static_cast<size_t>(Room(at))));
    bytes_[static_cast<size_t>(at) + n] = 0;
    return n;
  }
  // n NUL bytes from `at` on, cut at the end of the array; nothing when `at` lies
  // outside it.
  void PutZeros(int64_t at, int64_t n) {
    if (!Inside(at) || n <= 0) return;
    std::memset(bytes_.data() + at, 0, static_cast<size_t>(std::min(n, size() - at)));
  }
  void PutByte(int64_t at, uint8_t b) {
    if (Inside(at)) bytes_[static_cast<size_t>(at)] = b;
  }
  // Moves n bytes from `from` to `to`; both runs must lie in the array.
  void Move(int64_t to, int64_t from, int64_t n) {
    if (n > 0) std::memmove(bytes_.data() + to, bytes_.data() + from, static_cast<size_t>(n));
  }

 private:
  std::span<uint8_t> bytes_;
};

// ---- walking text by characters ----------------------------------------------------------
// A lead byte and the byte after it are one character; a lead byte that ends the text
// (the NUL follows it) is not a character and ends the text.

// The next unit of a text at i, advancing i: a byte, or with kChars a character code;
// 0 at the end.
template <bool kChars>
constexpr uint32_t NextUnit(std::string_view text, size_t& i) {
  if (i >= text.size()) return 0;
  const auto b = static_cast<uint8_t>(text[i++]);
  if (!kChars || !IsLeadByte(b)) return b;
  if (i >= text.size()) return 0;
  return static_cast<uint32_t>(b) << 8 | static_cast<uint8_t>(text[i++]);
}

// The first `limit` characters of a text, or all of them when it ends first.
struct CharRun {
  size_t bytes;
  size_t chars;
};
constexpr CharRun LeadingChars(std::string_view text, size_t limit) {
  size_t i = 0, chars = 0;
  while (chars < limit && i < text.size()) {
    const size_t width = IsLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
    if (i + width > text.size()) break;
    i += width;
    ++chars;
  }
  return {i, chars};
}

// Whether the byte at `index` of a text is a lead byte when the text is walked by
// characters from its start.
constexpr bool IsLeadAt(std::string_view text, size_t index) {
  size_t i = 0;
  while (i < index) i += IsLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
  return i == index && IsLeadByte(static_cast<uint8_t>(text[index]));
}

}  // namespace m32vn
