// Expansion of string operands: `$` escapes and variable references replaced by cell
// values and string-variable contents. Every operand that names a file or holds text
// goes through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace m32vn {

class Machine;
class VarArray;

// How deep string variables may include one another while a text is expanded. The
// include that would go deeper ends the expansion, which also stops a string variable
// that includes itself.
constexpr int kIncludeDepth = 64;

// Expands the NUL-terminated code page 932 source into dest. The output is always
// NUL-terminated and never runs past dest.size(); when the next piece of output does
// not fit, the expansion ends before it (a two-byte character or a number is never cut
// in half). Returns the bytes written before the NUL. keepMarks is true for message
// text: "$." and "$?" stay for the message display, and negative $A numbers are
// written "#-". dest must be a buffer of the caller's, not cells the text may read.
size_t ExpandText(const Machine& m, std::span<char> dest, const char* source, bool keepMarks);
// The same into a string, bounded by `capacity` bytes including the NUL.
std::string ExpandText(const Machine& m, const char* source, bool keepMarks = false, size_t capacity = 1024);

// The number after an escape: digits n give n, "R" n (either case) the value of cell n,
// "VR" n (any case) the value of cell (value of cell n). On success p is left after the
// digits. It fails when p starts with a lead byte or when no digit follows the prefix;
// a prefix that was read stays read (p is left after it). Digits wrap at 32 bits.
bool ParseTextNumber(const VarArray& vars, const char*& p, int32_t& value);

}  // namespace m32vn
