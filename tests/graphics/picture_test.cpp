// Picture decoders through our encoders, hand-made streams for the corner cases, the
// loader instructions in scripts, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "formats/file_layer.h"
#include "formats/picture.h"
#include "formats/picture_bits.h"
#include "formats/picture_png.h"
#include "graphics/graphics.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::StartScript;

// A fixture that cannot be opened yields no bytes. A failed read marks the test as failed but
// still returns an empty picture, so the caller carries on with zero sizes instead of reading an
// empty optional.
PngPicture Fixture(const char* name) {
  std::ifstream in(std::string(M32VN_SOURCE_DIR) + "/tests/fixtures/pictures/" + name, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto p = ReadPng(bytes);
  EXPECT_TRUE(p.has_value()) << name;
  return p.value_or(PngPicture{});
}

// Copies size, indices and colours only. Key and position keep their defaults, so a test that
// needs them in the file sets them on the result before encoding.
IndexedPicture Indexed(const PngPicture& p) {
  IndexedPicture ip;
  ip.width = p.width, ip.height = p.height, ip.pixels = p.indices, ip.colours = p.colours;
  ip.colourCount = p.colourCount;
  return ip;
}

RgbPicture Rgb(const PngPicture& p) {
  RgbPicture rp;
  rp.width = p.width, rp.height = p.height, rp.bgr = p.bgr;
  return rp;
}

// A buffer with a margin of poison around the picture, to see that nothing outside is
// written.
struct Canvas {
  int32_t width, height, bytesPerPixel;
  std::vector<uint8_t> px;
  // Rows are packed without padding, so px compares directly with a fixture's index or BGR array.
  // Bytes still equal to the fill after decoding are the ones the decoder left alone.
  Canvas(int32_t w, int32_t h, int bpp, uint8_t fill = 0xEE)
      : width(w), height(h), bytesPerPixel(bpp), px(size_t(w) * h * bpp, fill) {}
  // The second member is the distance between rows in bytes, not pixels: the width here, three
  // times the width in v24.
  Pixels8 v8() { return {px.data(), width, width, height}; }
  Pixels24 v24() { return {px.data(), width * 3, width, height}; }
};

TEST(PictureCodec, Grph256RoundTripWithPalette) {
  const PngPicture png = Fixture("indexed256.png");
  const auto file = EncodeGrph256(Indexed(png));
  ASSERT_FALSE(file.empty());
  Canvas c(png.width, png.height, 1);
  FilePalette pal;
  const PlacedPicture r = DecodeGrph256(file, &pal, c.v8(), {.key = kNoKey, .positionMode = 0});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(c.px, png.indices);
  EXPECT_EQ(r.width, png.width);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(pal.source[i], png.colours[i]);
    // var holds the same colour with its outer bytes swapped, the form script variables receive:
    // 0x123456 in source is 0x563412 in var.
    EXPECT_EQ(pal.var[i], (png.colours[i] & 0xFF00) | (png.colours[i] >> 16) | (png.colours[i] & 0xFF) << 16);
  }
  // 1037 is 13 header bytes plus 256 palette entries of 4 bytes. The bound is therefore the size
  // the file would have with one plain byte per pixel.
  EXPECT_LT(file.size(), 1037 + png.indices.size());  // the copies do work
}

// Widths from the narrowest (copies from a few bytes back) to the widest (runs across the
// ring's end); pictures of long runs, of short ones, of noise, and of rows that are the
// row above moved one unit left (copies that read what they have just written); decoded
// plainly and with a key and a colour offset.
TEST(PictureCodec, Grph256RoundTripsAtEveryWidth) {
  for (const int32_t w : {2, 4, 6, 14, 40, 338, 1022}) {
    for (int kind = 0; kind < 4; ++kind) {
      IndexedPicture ip;
      ip.width = w, ip.height = 23;
      ip.pixels.resize(size_t(w) * 23);
      // The seed depends on the width alone, and unsigned arithmetic wraps, so every run builds
      // the same pictures and a failure can be repeated from the printed width and kind.
      uint32_t seed = 99u + static_cast<uint32_t>(w);
      for (size_t i = 0; i < ip.pixels.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t x = i % size_t(w), y = i / size_t(w);
        // Kind 3 counts two-pixel units modulo one less than the units in a row. At width 40 a row
        // has 20 units and the count repeats after 19, so unit u of row y holds (y + u) % 19,
        // which is the row above moved one unit left. At width 2 the modulus would be 0, hence the
        // max with 1.
        ip.pixels[i] = kind == 0   ? static_cast<uint8_t>(x < size_t(w) / 2 ? 3 : 7 + y / 8)
                       : kind == 1 ? static_cast<uint8_t>((seed >> 29) == 0 ? seed >> 24 : (x / 3 + y) & 7)
                       : kind == 2 ? static_cast<uint8_t>(seed >> 24)
                                   : static_cast<uint8_t>(i / 2 % std::max<size_t>(1, size_t(w) / 2 - 1));
      }
      const auto file = EncodeGrph256(ip);
      Canvas plain(w, 23, 1);
      ASSERT_TRUE(DecodeGrph256(file, nullptr, plain.v8(), {.key = kNoKey, .positionMode = 0}).ok());
      EXPECT_EQ(plain.px, ip.pixels) << w << " " << kind;
      Canvas keyed(w, 23, 1);
      // The key is compared with the stored index, before the offset is added: index 3 stays 0xEE
      // and is not drawn as 0x43. Sums wrap at a byte, so 0xD0 becomes 0x10.
      ASSERT_TRUE(DecodeGrph256(file, nullptr, keyed.v8(), {.key = 3, .positionMode = 0, .colourOffset = 0x40}).ok());
      for (size_t i = 0; i < ip.pixels.size(); ++i)
        ASSERT_EQ(keyed.px[i], ip.pixels[i] == 3 ? 0xEE : (ip.pixels[i] + 0x40) & 0xFF) << w << " " << kind << " " << i;
    }
  }
}

