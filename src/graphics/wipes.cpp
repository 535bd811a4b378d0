// The full-screen wipes of 0x300. Each runs inside its instruction: draw a frame into
// the destination, mark it, let the pacer present it and wait out the frame time. Every
// copy goes through CopyRect, so rectangles beyond the surfaces are clipped there.
#include "graphics/graphics.h"
#include "graphics/wipes.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "graphics/effects.h"
#include "machine/engine.h"

namespace m32vn {

// The key states live behind a shared_ptr because std::function may copy the closure, and the
// copies must go on sharing one record. Keys already down when the pacer is made are noted here,
// so holding one does not end the wipe.
WipePacer PresentAndWait(Engine& e) {
  auto held = std::make_shared<std::bitset<256>>();
  for (int k = 1; k < 256; ++k) (*held)[k] = e.platform().IsKeyDown(k);
  return [held](Engine& en, uint32_t start, uint32_t ms) {
    PresentScreen(en);
    en.platform().BusyWaitUntil(start + ms);
    // A key or button that went down since the last look ends the wipe, whether it is
    // still waiting in the queue or already held.
    bool arrived = en.platform().InputArrived();
    // The loop runs on after a hit so that the whole record is refreshed; a key released and
    // pressed again then counts as new.
    for (int k = 1; k < 256; ++k) {
      const bool down = en.platform().IsKeyDown(k);
      arrived = arrived || (down && !(*held)[k]);
      (*held)[k] = down;
    }
    return arrived;
  };
}

void PrepareScreenTransitions(Engine& e) {
  ScreenTransitionState& t = e.effects().screen;
  const Surface& main = e.gfx().slots[0].surface;
  t.width = main.width();
  t.height = main.height();
  t.waves.assign(32, {});
  // Row i is one sine period over 128 steps with amplitude 4 * i around 128. Row 31 runs from 4 to
  // 252, so the values fit a byte.
  for (int i = 0; i < 32; ++i)
    for (int j = 0; j < 128; ++j)
      t.waves[i][j] = static_cast<uint8_t>(std::floor(4.0 * i * std::sin(j * 2.0 * std::numbers::pi / 128) + 128));
  t.ramps.assign(256, {});
  // ramps[n] moves a mask value from transparent to opaque as n grows: row 0 is 255 throughout and
  // row 255 is 0 throughout. For n = 100, v = 20 gives 20 - 200 + 255 = 75.
  for (int n = 0; n < 256; ++n)
    for (int v = 0; v < 256; ++v) t.ramps[n][v] = static_cast<uint8_t>(std::clamp(v - 2 * n + 255, 0, 255));
  t.prepared = true;
}

namespace {

// One running wipe: the two slots, the size and the pacer.
struct Wipe {
  // The pacer is held by reference, so it must outlive the wipe. W and H are the prepared
  // transition size, which need not be the size of either slot.
  Engine& e;
  int dst, src;
  int32_t W, H;
  const WipePacer& pace;
  bool watchInput = true;
  bool ended = false;  // input ended it early

