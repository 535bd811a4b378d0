/*
 * Tests the step that moves pixels off the entries StaticEntriesUsed reports at both ends of the
 * palette: 9 and 246 still count, 10 and 245 do not. Each picture is remapped in place and then
 * compared with what it showed before.
 */
#include <gtest/gtest.h>

#include "formats/picture.h"

namespace m32vn {
namespace {

// Entry i is the grey (i, i, i), so no two entries share a colour and a shown colour identifies
// its entry.
IndexedPicture Picture(std::vector<uint8_t> pixels) {
  IndexedPicture p;
  p.width = static_cast<int32_t>(pixels.size());
  p.height = 1;
  p.pixels = std::move(pixels);
  for (int i = 0; i < 256; ++i) p.colours[i] = 0x010101u * static_cast<uint32_t>(i);
  p.colourCount = 256;
  return p;
}

TEST(StaticPaletteEntries, RemapMovesColoursIntoFreeEntriesAndKeepsWhatPixelsShow) {
  IndexedPicture p = Picture({0, 9, 10, 200, 246, 255, 0});
  EXPECT_EQ(StaticEntriesUsed(p), (std::vector<int>{0, 9, 246, 255}));
  std::vector<uint32_t> shown;
  for (uint8_t v : p.pixels) shown.push_back(p.colours[v]);
  ASSERT_TRUE(RemapStaticEntries(p));
  EXPECT_TRUE(StaticEntriesUsed(p).empty());
  for (size_t i = 0; i < p.pixels.size(); ++i) EXPECT_EQ(p.colours[p.pixels[i]], shown[i]) << i;
  EXPECT_EQ(p.pixels[2], 10);  // entries already in use keep their place
  EXPECT_EQ(p.pixels[0], 11);  // the first free entry
  EXPECT_EQ(p.pixels[6], 11);
}

TEST(StaticPaletteEntries, RemapRefusesWhenTooFewEntriesAreFree) {
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  IndexedPicture p = Picture(all);
  const IndexedPicture before = p;
  // All 256 entries are in use, so nothing is free; a refusal must leave the pixels as they were.
  EXPECT_FALSE(RemapStaticEntries(p));
  EXPECT_EQ(p.pixels, before.pixels);
  IndexedPicture clean = Picture({10, 11, 245});
  EXPECT_TRUE(StaticEntriesUsed(clean).empty());
  EXPECT_TRUE(RemapStaticEntries(clean));
  EXPECT_EQ(clean.pixels, (std::vector<uint8_t>{10, 11, 245}));
}

}  // namespace
}  // namespace m32vn