TEST(PictureCodec, Grph16RoundTripWithOffsetAndKey) {
  const PngPicture png = Fixture("indexed16.png");
  IndexedPicture ip = Indexed(png);
  // The key travels in the file here and kFileKey asks the decoder to use it, unlike the width
  // test above, which passes its key in the call.
  ip.key = 3;
  const auto file = EncodeGrph16(ip);
  ASSERT_FALSE(file.empty());
  Canvas c(png.width, png.height, 1, 0xEE);
  FilePalette pal;
  ASSERT_TRUE(DecodeGrph16(file, &pal, c.v8(), {.key = kFileKey, .positionMode = 0, .colourOffset = 0x20}).ok());
  for (size_t i = 0; i < c.px.size(); ++i) ASSERT_EQ(c.px[i], png.indices[i] == 3 ? 0xEE : png.indices[i] + 0x20) << i;
  // The colour offset moves pixel values only. Index 5 is drawn as 0x25, yet its colour is still
  // reported at entry 5 of the file palette.
  EXPECT_EQ(pal.source[5], png.colours[5]);
}

TEST(PictureCodec, Pt1RoundTripEveryCoding) {
  const PngPicture rgb = Fixture("rgb.png"), grey = Fixture("grey.png");
  for (int coding = 0; coding <= 2; ++coding) {
    // Coding 1 is tried with the grey fixture, the other two with the colour one. All three are
    // compared with bgr, so a grey file must also come out as three bytes per pixel.
    const PngPicture& p = coding == 1 ? grey : rgb;
    const auto file = EncodePt1(Rgb(p), coding);
    ASSERT_FALSE(file.empty());
    Canvas c(p.width, p.height, 3);
    ASSERT_TRUE(DecodePt1(file, c.v24(), {.key = kNoKey, .positionMode = 0, .channelMask = 7}).ok()) << coding;
    EXPECT_EQ(c.px, p.bgr) << coding;
  }
}

TEST(PictureCodec, BmpRoundTrips) {
  const PngPicture ix = Fixture("indexed256.png"), rgb = Fixture("rgb.png");
  const auto b8 = EncodeBmp(8, ix.width, ix.height, ix.indices.data(), ix.width, &ix.colours);
  Canvas c8(ix.width, ix.height, 1);
  FilePalette pal;
  // The decoder writes the top row first whatever the row order in the file, which is why the
  // canvas can be compared with the fixture without flipping it.
  ASSERT_TRUE(DecodeBmp8(b8, &pal, c8.v8(), 0).ok());
  EXPECT_EQ(c8.px, ix.indices);
  EXPECT_EQ(pal.source, ix.colours);
  // The 8-bit file also reads as 24 bits through its colour table.
  Canvas c24(ix.width, ix.height, 3);
  ASSERT_TRUE(DecodeDib24(*DibOfBmpFile(b8), c24.v24(), kNoKey, 0, 0).ok());
  EXPECT_EQ(c24.px, ix.bgr);
  // A 24-bit file needs no colour table, so none is passed. The stride describes the packed source
  // rows, not the padded rows of the file.
  const auto b24 = EncodeBmp(24, rgb.width, rgb.height, rgb.bgr.data(), rgb.width * 3, nullptr);
  Canvas d(rgb.width, rgb.height, 3);
  ASSERT_TRUE(DecodeDib24(*DibOfBmpFile(b24), d.v24(), kNoKey, 0, 0).ok());
  EXPECT_EQ(d.px, rgb.bgr);
}

// The content decides, not the name: a PNG called "a" is read, while an empty file is refused even
// when it is called a.png.
TEST(PictureCodec, BuiltInReadersGiveTheDib) {
  const PngPicture rgb = Fixture("rgb.png");
  const auto png = WritePng(rgb.width, rgb.height, rgb.bgr);
  DibImage dib;
  ASSERT_TRUE(ReadWithPictureReaders("a", png, dib));
  Canvas c(rgb.width, rgb.height, 3);
  ASSERT_TRUE(DecodeDib24(ViewOf(dib), c.v24(), kNoKey, 0, 0).ok());
  EXPECT_EQ(c.px, rgb.bgr);
  const std::vector<uint8_t> junk(100, 7);
  EXPECT_FALSE(ReadWithPictureReaders("a", junk, dib));
  EXPECT_FALSE(ReadWithPictureReaders("a.png", std::span<const uint8_t>(), dib));
}

// A grph256 file of w x h with palette entry i = (i, i, i) present, and a stream.
std::vector<uint8_t> Grph256File(int w, int h, const LsbWriter& stream) {
  // Width and height are 16-bit fields at 9 and 11, and the palette starts at 13 with 4 bytes per
  // entry. Only the first byte of each entry is set, which marks it as present. The colour bytes
  // stay 0, which does not matter to the callers because they ask for no palette.
  std::vector<uint8_t> f(1037, 0);
  PutLe16At(&f[1], 0xFFFF);
  PutLe16At(&f[9], static_cast<uint32_t>(w));
  PutLe16At(&f[11], static_cast<uint32_t>(h));
  for (int i = 0; i < 256; ++i) f[13 + 4 * i] = 1;
  stream.Flush(f);
  return f;
}

