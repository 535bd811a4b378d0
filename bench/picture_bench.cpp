// Picture decoding of an 800 x 600 picture: grph256 and .pt1 beside libpng decoding the
// same picture stored as PNG (a palette PNG for grph256, true colour for .pt1).
#include <benchmark/benchmark.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "formats/picture.h"
#include "formats/picture_png.h"

namespace {

using namespace m32vn;

constexpr int32_t kW = 800, kH = 600;

// Something like a background: soft gradients in bands, a few hard-edged shapes, and a
// little noise, in 256 colours.
IndexedPicture Scene() {
  // The seed is fixed and the generator uses only wrapping unsigned arithmetic, so every run gives
  // the same pixels and file_bytes can be compared between runs.
  IndexedPicture p;
  p.width = kW, p.height = kH;
  p.pixels.resize(size_t(kW) * kH);
  uint32_t seed = 77;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // Background indices stay in 0 to 127, stepping every 3 rows and every 50 columns; the
      // bottom right pixel gives 199 + 15 = 214, masked to 86.
      int v = (y / 3 + x / 50) & 127;
      // Inside a circle of radius 150 about the centre the index comes from 128 to 191 in stripes
      // 8 pixels wide. The mask makes it wrap within the disc: x = 511 gives 191, x = 512 gives
      // 128.
      if ((x - 400) * (x - 400) + (y - 300) * (y - 300) < 150 * 150) v = 128 + ((x / 8) & 63);
      // The top four bits are zero for about one pixel in 16. Flipping the lowest bit moves such a
      // pixel to a neighbouring index without crossing between the background and disc ranges.
      if ((seed >> 28) == 0) v ^= 1;
      p.pixels[size_t(y) * kW + x] = static_cast<uint8_t>(v);
    }
  // The mask matters only for i = 255, whose product 0x10100FD needs 25 bits and is cut to
  // 0x0100FD.
  for (uint32_t i = 0; i < 256; ++i) p.colours[i] = (i * 0x010203u) & 0xFFFFFF;
  return p;
}

RgbPicture SceneRgb(const IndexedPicture& ip) {
  RgbPicture p;
  p.width = kW, p.height = kH;
  p.bgr.resize(size_t(kW) * kH * 3);
  // The output is sized from kW and kH but the loop runs over the input's pixels, so the input
  // must have exactly that size.
  for (size_t i = 0; i < ip.pixels.size(); ++i) {
    const uint32_t c = ip.colours[ip.pixels[i]];
    // The low byte of a colour goes first: index 2 of the scene's palette, 0x020406, is stored as
    // 06 04 02.
    p.bgr[3 * i] = static_cast<uint8_t>(c), p.bgr[3 * i + 1] = static_cast<uint8_t>(c >> 8),
              p.bgr[3 * i + 2] = static_cast<uint8_t>(c >> 16);
  }
  return p;
}

// A flat picture: a few large areas of one colour each, with straight edges.
IndexedPicture Flat() {
  // Only the size and palette of the scene survive, as every pixel is overwritten. Three columns
  // and a split below row 420 leave six indices: 10, 80 and 200 above, 40, 110 and 230 below.
  IndexedPicture p = Scene();
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      p.pixels[size_t(y) * kW + x] = static_cast<uint8_t>((x < 300 ? 10 : x < 620 ? 80 : 200) + (y > 420 ? 30 : 0));
  return p;
}

// Something like a photograph: smooth shading everywhere with a little grain, so that
// neighbouring pixels are close but seldom equal; in 256 colours, dithered.
RgbPicture PhotoRgb() {
  RgbPicture p;
  p.width = kW, p.height = kH;
  p.bgr.resize(size_t(kW) * kH * 3);
  uint32_t seed = 5;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        seed = seed * 1664525u + 1013904223u;
        // The wavelengths depend on the channel, so the three channels do not rise and fall
        // together. The sum lies within 28 to 228, which leaves room for the grain of -4 to 3
        // added below.
        const double v =
            128 + 70 * std::sin(x / (31.0 + 7 * c)) * std::cos(y / (43.0 - 5 * c)) + 30 * std::sin((x + y) / 97.0);
        p.bgr[(size_t(y) * kW + x) * 3 + c] = static_cast<uint8_t>(std::clamp(v + int(seed >> 29) - 4, 0.0, 255.0));
      }
  return p;
}

IndexedPicture PhotoIndexed() {
  const RgbPicture rgb = PhotoRgb();
  IndexedPicture p;
  p.width = kW, p.height = kH;
  p.pixels.resize(size_t(kW) * kH);
  // Green counts twice; the sum is formed in int and reaches at most 1020, so the quotient fits a
  // byte.
  for (size_t i = 0; i < p.pixels.size(); ++i)
    p.pixels[i] = static_cast<uint8_t>((rgb.bgr[3 * i] + 2 * rgb.bgr[3 * i + 1] + rgb.bgr[3 * i + 2]) / 4);
  for (uint32_t i = 0; i < 256; ++i) p.colours[i] = i * 0x010101u;
  return p;
}

