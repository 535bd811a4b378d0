// Expansion of string operands: `$` escapes and variable references replaced by cell
// values and string-variable contents.
#pragma once
#include <cstddef>
#include <span>
#include <string>

namespace m32vn {

class Machine;

// Expands the NUL-terminated code page 932 source into dest. The output is always
// NUL-terminated and never runs past dest.size(); returns the bytes written before the
// NUL. keepMarks is true for message text.
size_t ExpandText(const Machine& m, std::span<char> dest, const char* source, bool keepMarks);
// The same into a string, bounded by `capacity` bytes including the NUL.
std::string ExpandText(const Machine& m, const char* source, bool keepMarks = false, size_t capacity = 1024);

}  // namespace m32vn