TEST(PictureCodec, Grph256HandMadeStreams) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, int>> bits;  // value, count
    std::vector<uint8_t> row;
  } cases[] = {
      // First code 0 = the history: a second literal, then bit 0, then code 1 length "1".
      {"code 0 first", {{0x0201, 16}, {0, 2}, {0x0403, 16}, {0, 1}, {1, 2}, {1, 1}}, {1, 2, 3, 4, 3, 4}},
      // Code 1, length "01"+1 = 3 units.
      {"length 3", {{0x0605, 16}, {1, 2}, {0b10, 2}, {1, 1}}, {5, 6, 5, 6, 5, 6, 5, 6}},
      // Code 1, length "001" + bits 0, 1 = 6 units.
      {"length 6", {{0x0807, 16}, {1, 2}, {0b100, 3}, {0, 1}, {1, 1}}, {7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8}},
  };
  for (const Case& c : cases) {
    LsbWriter w;
    // Put sends the lowest bit first, so the value 0b10 in two bits is read as "01" and 0b100 in
    // three bits as "001". The literal 0x0201 likewise gives pixel 1 and then pixel 2.
    for (auto [v, n] : c.bits) w.Put(v, n);
    // Lengths count units of two pixels, and the first unit is always a literal. "length 3"
    // therefore fills 1 + 3 units, or 8 pixels, and "length 6" fills 1 + 6 units, or 14. Each copy
    // starts one unit back and so reads pixels it has just written itself.
    const int width = static_cast<int>(c.row.size());
    const auto f = Grph256File(width, 1, w);
    Canvas can(width, 1, 1);
    ASSERT_TRUE(DecodeGrph256(f, nullptr, can.v8(), {.key = kNoKey, .positionMode = 0}).ok()) << c.what;
    EXPECT_EQ(can.px, c.row) << c.what;
  }
}

TEST(PictureCodec, Pt1CodingTwoCorners) {
  // 1 x 1 is just the raw pixel.
  std::vector<uint8_t> f(32, 0);
  // The header takes 32 bytes, with the coding at 0, the width at 16 and the height at 20. The
  // first pixel follows as three raw bytes, so a 1 x 1 picture needs no bit stream at all.
  PutLe32At(&f[0], 2), PutLe32At(&f[4], 0xFFFFFFFF), PutLe32At(&f[16], 1), PutLe32At(&f[20], 1);
  f.insert(f.end(), {9, 8, 7});
  Canvas one(1, 1, 3);
  ASSERT_TRUE(DecodePt1(f, one.v24(), {.key = kNoKey}).ok());
  EXPECT_EQ(one.px, (std::vector<uint8_t>{9, 8, 7}));
  // 2 x 2: (11,25,30) raw, then (12,20,30) as a first-row literal, then row 1's first
  // pixel as U + delta, then "01": the gradient of the inner pixel.
  std::vector<uint8_t> g(32, 0);
  PutLe32At(&g[0], 2), PutLe32At(&g[16], 2), PutLe32At(&g[20], 2);
  g.insert(g.end(), {11, 25, 30});
  LsbWriter w;
  // The 24 bits go out lowest byte first, so 12, 20, 30 arrive in the same channel order as the
  // raw pixel 11, 25, 30.
  w.PutCode("00"), w.Put(12 | 20 << 8 | 30 << 16, 24);                       // first row: literal
  // Each channel has a delta code of its own, in the order the bytes are stored; the single bit 1
  // is a delta of 0.
  w.PutCode("01"), w.PutCode("0111"), w.PutCode("0000100"), w.PutCode("1");  // U + (-2, -5, 0)
  w.PutCode("01");
  w.Flush(g);
  Canvas c(2, 2, 3);
  ASSERT_TRUE(DecodePt1(g, c.v24(), {.key = kNoKey}).ok());
  // U of row 1 is (11,25,30): deltas -2, -5, 0 give (9,20,30).
  EXPECT_EQ(std::vector<uint8_t>(c.px.begin() + 6, c.px.begin() + 9), (std::vector<uint8_t>{9, 20, 30}));
  // Gradient: L + U - UL = (9,20,30) + (12,20,30) - (11,25,30) = (10,15,30).
  EXPECT_EQ(std::vector<uint8_t>(c.px.begin() + 9, c.px.end()), (std::vector<uint8_t>{10, 15, 30}));
}

