// Every picture decoder on arbitrary bytes: each must refuse or decode without reading
// outside the input or writing outside its destination, whatever the header claims. The
// first byte picks the destination's size and position so that clipping gets exercised.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/picture.h"
#include "formats/picture_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  if (size < 2) return 0;
  const int32_t w = 1 + data[0] % 40, h = 1 + data[1] % 30;
  const int32_t x = static_cast<int8_t>(data[0]) / 8, y = static_cast<int8_t>(data[1]) / 8;
  const std::span<const uint8_t> file(data + 2, size - 2);
  // Destinations sized exactly, so the sanitizer sees any write past them.
  std::vector<uint8_t> p8(size_t(w) * h), p24(size_t(w) * h * 3);
  const Pixels8 d8{p8.data(), w, w, h};
  const Pixels24 d24{p24.data(), w * 3, w, h};
  FilePalette pal;
  const GrphPlacement where{.key = kFileKey, .positionMode = 1, .x = x, .y = y, .colourOffset = data[0]};
  DecodeGrph256(file, &pal, d8, where);
  DecodeGrph16(file, &pal, d8, where);
  DecodeBmp8(file, &pal, d8, 3);
  DecodePt1(file, d24, {.key = kFileKey, .positionMode = 1, .x = x, .y = y, .channelMask = data[1] & 7});
  if (const auto dib = DibOfBmpFile(file)) DecodeDib24(*dib, d24, 0x00FF00FF, x, y);
  DibImage out;
  if (ReadWithPictureReaders("fuzz", file, out)) {
    if (out.info.size() < 40) std::abort();
    DecodeDib24(ViewOf(out), d24, kNoKey, x, y);
  }
  (void)ReadPng(file);
  return 0;
}
