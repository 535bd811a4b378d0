// The sprite and chip stores: run coding against hand-made bytes, the block layout,
// pastes with keys onto both depths, clipping, store files and the frame box.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture_bits.h"
#include "formats/sprite_store.h"

namespace m32vn {
namespace {

using Bytes = std::vector<uint8_t>;

// Little helpers for writing expected codings: run headers and raw bytes.
void Code(Bytes& b, uint8_t code, uint32_t n) {
  // A header is five bytes, the code and then the count with its low byte first, so Code(b, 3, 1)
  // appends 3, 1, 0, 0, 0. The bytes of an opaque run follow its header directly.
  b.push_back(code);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

// Pixels are given row by row without padding: at 4 x 2 and 24 bits, byte 13 lands in row 1 at
// byte 1. A list shorter than the picture leaves the rest as Create made it, which the tests count
// on being zero; a longer one would run past the last row.
Surface Make(int w, int h, int bpp, const Bytes& pixels = {}) {
  Surface s;
  s.Create(w, h, bpp);
  const int b = bpp / 8;
  for (size_t i = 0; i < pixels.size(); ++i) s.row(static_cast<int>(i / (w * b)))[i % (w * b)] = pixels[i];
  return s;
}

// Takes the visible bytes of each row and leaves out the stride padding, so the result compares
// directly with a list in the layout Make accepts.
Bytes Pixels(const Surface& s) {
  Bytes out;
  for (int y = 0; y < s.height(); ++y) out.insert(out.end(), s.row(y), s.row(y) + s.width() * s.bitsPerPixel() / 8);
  return out;
}

// The padding at the end of every row must never be written.
bool PaddingClean(const Surface& s) {
  const int used = s.width() * s.bitsPerPixel() / 8;
  for (int y = 0; y < s.height(); ++y)
    for (int x = used; x < s.stride(); ++x)
      if (s.row(y)[x] != 0) return false;
  return true;
}

std::array<int32_t, 4> Box(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

// A store of `capacity` bytes with raw sprites 0 (a x a) and 1 (b x b) cut from s.
void TwoRawSprites(SpriteStore& st, const Surface& s, int capacity, int a, int b) {
  // With key -1 the pixels are stored raw. For sides 2 and 3 the store then holds 40 bytes of
  // table, 4 of pixels and 9 rounded up to 12. A failed ASSERT here leaves this helper, not the
  // calling test.
  ASSERT_EQ(st.Allocate(capacity), StoreError::kNone);
  ASSERT_EQ(st.Cut8(s, 0, -1, 0, 0, a, a), StoreError::kNone);
  ASSERT_EQ(st.Cut8(s, 1, -1, 0, 0, b, b), StoreError::kNone);
}

// The three colour bytes of entry i all equal i, so after a paste onto 24 bits any one byte of a
// pixel tells its palette index.
Palette Greys() {
  Palette p{};
  for (uint32_t i = 0; i < 256; ++i) p[i] = i << 16 | i << 8 | i;
  return p;
}

TEST(RunCoding, HandMadeRows) {
  struct Case {
    std::string name;
    int w, h;
    Bytes pixels;
    Bytes want;
  };
  std::vector<Case> cases;
  {
    // Key 0: (0,5,5,0) and (7,0,0,0): the trailing key pixels of both rows are left out.
    Bytes b;
    // Row 0 takes 5 + 5 + 2 + 1 = 13 bytes and row 1 takes 5 + 1 + 1 = 7. Code 3 skips pixels, 1
    // introduces opaque ones, 2 ends a row, and 0 ends the last row and the picture together.
    Code(b, 3, 1), Code(b, 1, 2), b.insert(b.end(), {5, 5, 2});
    Code(b, 1, 1), b.insert(b.end(), {7, 0});
    cases.push_back({"leading and trailing", 4, 2, {0, 5, 5, 0, 7, 0, 0, 0}, b});
  }
  {
    Bytes b;
    // Key pixels between two opaque runs do need a header of their own, unlike trailing ones.
    Code(b, 1, 1), b.push_back(9), Code(b, 3, 3), Code(b, 1, 2), b.insert(b.end(), {8, 7, 0});
    cases.push_back({"inner", 6, 1, {9, 0, 0, 0, 8, 7}, b});
  }
  {
    // A fully transparent row in the middle is only its end mark; at the end, only 0x00.
    Bytes b;
    // The 2 inside the list closes row 0; the one pushed after it is the whole of row 1.
    Code(b, 1, 3), b.insert(b.end(), {1, 2, 3, 2}), b.push_back(2);
    Code(b, 3, 2), Code(b, 1, 1), b.insert(b.end(), {4, 0});
    cases.push_back({"transparent middle row", 3, 3, {1, 2, 3, 0, 0, 0, 0, 0, 4}, b});
    Bytes c;
    Code(c, 1, 3), c.insert(c.end(), {1, 2, 3, 2, 0});
    cases.push_back({"transparent last row", 3, 2, {1, 2, 3, 0, 0, 0}, c});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunCode(c.pixels.data(), c.w, c.w, c.h, 1, 0), c.want);
    // The decoder writes opaque pixels and skips the others. The buffer starts filled with the
    // key, 0, so the skipped places already match the source picture.
    Bytes back(c.pixels.size(), 0);
    ASSERT_TRUE(RunDecode(c.want, c.w, c.h, 1, back.data(), c.w));
    EXPECT_EQ(back, c.pixels);
  }
}

TEST(RunCoding, StoredExample) {
  // The 4 x 2 example as sprite 0: 20 bytes of coding, size 20, right after the table.
  Surface s = Make(8, 8, 8, {0, 5, 5, 0, 0, 0, 0, 0, 7, 0, 0, 0});
  SpriteStore st;
  ASSERT_EQ(st.Allocate(200), StoreError::kNone);
  // The cut is 4 wide from a surface 8 wide, so the coder has to step by the surface's stride
  // rather than by the width of the sprite.
  ASSERT_EQ(st.Cut8(s, 0, 0, 0, 0, 4, 2), StoreError::kNone);
  const StoreEntry e = *st.Entry(0);
  // The coding is 13 + 7 = 20 bytes, already a multiple of 4, so no filler is added. With one
  // table entry of 20 bytes in front of it, the store uses 40.
  EXPECT_EQ(e.size, 20);
  EXPECT_EQ(e.data, st.base() + 20);
  EXPECT_EQ(st.used(), 40);
  Bytes want;
  Code(want, 3, 1), Code(want, 1, 2), want.insert(want.end(), {5, 5, 2});
  Code(want, 1, 1), want.insert(want.end(), {7, 0});
  EXPECT_EQ(Bytes(st.DataOf(e).begin(), st.DataOf(e).end()), want);
}

TEST(RunCoding, DamagedRunsRefused) {
  struct Case {
    std::string name;
    Bytes data;
  };
  std::vector<Case> cases;
  Bytes b;
  // The picture these codings are decoded as is 4 x 2 with one byte per pixel, so a run of 5 is
  // one pixel too long.
  Code(b, 1, 5), b.insert(b.end(), {1, 2, 3, 4, 5, 0});
  cases.push_back({"opaque run past the row", b});
  // Four skipped pixels are still legal and fill the row; the opaque pixel after them is what goes
  // too far.
  b.clear(), Code(b, 3, 4), Code(b, 1, 1), b.insert(b.end(), {1, 0});
  cases.push_back({"transparent run past the row", b});
  // The first 2 ends row 0 and the second ends row 1, so the third has no row left to end.
  b.clear(), Code(b, 1, 2), b.insert(b.end(), {1, 2, 2, 2, 2});
  cases.push_back({"rows past the last", b});
  b.clear(), Code(b, 1, 4), b.insert(b.end(), {1, 2});
  cases.push_back({"data ends inside a run", b});
  // Read as a signed 32-bit number this count is -1, which would pass a check that compares it
  // only with the upper limit.
  b.clear(), Code(b, 1, 0xFFFFFFFFu);
  cases.push_back({"negative count", b});
  b = {2};
  cases.push_back({"no end code", b});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(8, 0);
    EXPECT_FALSE(RunDecode(c.data, 4, 2, 1, out.data(), 4));
    // A refused coding must leave the output untouched. The case with too many rows begins with a
    // valid run of 1, 2, so this holds only if the whole coding is checked before the first pixel
    // is written.
    EXPECT_EQ(out, Bytes(8, 0));
  }
}

TEST(SpriteStore, AppendsEmptyEntriesAndKeepsLayout) {
  Surface s = Make(4, 4, 8, Bytes(16, 3));
  SpriteStore st;
  ASSERT_EQ(st.Allocate(1000), StoreError::kNone);
  // Cutting to number 3 in an empty store creates entries 0 to 2 as well, without pictures. The
  // table is then 4 x 20 = 80 bytes, and the empty entries carry the address at which the next
  // picture's data begins.
  ASSERT_EQ(st.Cut8(s, 3, -1, 0, 0, 3, 3), StoreError::kNone);
  ASSERT_EQ(st.count(), 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(st.Entry(i)->width, 0);
    EXPECT_EQ(st.Entry(i)->data, st.base() + 80);
  }
  EXPECT_EQ(st.Entry(3)->data, st.base() + 80);
  EXPECT_EQ(st.Entry(3)->size, 12);  // 9 bytes rounded up
  // Sprite 1 goes in before 3: 3's data moves up by 1 x 2 rounded to 4.
  ASSERT_EQ(st.Cut8(s, 1, -1, 0, 0, 1, 2), StoreError::kNone);
  // Picture data stays in the order of the numbers, whatever the order of the cuts, so the two
  // pixels of sprite 1, rounded up to 4 bytes, push sprite 3 from 80 to 84.
  EXPECT_EQ(st.Entry(3)->data, st.base() + 84);
  EXPECT_EQ(st.used(), 80 + 4 + 12);
  // Removing the last picture takes its table entry along.
  ASSERT_EQ(st.Cut8(s, 3, -1, 0, 0, 20000, 1), StoreError::kSize);
  // A side that is too long is refused before the old picture is touched, so sprite 3 is still
  // there.
  EXPECT_EQ(st.count(), 4);
  // Here the sides are acceptable but 160000 bytes exceed the capacity of 1000. The old picture
  // has been removed by the time the room is found lacking.
  ASSERT_EQ(st.Cut8(s, 3, -1, 0, 0, 400, 400), StoreError::kNoRoom);
  EXPECT_EQ(st.count(), 3);
  // Three entries of 20 bytes and the 4 bytes of sprite 1 remain. Entry 2 stays although it is
  // empty, since just the removed number's own entry is dropped.
  EXPECT_EQ(st.used(), 60 + 4);
  // The table became 20 bytes shorter, so the data behind it moved down and the addresses in the
  // entries had to follow.
  EXPECT_EQ(st.Entry(1)->data, st.base() + 60);
  EXPECT_EQ(st.Entry(2)->data, st.base() + 64);
}

TEST(SpriteStore, NeverFillsTheLastByte) {
  Surface s = Make(8, 8, 8);
  SpriteStore st;
  // One table entry takes 20 bytes and the 4 x 4 raw pixels 16. Room is granted only while the
  // total stays below the capacity, so 37 is the smallest that will do.
  ASSERT_EQ(st.Allocate(20 + 16), StoreError::kNone);
  EXPECT_EQ(st.Cut8(s, 0, -1, 0, 0, 4, 4), StoreError::kNoRoom);  // used would be 36 = capacity
  ASSERT_EQ(st.Allocate(20 + 17), StoreError::kNone);
  EXPECT_EQ(st.Cut8(s, 0, -1, 0, 0, 4, 4), StoreError::kNone);
}

TEST(SpriteStore, ReplacementThatDoesNotFitLeavesTheNumberEmpty) {
  Surface s = Make(8, 8, 8, Bytes(64, 4));
  SpriteStore st;
  TwoRawSprites(st, s, 100, 2, 3);
  // Without the old sprite 0 the store needs 40 + 12 + 64 = 116 bytes, more than its 100. The old
  // picture is gone nevertheless.
  EXPECT_EQ(st.Cut8(s, 0, -1, 0, 0, 8, 8), StoreError::kNoRoom);
  // Entry 0 is kept as an empty one because sprite 1 follows it; dropping it would renumber sprite
  // 1.
  EXPECT_EQ(st.count(), 2);
  EXPECT_EQ(st.Entry(0)->width, 0);
  EXPECT_EQ(st.Entry(1)->data, st.base() + 40);
  EXPECT_EQ(st.used(), 40 + 12);
  Surface d = Make(3, 3, 8);
  // The pixels of sprite 1 moved from 44 to 40. Pasting them shows that the bytes moved along with
  // the address.
  EXPECT_TRUE(st.Paste8(1, d, Greys(), 0, 0).ok());
  EXPECT_EQ(Pixels(d), Bytes(9, 4));
}

TEST(SpriteStore, BadNumbersRefused) {
  Surface s8 = Make(8, 8, 8), s24 = Make(8, 8, 24);
  SpriteStore st;
  EXPECT_EQ(st.Allocate(-1), StoreError::kCapacity);
  EXPECT_EQ(st.Allocate(kMaxStoreCapacity + 1), StoreError::kCapacity);
  EXPECT_EQ(st.capacity(), 0);
  ASSERT_EQ(st.Allocate(4096), StoreError::kNone);
  EXPECT_EQ(st.Cut8(s8, -1, -1, 0, 0, 2, 2), StoreError::kNumber);
  EXPECT_EQ(st.Cut8(s8, 0, -1, 0, 0, -2, 2), StoreError::kSize);
  EXPECT_EQ(st.Cut8(s24, 0, -1, 0, 0, 2, 2), StoreError::kDepth);
  EXPECT_EQ(st.Cut24(s8, 0, -1, 0, 0, 2, 2), StoreError::kDepth);
  // The refused cuts above created no entry, so number 0 does not exist yet.
  EXPECT_EQ(st.Paste8(0, s8, Greys(), 0, 0).error, StoreError::kNumber);
  EXPECT_EQ(st.Paste8(-5, s8, Greys(), 0, 0).error, StoreError::kNumber);
  // A raw 2 x 2 picture has 12 bytes at 24 bits and would have 4 at 8 bits, so its size tells the
  // depths apart.
  ASSERT_EQ(st.Cut24(s24, 0, -1, 0, 0, 2, 2), StoreError::kNone);
  EXPECT_EQ(st.Paste24(0, s8, 0, 0).error, StoreError::kDepth);
  EXPECT_EQ(st.Paste8(0, s24, Greys(), 0, 0).error, StoreError::kDepth);  // a 24-bit picture
  // The surface is black, so key white makes nothing transparent and each row becomes one run of 6
  // bytes. Read as 8-bit pixels, that is longer than the row of 2.
  ASSERT_EQ(st.Cut24(s24, 1, 0x00FFFFFF, 0, 0, 2, 2), StoreError::kNone);
  EXPECT_EQ(st.Paste8(1, s24, Greys(), 0, 0).error, StoreError::kDamaged);  // 24-bit runs overrun 8-bit rows
}

TEST(SpriteStore, RunChecksFollowChanges) {
  // Sprite 0 first holds 24-bit runs (which overrun 8-bit rows), then 8-bit ones.
  Surface s8 = Make(4, 2, 8, Bytes(8, 1)), s24 = Make(4, 2, 24, Bytes(24, 1));
  SpriteStore st;
  ASSERT_EQ(st.Allocate(1000), StoreError::kNone);
  ASSERT_EQ(st.Cut24(s24, 0, 0, 0, 0, 4, 2), StoreError::kNone);
  // The 24-bit runs are 12 bytes long and an 8-bit row holds 4. The refusal must count for this
  // depth alone, because the next paste reads the same sprite at 24 bits and succeeds.
  EXPECT_EQ(st.Paste8(0, s8, Greys(), 0, 0).error, StoreError::kDamaged);
  EXPECT_TRUE(st.Paste24(0, s24, 0, 0).ok());
  // Cutting to the same number must discard what was found out about the old runs, or this sprite
  // would be judged by them.
  ASSERT_EQ(st.Cut8(s8, 0, 0, 0, 0, 4, 2), StoreError::kNone);
  EXPECT_TRUE(st.Paste8(0, s8, Greys(), 0, 0).ok());
  const auto header = st.Header();
  Bytes data(st.Bytes().begin(), st.Bytes().end());
  // Byte 20, right after the one table entry, is the first run's code, and byte 21 is the low byte
  // of its count: 4 becomes 9.
  data[20 + 1] = 9;  // the first run now reaches past the row
  // Load accepts the changed bytes because the entry itself is still in order; the runs are
  // checked at the paste. That check has to happen anew although the sprite passed it before the
  // load.
  ASSERT_EQ(st.Load(header, data), StoreError::kNone);
  EXPECT_EQ(st.Paste8(0, s8, Greys(), 0, 0).error, StoreError::kDamaged);
}

// Pastes wholly inside the surface draw from a list of the runs made at the first check,
// or from the codes when the store's lists are full: both must give the bytes the run
// decoder gives, for runs of every length from 1 to 200 bytes and at both depths.
TEST(SpriteStore, ListedAndCodedRunsDrawTheSame) {
  // Builds the expected picture with RunDecode and compares the store's pastes with it. The sprite
  // lands at (2, 1) on a surface 3 wider and 2 taller, so no edge clips it and there is a margin
  // on each side in which a stray write would show.
  auto check = [](SpriteStore& st, int i, const Surface& src, int bpp, const Palette& pal) {
    const StoreEntry e = *st.Entry(i);
    {
      SCOPED_TRACE(testing::Message() << "sprite " << i << ", " << bpp * 8 << " bits");
      Surface d = Make(src.width() + 3, src.height() + 2, bpp * 8);
      for (int y = 0; y < d.height(); ++y)
        for (int x = 0; x < d.width() * bpp; ++x) d.row(y)[x] = static_cast<uint8_t>(x * 5 + y);
      Surface want = d;
      // The decoder leaves transparent pixels alone, so this buffer first takes the background
      // under the sprite. Decoding over it and copying it back gives what a correct paste must
      // leave.
      Bytes picture(static_cast<size_t>(e.width) * bpp * e.height);
      for (int y = 0; y < e.height; ++y)
        std::copy(want.row(y + 1) + 2 * bpp, want.row(y + 1) + (2 + e.width) * bpp,
                  picture.begin() + static_cast<long>(y) * e.width * bpp);
      ASSERT_TRUE(RunDecode(st.DataOf(e), e.width, e.height, bpp, picture.data(), e.width * bpp));
      for (int y = 0; y < e.height; ++y)
        std::copy(picture.begin() + static_cast<long>(y) * e.width * bpp,
                  picture.begin() + static_cast<long>(y + 1) * e.width * bpp, want.row(y + 1) + 2 * bpp);
      for (int pass = 0; pass < 2; ++pass) {  // the first paste makes the list, the second uses it
        const PasteResult r = bpp == 1 ? st.Paste8(i, d, pal, 2, 1) : st.Paste24(i, d, 2, 1);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(Pixels(d), Pixels(want));
      }
    }
    if (bpp == 1) {  // onto 24 bits: each opaque pixel is its palette colour
      // This surface starts black, so key pixels are expected to stay 0, while opaque ones are put
      // together from blue, green and red, lowest byte first.
      Surface d = Make(src.width(), src.height(), 24);
      ASSERT_TRUE(st.Paste8(i, d, pal, 0, 0).ok());
      ASSERT_TRUE(st.Paste8(i, d, pal, 0, 0).ok());
      for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
          const uint8_t v = src.row(y)[x];
          const uint32_t c = v == 0 ? 0 : pal[v];
          ASSERT_EQ(d.row(y)[3 * x] | d.row(y)[3 * x + 1] << 8 | d.row(y)[3 * x + 2] << 16, c) << x << "," << y;
        }
    }
  };
  Palette pal{};
  // The three channels differ, for example 0x030507 for index 1, so swapped colour bytes would be
  // noticed. The mask drops what the multiplication carries beyond 24 bits.
  for (uint32_t i = 0; i < 256; ++i) pal[i] = i * 0x030507u & 0xFFFFFF;
  SpriteStore st;
  ASSERT_EQ(st.Allocate(kMaxStoreCapacity), StoreError::kNone);
  for (int bpp : {1, 3}) {
    // Row y: an opaque run of y + 1 pixels, a key pixel, then opaque to the end of the row.
    const int w = 70, h = 68;
    // Row 0 has runs of 1 and 68 pixels, row 67 of 68 and 1, and at 24 bits each is three times as
    // many bytes. Opaque bytes lie between 1 and 250, so none of them turns into the key by
    // accident.
    Surface src = Make(w, h, bpp * 8);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < bpp; ++c)
          src.row(y)[x * bpp + c] = x == y + 1 ? 0 : static_cast<uint8_t>(1 + (x + y + c) % 250);
    const int n = bpp == 1 ? 0 : 1;
    ASSERT_EQ(bpp == 1 ? st.Cut8(src, n, 0, 0, 0, w, h) : st.Cut24(src, n, 0, 0, 0, w, h), StoreError::kNone);
    check(st, n, src, bpp, pal);
  }
  // A checkerboard of 1.4 M single-pixel runs would need more than the lists' 16 MiB: it
  // is drawn from its codes, and sprite 3 after it is listed again.
  Surface board = Make(2048, 1400, 8);
  for (int y = 0; y < board.height(); ++y)
    for (int x = 0; x < board.width(); ++x) board.row(y)[x] = (x + y) % 2 ? static_cast<uint8_t>(1 + x % 200) : 0;
  // Each opaque pixel costs 6 bytes and each skipped one before it 5, so a row takes 11265 or
  // 11260 bytes and the coding 15767500 in total. The store was given the largest capacity to make
  // room for this.
  ASSERT_EQ(st.Cut8(board, 2, 0, 0, 0, 2048, 1400), StoreError::kNone);
  Surface small = Make(40, 30, 8);
  // Pixels are 0 where x * y is a multiple of 7, which makes row 0 wholly transparent. Elsewhere x
  // + y is between 2 and 68, never the key.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) small.row(y)[x] = (x * y) % 7 ? static_cast<uint8_t>(x + y) : 0;
  ASSERT_EQ(st.Cut8(small, 3, 0, 0, 0, 40, 30), StoreError::kNone);
  check(st, 2, board, 1, pal);
  check(st, 3, small, 1, pal);
}

