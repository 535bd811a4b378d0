// Character classes of code page 932 text: the C locale's classes of single bytes, the
// code page's byte classes (lead, trail, single-byte katakana), and the classes of
// double-byte characters.
#pragma once
#include <array>
#include <cstdint>

#include "base/cp932.h"

namespace m32vn {

constexpr bool IsTrailByte(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// A 16-bit code (lead byte × 256 + trail byte) whose two bytes can form one character.
constexpr bool IsLegalDoubleByte(uint32_t code) {
  return code <= 0xFFFF && IsLeadByte(static_cast<uint8_t>(code >> 8)) && IsTrailByte(static_cast<uint8_t>(code));
}

// Classes of one byte, as bits. The first group is the C locale's, where bytes 0x80 and
// up belong to none; the second is the code page's.
namespace byte_class {
enum : uint16_t {
  kUpper = 1 << 0,       // 'A' - 'Z'
  kLower = 1 << 1,       // 'a' - 'z'
  kDigit = 1 << 2,       // '0' - '9'
  kXDigit = 1 << 3,      // '0' - '9', 'A' - 'F', 'a' - 'f'
  kSpace = 1 << 4,       // 0x09 - 0x0D, 0x20
  kPunct = 1 << 5,       // printable, not a letter, digit or space
  kCntrl = 1 << 6,       // 0x00 - 0x1F, 0x7F
  kPrint = 1 << 7,       // 0x20 - 0x7E
  kUnderscore = 1 << 8,  // '_'
  kAscii = 1 << 9,       // 0x00 - 0x7F
  kKanaAlnum = 1 << 10,  // single-byte katakana 0xA6 - 0xDF
  kKanaPunct = 1 << 11,  // single-byte katakana punctuation 0xA1 - 0xA5
  kLead = 1 << 12,
  kTrail = 1 << 13,

  kAlpha = kUpper | kLower,
  kAlnum = kAlpha | kDigit,
  kGraph = kAlnum | kPunct,  // printable without the space
  kKana = kKanaAlnum | kKanaPunct,
};
}  // namespace byte_class

namespace detail {
constexpr uint16_t ClassesOf(unsigned b) {
  using namespace byte_class;
  uint16_t k = 0;
  if (b >= 'A' && b <= 'Z') k |= kUpper;
  if (b >= 'a' && b <= 'z') k |= kLower;
  if (b >= '0' && b <= '9') k |= kDigit;
  if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f')) k |= kXDigit;
  if ((b >= 0x09 && b <= 0x0D) || b == 0x20) k |= kSpace;
  if (b < 0x20 || b == 0x7F) k |= kCntrl;
  if (b >= 0x20 && b <= 0x7E) k |= kPrint;
  if (b >= 0x21 && b <= 0x7E && (k & kAlnum) == 0) k |= kPunct;
  if (b == '_') k |= kUnderscore;
  if (b < 0x80) k |= kAscii;
  if (b >= 0xA6 && b <= 0xDF) k |= kKanaAlnum;
  if (b >= 0xA1 && b <= 0xA5) k |= kKanaPunct;
  if (IsLeadByte(static_cast<uint8_t>(b))) k |= kLead;
  if (IsTrailByte(static_cast<uint8_t>(b))) k |= kTrail;
  return k;
}
inline constexpr std::array<uint16_t, 256> kByteClasses = [] {
  std::array<uint16_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = ClassesOf(b);
  return t;
}();
}  // namespace detail

constexpr uint16_t ByteClasses(uint8_t b) { return detail::kByteClasses[b]; }

// Types of a double-byte character, as bits (the first character-type class of the
// platform's character-type service).
namespace char_type {
enum : uint16_t {
  kUpper = 0x001,
  kLower = 0x002,
  kDigit = 0x004,
  kSpace = 0x008,
  kPunct = 0x010,
  kCntrl = 0x020,
  kBlank = 0x040,
  kAlpha = 0x100,
};
}  // namespace char_type

// The types of a double-byte character code (lead × 256 + trail); 0 for codes that are
// not one legal, assigned character of the code page (user-defined characters included).
uint16_t DoubleByteTypes(uint32_t code);

}  // namespace m32vn