// Every prefix of every format's file is refused or decoded without touching memory
// outside the file or the canvas (the sanitizer build checks the second half).
TEST(PictureCodec, TruncatedFilesAreRefused) {
  const PngPicture ix = Fixture("indexed256.png"), i16 = Fixture("indexed16.png"), rgb = Fixture("rgb.png");
  IndexedPicture p16 = Indexed(i16);
  const std::vector<std::vector<uint8_t>> files = {
      EncodeGrph256(Indexed(ix)), EncodeGrph16(p16), EncodePt1(Rgb(rgb), 0), EncodePt1(Rgb(rgb), 2),
      EncodeBmp(8, ix.width, ix.height, ix.indices.data(), ix.width, &ix.colours)};
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& full = files[k];
    // Each length up to 64 is tried because the headers lie there; after that every seventh is
    // enough. The bound keeps the cuts at least three bytes short of the whole file.
    for (size_t n = 0; n + 2 < full.size(); n += (n < 64 ? 1 : 7)) {
      const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      // The 64 x 48 and 45 x 30 fixtures are larger than this canvas. Data missing from the
      // clipped part must still be reported, so a decoder may not stop early with success once the
      // visible part is filled.
      Canvas c8(16, 8, 1), c24(16, 8, 3);
      PlacedPicture r;
      if (k == 0) r = DecodeGrph256(cut, nullptr, c8.v8(), {});
      if (k == 1) r = DecodeGrph16(cut, nullptr, c8.v8(), {});
      if (k == 2 || k == 3) r = DecodePt1(cut, c24.v24(), {});
      if (k == 4) r = DecodeBmp8(cut, nullptr, c8.v8(), 0);
      EXPECT_FALSE(r.ok()) << k << " " << n;
    }
  }
}

TEST(PictureCodec, HostileHeadersAreRefused) {
  // The stream is empty, but the error must be kSize and not kDamaged: the width is judged before
  // any pixel is read. 1024 is just above the widest picture the round trips use, 1022.
  std::vector<uint8_t> wide = Grph256File(1024, 2, LsbWriter{});
  Canvas c(4, 4, 1);
  EXPECT_EQ(DecodeGrph256(wide, nullptr, c.v8(), {}).error, PictureError::kSize);
  std::vector<uint8_t> pt1(40, 0);
  PutLe32At(&pt1[16], 20000), PutLe32At(&pt1[20], 1);
  Canvas d(4, 4, 3);
  EXPECT_EQ(DecodePt1(pt1, d.v24(), {}).error, PictureError::kSize);
  // 16000 a side passes the size check that 20000 fails, so the refusal now has to come from
  // comparing the picture with the 8 bytes left after the 32-byte header.
  PutLe32At(&pt1[16], 16000), PutLe32At(&pt1[20], 16000);  // far more than 8 bytes can hold
  EXPECT_EQ(DecodePt1(pt1, d.v24(), {}).error, PictureError::kDamaged);
  // A .bmp whose pixel offset points past the file.
  const uint8_t row[4] = {1, 2, 3, 0};
  auto bmp = EncodeBmp(24, 1, 1, row, 3, nullptr);
  PutLe32At(&bmp[10], 5000);
  EXPECT_FALSE(DibOfBmpFile(bmp).has_value());
}

TEST(PictureCodec, PicturesAreClippedToTheSurface) {
  const PngPicture rgb = Fixture("rgb.png");
  const auto file = EncodePt1(Rgb(rgb), 2);
  // Only the first position overlaps the 20 x 12 canvas. It cuts the picture on the left and at
  // the top, so canvas pixel (0, 0) shows source pixel (5, 3). The others lie beyond the right and
  // bottom edges and beyond the left one, where the whole canvas must keep its fill.
  for (auto [x, y] : {std::pair{-5, -3}, {40, 25}, {-100, 0}}) {
    Canvas c(20, 12, 3, 0xEE);
    const PlacedPicture r = DecodePt1(file, c.v24(), {.key = kNoKey, .positionMode = 0, .x = x, .y = y});
    ASSERT_TRUE(r.ok());
    for (int32_t py = 0; py < 12; ++py)
      for (int32_t px = 0; px < 20; ++px) {
        const int32_t sx = px - x, sy = py - y;
        const bool inside = sx >= 0 && sy >= 0 && sx < rgb.width && sy < rgb.height;
        const uint8_t want = inside ? rgb.bgr[(size_t(sy) * rgb.width + sx) * 3] : 0xEE;
        ASSERT_EQ(c.px[(size_t(py) * 20 + px) * 3], want) << x << "," << y << " " << px << "," << py;
      }
  }
}