TEST(SpriteStore, KeyedPastesOntoBothDepths) {
  // 3 x 2 with key 9: (9, 1, 2) and (3, 9, 9).
  Surface src = Make(3, 2, 8, {9, 1, 2, 3, 9, 9});
  SpriteStore st;
  ASSERT_EQ(st.Allocate(1000), StoreError::kNone);
  ASSERT_EQ(st.Cut8(src, 0, 9, 0, 0, 3, 2), StoreError::kNone);
  // The same pixels without a key: this sprite also draws its 9s, which the keyed one skips.
  ASSERT_EQ(st.Cut8(src, 1, -1, 0, 0, 3, 2), StoreError::kNone);
  Palette pal{};
  for (uint32_t i = 0; i < 256; ++i) pal[i] = 0x00100000 * (i & 7) | 0x0800 * i | i;  // 0x00RRGGBB
  {
    Surface d = Make(4, 3, 8, Bytes(12, 50));
    const PasteResult r = st.Paste8(0, d, pal, 1, 1);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(Pixels(d), (Bytes{50, 50, 50, 50, 50, 50, 1, 2, 50, 3, 50, 50}));
    // The reported box is the full 3 x 2 area, including the key pixels that were not written.
    EXPECT_EQ(Box(r.drawn), (std::array{1, 1, 3, 2}));
    EXPECT_TRUE(st.Paste8(1, d, pal, 1, 1).ok());
    EXPECT_EQ(Pixels(d), (Bytes{50, 50, 50, 50, 50, 9, 1, 2, 50, 3, 9, 9}));
  }
  {
    Surface d = Make(3, 2, 24, Bytes(18, 50));
    ASSERT_TRUE(st.Paste8(0, d, pal, 0, 0).ok());
    auto bgr = [&](uint8_t i) { return Bytes{uint8_t(pal[i]), uint8_t(pal[i] >> 8), uint8_t(pal[i] >> 16)}; };
    Bytes want = {50, 50, 50};
    for (uint8_t i : {1, 2, 3}) {
      const Bytes c = bgr(i);
      want.insert(want.end(), c.begin(), c.end());
    }
    // The last two pixels of row 1 are key pixels, so their 6 bytes keep the background.
    want.insert(want.end(), 6, 50);
    EXPECT_EQ(Pixels(d), want);
  }
}

