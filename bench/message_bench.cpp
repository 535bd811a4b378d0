// The message display on a headless engine, as _mes runs it (expand the text into the
// buffer, load the speed, one text step): a 40-character line at speed 0, which is drawn
// within the one step, with a warm and with a cold glyph cache; and a page of 400
// anti-aliased characters on a 24-bit slot, pages per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/cp932.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"
#include "text/glyphs.h"
#include "text/text_system.h"

namespace {

using namespace m32vn;

std::string Line40() { return Sjis("今日は晴れていたので、少し遠くの海まで歩いてみることにした。波の音がAB静かに響"); }

// A started engine whose slot 0 has the given depth and a text area of width x height.
struct MessageBench {
  HeadlessPlatform platform;
  TempFolder game{"m32vn-bench-"};
  std::unique_ptr<Engine> engine;
  MessageBench(int depth, int32_t width, int32_t height) {
    Configuration config = Configuration::Defaults();
    config[kCfgScreenWidth] = "1100";
    config[kCfgScreenHeight] = "480";
    engine = AssembleEngine(platform, config);
    const uint8_t end[] = {0, 0, 4, 0};
    StartEngine(*engine, game.path(), std::make_unique<ImageBuffer>(end, end + sizeof end));
    WinSlot& s = engine->gfx().slots[0];
    if (depth == 24) s.surface.Create(1100, 480, 24);
    s.textLeft = s.textX = s.lineStart = s.textTop = s.textY = 0;
    s.textWidth = width;
    s.textHeight = height;
    engine->m.vars.Set(1023, 0);
  }
  // One message, start to end of its first step; false when it did not finish there.
  bool Show(const std::string& text) {
    WinSlot& s = engine->gfx().slots[0];
    s.textX = s.lineStart = s.textY = 0;
    BeginMessage(*engine, 0, text.c_str());
    LoadSpeed(*engine);
    return TextStep(*engine) == TextStepResult::kDone;
  }
};

void Line(benchmark::State& state, bool cold) {
  MessageBench b(8, 1100, 480);
  const std::string text = Line40();
  GlyphRenderer& r = b.engine->text().renderer();
  if (!b.Show(text)) state.SkipWithError("the line did not fit in one step");
  int64_t chars = 0;
  for (auto _ : state) {
    if (cold) r.fonts().ClearCache();
    b.Show(text);
    chars += 40;
    benchmark::DoNotOptimize(b.engine->gfx().slots[0].surface.data());
  }
  state.counters["chars/s"] = benchmark::Counter(static_cast<double>(chars), benchmark::Counter::kIsRate);
}

void BM_MesLine40Cached(benchmark::State& state) { Line(state, false); }
void BM_MesLine40Uncached(benchmark::State& state) { Line(state, true); }
BENCHMARK(BM_MesLine40Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MesLine40Uncached)->Unit(benchmark::kMicrosecond);

void BM_MesPage400Smooth24(benchmark::State& state) {
  // Ten lines of 40 at size 24 smoothed, with the start-up style (26 x 25 cells).
  MessageBench b(24, 40 * 26, 10 * 25);
  b.engine->text().renderer().CreateMessageFont(24, 1, GothicFaceName());
  std::string page;
  for (int i = 0; i < 10; ++i) page += Line40();
  if (!b.Show(page)) state.SkipWithError("the page did not fit in one step");
  int64_t pages = 0;
  for (auto _ : state) {
    b.Show(page);
    benchmark::DoNotOptimize(b.engine->gfx().slots[0].surface.data());
    ++pages;
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MesPage400Smooth24)->Unit(benchmark::kMicrosecond);

}  // namespace
