// Golden pictures of what the SDL backend presents, kept as PNG files in
// tests/fixtures/sdl. SDL's software renderer chooses its blending code by the processor
// it runs on, so two machines can differ by a few levels along the smoothed edges of the
// text; a picture matches when no pixel is further than kLevels from the stored one,
// bar at most kStray pixels per thousand. A moved, missing or recoloured control differs
// in far more. M32VN_GOLDEN_OUT=DIR writes what was shown there, to look at or to copy
// over the stored file when a change is meant.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/picture_png.h"
#include "platform/png_writer.h"

namespace m32vn::test {

inline void ExpectLooksLike(const std::string& name, const std::vector<uint32_t>& px, int w, int h) {
  constexpr int kLevels = 40, kStray = 5;
  std::vector<uint8_t> rgb;
  for (uint32_t p : px) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  if (const char* out = std::getenv("M32VN_GOLDEN_OUT")) WritePngRgb(std::filesystem::path(out) / name, w, h, rgb);
  const std::filesystem::path file = std::filesystem::path(M32VN_SOURCE_DIR) / "tests/fixtures/sdl" / name;
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto golden = ReadPng(bytes);
  ASSERT_TRUE(golden.has_value()) << file << " cannot be read (M32VN_GOLDEN_OUT=dir writes it)";
  ASSERT_EQ(golden->width, w) << name;
  ASSERT_EQ(golden->height, h) << name;
  size_t far = 0;
  int worst = 0;
  for (size_t i = 0; i < px.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      // bgr in the golden; rgb above
      const int d =
          std::abs(int{golden->bgr[3 * i + static_cast<size_t>(2 - c)]} - int{rgb[3 * i + static_cast<size_t>(c)]});
      worst = std::max(worst, d);
      if (d > kLevels) {
        ++far;
        break;
      }
    }
  EXPECT_LE(far * 1000, px.size() * kStray)
      << name << ": " << far << " of " << px.size() << " pixels differ by more than " << kLevels << " levels (worst "
      << worst << "); M32VN_GOLDEN_OUT=dir writes what was shown";
}

}  // namespace m32vn::test