TEST(SpriteStore, Keyed24PixelWise) {
  // Key red 0x0000FF: a pixel whose blue byte is 0xFF but is not red stays opaque.
  const Bytes px = {0, 0, 255, 255, 0, 0, 0, 0, 255, 7, 7, 7};
  // Pixels lie in memory as blue, green, red, so red is 0, 0, 255. In the key, red is the low
  // byte, the reverse of a palette entry, whose low byte is blue.
  Surface src = Make(4, 1, 24, px);
  SpriteStore st;
  ASSERT_EQ(st.Allocate(1000), StoreError::kNone);
  ASSERT_EQ(st.Cut24(src, 0, 0x0000FF, 0, 0, 4, 1), StoreError::kNone);
  Bytes want;
  // Counts are in bytes even at 24 bits, so one pixel is a run of 3.
  Code(want, 3, 3), Code(want, 1, 3), want.insert(want.end(), {255, 0, 0});
  Code(want, 3, 3), Code(want, 1, 3), want.insert(want.end(), {7, 7, 7, 0});
  const StoreEntry e = *st.Entry(0);
  // The coding is 27 bytes long and the stored size is rounded up to a multiple of 4, so only the
  // coding's own length is compared.
  EXPECT_EQ(Bytes(st.DataOf(e).begin(), st.DataOf(e).begin() + static_cast<long>(want.size())), want);
  Surface d = Make(4, 1, 24, Bytes(12, 1));
  ASSERT_TRUE(st.Paste24(0, d, 0, 0).ok());
  EXPECT_EQ(Pixels(d), (Bytes{1, 1, 1, 255, 0, 0, 1, 1, 1, 7, 7, 7}));
}