// Positions at the ends of the 32-bit range, given or taken from the file (alone or added
// to the given one), put every format's picture entirely outside the view: nothing of
// the view, nor of the memory around it, is written.
TEST(PictureCodec, FarPositionsWriteNothing) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const PngPicture rgb = Fixture("rgb.png"), grey = Fixture("grey.png");
  const PngPicture ix = Fixture("indexed256.png"), ix16 = Fixture("indexed16.png");
  // These are the values where plain 32-bit clipping arithmetic breaks: x + width overflows at
  // kMax, and -x cannot be represented at kMin.
  const std::pair<int32_t, int32_t> far[] = {{kMin, 0}, {0, kMin}, {kMin, kMin}, {kMin + 1, kMin + 1},
                                             {kMax, 0}, {0, kMax}, {kMax, kMax}, {-65536, 65535}};
  // The view lies in the middle of a larger buffer; all of it starts as poison.
  constexpr int32_t kW = 24, kH = 16, kMargin = 4096;
  // The whole buffer must still be poison, view included. The reported offset is relative to the
  // view's first byte, so a negative number means a write before it.
  auto check = [&](const std::vector<uint8_t>& buf, const std::string& what) {
    const auto bad = std::find_if(buf.begin(), buf.end(), [](uint8_t b) { return b != 0xEE; });
    EXPECT_EQ(bad, buf.end()) << what << " wrote at " << (bad - buf.begin()) - kMargin;
  };
  for (auto [x, y] : far) {
    const std::string at = std::to_string(x) + "," + std::to_string(y);
    for (int32_t mode : {-1, 0, 1}) {
      const std::string where = at + " mode " + std::to_string(mode);
      for (int coding = 0; coding <= 2; ++coding) {
        RgbPicture rp = Rgb(coding == 1 ? grey : rgb);
        rp.x = x, rp.y = y;  // the file's position, alone (-1) or after (1, 1)
        // In mode 1 the given (1, 1) is added to the file's position. The sum wraps, so kMax
        // becomes kMin, and each of these positions stays far outside the view.
        const int32_t gx = mode == 1 ? 1 : x, gy = mode == 1 ? 1 : y;
        std::vector<uint8_t> buf(size_t(kMargin) * 2 + kW * kH * 3, 0xEE);
        const Pixels24 v{buf.data() + kMargin, kW * 3, kW, kH};
        const PlacedPicture r =
            DecodePt1(EncodePt1(rp, coding), v, {.key = kNoKey, .positionMode = mode, .x = gx, .y = gy});
        EXPECT_TRUE(r.ok()) << where;
        check(buf, "pt1 coding " + std::to_string(coding) + " at " + where);
      }
      // The grph formats store 16-bit positions: the far part is the given position.
      IndexedPicture g256 = Indexed(ix), g16 = Indexed(ix16);
      // In mode 1 these small offsets are added to the far position: kMin - 8 wraps to kMax - 7,
      // which is just as far out on the other side.
      g256.x = g16.x = -8, g256.y = g16.y = -1;
      for (bool sixteen : {false, true}) {
        std::vector<uint8_t> buf(size_t(kMargin) * 2 + kW * kH, 0xEE);
        const Pixels8 v{buf.data() + kMargin, kW, kW, kH};
        const GrphPlacement gp{.key = kNoKey, .positionMode = mode, .x = x, .y = y};
        const PlacedPicture r = sixteen ? DecodeGrph16(EncodeGrph16(g16), nullptr, v, gp)
                                        : DecodeGrph256(EncodeGrph256(g256), nullptr, v, gp);
        EXPECT_TRUE(r.ok()) << where;
        // Mode -1 uses the file's own (-8, -1), from which the 64 x 48 picture does reach into the
        // view. Writes are expected there, so only the result is checked.
        if (mode != -1) check(buf, std::string(sixteen ? "grph16" : "grph256") + " at " + where);
      }
    }
    for (int bpp : {8, 24}) {
      const auto bmp = bpp == 8 ? EncodeBmp(8, ix.width, ix.height, ix.indices.data(), ix.width, &ix.colours)
                                : EncodeBmp(24, rgb.width, rgb.height, rgb.bgr.data(), rgb.width * 3, nullptr);
      std::vector<uint8_t> buf(size_t(kMargin) * 2 + kW * kH * 3, 0xEE);
      // Both depths are decoded into a 24-bit view, the 8-bit file through its colour table. A
      // .bmp brings no position of its own, so the given one is used and the modes do not come
      // into it.
      const Pixels24 v{buf.data() + kMargin, kW * 3, kW, kH};
      EXPECT_TRUE(DecodeDib24(*DibOfBmpFile(bmp), v, kNoKey, x, y).ok()) << at;
      check(buf, std::to_string(bpp) + "-bit bmp at " + at);
    }
  }
}

// --- instructions -----------------------------------------------------------------------

std::string Create(int slot, int w, int h, int color) {
  // A window starts out with 8 bits per pixel, so only the 24-bit case needs the extra
  // instruction. The text ends in a newline, which lets callers append their own instructions
  // directly.
  return "_create_window " + std::to_string(slot) + ", 0, 0, 0, " + std::to_string(w) + ", " + std::to_string(h) +
         ", 0, 0\n" + (color == 24 ? "_change_color " + std::to_string(slot) + ", 24\n" : "");
}

TEST(PictureOps, LoadGrph256PaletteModes) {
  const PngPicture png = Fixture("indexed256.png");
  IndexedPicture ip = Indexed(png);
  // Entry 5 gets a distinctive colour and then loses its presence byte, so a loader that ignored
  // that byte would be noticed in the palette or in the variables.
  ip.colours[5] = 0x123456;
  auto file = EncodeGrph256(ip);
  file[13 + 4 * 5] = 0;  // entry 5 absent
  struct Case {
    // Modes 1 and -3 store the file's colours in the source palette, and modes 0 and -4 put them
    // in variables. Mode 0 shifts the variable index by the colour offset, so entry 7 lands in
    // v[3023], whereas mode -4 starts at v[3000] whatever the offset.
    int mode, offset;
  } cases[] = {{1, 0}, {-3, 0}, {-2, 0}, {0, 16}, {-4, 16}};
  for (const Case& c : cases) {
    auto run = StartScript(Create(1, 64, 48, 8) + "_set_palette_rgb_nodraw 21, 1, 2, 3\n" +
                           "load_grph256_offset 1, -2, 0, 0, 0, " + std::to_string(c.mode) + ", v[3000], " +
                           std::to_string(c.offset) + ", \"a.grp\"\nend");
    run.dir->Write("a.grp", file);
    // Taken by value before the script continues. The load changes the palette and the counter in
    // place, so a reference would compare the new state with itself.
    const Palette before = run.engine->gfx().sourcePalette;
    const uint64_t applies = run.engine->gfx().applyCount;
    run.Continue(5);
    ASSERT_FALSE(run.stoppedByError()) << c.mode;
    const Graphics& g = run.engine->gfx();
    const Surface& s = g.slots[1].surface;
    EXPECT_EQ(s.row(2)[3], uint8_t(png.indices[2 * 64 + 3] + c.offset)) << c.mode;
    const bool toPalette = c.mode == 1 || c.mode == -3;
    EXPECT_EQ(g.sourcePalette[7], toPalette ? png.colours[7] : before[7]) << c.mode;
    EXPECT_EQ(g.sourcePalette[5], before[5]) << c.mode;  // entry 5 is absent from the file
    auto asCell = [](uint32_t c) { return int32_t((c >> 16) | (c & 0xFF00) | (c & 0xFF) << 16); };
    if (c.mode == 0) {
      EXPECT_EQ(run.cell(3000 + 16 + 7), asCell(png.colours[7]));
      EXPECT_EQ(run.cell(3000 + 16 + 5), 0);
    }
    if (c.mode == -4) {
      EXPECT_EQ(run.cell(3000), asCell(png.colours[0]));
      EXPECT_EQ(run.cell(3005), 0);
    }
    EXPECT_EQ(g.applyCount - applies, c.mode == 1 ? 1u : 0u) << c.mode;  // only mode 1 applies
  }
}

