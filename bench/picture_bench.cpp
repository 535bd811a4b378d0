// Picture decoding of an 800 x 600 picture: grph256 and .pt1 beside libpng decoding the
// same picture stored as PNG (a palette PNG for grph256, true colour for .pt1).
#include <benchmark/benchmark.h>

#include <png.h>

#include <vector>

#include "graphics/picture.h"
#include "graphics/picture_png.h"

namespace {

using namespace m32vn;

constexpr int32_t kW = 800, kH = 600;

// Something like a background: soft gradients in bands, a few hard-edged shapes, and a
// little noise, in 256 colours.
IndexedPicture Scene() {
  IndexedPicture p;
  p.width = kW, p.height = kH;
  p.pixels.resize(size_t(kW) * kH);
  uint32_t seed = 77;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int v = (y / 3 + x / 50) & 127;
      if ((x - 400) * (x - 400) + (y - 300) * (y - 300) < 150 * 150) v = 128 + ((x / 8) & 63);
      if ((seed >> 28) == 0) v ^= 1;
      p.pixels[size_t(y) * kW + x] = static_cast<uint8_t>(v);
    }
  for (uint32_t i = 0; i < 256; ++i) p.colours[i] = (i * 0x010203u) & 0xFFFFFF;
  return p;
}

RgbPicture SceneRgb(const IndexedPicture& ip) {
  RgbPicture p;
  p.width = kW, p.height = kH;
  p.bgr.resize(size_t(kW) * kH * 3);
  for (size_t i = 0; i < ip.pixels.size(); ++i) {
    const uint32_t c = ip.colours[ip.pixels[i]];
    p.bgr[3 * i] = static_cast<uint8_t>(c), p.bgr[3 * i + 1] = static_cast<uint8_t>(c >> 8),
    p.bgr[3 * i + 2] = static_cast<uint8_t>(c >> 16);
  }
  return p;
}

const IndexedPicture& Indexed() {
  static const IndexedPicture p = Scene();
  return p;
}
const RgbPicture& Rgb() {
  static const RgbPicture p = SceneRgb(Indexed());
  return p;
}

void BM_Grph256Decode(benchmark::State& state) {
  const auto file = EncodeGrph256(Indexed());
  std::vector<uint8_t> out(size_t(kW) * kH);
  for (auto _ : state) {
    auto r = DecodeGrph256(file, nullptr, {out.data(), kW, kW, kH}, {.key = kNoKey, .positionMode = 0});
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Grph256Decode);

void BM_Pt1Decode(benchmark::State& state) {
  const auto file = EncodePt1(Rgb(), static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    auto r = DecodePt1(file, {out.data(), kW * 3, kW, kH}, {.key = kNoKey, .positionMode = 0});
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_Pt1Decode)->Arg(0)->Arg(2);

// libpng through its simplified interface, into the same kind of buffer.
void PngDecode(benchmark::State& state, const std::vector<uint8_t>& png, uint32_t format, int bytesPerPixel) {
  std::vector<uint8_t> out(size_t(kW) * kH * bytesPerPixel);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    image.format = format;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    png_image_free(&image);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(png.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * bytesPerPixel);
}

void BM_LibpngPaletteDecode(benchmark::State& state) {
  const IndexedPicture& p = Indexed();
  const auto png = WriteIndexedPng(kW, kH, p.pixels, p.colours);
  PngDecode(state, png, PNG_FORMAT_BGR, 3);
}
BENCHMARK(BM_LibpngPaletteDecode);

void BM_LibpngRgbDecode(benchmark::State& state) {
  const auto png = WritePng(kW, kH, Rgb().bgr);
  PngDecode(state, png, PNG_FORMAT_BGR, 3);
}
BENCHMARK(BM_LibpngRgbDecode);

}  // namespace
