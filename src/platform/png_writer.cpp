/*
 * Encodes RGB pixels as PNG in memory with libpng, then passes the finished bytes to
 * WriteFileAtomically, so an encoding error returns before the target path is used.
 */
#include "platform/png_writer.h"

#include <png.h>

#include <cstdio>

#include "platform/atomic_file.h"

namespace m32vn {

std::string WritePngRgb(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& rgb) {
  // Widening width first makes the whole product size_t arithmetic instead of int.
  if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) return "no picture to write";
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return image.message;
  std::vector<uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr)) return image.message;
  bytes.resize(size);
  return WriteFileAtomically(path, bytes);
}

}  // namespace m32vn