TEST(SpriteStore, ClippedAtEveryEdge) {
  Bytes px(25);
  for (int i = 0; i < 25; ++i) px[i] = static_cast<uint8_t>(i % 3 ? 10 + i : 0);
  Surface src = Make(5, 5, 8, px);
  SpriteStore st;
  ASSERT_EQ(st.Allocate(4000), StoreError::kNone);
  ASSERT_EQ(st.Cut8(src, 0, 0, 0, 0, 5, 5), StoreError::kNone);
  ASSERT_EQ(st.Cut8(src, 1, -1, 0, 0, 5, 5), StoreError::kNone);
  for (int sprite : {0, 1})
    for (int depth : {8, 24})
      for (auto [x, y] : {std::pair{-3, -2}, {4, 3}, {-10, 0}, {0, 9}, {2, -4}}) {
        SCOPED_TRACE(std::to_string(sprite) + " " + std::to_string(depth) + " " + std::to_string(x) + "," +
                     std::to_string(y));
        // The surface starts at 0, which is also the key and the value of the skipped pixels. The
        // keyed and the raw sprite therefore have the same expected result.
        Surface d = Make(6, 5, depth);
        const PasteResult r = st.Paste8(sprite, d, Greys(), x, y);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(PaddingClean(d));
        // Every surface pixel is the sprite's pixel there, or untouched.
        const int b = depth / 8;
        for (int yy = 0; yy < 5; ++yy)
          for (int xx = 0; xx < 6; ++xx) {
            // Goes back from the surface pixel to the sprite: at x = -3, surface column 0 shows
            // sprite column 3. The offsets -10 and 9 put the sprite wholly outside, which still
            // counts as a successful paste.
            const int sx = xx - x, sy = yy - y;
            const bool inside = sx >= 0 && sx < 5 && sy >= 0 && sy < 5;
            const uint8_t v = inside ? px[sy * 5 + sx] : 0;
            EXPECT_EQ(d.row(yy)[xx * b], v) << xx << "," << yy;
          }
      }
  // A cut that reaches outside the surface takes the outside as transparent (keyed).
  ASSERT_EQ(st.Cut8(src, 2, 0, 3, 3, 4, 4), StoreError::kNone);
  Surface d = Make(4, 4, 8, Bytes(16, 99));
  ASSERT_TRUE(st.Paste8(2, d, Greys(), 0, 0).ok());
  // Of the 4 x 4 cut, just source pixels 18, 19, 23 and 24 exist. Numbers 18 and 24 are multiples
  // of 3 and so hold the key, which leaves 29 and 33.
  EXPECT_EQ(Pixels(d), (Bytes{99, 29, 99, 99, 33, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}));
}