TEST(PictureOps, LoadgrphPt1BmpAndReaders) {
  const PngPicture rgb = Fixture("rgb.png");
  RgbPicture rp = Rgb(rgb);
  rp.x = 3, rp.y = 4;
  // Mode -1 takes the file's position (3, 4), 0 the given (10, 20), and 1 their sum (13, 24). The
  // .bmp has no position, so it lands at (10, 20) even with mode -1. The extension is matched
  // without regard to case, and a name without one goes by content.
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* mode;
    int32_t x, y;
  } cases[] = {
      {"p.pt1", EncodePt1(rp, 2), "-1", 3, 4},
      {"p.PT1", EncodePt1(rp, 0), "1", 13, 24},
      {"p.bmp", EncodeBmp(24, rgb.width, rgb.height, rgb.bgr.data(), rgb.width * 3, nullptr), "-1", 10, 20},
      {"p.png", WritePng(rgb.width, rgb.height, rgb.bgr), "0", 10, 20},
      {"noext", WritePng(rgb.width, rgb.height, rgb.bgr), "0", 10, 20},
  };
  for (const Case& c : cases) {
    // 40 wide: the picture (45) is clipped at the right edge, the width variable says 45.
    auto run = StartScript(Create(2, 40, 60, 24) + "loadgrph 2, -2, " + c.mode + ", 10, 20, \"" + c.name +
                           "\", v[1], v[2], v[3], v[4]\nend");
    // The script reaches its load only in Continue, so the file has to be in place before that
    // call.
    run.dir->Write(c.name, c.file);
    run.Continue(5);
    ASSERT_FALSE(run.stoppedByError()) << c.name << (run.boxes().empty() ? "" : run.boxes()[0]);
    EXPECT_EQ(run.cell(1), c.x) << c.name;
    EXPECT_EQ(run.cell(2), c.y) << c.name;
    EXPECT_EQ(run.cell(3), 45);
    EXPECT_EQ(run.cell(4), 30);
    const Surface& s = run.engine->gfx().slots[2].surface;
    // Compares the green byte of source pixel (2, 5), which lies inside the slot at each of these
    // positions.
    EXPECT_EQ(s.row(c.y + 5)[3 * (c.x + 2) + 1], rgb.bgr[(5 * 45 + 2) * 3 + 1]) << c.name;
  }
}

// A script's far position, or a file's, leaves the slot as it was and goes on; the
// variables say where the picture went.
TEST(PictureOps, LoadgrphAtFarPositions) {
  RgbPicture rp = Rgb(Fixture("rgb.png"));
  // In the mode 1 case the given -1 is added to this value, and the sum wraps round to INT32_MAX,
  // which the variable must report.
  rp.y = INT32_MIN;
  struct Case {
    const char* mode;
    const char* x;
    const char* y;
    int32_t wantX, wantY;
  } cases[] = {
      {"0", "-2147483648", "0", INT32_MIN, 0},
      {"0", "0", "-2147483648", 0, INT32_MIN},
      {"0", "2147483647", "2147483647", INT32_MAX, INT32_MAX},
      {"-1", "0", "0", 0, INT32_MIN},
      {"1", "5", "-1", 5, INT32_MAX},
  };
  for (int coding : {0, 2}) {
    for (const Case& c : cases) {
      auto run = StartScript(Create(2, 40, 60, 24) + "loadgrph 2, -2, " + c.mode + ", " + c.x + ", " + c.y +
                             ", \"p.pt1\", v[1], v[2], v[3], v[4]\nend");
      run.dir->Write("p.pt1", EncodePt1(rp, coding));
      run.Continue(5);
      ASSERT_FALSE(run.stoppedByError()) << c.x << "," << c.y;
      EXPECT_EQ(run.cell(1), c.wantX);
      EXPECT_EQ(run.cell(2), c.wantY);
      EXPECT_EQ(run.cell(3), 45);
      // The new slot is one colour still.
      const Surface& s = run.engine->gfx().slots[2].surface;
      // Compares each byte with the first byte of its row, so the slot's starting colour has to
      // have three equal channels for this check to hold.
      for (int32_t r = 0; r < s.height(); ++r)
        for (int32_t i = 0; i < 40 * 3; ++i) ASSERT_EQ(s.row(r)[i], s.row(0)[0]) << r << "," << i;
    }
  }
}

