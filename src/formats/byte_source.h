// Random-access reading of a sound file that may not be in memory: the streaming
// decoders pull their compressed data through this, so the same decoder serves a whole
// file in memory and a file or archive member read a block at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace m32vn {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to dest.size() bytes from offset and returns how many it copied: fewer
  // only at the end of the data (or on a read failure, which the caller sees as a
  // truncated file).
  virtual size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) = 0;
};

// A file already in memory. The bytes must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) override {
    if (offset >= bytes_.size()) return 0;
    const size_t n = dest.size() < bytes_.size() - offset ? dest.size() : static_cast<size_t>(bytes_.size() - offset);
    if (n) std::memcpy(dest.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::span<const uint8_t> bytes_;
};

}  // namespace m32vn
