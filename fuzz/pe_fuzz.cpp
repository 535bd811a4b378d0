// The input as an executable whose string table is read: refused or read, never a read
// outside it, never a loop.
#include "formats/pe_resources.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  std::string why;
  auto strings = m32vn::ReadPeStrings(
      size,
      [file](uint64_t off, std::span<uint8_t> dest) {
        // The reader checks first, and never asks for nothing.
        if (off > file.size() || dest.empty() || dest.size() > file.size() - off) std::abort();
        std::memcpy(dest.data(), file.data() + off, dest.size());
        return true;
      },
      &why);
  if (!strings && why.empty()) std::abort();
  if (strings && (*strings)[0]) std::abort();
  return 0;
}