// 0 flat, 1 the scene, 2 the photograph.
const IndexedPicture& Indexed(int kind) {
  // All three pictures are built on the first call and then shared; the benchmarks make that call
  // before their timed loops. The kind is not checked and must be 0 to 2.
  static const IndexedPicture p[3] = {Flat(), Scene(), PhotoIndexed()};
  return p[kind];
}
const RgbPicture& Rgb(int kind) {
  // Kinds 0 and 1 are the indexed pictures expanded through their palettes, but kind 2 is the
  // colour original from which the grey indexed photograph is made.
  static const RgbPicture p[3] = {SceneRgb(Indexed(0)), SceneRgb(Indexed(1)), PhotoRgb()};
  return p[kind];
}

void BM_Grph256Decode(benchmark::State& state) {
  const auto file = EncodeGrph256(Indexed(static_cast<int>(state.range(0))));
  std::vector<uint8_t> out(size_t(kW) * kH);
  for (auto _ : state) {
    auto r = DecodeGrph256(file, nullptr, {out.data(), kW, kW, kH}, {.key = kNoKey, .positionMode = 0});
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  // Throughput counts decoded bytes, 480,000 a pass here, not the size of the encoded file.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Grph256Decode)->Arg(0)->Arg(1)->Arg(2);

// Coding (0 or 2), picture.
void BM_Pt1Decode(benchmark::State& state) {
  const auto file = EncodePt1(Rgb(static_cast<int>(state.range(1))), static_cast<int>(state.range(0)));
  std::vector<uint8_t> out(size_t(kW) * kH * 3);
  for (auto _ : state) {
    // Rows are kW * 3 bytes apart, since each pixel takes three bytes.
    auto r = DecodePt1(file, {out.data(), kW * 3, kW, kH}, {.key = kNoKey, .positionMode = 0});
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(file.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_Pt1Decode)->Args({0, 1})->Args({2, 1})->Args({2, 2});

// libpng through its simplified interface, into the same kind of buffer.
void PngDecode(benchmark::State& state, const std::vector<uint8_t>& png, uint32_t format, int bytesPerPixel) {
  // The buffer is sized from bytesPerPixel alone, so it must agree with the format passed in.
  std::vector<uint8_t> out(size_t(kW) * kH * bytesPerPixel);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // Beginning the read fills in the format found in the file, so the wanted output format has to
    // be set after it and before the finish.
    image.format = format;
    // A row stride of 0 asks libpng for tightly packed rows, which matches the size of the buffer.
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    png_image_free(&image);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(png.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * bytesPerPixel);
}

void BM_LibpngPaletteDecode(benchmark::State& state) {
  const IndexedPicture& p = Indexed(1);
  const auto png = WriteIndexedPng(kW, kH, p.pixels, p.colours);
  PngDecode(state, png, PNG_FORMAT_BGR, 3);
}
BENCHMARK(BM_LibpngPaletteDecode);

// A palette PNG decoded to its indices, row by row, with no transformation: what the
// grph256 decoder does.
void BM_LibpngIndexDecode(benchmark::State& state) {
  const IndexedPicture& p = Indexed(static_cast<int>(state.range(0)));
  const auto png = WriteIndexedPng(kW, kH, p.pixels, p.colours);
  std::vector<uint8_t> out(size_t(kW) * kH);
  struct Source {
    const std::vector<uint8_t>* png;
    size_t at;
  };
  for (auto _ : state) {
    png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(rd);
    Source src{&png, 0};
    // The lambda captures nothing so that it can convert to libpng's plain function pointer; the
    // read position travels through the io pointer instead. A new Source each pass starts again at
    // byte 0.
    png_set_read_fn(rd, &src, [](png_structp r, png_bytep data, png_size_t n) {
      auto* s = static_cast<Source*>(png_get_io_ptr(r));
      std::memcpy(data, s->png->data() + s->at, n);
      s->at += n;
    });
    png_read_info(rd, info);
    // One call a row is enough only for a picture that is not interlaced. Reading stops after the
    // last row, so chunks behind the image data are not part of the time.
    for (int y = 0; y < kH; ++y) png_read_row(rd, out.data() + size_t(y) * kW, nullptr);
    png_destroy_read_struct(&rd, &info, nullptr);
    benchmark::ClobberMemory();
  }
  state.counters["file_bytes"] = static_cast<double>(png.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH);
}
BENCHMARK(BM_LibpngIndexDecode)->Arg(0)->Arg(1)->Arg(2);

void BM_LibpngRgbDecode(benchmark::State& state) {
  const auto png = WritePng(kW, kH, Rgb(static_cast<int>(state.range(0))).bgr);
  PngDecode(state, png, PNG_FORMAT_BGR, 3);
}
BENCHMARK(BM_LibpngRgbDecode)->Arg(1)->Arg(2);

}  // namespace