TEST(SpriteStore, FileRoundTripAtAnotherBase) {
  Surface s8 = Make(9, 7, 8), s24 = Make(9, 7, 24);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9 * 3; ++x) {
      if (x < 9) s8.row(y)[x] = static_cast<uint8_t>((x * y) % 4);
      s24.row(y)[x] = static_cast<uint8_t>(x / 3 == y ? 0 : x + y);
    }
  SpriteStore st;
  ASSERT_EQ(st.Allocate(3000), StoreError::kNone);
  ASSERT_EQ(st.Cut8(s8, 0, 0, 0, 0, 9, 7), StoreError::kNone);
  // Number 1 is skipped on purpose, so the file also carries an empty entry.
  ASSERT_EQ(st.Cut8(s8, 2, -1, 1, 1, 5, 5), StoreError::kNone);
  ASSERT_EQ(st.Cut24(s24, 3, -1, 0, 0, 9, 7), StoreError::kNone);
  ASSERT_EQ(st.Cut24(s24, 4, 0, 0, 0, 9, 7), StoreError::kNone);
  const auto header = st.Header();
  const Bytes data(st.Bytes().begin(), st.Bytes().end());
  // The header is four 32-bit numbers: the count, the bytes used, the capacity and the base
  // address the entries' data fields refer to.
  EXPECT_EQ(Le32(header.data()), 5u);
  EXPECT_EQ(Le32(header.data() + 4), static_cast<uint32_t>(st.used()));
  EXPECT_EQ(Le32(header.data() + 8), 3000u);
  EXPECT_EQ(Le32(header.data() + 12), st.base());

  SpriteStore back;
  ASSERT_EQ(back.Allocate(3000, 0x00400000), StoreError::kNone);
  ASSERT_EQ(back.Load(header, data), StoreError::kNone);
  EXPECT_EQ(back.count(), 5);
  // Load has to shift the addresses from the saved base to its own. The table of five entries is
  // 100 bytes long, so the first picture begins there.
  EXPECT_EQ(back.Entry(0)->data, 0x00400000u + 100);
  for (int i : {0, 2, 3, 4}) {
    SCOPED_TRACE(i);
    Surface a = Make(12, 9, 24), b = Make(12, 9, 24);
    const bool deep = i >= 3;
    ASSERT_TRUE(deep ? st.Paste24(i, a, 1, 1).ok() : st.Paste8(i, a, Greys(), 1, 1).ok());
    ASSERT_TRUE(deep ? back.Paste24(i, b, 1, 1).ok() : back.Paste8(i, b, Greys(), 1, 1).ok());
    EXPECT_EQ(Pixels(a), Pixels(b));
  }
}

