// PNG files for the picture converter and the tests: read keeping palette indices, and
// written from 24-bit pixels.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace m32vn {

struct PngPicture {
  int32_t width = 0, height = 0;
  bool indexed = false;                 // a palette PNG: indices and colours below
  std::vector<uint8_t> indices;         // width x height
  std::array<uint32_t, 256> colours{};  // 0x00RRGGBB
  int colourCount = 0;
  std::vector<uint8_t> bgr;  // always: width x height x 3, top row first
};

std::optional<PngPicture> ReadPng(std::span<const uint8_t> file);
std::vector<uint8_t> WritePng(int32_t width, int32_t height, std::span<const uint8_t> bgr);
// A palette PNG (8 bits per index).
std::vector<uint8_t> WriteIndexedPng(int32_t width, int32_t height, std::span<const uint8_t> indices,
                                     std::span<const uint32_t> colours);

}  // namespace m32vn
