// The font and glyph layer: the extent rules as a table, the fitting, the weights, the
// gaiji strip, the mask operations, and real rendering with the IPA faces the setup script
// installs (metrics, golden pixels of one line per style, fallbacks).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "support/script_run.h"
#include "text/glyphs.h"

namespace m32vn {
namespace {

TextStyle Style(int32_t flags, int32_t spacing = 0, int32_t lineSpacing = 0) {
  TextStyle s;
  s.flags = flags;
  s.charSpacing = spacing;
  s.lineSpacing = lineSpacing;
  return s;
}

// ---- extent rules

TEST(TextExtents, CharCellsByStyle) {
  struct Case {
    int32_t flags, spacing, lineSpacing;
    Extent cell, mask, shadow;
  };
  // A 24 x 24 glyph.
  const Case cases[] = {
      {0, 0, 0, {24, 24}, {24, 24}, {0, 0}},
      {1, 0, 0, {25, 24}, {25, 24}, {0, 0}},
      {2, 0, 0, {25, 25}, {24, 24}, {24, 24}},
      {3, 0, 0, {26, 25}, {25, 24}, {25, 24}},  // the start-up style
      {7, 0, 0, {26, 25}, {25, 24}, {25, 24}},  // the box changes no size
      {8, 0, 0, {24, 24}, {24, 24}, {0, 0}},    // tight cells: the bare glyph
      {9, 0, 0, {24, 24}, {24, 24}, {0, 0}},
      {10, 0, 0, {24, 24}, {24, 24}, {23, 23}},  // tight shadow is a pixel narrower and shorter
      {11, 0, 0, {24, 24}, {24, 24}, {23, 23}},
      {3, 4, 6, {30, 31}, {29, 30}, {29, 30}},
      {11, 4, 6, {28, 30}, {28, 30}, {27, 29}},
      {0, -30, 0, {-6, 24}, {-6, 24}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " spacing " << c.spacing << "," << c.lineSpacing);
    const TextStyle st = Style(c.flags, c.spacing, c.lineSpacing);
    EXPECT_EQ(CharCell({24, 24}, st), c.cell);
    const PaintPlan p = PlanChar({24, 24}, st);
    EXPECT_EQ(p.cell, c.cell);
    EXPECT_EQ(p.mask, c.mask);
    EXPECT_EQ(p.shadow, c.shadow);
  }
}

TEST(TextExtents, LinesAndColumns) {
  // Five characters, bare run 100 x 20, widest 20, heights 100.
  struct Case {
    int32_t flags;
    Extent line, column;
  };
  const Case cases[] = {
      {0, {110, 22}, {21, 110}}, {1, {115, 22}, {21, 115}},  {2, {115, 23}, {22, 115}},
      {3, {120, 23}, {23, 115}}, {11, {110, 22}, {21, 110}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const TextStyle st = Style(c.flags, 2, 2);
    EXPECT_EQ(LineExtent({100, 20}, 5, st), c.line);
    EXPECT_EQ(ColumnExtent(20, 100, 5, Style(c.flags, 1, 2)), c.column);
  }
  // Absurd cells saturate instead of overflowing.
  EXPECT_EQ(LineExtent({100, 20}, 5, Style(0, INT32_MAX, INT32_MAX)).w, INT32_MAX);
}

TEST(TextExtents, GlyphPlacement) {
  EXPECT_EQ(GlyphPlaceInLine(10, 20, Style(3, 5, 3)), (Offset{12, 21}));
  EXPECT_EQ(GlyphPlaceInLine(10, 20, Style(3, -3, -1)), (Offset{9, 20}));
  // A column's right edge at 100, a glyph 24 wide.
  EXPECT_EQ(GlyphPlaceInColumn(100, 20, 24, Style(0)), (Offset{76, 20}));
  EXPECT_EQ(GlyphPlaceInColumn(100, 20, 24, Style(1)), (Offset{75, 20}));
  EXPECT_EQ(GlyphPlaceInColumn(100, 20, 24, Style(2)), (Offset{75, 20}));
  EXPECT_EQ(GlyphPlaceInColumn(100, 20, 24, Style(3, 2, 4)), (Offset{73, 22}));
  EXPECT_EQ(GlyphPlaceInColumn(100, 20, 24, Style(10)), (Offset{75, 19}));
  EXPECT_EQ(GlyphPlaceInColumn(100, 20, 24, Style(9)), (Offset{75, 20}));
  EXPECT_EQ(LineRunSpacing(Style(3, 1)), 3);
  EXPECT_EQ(LineRunSpacing(Style(11, 1)), 1);
  EXPECT_EQ(ColumnRunSpacing(Style(2, 0, 4)), 5);
  EXPECT_EQ(ColumnRunSpacing(Style(0, 0, 4)), 4);
}

TEST(TextExtents, StyleOverridesSaveTheFirstValue) {
  std::array<int32_t, 7> cells{255, 0, 0, 3, 0, 0, 0};
  StyleOverride o;
  EXPECT_TRUE(o.Set(cells, 0, 250));
  EXPECT_TRUE(o.Set(cells, 0, 251));
  EXPECT_TRUE(o.Set(cells, 6, 9));
  EXPECT_FALSE(o.Set(cells, 7, 1));
  EXPECT_FALSE(o.Set(cells, -1, 1));
  EXPECT_EQ(cells[0], 251);
  o.Restore(cells);
  EXPECT_EQ(cells, (std::array<int32_t, 7>{255, 0, 0, 3, 0, 0, 0}));
  EXPECT_FALSE(o.Overridden(0));
}

// ---- fitting

TEST(FontFitting, ReducesThenFallsBack) {
  // A face whose line is 1.5 times its height, and one that never fits.
  const auto tall = [](bool fallback, int32_t h) { return Extent{3 * h, fallback ? h : h * 3 / 2}; };
  auto fit = FitFontSize(24, false, false, tall);
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->size, 16);  // 17 * 3 / 2 = 25 is too tall, 16 * 3 / 2 = 24 fits
  EXPECT_FALSE(fit->fallback);
  const auto never = [](bool fallback, int32_t h) { return fallback ? Extent{3 * h, h} : Extent{1000, 1000}; };
  fit = FitFontSize(24, false, false, never);
  ASSERT_TRUE(fit);
  EXPECT_TRUE(fit->fallback);
  EXPECT_EQ(fit->size, 24);
  EXPECT_FALSE(FitFontSize(24, false, false, [](bool, int32_t) { return Extent{1000, 1000}; }));
  EXPECT_FALSE(FitFontSize(0, false, false, [](bool, int32_t h) { return Extent{3 * h, h}; }));
  // Smooth: measured at twice the height against twice the limits.
  fit = FitFontSize(24, true, true, [](bool, int32_t h) { return Extent{3 * h, h}; });
  ASSERT_TRUE(fit);
  EXPECT_EQ(fit->size, 24);
  int calls = 0;
  FitFontSize(INT32_MAX, false, true, [&](bool, int32_t) {
    ++calls;
    return Extent{1, 1'000'000};
  });
  EXPECT_LE(calls, kMaxPixelHeight);  // bounded however large the request
}

// ---- weights

TEST(AntialiasWeights, DefaultsAndLevels) {
  AntialiasWeights w;
  EXPECT_EQ(w.entry(1), 144 * 512);
  EXPECT_EQ(w.entry(8), 144 * 512);
  EXPECT_EQ(w.entry(6), 96 * 512);
  EXPECT_EQ(w.entry(13), 48 * 512);
  EXPECT_EQ(w.entry(15), 0);
  EXPECT_EQ(w.LevelBlends(1), true);
  EXPECT_EQ(w.LevelBlends(4), false);
  EXPECT_EQ(w.LevelBlends(5), std::nullopt);
  w.SetLevel(2, 0);
  for (int p : {3, 5, 6, 9, 10, 12}) EXPECT_EQ(w.entry(p), 0);
  EXPECT_EQ(w.LevelBlends(2), false);
  w.SetLevel(4, 100000);  // held to full background
  EXPECT_EQ(w.entry(15), 256 * 512);
  w.SetLevel(0, 7);
  EXPECT_EQ(w.entry(1), 144 * 512);
}

// ---- gaiji strip

TEST(GaijiStrip, Positions) {
  const std::pair<uint16_t, int> cases[] = {{0xEB9F, 0},   {0xEBFC, 93},  {0xEC40, 94}, {0xEC41, 95},
                                            {0xEC7E, 156}, {0xEC80, 157}, {0xEC9E, 187}};
  for (auto [code, pos] : cases) EXPECT_EQ(GaijiStrip::Position(code), pos) << std::hex << code;
  for (uint16_t code : {0xEB40, 0xEB9E, 0xEBFD, 0xEC7F, 0xEC9F, 0x889F}) EXPECT_FALSE(GaijiStrip::Position(code));
}

TEST(GaijiStrip, BuildsFromCellsAndStaysInsideTheSurface) {
  Surface s;
  ASSERT_TRUE(s.Create(32, 20, 24));  // two cells in a row, then a row cut short
  s.row(0)[0 * 3 + 2] = 1;            // cell 0 (0,0): red only
  s.row(3)[(16 + 5) * 3] = 9;         // cell 1 (5,3)
  s.row(17)[1 * 3 + 1] = 1;           // cell 2 (1,1), starting at x 0, y 16
  GaijiStrip g;
  g.Build(s);
  EXPECT_TRUE(g.loaded());
  EXPECT_EQ(g.Row(0, 0), 0x8000);
  EXPECT_EQ(g.Row(1, 3), 0x8000 >> 5);
  EXPECT_EQ(g.Row(2, 1), 0x4000);
  EXPECT_EQ(g.Row(2, 5), 0);  // below the surface
  EXPECT_EQ(g.Row(187, 0), 0);
  Surface tiny;
  ASSERT_TRUE(tiny.Create(3, 2, 8));
  tiny.row(1)[2] = 5;
  g.Build(tiny);
  EXPECT_EQ(g.Row(0, 1), 0x2000);
}

// ---- mask operations

GlyphCell Cell(int32_t w, int32_t h, std::initializer_list<std::pair<int, int>> set) {
  GlyphCell c;
  c.advance = c.width = w;
  c.height = h;
  c.pitch = (w + 7) / 8;
  c.bits.assign(static_cast<size_t>(c.pitch) * h, 0);
  for (auto [x, y] : set) c.bits[static_cast<size_t>(y) * c.pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return c;
}

std::string Row(const KanjiWindow& m, int32_t y, int32_t w) {
  std::string s;
  for (int32_t x = 0; x < w; ++x) s += m.Pixel(x, y) ? '#' : '.';
  return s;
}

TEST(KanjiWindow, BlitClipsAndBoldThickens) {
  KanjiWindow m;
  ASSERT_TRUE(m.Create(33, 4));
  EXPECT_EQ(m.width(), 64);
  EXPECT_EQ(m.pitch() % 4, 0);
  m.Blit(Cell(10, 2, {{0, 0}, {9, 0}, {4, 1}}), 5, 1, 13);
  EXPECT_EQ(Row(m, 1, 16), ".....#..........");  // column 14 lies past the clip
  EXPECT_EQ(Row(m, 2, 16), ".........#......");
  m.Embolden(12, 4, 1);
  EXPECT_EQ(Row(m, 1, 16), ".....##.........");
  m.Embolden(12, 4, 3);
  EXPECT_EQ(Row(m, 1, 16), ".....#####......");
  m.ClearUsed();
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(Row(m, y, 64), std::string(64, '.'));
  EXPECT_FALSE(m.Create(0, 4));
}

// ---- with the installed faces

// The face files the goldens were made with. When a file differs, or FreeType is another
// version, the golden tests are skipped with a message instead of failing.
struct PinnedFace {
  const char* file;
  uintmax_t size;
  uint64_t hash;  // FNV-1a 64 of the first MiB
};
constexpr PinnedFace kGothic{"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 6235344, 0x8a7fe96f254b1523ull};
constexpr PinnedFace kMincho{"/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", 8046712, 0x5ba6d2c985c38461ull};
constexpr int kFreeTypeVersion[3] = {2, 12, 1};

uint64_t Fnv(const uint8_t* p, size_t n, uint64_t h = 14695981039346656037ull) {
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// The first MiB is enough to tell font builds apart, and keeps the check cheap under the
// sanitizers.
uint64_t FileHash(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes(1 << 20);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return Fnv(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<size_t>(in.gcount()));
}

// Why the installed faces cannot be used for exact pixels, or "" when they can.
std::string FaceMismatch(FontLibrary& lib) {
  for (const PinnedFace& f : {kGothic, kMincho}) {
    std::error_code ec;
    if (std::filesystem::file_size(f.file, ec) != f.size || ec || FileHash(f.file) != f.hash)
      return std::string(f.file) + " is missing or differs";
  }
  if (std::filesystem::weakly_canonical(lib.Resolve(GothicFaceName()).path) != kGothic.file)
    return "the gothic name does not resolve to IPA Gothic";
  FT_Library ft;
  FT_Int v[3] = {};
  if (FT_Init_FreeType(&ft) == 0) {
    FT_Library_Version(ft, &v[0], &v[1], &v[2]);
    FT_Done_FreeType(ft);
  }
  if (v[0] != kFreeTypeVersion[0] || v[1] != kFreeTypeVersion[1] || v[2] != kFreeTypeVersion[2])
    return "FreeType is not 2.12.1";
  return "";
}

#define REQUIRE_IPA_FONTS(lib)                                              \
  do {                                                                      \
    const std::string why = FaceMismatch(lib);                              \
    if (!why.empty()) GTEST_SKIP() << "pinned IPA fonts unusable: " << why; \
  } while (0)

TEST(Fonts, NamesResolveToTheIpaFaces) {
  FontLibrary lib;
  REQUIRE_IPA_FONTS(lib);
  const auto file = [&](const std::string& name) {
    return std::filesystem::weakly_canonical(lib.Resolve(name).path).filename().string();
  };
  EXPECT_EQ(file(GothicFaceName()), "ipag.ttf");
  EXPECT_EQ(file(MinchoFaceName()), "ipam.ttf");
  EXPECT_EQ(file(Sjis("ＭＳ Ｐゴシック")), "ipagp.ttf");
  EXPECT_EQ(file(Sjis("知らない書体")), "ipag.ttf");  // unknown: a Japanese fixed-pitch face
  EXPECT_EQ(file("DejaVu Sans"), "ipag.ttf");         // known but without Japanese
  EXPECT_EQ(file(""), "ipag.ttf");
  EXPECT_EQ(ClassOfFace(Sjis("ＭＳ Ｐゴシック")), FaceClass::kGothic);
  EXPECT_EQ(ClassOfFace(MinchoFaceName()), FaceClass::kMincho);
  EXPECT_EQ(ClassOfFace("Arial"), FaceClass::kOther);
}

TEST(Fonts, OverridesAndUnusableFilesFallBackWithOneWarning) {
  test::TempDir dir;
  dir.Write("broken.ttf", std::string("not a font"));
  std::vector<std::string> warnings;
  FontOptions opt;
  opt.minchoFile = (dir.path() / "broken.ttf").string();
  opt.gothicFile = (dir.path() / "missing.ttf").string();
  opt.warn = [&](std::string_view w) { warnings.emplace_back(w); };
  FontLibrary lib(opt);
  EXPECT_EQ(lib.Resolve(MinchoFaceName()).path, opt.minchoFile);
  const FontId mincho = lib.Open(MinchoFaceName(), 16);
  lib.Open(MinchoFaceName(), 24);
  lib.Open(GothicFaceName(), 16);
  GlyphRenderer r(lib);
  r.CreateMessageFont(20, 0, MinchoFaceName());
  // Each bad file is named once; the text still has a face.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("broken.ttf"), std::string::npos);
  EXPECT_NE(warnings[1].find("missing.ttf"), std::string::npos);
  if (FaceMismatch(lib).empty()) {
    EXPECT_EQ(std::filesystem::weakly_canonical(lib.FileOf(mincho)), kGothic.file);
    EXPECT_EQ(r.MeasureChar(Sjis("亜"), Style(0)).w, 20);
  }
}

TEST(Fonts, ListsOnlyFixedPitchFacesBeyondTheBuiltIns) {
  const std::vector<std::string> builtin = {"/fonts/ipag.ttf", "/fonts/ipam.ttf"};
  const struct {
    InstalledFace face;
    bool listed;
  } cases[] = {
      {{"Takao Gothic", 100, true, "/fonts/takao.ttf"}, true}, {{"Some CJK", 90, true, "/fonts/cjk.otf"}, true},
      {{"Proportional", 0, true, "/fonts/p.ttf"}, false},      {{"@Vertical", 100, true, "/fonts/v.ttf"}, false},
      {{"Bitmap", 100, false, "/fonts/b.pcf"}, false},         {{"IPAGothic", 90, true, "/fonts/ipag.ttf"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ListableFace(c.face, builtin), c.listed) << c.face.family;
  FontLibrary lib;
  const auto names = lib.FixedPitchFaces(3);
  EXPECT_LE(names.size(), 3u);
  for (const std::string& n : names) EXPECT_NE(Cp932ToUtf8(n), "IPAGothic");
}

TEST(Glyphs, MetricsOfTheMessageFont) {
  FontLibrary lib;
  REQUIRE_IPA_FONTS(lib);
  GlyphRenderer r(lib);
  EXPECT_EQ(r.messageFont().pixelHeight, 16);
  EXPECT_EQ(r.MeasureChar(Sjis("亜"), Style(3)).w, 18);
  // The painted rectangle is the cell, in a line at the pen and in a column left of x.
  Surface s;
  ASSERT_TRUE(s.Create(120, 40, 8));
  const Palette pal{};
  const DrawResult line = r.DrawChar(s, pal, Sjis("亜い"), 10, 20, Style(3), false);
  EXPECT_EQ(line.bytes, 2);
  EXPECT_EQ(std::tie(line.painted.x, line.painted.y, line.painted.w, line.painted.h), std::tuple(10, 20, 18, 17));
  const DrawResult column = r.DrawChar(s, pal, Sjis("亜"), 100, 5, Style(3, 2, 2), true);
  EXPECT_EQ(std::tie(column.painted.x, column.painted.y, column.painted.w, column.painted.h),
            std::tuple(100 - 16 - 1 - 2, 6, 20, 19));
  // Size 24 smooth: a font 48 high, extents halved.
  EXPECT_TRUE(r.CreateMessageFont(24, 1, GothicFaceName()));
  EXPECT_EQ(r.messageFont().pixelHeight, 48);
  struct Case {
    const char* text;
    int32_t flags;
    CharMeasure m;
  };
  const Case cases[] = {
      {"亜", 3, {26, 25, 2}}, {"亜", 0, {24, 24, 2}}, {"亜", 11, {24, 24, 2}},
      {"A", 3, {14, 25, 1}},  {"ｱ", 0, {12, 24, 1}},  {"", 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const CharMeasure m = r.MeasureChar(Sjis(c.text), Style(c.flags));
    EXPECT_EQ(std::tie(m.w, m.h, m.bytes), std::tie(c.m.w, c.m.h, c.m.bytes)) << c.text << " " << c.flags;
  }
  EXPECT_EQ(r.MeasureString(Sjis("亜A亜"), Style(3), false), (Extent{66, 25}));
  EXPECT_EQ(r.MeasureString(Sjis("亜A亜"), Style(3), true), (Extent{26, 75}));
  // A lead byte at the end stands alone.
  EXPECT_EQ(r.MeasureChar("\x88", Style(0)).bytes, 1);
}

TEST(Glyphs, CacheHoldsEachCharacterOnce) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  Surface s;
  ASSERT_TRUE(s.Create(64, 32, 8));
  const Palette pal{};
  r.DrawChar(s, pal, Sjis("亜"), 0, 0, Style(0), false);
  const size_t once = lib.CachedGlyphs();
  r.DrawChar(s, pal, Sjis("亜"), 20, 0, Style(0), false);
  EXPECT_EQ(lib.CachedGlyphs(), once);
  r.DrawChar(s, pal, Sjis("亜"), 20, 0, Style(1), false);  // the bold cell is its own entry
  EXPECT_EQ(lib.CachedGlyphs(), once + 1);
}

TEST(Glyphs, ARenderingLeavesNothingOfTheLastOne) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  const Extent wide = r.RenderGlyphRun(Sjis("亜亜亜亜"), 3, true, false);
  const Extent one = r.RenderGlyphRun("i", 0, false, false);
  for (int32_t y = 0; y < wide.h; ++y)
    for (int32_t x = one.w; x < wide.w + 2; ++x) ASSERT_FALSE(r.mask().Pixel(x, y)) << x << "," << y;
}

Palette TestPalette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint32_t>(i) << 16 | static_cast<uint32_t>(255 - i) << 8 | 0x40;
  return p;
}

TEST(Glyphs, SmoothCompositingBlendsByCoverage) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  r.SetAntialias(1);
  // Output pixels 0-5 get coverage 0, 1, 2, 3, 4 and 1 (bottom-left) subpixels.
  const GlyphCell cell =
      Cell(12, 2, {{2, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {6, 1}, {8, 0}, {9, 0}, {8, 1}, {9, 1}, {10, 1}});
  r.RenderGlyphRun("", 0, false, false);
  r.mask().Blit(cell, 0, 0, 12);
  Palette pal{};
  pal[7] = 0xFF6464;  // red 255, green and blue 100
  Surface s;
  ASSERT_TRUE(s.Create(8, 1, 24));
  for (int i = 0; i < 8; ++i) s.row(0)[3 * i] = 200, s.row(0)[3 * i + 1] = 0, s.row(0)[3 * i + 2] = 0;
  r.CompositeGlyphMask(s, pal, 7 + 256, 0, 0, 6, 1);
  const uint8_t* p = s.row(0);
  // blue: 100 + (200 - 100) * w / 256; red: 255 + (0 - 255) * w / 256, truncated toward zero.
  const int expectBlue[6] = {200, 156, 137, 118, 100, 156};
  const int expectRed[6] = {0, 112, 160, 208, 255, 112};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p[3 * i], expectBlue[i]) << i;
    EXPECT_EQ(p[3 * i + 2], expectRed[i]) << i;
  }
  EXPECT_EQ(p[3 * 6], 200);  // outside the width
  // A palette surface takes the top-left subpixel only, never blending.
  Surface s8;
  ASSERT_TRUE(s8.Create(6, 1, 8));
  r.CompositeGlyphMask(s8, pal, 7, 0, 0, 6, 1);
  const int expect8[6] = {0, 7, 7, 7, 7, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s8.row(0)[i], expect8[i]) << i;
}

TEST(Glyphs, DrawingOffTheSurfaceWritesNothingOutside) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  Surface s;
  ASSERT_TRUE(s.Create(20, 10, 24));
  const Palette pal = TestPalette();
  for (const auto& [x, y] : {std::pair{-10, -8}, {15, 5}, {-1000, 3}, {INT32_MAX, 0}, {INT32_MIN, INT32_MIN}}) {
    r.DrawChar(s, pal, Sjis("亜"), x, y, Style(7, 3, 3), false);
    r.DrawChar(s, pal, Sjis("亜"), x, y, Style(7), true);
    r.DrawString(s, pal, Sjis("亜い"), x, y, Style(7), false);
  }
  r.CreateMessageFont(24, 1, GothicFaceName());
  r.DrawString(s, pal, Sjis("亜い"), -5, -5, Style(3), true);
  SUCCEED();  // the sanitizer build checks the writes
}

TEST(Glyphs, UserDefinedCharactersComeFromTheStrip) {
  FontLibrary lib;
  REQUIRE_IPA_FONTS(lib);
  GlyphRenderer r(lib);
  r.CreateMessageFont(24, 0, GothicFaceName());
  Surface strip;
  ASSERT_TRUE(strip.Create(256, 16 * 6, 8));
  // Position 95 is the last cell of the sixth row of 16: mark its corners.
  strip.row(80)[15 * 16] = 1;
  strip.row(95)[15 * 16 + 15] = 1;
  r.gaiji().Build(strip);
  const Extent e = r.RenderGlyphRun("\xEC\x41", 0, false, false);
  EXPECT_EQ(e, (Extent{24, 24}));
  int set = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) set += r.mask().Pixel(x, y);
  EXPECT_EQ(set, 2);
  EXPECT_TRUE(r.mask().Pixel(4, 4));
  EXPECT_TRUE(r.mask().Pixel(19, 19));
  r.RenderGlyphRun("\xEB\x40", 0, false, false);  // outside the 188: only the space
  for (int32_t y = 0; y < 24; ++y) EXPECT_EQ(Row(r.mask(), y, 24), std::string(24, '.'));
}

// Through the instructions: _load_gaiji builds the strip from slot 6 as it is at that
// moment, and the message display, a choice and the direct text output each draw the glyph
// of 0xEC41 (position 95, the 96th 16 x 16 cell of a 3008-wide row) in the middle of a
// 24 x 24 full-width space's cell on a 24-bit slot.
TEST(Glyphs, LoadGaijiDrawsTheStripInMessagesChoicesAndDirectText) {
  FontLibrary lib;
  REQUIRE_IPA_FONTS(lib);
  auto run = test::RunScript(
      "_create_window 6, 0, 0, 0, 3008, 16, 0, 0\n"
      "cls_nodraw 0, 1, 6, 1520, 0, 1, 1\ncls_nodraw 0, 1, 6, 1535, 15, 1, 1\ncls_nodraw 0, 1, 6, 1523, 7, 1, 1\n"
      "_load_gaiji 6\n"
      // Changed after the instruction: the strip keeps what it read.
      "cls_nodraw 0, 0, 6, 1520, 0, 16, 16\ncls_nodraw 0, 1, 6, 1528, 8, 1, 1\n"
      "_create_window 7, 0, 0, 0, 96, 24, 0, 0\n_change_color 7, 24\n"
      "_set_mes_font 24\nlet v[1020], 0\nlet v[1023], 0\n_set_text_area 7, 0, 0, 24, 24\n"
      "_mes 7, \"\\xEC\\x41\"\n"
      // The only item is the cursor item, drawn in its highlighted look, made plain here.
      "let v[1012], 0\n_create_select_surfaces 24\n_clear_select\n_add_select_text 1, \"\\xEC\\x41\"\n"
      "Select v[3], 1, 7, 24, 0, 24, 24\n"
      "_create_text_font 24, 0\n_text_out_surface 7, 48, 0, 0xFFFFFF, v[1], v[2], \"\\xEC\\x41\"\n"
      "let v[5], 1\nend\n");
  ASSERT_EQ(run.cell(5), 1);
  ASSERT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(1), 24);  // the direct text's extent is the space's
  const Surface& s = run.engine->gfx().slots[7].surface;
  const auto lit = [&](int32_t x, int32_t y) {
    const uint8_t* p = s.row(y) + static_cast<size_t>(x) * 3;
    return (p[0] | p[1] | p[2]) != 0;
  };
  for (int32_t left : {0, 24, 48}) {
    std::vector<std::pair<int32_t, int32_t>> set;
    for (int32_t y = 0; y < 24; ++y)
      for (int32_t x = 0; x < 24; ++x)
        if (lit(left + x, y)) set.emplace_back(x, y);
    EXPECT_EQ(set, (std::vector<std::pair<int32_t, int32_t>>{{4, 4}, {7, 11}, {19, 19}})) << "cell at " << left;
  }
}