  // Draws only: the last argument keeps CopyRect from showing the area, so a frame's pixels and
  // the part of them that is marked can be chosen separately.
  void CopyTo(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    if (w > 0 && h > 0) CopyRect(e, 0, -1, false, src, sx, sy, w, h, dst, dx, dy, false);
  }
  void Copy(int32_t x, int32_t y, int32_t w, int32_t h) { CopyTo(x, y, w, h, x, y); }
  void Show(int32_t x, int32_t y, int32_t w, int32_t h) { ShowScaled(e, dst, x, y, x, y, w, h); }
  void ShowAll() { Show(0, 0, W, H); }
  // Ends a frame that began at `start`; false when the wipe is to stop.
  bool Frame(uint32_t start, uint32_t ms) {
    // The pacer is called even when input is not watched, since it also presents and keeps time.
    // Once set, ended stays set, so later frames report a stop too.
    const bool input = pace(e, start, ms);
    if (input && watchInput) ended = true;
    return !ended;
  }
  uint32_t Now() { return e.platform().NowMs(); }
};

// Type 5: 40 x 40 blocks from the top-left corner turning inward clockwise.
std::vector<std::pair<int, int>> Spiral(int cols, int rows) {
  // Each pass walks one ring and then shrinks the bounds. For 3 x 2 blocks the order is (0,0)
  // (1,0) (2,0) (2,1) (1,1) (0,1).
  std::vector<std::pair<int, int>> order;
  int left = 0, top = 0, right = cols - 1, bottom = rows - 1;
  while (left <= right && top <= bottom) {
    for (int c = left; c <= right; ++c) order.emplace_back(c, top);
    for (int r = top + 1; r <= bottom; ++r) order.emplace_back(right, r);
    // A ring of a single row has no separate bottom edge; without this test its blocks would be
    // listed twice. The test on the columns below does the same for a single column.
    if (top < bottom)
      for (int c = right - 1; c >= left; --c) order.emplace_back(c, bottom);
    if (left < right)
      for (int r = bottom - 1; r > top; --r) order.emplace_back(left, r);
    ++left, ++top, --right, --bottom;
  }
  return order;
}

// Types 10, 11 and 15: strips that grow to 20 pixels and sweep across.
void Sweep(Wipe& w, bool rows) {
  const int32_t L = rows ? w.H : w.W, limit = rows ? 840 : 960;
  int32_t i = 2, c = 0, b = 0;
  for (int32_t o = 0; o < limit;) {
    const uint32_t start = w.Now();
    int32_t end = c;
    // Strips start 20 pixels apart, each 2 narrower than the one before. With i = 6 and c = 0 they
    // are 6 wide at 0, 4 at 20 and 2 at 40.
    for (int32_t pos = c, width = i; width > b; pos += 20, width -= 2) {
      if (rows) w.Copy(0, pos, w.W, width);
      else w.Copy(pos, 0, width, w.H);
      end = pos + width;
    }
    if (rows) w.Show(0, c, w.W, 20 * i);
    else w.Show(c, 0, end - c, w.H);
    // Leaving early is harmless to the result, because RunType copies the whole picture after the
    // sweep.
    if (!w.Frame(start, 25)) return;
    i = std::min(i + 2, 20);
    o += 20;
    // The first strip waits at 0 until it is 20 wide (o = 180, i = 20: 180 - 9 * 20 = 0), then
    // advances 20 pixels a frame and is held at the last strip position.
    c = std::min(o - ((i - 2) / 2) * 20, L - 20);
    if (L < c + 10 * i) b = i - (L - c) / 20;
  }
}

// Type 13: even rows slide in from the left, odd rows from the right, the rows far from
// the middle later.
void SlideRows(Wipe& w) {
  // Pixels are copied to the place they have in the source, so rows are uncovered rather than
  // moved. With H = 480, row 0 has m = 240 and first shows at f = 16, 256 - 240 = 16 pixels wide,
  // while the middle row starts at f = 1.
  const int32_t half = w.H / 2;
  for (int32_t f = 0; f < 60; ++f) {
    const uint32_t start = w.Now();
    for (int32_t r = 0; r < w.H; r += 2) {
      const int32_t m = std::abs(half - r);
      const int32_t width = -m + 16 * f, from = w.W + m - 16 * f;
      if (width > 0) w.Copy(0, r, std::min(width, w.W), 1);
      if (from < w.W) w.Copy(std::max(from, 0), r + 1, w.W - std::max(from, 0), 1);
    }
    w.ShowAll();
    if (!w.Frame(start, 20)) return;
  }
}

int ScrollIn(Wipe& w, int32_t frameMs, int32_t step, int32_t total);

// Types 101 to 111: the source holds four layers of H rows; layer 3's blue byte is the
// mask of layer 2 (255 = transparent).
struct Layers {
  // The accessors check no bounds. They rely on LayeredFrames having checked for 24-bit surfaces
  // and 4 * H source rows, and on callers staying within cols and rows.
  Wipe& w;
  Surface& s;
  Surface& d;
  int32_t cols, rows;  // the part of the W x H area inside both surfaces

