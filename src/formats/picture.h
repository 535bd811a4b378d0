// The picture formats the engine reads (grph256, grph16, .bmp, .pt1 and, through the
// built-in readers, PNG and JPEG), their encoders for the tools and tests, and the
// loaders that put them into slots.
//
// The decoders are plain functions over a file image in memory and a destination pixel
// view. They read nothing outside the image and write nothing outside the view: a
// picture that reaches past the view is clipped, and a damaged file is refused with a
// PictureError (what was written before the damage was found stays).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

// Destination pixels: `rows` rows of `pitch` bytes each, of which the first `width`
// pixels (1 byte each for Pixels8, 3 bytes blue-green-red for Pixels24) may be written.
struct Pixels8 {
  uint8_t* data = nullptr;
  int32_t pitch = 0, width = 0, rows = 0;
};
struct Pixels24 {
  uint8_t* data = nullptr;
  int32_t pitch = 0, width = 0, rows = 0;
};

// A file's palette in file order. `source` is the SourcePalette form, `var` the number a
// cell receives; they differ for grph files (0x00RRGGBB and 0x00BBGGRR) and are the same
// four bytes for a .bmp colour table.
struct FilePalette {
  std::array<uint32_t, 256> source{}, var{};
  std::array<bool, 256> present{};
};

enum class PictureError {
  kNone,
  kDamaged,     // the data ends early or contradicts its header
  kSize,        // a size no surface could hold (or odd, or too wide for the grph ring)
  kPlanes,      // 8-bit .bmp: planes other than 1
  kDepth,       // .bmp: a bit depth the reader does not take
  kCompressed,  // .bmp: compressed pixels
  kVersion,     // .pt1: coding version above 2
};

// Where a picture went: the position used and the picture's full size (also when it was
// clipped).
struct PlacedPicture {
  int32_t x = 0, y = 0, width = 0, height = 0;
  PictureError error = PictureError::kNone;
  bool ok() const { return error == PictureError::kNone; }
};

// Key operands: -1 the file's transparent colour, -2 none, anything else that colour.
constexpr int32_t kFileKey = -1;
constexpr int32_t kNoKey = -2;

struct GrphPlacement {
  int32_t key = kFileKey;
  int32_t positionMode = -1;  // -1 the file's position, 0 (x, y), else (x, y) + the file's
  int32_t x = 0, y = 0;
  int32_t colourOffset = 0;
};

// Widest grph picture: its 4096-pixel ring must hold four rows and a unit.
constexpr int32_t kMaxGrphWidth = 1022;

// palette may be null (the palette is not wanted).
PlacedPicture DecodeGrph256(std::span<const uint8_t> file, FilePalette* palette, Pixels8 dest,
                            const GrphPlacement& where);
PlacedPicture DecodeGrph16(std::span<const uint8_t> file, FilePalette* palette, Pixels8 dest,
                           const GrphPlacement& where);
// An 8-bit .bmp into a colour-8 view at (0, 0), every pixel shifted by the colour offset.
PlacedPicture DecodeBmp8(std::span<const uint8_t> file, FilePalette* palette, Pixels8 dest, int32_t colourOffset);
// The file's transparent grph colour index (0xFFFF / 0xFF: none), without decoding.
std::optional<int32_t> Grph256FileKey(std::span<const uint8_t> file);

// A device-independent bitmap: the 40-byte information header followed by its colour
// table, and the pixel rows (bottom row first, each padded to 4 bytes).
struct DibView {
  std::span<const uint8_t> info, bits;
};
std::optional<DibView> DibOfBmpFile(std::span<const uint8_t> file);
// 1, 4, 8 or 24 bits per pixel into a colour-24 view with its top-left at (x, y).
PlacedPicture DecodeDib24(const DibView& dib, Pixels24 dest, int32_t key, int32_t x, int32_t y);

struct Pt1Placement {
  int32_t key = kFileKey;
  int32_t positionMode = 0;  // -1 the file's position, 1 current + file's, else current
  int32_t x = 0, y = 0;      // the current position
  int32_t channelMask = 7;   // coding 1: 1 blue, 2 green, 4 red, else all three
};
PlacedPicture DecodePt1(std::span<const uint8_t> file, Pixels24 dest, const Pt1Placement& where);

// --- the built-in readers --------------------------------------------------------------
// Readers shaped like picture plug-ins: a description, a look at the first 2048 bytes,
// the picture's size, and the picture itself as a 24-bit DIB.
struct DibImage {
  std::vector<uint8_t> info;  // 40-byte information header (no colour table: 24 bits)
  std::vector<uint8_t> bits;
};
struct PictureReader {
  const char* (*pluginInfo)();
  bool (*isSupported)(std::string_view name, std::span<const uint8_t, 2048> head);
  bool (*pictureInfo)(std::span<const uint8_t> file, int32_t& width, int32_t& height);
  bool (*getPicture)(std::span<const uint8_t> file, DibImage& out);
};
std::span<const PictureReader> BuiltInPictureReaders();
// The first reader that takes the file; false when none does.
bool ReadWithPictureReaders(std::string_view name, std::span<const uint8_t> file, DibImage& out);
DibView ViewOf(const DibImage& dib);

// --- encoders (tools and tests) ------------------------------------------------------
struct IndexedPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;          // width x height, top row first
  std::array<uint32_t, 256> colours{};  // 0x00RRGGBB
  int colourCount = 256;                // entries stored (the first ones)
  int32_t key = -1;                     // transparent index, -1 none
  int32_t x = 0, y = 0;                 // position stored in the file
};
struct RgbPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bgr;  // width x height x 3, top row first
  int32_t key = -1;          // 0x00RRGGBB, -1 none
  int32_t x = 0, y = 0;
};
// Empty when the picture does not fit the format (sizes, colour count; the grph formats
// need an even width / a width that is a multiple of 8).
// A colour-8 game shares its palette with the platform, which keeps entries 0 to 9 and
// 246 to 255 for its own colours: they never take a picture's colours or fade.
constexpr bool IsStaticPaletteEntry(int index) { return index < 10 || index > 245; }
// The static entries that the picture's pixels use, in increasing order.
std::vector<int> StaticEntriesUsed(const IndexedPicture& p);
// Moves the colours of those entries into entries 10 to 245 that no pixel uses, and the
// pixels with them. False, with the picture unchanged, when too few entries are free.
bool RemapStaticEntries(IndexedPicture& p);

std::vector<uint8_t> EncodeGrph256(const IndexedPicture& p);
std::vector<uint8_t> EncodeGrph16(const IndexedPicture& p);
std::vector<uint8_t> EncodePt1(const RgbPicture& p, int coding);
// A .bmp of rows, as save_grph writes it: 8 bits with the 256-entry palette, or 24 bits.
std::vector<uint8_t> EncodeBmp(int bitsPerPixel, int32_t width, int32_t height, const uint8_t* topRow, int32_t rowBytes,
                               const std::array<uint32_t, 256>* palette);

// --- the loaders -----------------------------------------------------------------------
// loadgrph's memory between calls.
struct PictureMemory {
  int32_t x = 0, y = 0, width = 0, height = 0, channelMask = 7;
  bool readersLoaded = true;  // the built-in readers are there from start-up
};

}  // namespace m32vn
