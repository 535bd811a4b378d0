// Whole-file reading and writing for the verbs.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace m32vn {

// The file's bytes, or nullopt when it is not a readable regular file.
std::optional<std::vector<uint8_t>> ReadToolFile(const std::string& path);
// Writes all of bytes or leaves the target as it was; "" or why it failed.
std::string WriteToolFile(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace m32vn