  // With H = 480, row 10 of layer 2 is source row 970.
  const uint8_t* At(int layer, int32_t x, int32_t y) const { return s.row(layer * w.H + y) + 3 * x; }
  uint8_t* Dst(int32_t x, int32_t y) { return d.row(y) + 3 * x; }
  void Put(int layer) {
    for (int32_t y = 0; y < rows; ++y) std::copy_n(At(layer, 0, y), 3 * cols, Dst(0, y));
  }
  // Destination pixel (dx, y) gets overlay pixel (x, y) with the mask value t.
  void BlendPixel(int32_t x, int32_t y, int32_t dx, uint8_t t) {
    if (t == 255) return;
    const uint8_t* o = At(2, x, y);
    uint8_t* p = Dst(dx, y);
    for (int c = 0; c < 3; ++c) p[c] = Blend(o[c], p[c], t);
  }
  uint8_t Mask(int32_t x, int32_t y) const { return At(3, x, y)[0]; }
  void OverlayRow(int32_t y) {
    for (int32_t x = 0; x < cols; ++x) BlendPixel(x, y, x, Mask(x, y));
  }
  void OverlayAll() {
    for (int32_t y = 0; y < rows; ++y) OverlayRow(y);
  }
};

// Draws the frames of a layered type and leaves its final picture in the destination for the
// caller to mark and present. False means nothing was drawn, and the caller falls back to a plain
// copy. The wave and ramp tables must be prepared before this runs.
bool LayeredFrames(Wipe& w, int32_t type) {
  WinSlot& ss = w.e.gfx().slots[static_cast<size_t>(w.src)];
  WinSlot& ds = w.e.gfx().slots[static_cast<size_t>(w.dst)];
  if (ss.surface.bitsPerPixel() != 24 || ds.surface.bitsPerPixel() != 24 || ss.surface.height() < 4 * w.H)
    return false;
  Layers L{w, ss.surface, ds.surface, std::min({w.W, ss.surface.width(), ds.surface.width()}),
           std::min(w.H, ds.surface.height())};
  const auto& waves = w.e.effects().screen.waves;
  const auto& ramps = w.e.effects().screen.ramps;
  // The destination as it was, for the types that overlay onto it.
  std::vector<uint8_t> before;
  // Rows are packed at 3 * cols bytes without the surface's padding; the restore at the end reads
  // them back with the same spacing.
  if (type == 103 || type == 104)
    for (int32_t y = 0; y < L.rows; ++y) before.insert(before.end(), L.Dst(0, y), L.Dst(0, y) + 3 * L.cols);
  // Input only leaves this lambda, so the code after the switch still completes the picture.
  auto frames = [&](int count, uint32_t ms, auto&& draw) {
    for (int32_t f = 0; f < count; ++f) {
      const uint32_t start = w.Now();
      draw(f);
      w.ShowAll();
      if (!w.Frame(start, ms)) return;
    }
  };
  switch (type) {
    case 101:
    case 102:
      // The base is redrawn each frame so that blends do not pile up. Columns behind the front at
      // 16 * i use the plain mask; the 128 ahead of it fade out. For i = 1 and t = 100, k = 16
      // gives ramps[128][100] = 99 and k = 143 gives ramps[1][100] = 255, which is transparent.
      frames(40, 20, [&](int32_t i) {
        L.Put(1);
        for (int32_t y = 0; y < L.rows; ++y)
          for (int32_t k = 0; k < L.cols && k < 16 * i + 128; ++k) {
            const int32_t x = type == 101 ? k : L.cols - 1 - k;
            const uint8_t t = L.Mask(x, y);
            L.BlendPixel(x, y, x, k < 16 * i ? t : ramps[static_cast<size_t>(128 - (k - 16 * i))][t]);
          }
      });
      break;
    case 103:
      // Frame i overlays rows i, i + 16 and so on, straight onto the old destination, so 16 frames
      // blend each row once.
      frames(16, 40, [&](int32_t i) {
        for (int32_t y = i; y < L.rows; y += 16) L.OverlayRow(y);
      });
      break;
    case 104:
      // Each 16-row band opens from its middle: rows 7 and 8 at i = 0, rows 0 and 15 at i = 7.
      frames(8, 80, [&](int32_t i) {
        for (int32_t band = 0; band < L.rows; band += 16)
          for (int32_t y : {band + 7 - i, band + 8 + i})
            if (y < L.rows) L.OverlayRow(y);
      });
      break;
    case 105:
      // This type has no frames. It inverts the destination, row padding included, then mixes
      // layer 0 in through the mask, so inverted pixels remain where the mask is 255.
      for (int32_t y = 0; y < ds.surface.height(); ++y)
        for (int32_t i = 0; i < ds.surface.stride(); ++i) {
          uint8_t& v = ds.surface.row(y)[i];
          v = static_cast<uint8_t>(255 - v);
        }
      for (int32_t y = 0; y < L.rows; ++y)
        for (int32_t x = 0; x < L.cols; ++x) {
          const uint8_t t = L.Mask(x, y);
          uint8_t* p = L.Dst(x, y);
          for (int c = 0; c < 3; ++c) p[c] = Blend(L.At(0, x, y)[c], p[c], t);
        }
      break;
    case 106:
      frames(32, 20, [&](int32_t f) {
        L.Put(1);
        // The wave swells through rows 0, 2 .. 30 and then shrinks through 31, 29 .. 1, nearly
        // flat again at the last frame.
        const auto& wave = waves[static_cast<size_t>(f < 16 ? 2 * f : 63 - 2 * f)];
        const uint8_t fade = static_cast<uint8_t>(255 - 4 * f);
        for (int32_t y = 0; y < L.rows; ++y) {
          // Adding 8 * f moves the wave up 8 rows a frame. The shift d can be negative, so the
          // loop below keeps both x and x + d inside the columns.
          const int32_t d = wave[static_cast<size_t>((8 * f + y) % 128)] - 128;
          for (int32_t x = std::max(0, -d); x < L.cols && x + d < L.cols; ++x)
            if (const uint8_t t = L.Mask(x, y); t != 255) L.BlendPixel(x, y, x + d, Scale(t, fade));
        }
      });
      break;
    case 107:
      frames(1, 20, [&](int32_t) { L.Put(1); });
      break;
    case 108:
      frames(32, 20, [&](int32_t s) {
        L.Put(1);
        for (int32_t y = 0; y < L.rows; ++y) {
          const int32_t wave = waves[31][static_cast<size_t>((8 * s + y) % 128)];
          // The wave adds -31 to 31 to a level that falls by 4 a frame. At s = 0 the result runs
          // from 224 to 255, at s = 31 from 100 to 162.
          const auto k = static_cast<uint8_t>(std::clamp((wave - 128) / 4 - 4 * s + 255, 0, 255));
          for (int32_t x = 0; x < L.cols; ++x)
            if (const uint8_t t = L.Mask(x, y); t != 255) L.BlendPixel(x, y, x, Scale(t, k));
        }
      });
      break;
    case 109:
      frames(18, 20, [&](int32_t f) {
        L.Put(1);
        // Layer 2's blue byte serves as the order of change here: low values turn to layer 0
        // first. At f = 7 (n = 105) a value of 200 gives 245 and a value of 0 gives 45; at f = 17
        // all give 0.
        const int32_t n = 15 * f;
        for (int32_t y = 0; y < L.rows; ++y)
          for (int32_t x = 0; x < L.cols; ++x) {
            const auto k = static_cast<uint8_t>(std::clamp(L.At(2, x, y)[0] - 2 * n + 255, 0, 255));
            uint8_t* p = L.Dst(x, y);
            for (int c = 0; c < 3; ++c) p[c] = Blend(L.At(0, x, y)[c], p[c], k);
          }
      });
      // The result is layer 0 itself, so this type must not reach the shared ending, which would
      // put layers 1 and 2 there.
      L.Put(0);
      return true;
    case 111:
      frames(46, 20, [&](int32_t i) {
        L.Put(1);
        // Rows above edge use the plain mask and the 256 below it fade out. At i = 20 edge is 64:
        // row 64 adds no softness and row 319 has 255, fully transparent.
        const int32_t edge = 16 * i - 256;
        for (int32_t y = 0; y < L.rows && y < 16 * i; ++y) {
          const int32_t soft = std::max(0, y - edge);
          for (int32_t x = 0; x < L.cols; ++x)
            L.BlendPixel(x, y, x, static_cast<uint8_t>(std::max<int32_t>(L.Mask(x, y), soft)));
        }
      });
      break;
    default:
      return false;
  }
  if (type == 105) return true;
  // The final picture: the base once, with the whole overlay applied once.
  if (type == 103 || type == 104) {
    // Rows overlaid during the frames would be blended a second time by OverlayAll, so the old
    // destination is put back first.
    for (int32_t y = 0; y < L.rows; ++y)
      std::copy_n(before.data() + 3 * static_cast<size_t>(y) * L.cols, 3 * L.cols, L.Dst(0, y));
  } else {
    L.Put(1);
  }
  L.OverlayAll();
  return true;
}

// Types that break out of the switch share the ending, which copies and presents the whole
// picture. This completes a wipe cut short by input and turns an unknown type into a plain copy.
// Types with another final picture return before it.
void RunType(Wipe& w, int32_t type) {
  const int32_t W = w.W, H = w.H;
  auto frames = [&](int count, uint32_t ms, auto&& draw) {
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t start = w.Now();
      draw(i);
      if (!w.Frame(start, ms)) return;
    }
  };
  switch (type) {
    case 1:
      // The picture is copied at once but marked in bands of 24 rows, so the marking alone makes
      // the wipe; 20 bands cover 480 rows.
      w.Copy(0, 0, W, H);
      frames(20, 20, [&](int32_t i) { w.Show(0, 24 * i, W, 24); });
      break;
    case 2:
      frames(20, 20, [&](int32_t i) {
        w.Copy(32 * i, 0, 32, H);
        w.Show(32 * i, 0, 32, H);
      });
      break;
    case 3:
      w.Copy(0, 0, W, H);
      frames(20, 20, [&](int32_t i) {
        w.Show(0, H / 2 + 12 * i, W, 12);
        w.Show(0, H / 2 - 12 - 12 * i, W, 12);
      });
      break;
    case 4:
      frames(20, 20, [&](int32_t i) {
        w.Copy(W / 2 - 16 - 16 * i, 0, 16, H);
        w.Copy(W / 2 + 16 * i, 0, 16, H);
        w.ShowAll();
      });
      break;
    case 5: {
      // Rounding up includes partial blocks at the edges, which CopyRect clips. A 640 x 480 size
      // gives 16 x 12 blocks, so 192 frames.
      const auto order = Spiral((W + 39) / 40, (H + 39) / 40);
      frames(static_cast<int>(order.size()), 5, [&](int32_t i) {
        const auto [c, r] = order[static_cast<size_t>(i)];
        w.Copy(40 * c, 40 * r, 40, 40);
        w.Show(40 * c, 40 * r, 40, 40);
      });
      break;
    }
    case 6:
      frames(20, 20, [&](int32_t i) {
        w.Copy(0, 0, 32 * (i + 1), H);
        w.ShowAll();
      });
      break;
    case 7:
      frames(20, 40, [&](int32_t i) {
        // The source's four corners, c wide and b high, are drawn against the middle row and grow
        // outward. At 640 x 480 the last frame has b = 240 and c = 320, so the four pieces fill
        // the screen.
        const int32_t b = 12 * (i + 1), c = 16 * (i + 1);
        for (int32_t x : {0, W - c}) {
          w.CopyTo(x, 0, c, b, x, H / 2 - b);
          w.CopyTo(x, H - b, c, b, x, H / 2);
        }
        w.ShowAll();
      });
      break;
    case 8:
      w.Copy(0, 0, W, H);
      // Slats of 24 rows open by 2 rows a frame, reaching 22; the shared ending shows the rest.
      frames(12, 30, [&](int32_t i) {
        for (int32_t y = 0; y <= 456; y += 24) w.Show(0, y, W, 2 * i);
      });
      break;
    case 9:
      frames(16, 40, [&](int32_t i) {
        for (int32_t y = i; y < H; y += 16) w.Copy(0, y, W, 1);
        w.ShowAll();
      });
      break;
    case 10:
      Sweep(w, false);
      break;
    case 11:
      Sweep(w, true);
      break;
    case 12: {
      // The source is twice as tall: its lower half is the new picture.
      const uint32_t start = w.Now();
      const bool rgb = w.e.gfx().slots[static_cast<size_t>(w.dst)].surface.bitsPerPixel() == 24;
      FillRect(w.e, 0, 0, rgb, w.dst, 0, 0, W, H, false);  // black
      w.CopyTo(0, H, W, H - 40, 0, 40);
      w.ShowAll();
      // The result is ignored: with one frame of 10 ms there is nothing to cut short.
      w.Frame(start, 10);
      w.CopyTo(0, H, W, H, 0, 0);
      w.ShowAll();
      PresentScreen(w.e);
      // The shared ending would copy the source's upper half over the new picture.
      return;
    }
    case 13:
      SlideRows(w);
      break;
    case 14:
      // Scrolls down, holds, then scrolls back up four times as fast. The shared ending leaves the
      // top of the source, which is also where input cuts to.
      if (ScrollIn(w, 55, 2, 2 * H) == 0) {
        // Hold the picture for up to a second, less when input arrives.
        for (int32_t held = 0; held < 1000 && !w.ended; held += 55) w.Frame(w.Now(), 55);
        if (!w.ended) ScrollIn(w, 55, -8, 2 * H);
      }
      break;
    case 15:
      // Input cannot stop this sweep, though the pacer still paces its frames.
      w.watchInput = false;
      Sweep(w, false);
      break;
    default:
      if (type >= 101 && type <= 111 && type != 110 && LayeredFrames(w, type)) {
        w.ShowAll();
        PresentScreen(w.e);
        return;
      }
      break;
  }
  w.Copy(0, 0, W, H);
  w.ShowAll();
  PresentScreen(w.e);
}

// Scrolls the source through the whole destination slot, from the top for a positive step and from
// the bottom for a negative one. The step must not be 0, since it divides. The result is -1 when
// input ended the wipe, else 0.
int ScrollIn(Wipe& w, int32_t frameMs, int32_t step, int32_t total) {
  const int32_t hd = w.e.gfx().slots[static_cast<size_t>(w.dst)].surface.height();
  const int32_t wd = w.e.gfx().slots[static_cast<size_t>(w.dst)].surface.width();
  // Rows beyond the source picture would only repeat the last frame: the scroll ends there.
  const int32_t rows = w.e.gfx().slots[static_cast<size_t>(w.src)].surface.height();
  const int32_t span = std::max(0, std::min(total, rows) - hd);
  // A span of 480 with step 2 gives n = 240, so 241 frames counting both ends. Taking the absolute
  // value in 64 bits keeps the smallest 32-bit step from overflowing.
  const int64_t n = span / std::abs(int64_t{step});
  int64_t o = step > 0 ? 0 : span;
  for (int64_t f = 0; f <= n; ++f, o += step) {
    const uint32_t start = w.Now();
    w.CopyTo(0, static_cast<int32_t>(o), wd, hd, 0, 0);
    w.Show(0, 0, wd, hd);
    if (!w.Frame(start, static_cast<uint32_t>(frameMs & 0xFFFF))) break;
  }
  // Lands exactly on the end position after input or an uneven step: span 100 with step 30 stops
  // at 90 in the loop and reaches 100 here.
  w.CopyTo(0, step > 0 ? span : 0, wd, hd, 0, 0);
  w.Show(0, 0, wd, hd);
  return w.ended ? -1 : 0;
}

// The slots of a wipe: both with surfaces; false: nothing is done.
bool Usable(Engine& e, int dst, int src) {
  // Must pass before anything else runs, because the later code indexes the slots by these numbers
  // without checking them.
  const WinSlot* d = SlotAt(e, dst);
  const WinSlot* s = SlotAt(e, src);
  return d != nullptr && s != nullptr && d->hasSurface() && s->hasSurface();
}

// A 24-bit picture cannot go into an 8-bit slot.
bool DepthRefused(Engine& e, int dst, int src) {
  return e.gfx().slots[static_cast<size_t>(src)].surface.bitsPerPixel() == 24 &&
         e.gfx().slots[static_cast<size_t>(dst)].surface.bitsPerPixel() == 8;
}

}  // namespace

