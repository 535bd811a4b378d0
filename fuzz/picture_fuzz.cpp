// Every picture decoder on arbitrary bytes: each must refuse or decode without reading
// outside the input or writing outside its destination, whatever the header claims. The
// first two bytes pick the destination's size and the position, the third how the position
// is taken, so that clipping gets exercised, at the ends of the 32-bit range too.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/picture.h"
#include "formats/picture_png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  if (size < 3) return 0;
  const int32_t w = 1 + data[0] % 40, h = 1 + data[1] % 30;
  // Near the destination mostly; else one of the far positions that wrap when negated or
  // added in 32 bits.
  constexpr int32_t kFar[] = {INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, -65536, 65535, -16384, 16383};
  const auto pick = [&](uint8_t b, int shift) {
    const int which = (data[2] >> shift) & 7;
    return which < 4 ? int32_t{static_cast<int8_t>(b)} / 8 : kFar[(b + which) & 7];
  };
  const int32_t x = pick(data[0], 0), y = pick(data[1], 3);
  const int32_t mode = (data[2] >> 6) - 1;  // -1 the file's position, 0 as given, 1 and 2 given + file's
  const std::span<const uint8_t> file(data + 3, size - 3);
  // Destinations sized exactly, so the sanitizer sees any write past them.
  std::vector<uint8_t> p8(size_t(w) * h), p24(size_t(w) * h * 3);
  const Pixels8 d8{p8.data(), w, w, h};
  const Pixels24 d24{p24.data(), w * 3, w, h};
  FilePalette pal;
  const GrphPlacement where{.key = kFileKey, .positionMode = mode, .x = x, .y = y, .colourOffset = data[0]};
  DecodeGrph256(file, &pal, d8, where);
  DecodeGrph16(file, &pal, d8, where);
  DecodeBmp8(file, &pal, d8, 3);
  DecodePt1(file, d24, {.key = kFileKey, .positionMode = mode, .x = x, .y = y, .channelMask = data[1] & 7});
  if (const auto dib = DibOfBmpFile(file)) DecodeDib24(*dib, d24, 0x00FF00FF, x, y);
  DibImage out;
  if (ReadWithPictureReaders("fuzz", file, out)) {
    if (out.info.size() < 40) std::abort();
    DecodeDib24(ViewOf(out), d24, kNoKey, x, y);
  }
  (void)ReadPng(file);
  return 0;
}
