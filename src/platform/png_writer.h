#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace m32vn {

// Writes 24-bit RGB pixels (top row first) as a PNG file, through a temporary file that
// is renamed over the target. Returns an error message, or an empty string on success.
std::string WritePngRgb(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgb);

}  // namespace m32vn