TEST(PictureOps, Refusals) {
  std::vector<uint8_t> v3(40, 0);
  PutLe32At(&v3[0], 3);
  const uint8_t row[4] = {0};
  // A valid file with one header field changed afterwards, here the bits per pixel at 28 and below
  // the plane count at 26, so that field alone causes the refusal.
  auto bmp4 = EncodeBmp(24, 1, 1, row, 3, nullptr);
  PutLe16At(&bmp4[28], 16);
  auto bmpPlanes = EncodeBmp(8, 1, 1, row, 1, nullptr);
  PutLe16At(&bmpPlanes[26], 2);
  struct Case {
    std::string script;
    const char* name;
    std::vector<uint8_t> file;
    std::string box;
    bool stops;
  } cases[] = {
      {Create(2, 8, 8, 24) + "loadgrph 2, -2, 0, 0, 0, \"x.pt1\"\nlet v[9], 1\nend", "x.pt1", v3,
       "m32vn: x.pt1 の .pt1 version が違います (INIT.SO4)", false},
      {Create(2, 8, 8, 24) + "loadgrph 2, -2, 0, 0, 0, \"x\"\nend", "x", v3,
       "m32vn: x をロードすることは出来ません(命令:loadgrph) (INIT.SO4)", true},
      {Create(2, 8, 8, 24) + "loadgrph 2, -2, 0, 0, 0, \"x.bmp\"\nend", "x.bmp", bmp4,
       "m32vn: x.bmp は1/4/8/24bit以外です。1/4/8/24bit以外のSPIはロードできません(命令:loadgrph) (INIT.SO4)", true},
      {Create(1, 8, 8, 8) + "load_grph256 1, -2, 0, 0, 0, -2, v[0], \"x.bmp\"\nend", "x.bmp", bmpPlanes,
       "m32vn: .bmp file が 1plane 以外です (INIT.SO4)", true},
      {Create(1, 8, 8, 8) + "load_grph256 1, -2, 0, 0, 0, -2, v[0], \"x.g\"\nend", "x.g", std::vector<uint8_t>(1040, 0),
       "m32vn: x.g の画像が壊れています (INIT.SO4)", true},
      {Create(1, 8, 8, 24) + "load_grph256 1, -2, 0, 0, 0, -2, v[0], \"x.g\"\nend",
       "x.g",
       {},
       "m32vn: load_grph256 の slot の色数が違います(1) (INIT.SO4)",
       true},
      {"load_grph16 300, -2, 0, 0, 0, -2, v[0], 0, \"x.g\"\nend",
       "x.g",
       {},
       "m32vn: load_grph16 の slot 番号が異常です(300) (INIT.SO4)",
       true},
      {Create(1, 8, 8, 8) + "save_grph 1, 1, 0, 0, 2, 2, \"o.bmp\"\nlet v[9], 1\nend",
       "",
       {},
       "m32vn: save grph:未定義命令です (INIT.SO4)",
       false},
  };
  for (const Case& c : cases) {
    auto run = StartScript(c.script);
    // A file of 1040 zero bytes is a grph256 of width 0: write one that lies instead.
    std::vector<uint8_t> f = c.file;
    // The first unit takes 16 of the 24 bits after the 1037-byte header. The next code and its
    // literal need 18 more, so the stream runs out before the 8 x 8 picture is full.
    if (f.size() == 1040) PutLe16At(&f[9], 8), PutLe16At(&f[11], 8);
    if (*c.name) run.dir->Write(c.name, f);
    run.Continue(5);
    ASSERT_EQ(run.boxes().size(), 1u) << c.script;
    EXPECT_EQ(run.boxes()[0], c.box);
    // A refusal that lets the script go on must leave no error and must reach the line that sets
    // v[9] to 1.
    EXPECT_EQ(run.stoppedByError() || run.cell(9) != 1, c.stops) << c.script;
  }
}

