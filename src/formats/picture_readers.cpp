// The built-in picture readers: PNG (libpng) and JPEG (libjpeg-turbo), shaped like the
// picture plug-ins of the Windows engine so that loadgrph asks them in order and feeds
// the first one's 24-bit DIB to the .bmp reader.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "formats/picture.h"
#include "formats/picture_bits.h"

namespace m32vn {
namespace {

// Larger pictures would need more memory than any surface they could go to.
constexpr int64_t kMaxReaderPixels = int64_t{8192} * 8192;

bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= 16384 && h <= 16384 && w * h <= kMaxReaderPixels; }

// A bottom-up 24-bit DIB of w x h; bits zero.
void StartDib(DibImage& out, int32_t w, int32_t h, size_t& stride) {
  stride = (size_t(w) * 3 + 3) & ~size_t{3};
  out.info.assign(40, 0);
  PutLe32At(&out.info[0], 40);
  PutLe32At(&out.info[4], static_cast<uint32_t>(w));
  PutLe32At(&out.info[8], static_cast<uint32_t>(h));
  PutLe16At(&out.info[12], 1);
  PutLe16At(&out.info[14], 24);
  out.bits.assign(stride * size_t(h), 0);
}

// --- PNG ---------------------------------------------------------------------------------

const char* PngInfo() { return "00IN m32vn PNG reader"; }

bool PngSupported(std::string_view, std::span<const uint8_t, 2048> head) {
  static constexpr uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return std::memcmp(head.data(), kMagic, 8) == 0;
}

bool PngInfoOf(std::span<const uint8_t> file, int32_t& w, int32_t& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  w = static_cast<int32_t>(image.width), h = static_cast<int32_t>(image.height);
  png_image_free(&image);
  return SizeOk(w, h);
}

bool PngPicture(std::span<const uint8_t> file, DibImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
  if (!SizeOk(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_BGR;
  size_t stride;
  StartDib(out, static_cast<int32_t>(image.width), static_cast<int32_t>(image.height), stride);
  // A negative stride asks for the rows bottom up, as a DIB keeps them. Transparent
  // pixels are composed over black.
  const png_color black{0, 0, 0};
  const bool ok = png_image_finish_read(&image, &black, out.bits.data(), -static_cast<png_int_32>(stride), nullptr);
  png_image_free(&image);
  return ok;
}

// --- JPEG --------------------------------------------------------------------------------

const char* JpegInfo() { return "00IN m32vn JPEG reader"; }

bool JpegSupported(std::string_view, std::span<const uint8_t, 2048> head) {
  return head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void JpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Reads the header (and with `out`, the picture). Nothing with a destructor lives in
// this frame between setjmp and the reads, so a long jump out of libjpeg is harmless.
bool JpegRead(std::span<const uint8_t> file, int32_t& w, int32_t& h, DibImage* out) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegQuiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  w = static_cast<int32_t>(cinfo.image_width), h = static_cast<int32_t>(cinfo.image_height);
  if (!SizeOk(w, h)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  if (out) {
    size_t stride;
    StartDib(*out, w, h, stride);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = out->bits.data() + stride * (size_t(h) - 1 - cinfo.output_scanline);
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool JpegInfoOf(std::span<const uint8_t> file, int32_t& w, int32_t& h) { return JpegRead(file, w, h, nullptr); }
bool JpegPicture(std::span<const uint8_t> file, DibImage& out) {
  int32_t w, h;
  return JpegRead(file, w, h, &out);
}

constexpr PictureReader kReaders[] = {
    {&PngInfo, &PngSupported, &PngInfoOf, &PngPicture},
    {&JpegInfo, &JpegSupported, &JpegInfoOf, &JpegPicture},
};

}  // namespace

std::span<const PictureReader> BuiltInPictureReaders() { return kReaders; }

bool ReadWithPictureReaders(std::string_view name, std::span<const uint8_t> file, DibImage& out) {
  std::array<uint8_t, 2048> head{};
  // An empty file has no bytes to copy (and may come with no buffer at all).
  if (!file.empty()) std::memcpy(head.data(), file.data(), std::min(file.size(), head.size()));
  for (const PictureReader& r : kReaders) {
    if (!r.isSupported(name, head)) continue;
    // The first reader that claims the file answers for it, as with plug-ins.
    return r.getPicture(file, out);
  }
  return false;
}

DibView ViewOf(const DibImage& dib) { return DibView{dib.info, dib.bits}; }

}  // namespace m32vn
