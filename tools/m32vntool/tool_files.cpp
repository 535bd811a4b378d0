/*
 * Reads a whole file into memory and passes writes to the atomic writer; failures come back as
 * values, nullopt or a non-empty string.
 */
#include "m32vntool/tool_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/atomic_file.h"

namespace m32vn {

std::optional<std::vector<uint8_t>> ReadToolFile(const std::string& path) {
  std::error_code ec;
  // With ec, a failed status query yields false instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

std::string WriteToolFile(const std::string& path, std::span<const uint8_t> bytes) {
  return WriteFileAtomically(path, bytes);
}

}  // namespace m32vn