TEST(PictureOps, SaveGrphWritesTheBmp) {
  std::vector<uint8_t> rows(64);
  // Pixel (x, y) has the value 8 * y + x, so a saved byte tells where it came from: 26 is column 2
  // of row 3.
  for (int i = 0; i < 64; ++i) rows[size_t(i)] = static_cast<uint8_t>(i);
  const Palette grey = [] {
    Palette p{};
    for (uint32_t i = 0; i < 256; ++i) p[i] = 0x010101u * i;
    return p;
  }();
  auto run =
      StartScript(Create(1, 8, 8, 8) + "load_grph256 1, -2, 0, 0, 0, -3, v[0], \"in.bmp\"\n" +
                  "save_grph 0, 1, 2, 3, 3, 2, \"o.bmp\", v[5]\n" + "save_grph 0, 1, 7, 7, 3, 2, \"p.bmp\", v[6]\nend");
  run.dir->Write("in.bmp", EncodeBmp(8, 8, 8, rows.data(), 8, &grey));
  run.Continue(5);
  EXPECT_EQ(run.cell(5), 0);
  EXPECT_EQ(run.cell(6), 1);  // outside the surface
  std::ifstream in(run.engine->files().WritePathFor("o.bmp").value(), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The pixels start at 14 + 40 + 1024 = 1078. Two rows of 3 bytes, each padded to 4, end at 1086,
  // and two more bytes follow that the size field at offset 2 counts as well.
  ASSERT_EQ(bytes.size(), 1088u);
  EXPECT_EQ(Le32(&bytes[2]), 1088u);
  EXPECT_EQ(bytes[1078], 4 * 8 + 2);  // bottom row first: y = 4
  EXPECT_EQ(bytes[1082], 3 * 8 + 2);
  // And it loads back.
  Canvas c(3, 2, 1);
  ASSERT_TRUE(DecodeBmp8(bytes, nullptr, c.v8(), 0).ok());
  EXPECT_EQ(c.px, (std::vector<uint8_t>{26, 27, 28, 34, 35, 36}));
}

TEST(PictureOps, Bmp8ColourTableAndOddWidth) {
  // 250 entries, width 3: 3 pixel bytes and 1 padding byte per row.
  std::vector<uint8_t> f(14 + 40 + 250 * 4, 0);
  f[0] = 'B', f[1] = 'M';
  // The size is read before the pixel rows are appended, so the offset is 1054. That leaves (1054
  // - 54) / 4 = 250 table entries, and entries from 250 up must keep their old colours.
  PutLe32At(&f[10], static_cast<uint32_t>(f.size()));
  PutLe32At(&f[14], 40), PutLe32At(&f[18], 3), PutLe32At(&f[22], 2), PutLe16At(&f[26], 1), PutLe16At(&f[28], 8);
  for (int i = 0; i < 250; ++i) PutLe32At(&f[54 + 4 * i], 0x010101u * static_cast<uint32_t>(i));
  f.insert(f.end(), {1, 2, 3, 0, 4, 5, 6, 0});
  auto run = StartScript(Create(1, 8, 8, 8) + "load_grph256 1, -2, 0, 5, 5, -3, v[0], \"b.bmp\"\nend");
  run.dir->Write("b.bmp", f);
  const uint32_t before = run.engine->gfx().sourcePalette[252];
  run.Continue(5);
  ASSERT_FALSE(run.stoppedByError());
  const Graphics& g = run.engine->gfx();
  EXPECT_EQ(g.sourcePalette[249], 0xF9F9F9u);
  EXPECT_EQ(g.sourcePalette[252], before);
  // The script asks for (5, 5), but this load ignores it. The file's first row is the bottom one,
  // so 4, 5, 6 becomes row 0 and 1, 2, 3 becomes row 1.
  EXPECT_EQ(g.slots[1].surface.row(0)[0], 4);  // placed at (0, 0), bottom row last
  EXPECT_EQ(g.slots[1].surface.row(1)[2], 3);
}

// Runs the graphics library's sub-command 35 handler on the script's first 0x0D1
// instruction, as the library would after its sub-command byte.
void RunSub35(Engine& e) {
  Machine& m = e.m;
  // An instruction starts with a 16-bit opcode and a 16-bit length, followed here by the
  // sub-command byte. The search moves byte by byte, not by instruction, so a script used with
  // this helper must not contain the same bytes earlier on.
  for (uint32_t at = 0; at + 5 <= m.imageSize(); ++at) {
    const uint8_t* p = m.base() + at;
    if (Le16(p) == 0x0D1 && p[4] == 35) {
      // The handler reads its operands from pc and relies on these fields as the dispatcher would
      // have left them, so they are all set before the call, with pc just past the sub-command
      // byte.
      m.instructionStart = at, m.currentOpcode = 0x0D1, m.currentLength = static_cast<uint16_t>(Le16(p + 2));
      m.pc = at + 5;
      OpcodeTable::FindSub(*e.opcodes().Find(0x0D1), 35)->handler(e);
      return;
    }
  }
  ADD_FAILURE() << "no sub-command 35";
}

TEST(PictureOps, LoadGrph256To24ThroughItsOwnPalette) {
  const PngPicture png = Fixture("indexed256.png");
  IndexedPicture ip = Indexed(png);
  ip.key = 9;
  const auto file = EncodeGrph256(ip);
  struct Case {
    int key;
    bool skipsNine;
  } cases[] = {{-1, true}, {-2, false}};
  for (const Case& c : cases) {
    // The instruction stands after the first end, so Continue creates the window but never reaches
    // the load. RunSub35 then runs it by hand.
    auto run = StartScript(Create(3, 70, 60, 24) + "end\nload_grph256_24 3, " + std::to_string(c.key) +
                           ", 0, 4, 6, \"a.grp\", v[1], v[2], v[3], v[4]\nend");
    run.dir->Write("a.grp", file);
    run.Continue(3);
    Engine& e = *run.engine;
    // A copy, because the conversion must go through the file's own colours and leave the engine's
    // palette exactly as it was.
    const Palette before = e.gfx().sourcePalette;
    Surface& s = e.gfx().slots[3].surface;
    for (int y = 0; y < s.height(); ++y) std::fill(s.row(y), s.row(y) + s.stride(), 0xEE);
    RunSub35(e);
    ASSERT_FALSE(run.stoppedByError());
    EXPECT_EQ(e.gfx().sourcePalette, before);
    EXPECT_EQ(run.cell(1), 4);
    EXPECT_EQ(run.cell(2), 6);
    EXPECT_EQ(run.cell(3), 64);
    EXPECT_EQ(run.cell(4), 48);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint8_t i = png.indices[size_t(y) * 64 + x];
        // Key -1 uses the key stored in the file, so pixels of index 9 keep the 0xEE background;
        // key -2 draws them like the rest.
        const uint32_t want = i == 9 && c.skipsNine ? 0xEEEEEEu : png.colours[i];
        const uint8_t* px = s.row(6 + y) + 3 * (4 + x);
        ASSERT_EQ(uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16, want) << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace m32vn
