// m32vntool lzss pack IN OUT | unpack IN OUT
//
// pack writes a block as the archive builder does (size word = stream length); unpack
// takes that form and the one saved games use (size word = whole block length).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "formats/lzss.h"
#include "m32vntool/verbs.h"

namespace m32vn {

namespace {

// Opens at the end so that tellg gives the size, then reads it all in one call. An empty file is
// valid and gives an empty vector; a read that comes up short gives nullopt.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> data(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), size);
  if (in.gcount() != size) return std::nullopt;
  return data;
}

// Writes next to the target and renames over it, so a failed run never leaves a
// half-written OUT behind.
bool WriteWholeFile(const std::string& path, std::span<const uint8_t> data) {
  const std::string temp = path + ".lzss-tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // Closing flushes the buffer, and a full disk may show up only then, so the stream is closed
    // before its state is tested.
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

// Writes the low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int Fail(const std::string& message) {
  std::cerr << "m32vntool lzss: " << message << "\n";
  return 1;
}

int Pack(const std::string& inPath, const std::string& outPath) {
  const auto src = ReadWholeFile(inPath);
  if (!src) return Fail("cannot read " + inPath);
  if (src->size() > std::numeric_limits<uint32_t>::max() - 64) return Fail(inPath + " is too large to pack");
  // Enough for all literals: one flag byte per eight of them, plus the header.
  std::vector<uint8_t> block(src->size() * 9 / 8 + 64);
  // The encoder returns the bytes it used, with 0 for failure. For 800 input bytes the buffer is
  // 964: 800 literals, 100 flag bytes and 64 to spare.
  const size_t length = LzssEncode(*src, block);
  if (length == 0) return Fail("packing " + inPath + " failed");
  block.resize(length);
  // Sets the size word to the stream length, without the header. This is the first of the two
  // forms that Unpack accepts.
  StoreLe32(block.data(), static_cast<uint32_t>(length - kPackedHeaderSize));
  if (!WriteWholeFile(outPath, block)) return Fail("cannot write " + outPath);
  return 0;
}

// Checks the header against the file length before decoding and writes OUT only after a complete
// decode.
int Unpack(const std::string& inPath, const std::string& outPath) {
  const auto block = ReadWholeFile(inPath);
  if (!block) return Fail("cannot read " + inPath);
  const auto header = ReadPackedHeader(*block);
  if (!header) return Fail(inPath + " is too short for a packed block");
  // Relies on the header test above: for a block shorter than the header this unsigned subtraction
  // would wrap to a huge length.
  const size_t streamLength = block->size() - kPackedHeaderSize;
  if (header->sizeWord != streamLength && header->sizeWord != block->size())
    return Fail(inPath + ": size word " + std::to_string(header->sizeWord) +
                " matches neither the stream nor the block length");
  // Comes before the output buffer is allocated, so a damaged size field in a small file cannot
  // demand gigabytes.
  if (header->unpackedSize > LzssMaxUnpackedSize(streamLength))
    return Fail(inPath + ": unpacked size " + std::to_string(header->unpackedSize) +
                " is more than the stream can hold");
  std::vector<uint8_t> out(header->unpackedSize);
  const size_t decoded = LzssDecode(*block, out);
  // A stream that ends early is an error, not a shorter result; no output is written for it.
  if (decoded != out.size())
    return Fail(inPath + ": damaged stream (" + std::to_string(decoded) + " of " + std::to_string(out.size()) +
                " bytes)");
  if (!WriteWholeFile(outPath, out)) return Fail("cannot write " + outPath);
  return 0;
}

}  // namespace

int LzssVerb(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] != "pack" && args[0] != "unpack")
    std::cerr << "m32vntool lzss: unknown verb '" << args[0] << "'\n";
  // The count is tested first, so args[0] is not read when args is empty. An unknown verb prints
  // its own message above and then this usage text too.
  if (args.size() != 3 || (args[0] != "pack" && args[0] != "unpack")) {
    std::cerr << "usage: m32vntool lzss pack|unpack IN OUT\n";
    return 2;
  }
  return args[0] == "pack" ? Pack(args[1], args[2]) : Unpack(args[1], args[2]);
}

}  // namespace m32vn
