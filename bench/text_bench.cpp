// Glyph drawing: a 40-character line with a warm and with a cold glyph cache, and a page
// of 400 anti-aliased characters on a 24-bit surface, the way the message window lays
// them out (measure, draw, advance).
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "base/cp932.h"
#include "text/fonts.h"
#include "text/glyphs.h"

namespace {

using namespace m32vn;

// 40 characters of ordinary message text: kanji, kana, punctuation, a few half-width.
std::string Line40() { return Sjis("今日は晴れていたので、少し遠くの海まで歩いてみることにした。波の音がAB静かに響"); }

Palette GreyPalette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) p[i] = static_cast<uint32_t>(i * 0x010101);
  return p;
}

// Draws the text in lines of width pixels; returns the characters drawn.
int64_t DrawText(GlyphRenderer& r, Surface& s, const Palette& pal, std::string_view text, const TextStyle& st,
                 int32_t width) {
  int32_t x = 0, y = 0;
  int64_t n = 0;
  while (!text.empty()) {
    const CharMeasure m = r.MeasureChar(text, st);
    if (x + m.w > width) x = 0, y += m.h;
    r.DrawChar(s, pal, text, x, y, st, false);
    x += m.w;
    text.remove_prefix(m.bytes);
    ++n;
  }
  return n;
}

void Line(benchmark::State& state, bool cold) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  Surface s;
  s.Create(800, 64, 24);
  const Palette pal = GreyPalette();
  const std::string text = Line40();
  const TextStyle st;  // bold and shadow, as at start-up
  int64_t chars = 0;
  for (auto _ : state) {
    if (cold) lib.ClearCache();
    chars += DrawText(r, s, pal, text, st, 800);
    benchmark::DoNotOptimize(s.data());
  }
  state.counters["chars/s"] = benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsRate);
}

void BM_Line40Cached(benchmark::State& state) { Line(state, false); }
void BM_Line40Uncached(benchmark::State& state) { Line(state, true); }
BENCHMARK(BM_Line40Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Line40Uncached)->Unit(benchmark::kMicrosecond);

void BM_Page400Smooth24(benchmark::State& state) {
  FontLibrary lib;
  GlyphRenderer r(lib);
  r.CreateMessageFont(24, 1, GothicFaceName());
  Surface s;
  s.Create(1024, 400, 24);
  const Palette pal = GreyPalette();
  std::string page;
  for (int i = 0; i < 10; ++i) page += Line40();
  const TextStyle st;
  DrawText(r, s, pal, page, st, 40 * 26);  // warm the cache
  int64_t pages = 0;
  for (auto _ : state) {
    DrawText(r, s, pal, page, st, 40 * 26);
    benchmark::DoNotOptimize(s.data());
    ++pages;
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Page400Smooth24)->Unit(benchmark::kMicrosecond);

// The first page of a new font library (its faces found, opened and every glyph drawn
// for the first time), beside FreeType alone opening the same file and rendering the
// same 400 characters: what looking the faces up and our drawing add to a cold start.
void BM_ColdPage400(benchmark::State& state) {
  std::string page;
  for (int i = 0; i < 10; ++i) page += Line40();
  Surface s;
  s.Create(1024, 400, 24);
  const Palette pal = GreyPalette();
  const TextStyle st;
  for (auto _ : state) {
    FontLibrary lib;
    GlyphRenderer r(lib);
    r.CreateMessageFont(24, 1, GothicFaceName());
    DrawText(r, s, pal, page, st, 40 * 26);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_ColdPage400)->Unit(benchmark::kMicrosecond);

void BM_ColdPage400FreeTypeAlone(benchmark::State& state) {
  const FaceFile file = FontLibrary().Resolve(GothicFaceName());
  std::string utf8;
  for (int i = 0; i < 10; ++i) utf8 += Cp932ToUtf8(Line40());
  std::u32string codes;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    codes.push_back(cp);
    i += static_cast<size_t>(n);
  }
  for (auto _ : state) {
    FT_Library ft = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&ft) != 0 || FT_New_Face(ft, file.path.c_str(), file.index, &face) != 0) {
      state.SkipWithError("no face");
      break;
    }
    FT_Set_Pixel_Sizes(face, 0, 24);
    for (char32_t c : codes) {
      FT_Load_Char(face, c, FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(ft);
  }
}
BENCHMARK(BM_ColdPage400FreeTypeAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
