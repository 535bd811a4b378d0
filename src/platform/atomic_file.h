#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace m32vn {

// Writes a whole file so that a crash or a full disk never leaves a half-written target:
// the bytes go to a temporary file in the same folder, are flushed to disk, and the
// temporary file is renamed over the target. Returns an error message, or "" on success.
std::string WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);

}  // namespace m32vn
