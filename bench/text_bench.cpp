// Glyph drawing: a 40-character line with a warm and with a cold glyph cache, and a page
// of 400 anti-aliased characters on a 24-bit surface, the way the message window lays
// them out (measure, draw, advance).
#include <benchmark/benchmark.h>

#include <string>

#include "base/cp932.h"
#include "text/glyphs.h"

namespace {

using namespace m32vn;

// 40 characters of ordinary message text: kanji, kana, punctuation, a few half-width.
std::string Line40() {
  return Sjis("今日は晴れていたので、少し遠くの海まで歩いてみることにした。波の音がAB静かに響");
}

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

}  // namespace
