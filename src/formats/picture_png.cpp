// PNG reading and writing through libpng's low-level interface, which keeps a palette
// picture's indices as they are.
#include "formats/picture_png.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace m32vn {
namespace {

// The file and how far it has been read; pos never passes data.size(), so the subtraction in
// ReadFromSpan cannot wrap.
struct ReadSource {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

void ReadFromSpan(png_structp png, png_bytep out, png_size_t n) {
  auto* src = static_cast<ReadSource*>(png_get_io_ptr(png));
  // png_error does not return: it jumps back to the setjmp in ReadInto, so the copy below runs
  // only when all n bytes are there.
  if (n > src->data.size() - src->pos) png_error(png, "truncated");
  std::memcpy(out, src->data.data() + src->pos, n);
  src->pos += n;
}

// Appends as libpng produces output, so after a failure the vector may hold part of a PNG;
// WritePng and WriteIndexedPng then return an empty vector instead.
void WriteToVector(png_structp png, png_bytep in, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), in, in + n);
}
void NoFlush(png_structp) {}
void Quiet(png_structp, png_const_charp) {}

// Everything the long jump may skip is plain data owned by the caller.
bool ReadInto(std::span<const uint8_t> file, PngPicture& p, std::vector<uint8_t>& rows,
              std::vector<png_bytep>& pointers) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, &Quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  ReadSource src{file};
  // An error in a later libpng call comes back here with a non-zero setjmp result, and this branch
  // frees both structs. A local with a destructor must not be added below, since the jump would
  // skip it.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, &ReadFromSpan);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Checked before anything is allocated from the size. Both limits count: 16384 x 4096 is just
  // allowed, 16384 x 4097 has too many pixels.
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || uint64_t{w} * h > uint64_t{8192} * 8192) png_error(png, "size");
  const int type = png_get_color_type(png, info);
  p.width = static_cast<int32_t>(w), p.height = static_cast<int32_t>(h);
  p.indexed = type == PNG_COLOR_TYPE_PALETTE;
  if (p.indexed) {
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    p.colourCount = n;
    // Entries past the end of the file's palette stay 0, so ReadPng shows an index without a
    // colour as black.
    for (int i = 0; i < n && i < 256; ++i)
      p.colours[static_cast<size_t>(i)] = uint32_t{pal[i].red} << 16 | uint32_t{pal[i].green} << 8 | pal[i].blue;
    png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
  } else {
    // Together these bring every other colour type to three bytes, blue first. A 4-bit grey of 9
    // becomes 0x99 and is then repeated for all three channels; 16-bit samples keep their high
    // byte; alpha is dropped without blending.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
  }
  png_set_interlace_handling(png);
  // Must follow all the conversion requests, because only then does png_get_rowbytes give the size
  // of the converted rows.
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  // Rows must be packed without padding, since ReadPng takes the buffer over as the finished
  // pixels.
  if (rowBytes != size_t{w} * (p.indexed ? 1 : 3)) png_error(png, "layout");
  rows.assign(rowBytes * h, 0);
  pointers.assign(h, nullptr);
  // These point into rows, which must not be resized before the image is read.
  for (png_uint_32 r = 0; r < h; ++r) pointers[r] = rows.data() + rowBytes * r;
  png_read_image(png, pointers.data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool WriteFrom(std::vector<uint8_t>& out, int32_t w, int32_t h, const uint8_t* pixels, bool indexed,
               std::span<const uint32_t> colours) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, &Quiet);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  png_color pal[256];
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &WriteToVector, &NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    const int n = static_cast<int>(colours.size() < 256 ? colours.size() : 256);
    for (int i = 0; i < n; ++i)
      pal[i] = {static_cast<png_byte>(colours[i] >> 16), static_cast<png_byte>(colours[i] >> 8),
                static_cast<png_byte>(colours[i])};
    png_set_PLTE(png, info, pal, n);
  }
  png_write_info(png, info);
  // The caller's rows are blue first and PNG stores red first; palette colours were already split
  // in PNG order above.
  if (!indexed) png_set_bgr(png);
  const size_t rowBytes = size_t(w) * (indexed ? 1 : 3);
  for (int32_t r = 0; r < h; ++r) png_write_row(png, pixels + rowBytes * size_t(r));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<PngPicture> ReadPng(std::span<const uint8_t> file) {
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) return std::nullopt;
  PngPicture p;
  std::vector<uint8_t> rows;
  std::vector<png_bytep> pointers;
  if (!ReadInto(file, p, rows, pointers)) return std::nullopt;
  const size_t n = size_t(p.width) * size_t(p.height);
  if (p.indexed) {
    p.indices = std::move(rows);
    p.bgr.resize(n * 3);
    // An index is one byte and colours has 256 entries, so the lookup stays in range even with a
    // short palette.
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = p.colours[p.indices[i]];
      p.bgr[3 * i] = static_cast<uint8_t>(c), p.bgr[3 * i + 1] = static_cast<uint8_t>(c >> 8),
                p.bgr[3 * i + 2] = static_cast<uint8_t>(c >> 16);
    }
  } else {
    p.bgr = std::move(rows);
  }
  return p;
}

std::vector<uint8_t> WritePng(int32_t width, int32_t height, std::span<const uint8_t> bgr) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || bgr.size() != size_t(width) * size_t(height) * 3) return {};
  if (!WriteFrom(out, width, height, bgr.data(), false, {})) return {};
  return out;
}

std::vector<uint8_t> WriteIndexedPng(int32_t width, int32_t height, std::span<const uint8_t> indices,
                                     std::span<const uint32_t> colours) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || indices.size() != size_t(width) * size_t(height) || colours.empty()) return {};
  if (!WriteFrom(out, width, height, indices.data(), true, colours)) return {};
  return out;
}

}  // namespace m32vn
