// Lines of any text lie inside it, in order, without overlapping, and never hold the
// end-of-text byte.
#include <algorithm>
#include <cstdlib>

#include "archive/file_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> text(data, size);
  const auto lines = m32vn::SplitTextLines(text);
  if (lines.empty()) std::abort();
  uint64_t next = 0;
  for (const m32vn::TextLine& l : lines) {
    if (l.start < next || static_cast<uint64_t>(l.start) + l.length > size) std::abort();
    if (std::find(data + l.start, data + l.start + l.length, 0x1A) != data + l.start + l.length) std::abort();
    next = static_cast<uint64_t>(l.start) + l.length;
  }
  return 0;
}
