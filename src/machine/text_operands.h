// What the machine asks, when one is given, at the moment a text operand is read: a text
// to read in its place. The run-time translation answers it; with none given every text
// is the script's own.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace m32vn {

// Told, when one is given, of every script file the machine loads: what runs around the
// game (the translation, the source lines of errors) knows images by their names.
class ImageObserver {
 public:
  virtual ~ImageObserver() = default;
  // A script file was loaded (unpacked) into `image` under that name (code page 932).
  virtual void ImageLoaded(const std::vector<uint8_t>& image, std::string_view nameCp932) = 0;
};

class TextOperands {
 public:
  virtual ~TextOperands() = default;
  // The text (NUL-terminated code page 932, kept alive by the answerer) to read for the
  // text operand at byte `operand` of the instruction at byte `instruction` of the image
  // starting at `imageBase`; nullptr reads the image's own.
  virtual const char* TextAt(const uint8_t* imageBase, uint32_t instruction, uint32_t operand) = 0;
};

}  // namespace m32vn
