// The input as a packed block must decode without touching memory outside the block or
// the destination; the input as data must come back unchanged through encode and decode.
#include "formats/lzss.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> input(data, size);

  if (const auto header = m32vn::ReadPackedHeader(input)) {
    constexpr uint32_t kMaxOutput = 4u << 20;
    const uint32_t cap = std::min(m32vn::LzssMaxUnpackedSize(size - m32vn::kPackedHeaderSize), kMaxOutput);
    if (header->unpackedSize <= cap) {
      std::vector<uint8_t> out(header->unpackedSize);
      const size_t decoded = m32vn::LzssDecode(input, out);
      if (decoded > out.size()) std::abort();
      // What a damaged stream did not give must read as zero.
      const auto tail = out.begin() + static_cast<ptrdiff_t>(decoded);
      if (std::any_of(tail, out.end(), [](uint8_t b) { return b != 0; })) std::abort();
      // The stream's first bytes decode the same with a limit.
      const int64_t limit = static_cast<int64_t>(out.size() / 2);
      std::vector<uint8_t> head(static_cast<size_t>(limit));
      const size_t headDecoded = m32vn::LzssDecode(input, head, limit);
      if (headDecoded != std::min<size_t>(decoded, head.size())) std::abort();
      if (!std::equal(head.begin(), head.begin() + static_cast<ptrdiff_t>(headDecoded), out.begin())) std::abort();
    }
  }

  std::vector<uint8_t> packed(size * 9 / 8 + 64);
  const size_t packedSize = m32vn::LzssEncode(input, packed);
  if (packedSize < m32vn::kPackedHeaderSize) std::abort();
  packed.resize(packedSize);
  std::vector<uint8_t> back(size);
  if (m32vn::LzssDecode(packed, back) != size) std::abort();
  if (!std::equal(back.begin(), back.end(), input.begin())) std::abort();
  return 0;
}