// ---- golden pixels
//
// One short line per style, drawn with the pinned IPA faces, hashed over the surface's
// pixels. To regenerate after a deliberate change (or for new pinned fonts: update
// kGothic/kMincho/kFreeTypeVersion first), run
//   build/tests/m32vn_tests --gtest_filter='GlyphGoldens.*'
// and copy each "actual" hash the failures print into the table.

struct Golden {
  const char* name;
  int32_t antialias, bpp, flags, spacing, lineSpacing;
  bool vertical, mincho;
  uint64_t hash;
};

const Golden kGoldens[] = {
    {"plain", 0, 8, 0, 0, 0, false, false, 0x714f07a14b7af04bull},
    {"bold", 0, 8, 1, 0, 0, false, false, 0x904078e126d64d89ull},
    {"shadow", 0, 8, 2, 0, 0, false, false, 0xcf1515a2bdb53905ull},
    {"bold shadow box spaced", 0, 24, 7, 2, 2, false, false, 0x3f07480bde190239ull},
    {"tight shadow", 0, 8, 10, 0, 0, false, false, 0xb8ee56ff90e230cdull},
    {"smooth 8-bit", 1, 8, 3, 0, 0, false, false, 0xc8c6c51e613d632dull},
    {"smooth 24-bit", 1, 24, 3, 0, 0, false, false, 0x36c184838aa75819ull},
    {"smooth 24-bit mincho", 1, 24, 0, 0, 0, false, true, 0x70d9f072589ea717ull},
    {"vertical", 0, 24, 3, 0, 0, true, false, 0x657398a8879d6e6cull},
};