void RunScreenTransition(Engine& e, int32_t type, int dst, int src, const WipePacer* pace) {
  if (!Usable(e, dst, src)) return;
  if (!e.effects().screen.prepared) PrepareScreenTransitions(e);
  // Kept in a local because the wipe only refers to its pacer.
  const WipePacer own = pace == nullptr ? PresentAndWait(e) : WipePacer{};
  Wipe w{e, dst, src, e.effects().screen.width, e.effects().screen.height, pace == nullptr ? own : *pace};
  // Input queued earlier must not end the wipe at its first frame; the flush after the wipe keeps
  // the key that ended it from reaching whatever reads input next.
  e.platform().FlushInput();
  if (DepthRefused(e, dst, src)) {
    w.Copy(0, 0, w.W, w.H);  // refused once with the copy's box, not once per strip
  } else {
    RunType(w, type);
  }
  e.platform().FlushInput();
}

int ScrollScreen(Engine& e, int dst, int src, int32_t frameMs, int32_t step, int32_t height, const WipePacer* pace) {
  // A step of 0 is turned away here because ScrollIn divides by it.
  if (!Usable(e, dst, src) || step == 0) return 0;
  if (!e.effects().screen.prepared) PrepareScreenTransitions(e);
  const WipePacer own = pace == nullptr ? PresentAndWait(e) : WipePacer{};
  Wipe w{e, dst, src, e.effects().screen.width, e.effects().screen.height, pace == nullptr ? own : *pace};
  e.platform().FlushInput();
  int r = 0;
  if (DepthRefused(e, dst, src)) w.Copy(0, 0, w.W, w.H);  // one box
  else r = ScrollIn(w, frameMs, step, height);
  e.platform().FlushInput();
  return r;
}

}  // namespace m32vn