TEST(SpriteStore, DamagedFilesRefusedAndStoreKept) {
  Surface s = Make(4, 4, 8, Bytes(16, 1));
  SpriteStore st;
  TwoRawSprites(st, s, 400, 4, 2);
  const auto header = st.Header();
  const Bytes data(st.Bytes().begin(), st.Bytes().end());
  struct Case {
    std::string name;
    size_t at;  // byte of the data file changed (SIZE_MAX: the header's used)
    uint32_t value;
  };
  // The undamaged file has 60 bytes: 40 of table, 16 for sprite 0 and 4 for sprite 1. Within an
  // entry the size is at byte 12 and the data address at byte 16, so 32 and 36 belong to sprite 1,
  // whose data should begin at 56 and not at 60.
  const std::vector<Case> cases = {
      {"data field outside", 16, 0xFFFFFF00u}, {"data field of a gap", 36, st.base() + 40 + 16 + 4},
      {"negative size", 12, 0xFFFFFFF0u},      {"size past used", 32, 400},
      {"used past the data", SIZE_MAX, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = header;
    Bytes d = data;
    if (c.at == SIZE_MAX) PutLe32At(h.data() + 4, c.value);
    else PutLe32At(d.data() + c.at, c.value);
    SpriteStore other;
    ASSERT_EQ(other.Allocate(400), StoreError::kNone);
    // The store gets a 1 x 1 picture first, so a load that changed anything before refusing would
    // show in the count or the width.
    ASSERT_EQ(other.Cut8(s, 0, -1, 0, 0, 1, 1), StoreError::kNone);
    EXPECT_EQ(other.Load(h, d), StoreError::kDamaged);
    EXPECT_EQ(other.count(), 1);
    EXPECT_EQ(other.Entry(0)->width, 1);
  }
  SpriteStore small;
  ASSERT_EQ(small.Allocate(50), StoreError::kNone);
  EXPECT_EQ(small.Load(header, data), StoreError::kNoRoom);
  // One byte short of the 16 a header needs.
  EXPECT_EQ(small.Load(std::span(header).first(15), data), StoreError::kDamaged);
}

// A damaged entry may claim sides whose byte count no 64-bit signed number holds: the
// raw sprite is refused where it is pasted, the chip where the store is loaded.
TEST(SpriteStore, DamagedEntrySidesOfAnySizeAreRefused) {
  Surface s = Make(4, 4, 8, Bytes(16, 1)), s24 = Make(4, 4, 24);
  // The first pair multiplies to just under 2^62, and three bytes per pixel take it beyond 2^63.
  // The pairs with a side of 1 fit 64 bits but exceed 32 once multiplied by 3.
  const std::pair<uint32_t, uint32_t> sides[] = {
      {0x7FFFFFFFu, 0x7FFFFFFFu}, {0x50000000u, 0x7FFFFFF0u}, {0x7FFFFFFFu, 1}, {1, 0x7FFFFFFFu}};
  for (auto [w, h] : sides) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    SpriteStore st;
    TwoRawSprites(st, s, 400, 4, 2);
    const auto header = st.Header();
    Bytes d(st.Bytes().begin(), st.Bytes().end());
    PutLe32At(d.data() + 4, w);  // sprite 0's width and height
    PutLe32At(d.data() + 8, h);
    // The size and data fields are unchanged, so the load succeeds; the sides are first compared
    // with the size at the paste.
    ASSERT_EQ(st.Load(header, d), StoreError::kNone);
    EXPECT_EQ(st.Paste8(0, s, Greys(), 0, 0).error, StoreError::kDepth);
    // The negative position sends the same entry through clipping, which must not compute with the
    // impossible sides either.
    EXPECT_EQ(st.Paste24(0, s24, -1, -1).error, StoreError::kDepth);
    EXPECT_TRUE(st.Paste8(1, s, Greys(), 0, 0).ok());

    ChipStore chips;
    ASSERT_EQ(chips.Allocate(400), StoreError::kNone);
    ASSERT_EQ(chips.Cut(s24, 0, -1, 0, 0, 4, 4), StoreError::kNone);
    const auto ch = chips.Header();
    Bytes cd(chips.Bytes().begin(), chips.Bytes().end());
    PutLe32At(cd.data() + 4, w);
    PutLe32At(cd.data() + 8, h);
    ChipStore other;
    ASSERT_EQ(other.Allocate(400), StoreError::kNone);
    EXPECT_EQ(other.Load(ch, cd), StoreError::kDamaged);
  }
}

