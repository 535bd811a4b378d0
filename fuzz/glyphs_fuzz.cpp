// Measuring and drawing arbitrary text bytes in arbitrary styles: the first bytes choose
// the font size and mode, the style cells, the position and the surface; the rest is the
// text. Nothing may be written outside the surfaces or the mask, a character is never
// longer than what is left of the text, and drawing consumes what measuring says.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "text/glyphs.h"

namespace {

using namespace m32vn;

int32_t Wide(const uint8_t* p) {  // small values mostly, the extremes now and then
  const int8_t v = static_cast<int8_t>(p[0]);
  if (v == 127) return INT32_MAX;
  if (v == -128) return INT32_MIN;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  // One library for the run: opening fonts costs far more than one input.
  // (An object, not a pointer: it is released at exit, so no leak is reported.)
  static FontLibrary fonts(FontOptions{.warn = [](std::string_view) {}});
  if (fonts.CachedGlyphs() > 50000) fonts.ClearCache();
  GlyphRenderer r(fonts, 64 + data[0] % 200, 16 + data[1] % 100);
  const bool smooth = data[2] & 1, vertical = data[2] & 2, wide = data[2] & 4;
  r.CreateMessageFont(1 + data[3] % 40, smooth, (data[2] & 8) ? MinchoFaceName() : GothicFaceName());
  TextStyle st;
  st.flags = data[4];
  st.charSpacing = Wide(data + 5);
  st.lineSpacing = Wide(data + 6);
  st.colour = data[7];
  st.shadowColour = data[7] ^ 0x55;
  st.boxColour = static_cast<int8_t>(data[7]);
  const int32_t x = Wide(data + 8), y = Wide(data + 9);
  const std::string_view text(reinterpret_cast<const char*>(data + 10), size - 10);

  Surface s;
  s.Create(1 + data[0] % 70, 1 + data[1] % 50, wide ? 24 : 8);
  Palette pal{};
  for (int i = 0; i < 256; ++i) pal[i] = static_cast<uint32_t>(i * 0x010203);
  if (data[2] & 16) {
    for (int32_t j = 0; j < s.height(); ++j)
      for (int32_t i = 0; i < s.stride(); ++i) s.row(j)[i] = static_cast<uint8_t>(i ^ j);
    r.gaiji().Build(s);
  }
  if (data[2] & 32)
    r.weights().SetLevel(1 + data[4] % 4,
                         static_cast<int32_t>(std::clamp<int64_t>(int64_t{Wide(data + 5)} * 3, INT32_MIN, INT32_MAX)));

  std::string_view rest = text;
  int32_t pen = 0;
  while (!rest.empty()) {
    const CharMeasure m = r.MeasureChar(rest, st);
    if (m.bytes < 1 || static_cast<size_t>(m.bytes) > rest.size()) std::abort();
    const int32_t at = static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + pen, INT32_MIN, INT32_MAX));
    const DrawResult d = r.DrawChar(s, pal, rest, at, y, st, vertical);
    if (d.bytes != m.bytes) std::abort();
    pen = static_cast<int32_t>((int64_t{pen} + (vertical ? m.h : m.w)) & 0xFFFF);
    rest.remove_prefix(m.bytes);
  }
  r.MeasureString(text, st, vertical);
  r.DrawString(s, pal, text.substr(0, 64), x, y, st, vertical);
  r.CreateDirectTextFont(1 + data[3] % 30, data[2] >> 6);
  r.DrawDirectText(s, pal, text.substr(0, 64), x, y, 0x123456);
  return 0;
}
