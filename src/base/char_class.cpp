#include "base/char_class.h"

#include <algorithm>
#include <iterator>

namespace m32vn {
namespace {
using namespace char_type;

struct TypeRun {
  uint16_t first, last;  // codes, inclusive; codes in between that are not legal do not count
  uint16_t types;
};

// Every assigned double-byte character of code page 932, in runs of equal types. A
// character has the types of the Unicode character it stands for, by its general
// category: upper-case letters kUpper | kAlpha, lower-case letters kLower | kAlpha,
// other letters and letter numbers (kana, kanji, the iteration marks, roman numerals)
// kAlpha, decimal digits kDigit, the ideographic space kSpace | kBlank, punctuation,
// symbols and other numbers (the circled digits) kPunct. User-defined characters
// (0xF040 - 0xF9FC) and unassigned codes have none.
constexpr TypeRun kRuns[] = {
    {0x8140, 0x8140, kSpace | kBlank}, {0x8141, 0x8151, kPunct},          {0x8152, 0x8155, kAlpha},
    {0x8156, 0x8156, kPunct},          {0x8157, 0x815B, kAlpha},          {0x815C, 0x81AC, kPunct},
    {0x81B8, 0x81BF, kPunct},          {0x81C8, 0x81CE, kPunct},          {0x81DA, 0x81E8, kPunct},
    {0x81F0, 0x81F0, kUpper | kAlpha}, {0x81F1, 0x81F7, kPunct},          {0x81FC, 0x81FC, kPunct},
    {0x824F, 0x8258, kDigit},          {0x8260, 0x8279, kUpper | kAlpha}, {0x8281, 0x829A, kLower | kAlpha},
    {0x829F, 0x82F1, kAlpha},          {0x8340, 0x8396, kAlpha},          {0x839F, 0x83B6, kUpper | kAlpha},
    {0x83BF, 0x83D6, kLower | kAlpha}, {0x8440, 0x8460, kUpper | kAlpha}, {0x8470, 0x8491, kLower | kAlpha},
    {0x849F, 0x84BE, kPunct},          {0x8740, 0x8753, kPunct},          {0x8754, 0x875D, kAlpha},
    {0x875F, 0x8775, kPunct},          {0x877E, 0x879C, kPunct},          {0x889F, 0x9872, kAlpha},
    {0x989F, 0xEAA4, kAlpha},          {0xED40, 0xEEEC, kAlpha},          {0xEEEF, 0xEEF8, kAlpha},
    {0xEEF9, 0xEEFC, kPunct},          {0xFA40, 0xFA53, kAlpha},          {0xFA54, 0xFA5B, kPunct},
    {0xFA5C, 0xFC4B, kAlpha},
};

constexpr bool Sorted() {
  for (size_t i = 0; i + 1 < std::size(kRuns); ++i)
    if (kRuns[i].last >= kRuns[i + 1].first || kRuns[i].first > kRuns[i].last) return false;
  return true;
}
static_assert(Sorted());

}  // namespace

uint16_t DoubleByteTypes(uint32_t code) {
  if (!IsLegalDoubleByte(code)) return 0;
  const TypeRun* run = std::lower_bound(std::begin(kRuns), std::end(kRuns), code,
                                        [](const TypeRun& r, uint32_t c) { return r.last < c; });
  return run != std::end(kRuns) && run->first <= code ? run->types : 0;
}

}  // namespace m32vn