uint64_t DrawGolden(const Golden& g) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  r.CreateMessageFont(16, g.antialias, g.mincho ? MinchoFaceName() : GothicFaceName());
  Surface s;
  s.Create(g.vertical ? 40 : 200, g.vertical ? 200 : 40, g.bpp);
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.stride(); ++x) s.row(y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
  TextStyle st = Style(g.flags, g.spacing, g.lineSpacing);
  st.colour = 200;
  st.shadowColour = 30;
  st.boxColour = 90;
  const Palette pal = TestPalette();
  std::string_view text;
  const std::string line = Sjis("あ亜、Ag漢字。");
  text = line;
  int32_t x = g.vertical ? 36 : 2, y = 2;
  while (!text.empty()) {
    const CharMeasure m = r.MeasureChar(text, st);
    r.DrawChar(s, pal, text, x, y, st, g.vertical);
    (g.vertical ? y : x) += g.vertical ? m.h : m.w;
    text.remove_prefix(m.bytes);
  }
  return Fnv(s.data(), static_cast<size_t>(s.stride()) * s.height());
}

TEST(GlyphGoldens, OneLinePerStyle) {
  FontLibrary lib;
  REQUIRE_IPA_FONTS(lib);
  for (const Golden& g : kGoldens)
    EXPECT_EQ(DrawGolden(g), g.hash) << g.name << ": actual 0x" << std::hex << DrawGolden(g);
}

}  // namespace
}  // namespace m32vn
