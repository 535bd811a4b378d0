// The LZSS coding of packed scripts and saved games, and the 4-byte marker that tells a
// packed saved game from a raw one.
//
// A PackedBlock is an 8-byte little-endian header (size word, unpacked size) followed by
// the stream: groups of one flag byte (bits used from the lowest; 1 = literal byte,
// 0 = reference) and up to eight items. A reference is two bytes b0, b1 naming an absolute
// position b0 + 256 * (b1 >> 4) in a 4096-byte ring window and a length (b1 & 15) + 3.
// The window starts out holding a fixed pattern (see the .cpp) and the first byte is
// written at position 4078. The stream has no end marker: it ends when the unpacked size
// has been produced.
//
// Both codecs keep all their state per call, so any number may run at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace m32vn {

constexpr size_t kPackedHeaderSize = 8;

struct PackedHeader {
  // Blocks made by the archive builder store the stream length (block size - 8); blocks
  // made by LzssEncode store the whole block size. Decoding never looks at it.
  uint32_t sizeWord;
  uint32_t unpackedSize;
};

// nullopt when the block is shorter than its header.
std::optional<PackedHeader> ReadPackedHeader(std::span<const uint8_t> block);

// Decodes the whole block (header + stream) into dest. The target length is the unpacked
// size, or limit when limit is not -1 and smaller (a negative limit means no limit), and
// is further capped at dest.size(); nothing beyond it is written and nothing beyond the
// block is read. Returns the target length on a complete decode. When the stream runs
// out first (a damaged block) the rest of the target is zero-filled and the number of
// bytes actually decoded is returned, so a result below the target means damage. A block
// too short for its header decodes nothing and returns 0.
size_t LzssDecode(std::span<const uint8_t> block, std::span<uint8_t> dest, int64_t limit = -1);

// Packs src into dest as a PackedBlock whose size word is the whole block length and
// returns that length, or 0 when the block would not fit in dest.size() (the header
// counts) or src is too long for a 32-bit size. dest's contents are unspecified after a
// failure. The output is that of the classic binary-tree LZSS encoder (window 4096,
// longest match 18, matches of 2 bytes or less sent as literals, ties going to the match
// found first), so identical input always gives identical bytes.
size_t LzssEncode(std::span<const uint8_t> src, std::span<uint8_t> dest);

// The most a stream of streamLength bytes can ever produce (every group a flag byte and
// eight 18-byte references), saturated at UINT32_MAX. Loaders compare a header's unpacked
// size with it to turn away hostile headers before allocating.
uint32_t LzssMaxUnpackedSize(size_t streamLength);

// MarkedFile: the bytes 0x00 0xFF 0x80, a flag byte F and the body; F != 0 means the
// body is a PackedBlock (writers put 1), F == 0 that it is the raw data.
constexpr uint8_t kMarkedFileMagic[3] = {0x00, 0xFF, 0x80};
constexpr size_t kMarkedFileHeaderSize = 4;

struct MarkedView {
  bool packed;
  std::span<const uint8_t> body;  // points into the parsed file
};

// nullopt when the file is shorter than the marker or does not start with the magic.
std::optional<MarkedView> ParseMarkedFile(std::span<const uint8_t> file);
std::vector<uint8_t> MakeMarkedFile(std::span<const uint8_t> body, uint8_t flag);

}  // namespace m32vn