TEST(ChipStore, KeysAndPartialPastes) {
  // A 10 x 1 chip 0..9 with own key 3.
  Bytes px;
  for (uint8_t i = 0; i < 10; ++i) px.push_back(i);
  Surface src = Make(10, 1, 8, px);
  ChipStore st;
  ASSERT_EQ(st.Allocate(1000), StoreError::kNone);
  ASSERT_EQ(st.Cut(src, 0, 3, 0, 0, 10, 1), StoreError::kNone);
  // A chip keeps its pixels raw even with a key, so the key can be changed at the paste. Its size
  // is not rounded up, as a sprite's would be.
  EXPECT_EQ(st.Entry(0)->size, 10);
  struct Case {
    std::string name;
    int32_t key, sx, w;
    Bytes want;
  };
  // As key, -1 means the chip's own, -2 none, and 5 replaces the chip's key for this paste. A
  // width of -1 reaches to the chip's right edge. Columns outside the chip draw nothing but keep
  // their place: from -2 with width 4, chip columns 0 and 1 land at 2 and 3.
  const std::vector<Case> cases = {
      {"own key", -1, 0, -1, {0, 1, 2, 99, 4, 5, 6, 7, 8, 9}},
      {"no key", -2, 0, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"other key", 5, 0, -1, {0, 1, 2, 3, 4, 99, 6, 7, 8, 9}},
      {"w -1 from column 2", -2, 2, -1, {2, 3, 4, 5, 6, 7, 8, 9, 99, 99}},
      {"part beyond the chip", -2, 7, 9, {7, 8, 9, 99, 99, 99, 99, 99, 99, 99}},
      {"part left of the chip", -2, -2, 4, {99, 99, 0, 1, 99, 99, 99, 99, 99, 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface d = Make(10, 1, 8, Bytes(10, 99));
    ASSERT_TRUE(st.Paste(0, d, Greys(), 0, 0, c.key, c.sx, 0, c.w, -1).ok());
    EXPECT_EQ(Pixels(d), c.want);
    EXPECT_TRUE(PaddingClean(d));
  }
  Surface d = Make(10, 1, 8);
  // Among negative widths, -1 has a meaning of its own; -3 is refused.
  EXPECT_EQ(st.Paste(0, d, Greys(), 0, 0, -1, 0, 0, -3, 1).error, StoreError::kSize);
  EXPECT_EQ(st.Paste(4, d, Greys(), 0, 0, -1, 0, 0, 1, 1).error, StoreError::kNumber);
  // An 8-bit key must be a palette index, so 256 is one too many. The -2 that a paste understands
  // is not a key a chip can be cut with.
  EXPECT_EQ(st.Cut(src, 1, 256, 0, 0, 1, 1), StoreError::kKey);
  EXPECT_EQ(st.Cut(src, 1, -2, 0, 0, 1, 1), StoreError::kKey);
}

TEST(ChipStore, Depth24KeysAndDepthRefusal) {
  // Black, red, black, grey.
  Surface src = Make(4, 1, 24, {0, 0, 0, 0, 0, 255, 0, 0, 0, 9, 9, 9});
  ChipStore st;
  ASSERT_EQ(st.Allocate(1000), StoreError::kNone);
  ASSERT_EQ(st.Cut(src, 0, 0, 0, 0, 4, 1), StoreError::kNone);  // key black
  ASSERT_EQ(st.Cut(src, 1, -1, 0, 0, 4, 1), StoreError::kNone);
  EXPECT_EQ(st.Entry(0)->key, kChip24KeyBase);
  EXPECT_EQ(st.Entry(1)->key, kChip24NoKey);
  EXPECT_EQ(st.Entry(1)->size, 12);
  // The background of 5s occurs nowhere in the chip, so skipped pixels can be told from drawn
  // ones.
  auto paste = [&](int chip, int32_t key) {
    Surface d = Make(4, 1, 24, Bytes(12, 5));
    EXPECT_TRUE(st.Paste(chip, d, Greys(), 0, 0, key, 0, 0, -1, -1).ok());
    return Pixels(d);
  };
  EXPECT_EQ(paste(0, -1), (Bytes{5, 5, 5, 0, 0, 255, 5, 5, 5, 9, 9, 9}));
  EXPECT_EQ(paste(0, -2), (Bytes{0, 0, 0, 0, 0, 255, 0, 0, 0, 9, 9, 9}));
  EXPECT_EQ(paste(1, -5), (Bytes{0, 0, 0, 0, 0, 255, 0, 0, 0, 9, 9, 9}));      // no own key: negatives are none
  EXPECT_EQ(paste(1, 0x0000FF), (Bytes{0, 0, 0, 5, 5, 5, 0, 0, 0, 9, 9, 9}));  // red, 0x00BBGGRR
  Surface d8 = Make(4, 1, 8);
  EXPECT_EQ(st.Paste(1, d8, Greys(), 0, 0, -1, 0, 0, -1, -1).error, StoreError::kDepth);
  EXPECT_EQ(Pixels(d8), Bytes(4, 0));
  // This is the first value that no longer fits into the 24 bits of a colour.
  EXPECT_EQ(st.Cut(src, 2, 0x01000000, 0, 0, 1, 1), StoreError::kKey);
}

TEST(ChipStore, FrameBox) {
  // Nine 8-bit chips: chip k is 2 x 1 of value 10 + k, except the left column (k 0, 3, 6)
  // which is 1 x 2 of 10 + k.
  Surface src = Make(2, 2, 8);
  ChipStore st;
  ASSERT_EQ(st.Allocate(4000), StoreError::kNone);
  for (int k = 0; k < 9; ++k) {
    const bool leftColumn = k % 3 == 0;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) src.row(y)[x] = static_cast<uint8_t>(10 + k);
    ASSERT_EQ(st.Cut(src, k, -1, 0, 0, leftColumn ? 1 : 2, leftColumn ? 2 : 1), StoreError::kNone);
  }
  std::array<ChipStore::Piece, 9> pieces;
  // Pieces go row by row: 0 to 2 are the top left, middle and right, 3 to 5 the centre row, 6 to 8
  // the bottom. The -1 lets each chip use its own key.
  for (int k = 0; k < 9; ++k) pieces[k] = {k, -1};
  auto frame = [&](int columns, int rows) {
    Surface d = Make(12, 7, 8);
    const PasteResult r = st.DrawFrame(d, Greys(), 1, 1, columns, rows, pieces);
    EXPECT_TRUE(r.ok());
    std::vector<std::string> lines;
    for (int y = 0; y < 7; ++y) {
      std::string line;
      for (int x = 0; x < 12; ++x) line += d.row(y)[x] ? static_cast<char>('a' + d.row(y)[x] - 10) : '.';
      lines.push_back(line);
    }
    return std::pair{lines, r.drawn};
  };
  {
    // With one column and one row just the top left piece is drawn, without a right or bottom one.
    const auto [lines, drawn] = frame(1, 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"............", ".a..........", ".a..........", "............",
                                               "............", "............", "............"}));
    EXPECT_EQ(Box(drawn), (std::array{1, 1, 1, 2}));
  }
  {
    // The width is 1 + 3 x 2 + 2 = 9, with the middle piece repeated three times. Rows are 2
    // apart, the height of the left pieces, so the others, 1 high, leave gaps between the lines.
    const auto [lines, drawn] = frame(5, 3);
    EXPECT_EQ(lines, (std::vector<std::string>{"............", ".abbbbbbcc..", ".a..........", ".deeeeeeff..",
                                               ".d..........", ".ghhhhhhii..", ".g.........."}));
    EXPECT_EQ(Box(drawn), (std::array{1, 1, 9, 6}));
  }
  // Two columns are the left and the right piece, with no middle between them.
  EXPECT_EQ(frame(2, 1).first[1], ".acc........");
  EXPECT_EQ(frame(0, 3).second.w, 0);
  // Enormous counts stop at the surface's edges.
  EXPECT_EQ(frame(1 << 30, 1 << 30).first[3], ".deeeeeeeeee");
  // A piece is only checked when it is drawn; a bad one refuses the whole frame.
  pieces[4].chip = 40;
  Surface d = Make(12, 7, 8);
  // With two columns the middle pieces are not used, so the bad chip number in piece 4 does no
  // harm.
  EXPECT_TRUE(st.DrawFrame(d, Greys(), 0, 0, 2, 3, pieces).ok());
  Surface e = Make(12, 7, 8);
  EXPECT_EQ(st.DrawFrame(e, Greys(), 0, 0, 3, 3, pieces).error, StoreError::kNumber);
  // Pieces 0 to 3 are good and come before the bad one, yet nothing of them is drawn: the pieces
  // needed are checked before the first is pasted.
  EXPECT_EQ(Pixels(e), Bytes(12 * 7, 0));
}

}  // namespace
}  // namespace m32vn
