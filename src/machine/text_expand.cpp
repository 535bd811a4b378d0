#include "machine/text_expand.h"

#include <cstring>

#include "machine/machine.h"

namespace m32vn {

size_t ExpandText(const Machine& m, std::span<char> dest, const char* source, bool keepMarks) {
  // Placeholder until escapes are expanded: a bounded copy.
  (void)m;
  (void)keepMarks;
  if (dest.empty()) return 0;
  size_t n = std::min(std::strlen(source), dest.size() - 1);
  std::memcpy(dest.data(), source, n);
  dest[n] = 0;
  return n;
}

std::string ExpandText(const Machine& m, const char* source, bool keepMarks, size_t capacity) {
  std::string out(capacity, '\0');
  out.resize(ExpandText(m, out, source, keepMarks));
  return out;
}

}  // namespace m32vn
