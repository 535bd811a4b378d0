// The message display's layout over arbitrary message bytes and styles. The first bytes
// choose the style cells, the writing direction, the text area (often larger than the
// surface, or off it), its margins, tab and indent char, the surface depth, and whether
// the text is laid out step by step (with page waits ended as the player would) or at
// once; the rest is the message, escapes and all. Any read or write outside a buffer,
// a hang, or a crash is a bug. Each input runs on a fresh headless engine in a game
// folder of its own. Most inputs use the fixed cells (fast and exact); one in sixteen
// draws real glyphs, smoothed or not (opening the fonts costs more than the layout).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"
#include "text/glyphs.h"
#include "text/text_system.h"

namespace {

using namespace m32vn;

int32_t Small(uint8_t b) { return static_cast<int8_t>(b); }  // -128..127

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 16;
  if (size < kHead) return 0;
  HeadlessPlatform platform;
  platform.SetBoxEcho([](const std::string&) {});
  Configuration config = Configuration::Defaults();
  config[kCfgSavedCells] = "100";
  config[kCfgExtraCells] = "100";
  config[kCfgScreenWidth] = "96";
  config[kCfgScreenHeight] = "64";
  // Small look surfaces and glyph mask keep each engine cheap to make.
  config[kCfgChoiceWidth] = config[kCfgChoiceHeight] = "64";
  config[kCfgGlyphWidth] = config[kCfgGlyphHeight] = "256";
  const TempFolder game("m32vn-fuzz-");
  std::unique_ptr<Engine> owned = AssembleEngine(platform, config);
  Engine& e = *owned;
  const uint8_t end[] = {0, 0, 4, 0};  // a start script that only ends
  if (!StartEngine(e, game.path(), std::make_unique<ImageBuffer>(end, end + sizeof end))) return 0;
  const bool fixed = (data[15] & 0xF0) != 0;
  e.text().UseFixedCells(fixed);
  if (!fixed && (data[0] & 0x40) != 0) e.text().renderer().CreateMessageFont(8 + data[5] % 24, 1, GothicFaceName());

  // Style and area.
  VarArray& v = e.m.vars;
  v.Set(1017, data[1]);
  v.Set(1019, data[2]);
  v.Set(1020, data[3] & 15);
  v.Set(1021, Small(data[4]) / 8);
  v.Set(1022, Small(data[5]) / 8);
  v.Set(1023, data[6] % 12);
  e.gfx().verticalText = (data[0] >> 3) & 1;
  if ((data[0] & 0x10) != 0) e.gfx().slots[0].surface.Create(96, 64, 24);
  WinSlot& s = e.gfx().slots[0];
  const int32_t left = Small(data[7]), top = Small(data[8]), width = data[9], height = data[10];
  s.textTop = s.textY = top;
  s.textHeight = height;
  s.textWidth = width;
  if (e.gfx().verticalText != 0) {
    s.textLeft = s.textX = left + width;
    s.lineStart = top;
  } else {
    s.textLeft = s.textX = s.lineStart = left;
  }
  s.hangMargin = data[11] % 40;
  s.tabWidth = Small(data[12]) / 4;
  s.indentChar = (data[13] & 1) != 0 ? 0x7581 : 0;  // "「" as its two bytes
  s.clearMode = (data[13] >> 1) & 1;
  s.clearColor = data[14];
  s.backSlot = data[15] % 4;

  // The message, NUL-terminated: the buffer takes what fits.
  std::string text(reinterpret_cast<const char*>(data + kHead), size - kHead);
  BeginMessage(e, 0, text.c_str());
  if ((data[0] & 0x20) != 0) {
    for (int page = 0; page < 64 && e.text().message.pos < e.text().message.buffer.size(); ++page) {
      const size_t before = e.text().message.pos;
      LayOutAtOnce(e);
      if (e.text().message.buffer[e.text().message.pos] == 0 || e.text().message.pos == before) break;
      ClearTextArea(e, 0);
      PenToLineStart(e, s);
    }
    return 0;
  }
  LoadSpeed(e);
  for (int step = 0; step < 4096; ++step) {
    const TextStepResult r = TextStep(e);
    if (r == TextStepResult::kDone) break;
    if (r == TextStepResult::kPageWait && e.text().message.pageFull) {
      ClearTextArea(e, 0);
      PenToLineStart(e, s);
    }
    if ((step & 31) == 31) FlushText(e);
  }
  return 0;
}
