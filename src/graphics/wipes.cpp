// The full-screen wipes of 0x300. Each runs inside its instruction: draw a frame into
// the destination, mark it, let the pacer present it and wait out the frame time. Every
// copy goes through CopyRect, so rectangles beyond the surfaces are clipped there.
#include "graphics/wipes.h"
#include "graphics/graphics.h"

#include <algorithm>
#include <array>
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
  Wipe& w;
  Surface& s;
  Surface& d;
  int32_t cols, rows;  // the part of the W x H area inside both surfaces
  const std::vector<std::array<uint8_t, 128>>& waves;
  const std::vector<std::array<uint8_t, 256>>& ramps;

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

// Types 101 and 102: the overlay wipes in from the left (or right) over layer 1 behind a
// soft edge 128 pixels wide.
void SoftEdge(Layers& L, int32_t i, bool fromLeft) {
  L.Put(1);
  for (int32_t y = 0; y < L.rows; ++y)
    for (int32_t k = 0; k < L.cols && k < 16 * i + 128; ++k) {
      const int32_t x = fromLeft ? k : L.cols - 1 - k;
      const uint8_t t = L.Mask(x, y);
      L.BlendPixel(x, y, x, k < 16 * i ? t : L.ramps[static_cast<size_t>(128 - (k - 16 * i))][t]);
    }
}

// Type 105 has no frames: the destination is inverted, then layer 0 is blended over it
// through the mask.
void Inverted(Layers& L) {
  for (int32_t y = 0; y < L.d.height(); ++y)
    for (int32_t i = 0; i < L.d.stride(); ++i) {
      uint8_t& v = L.d.row(y)[i];
      v = static_cast<uint8_t>(255 - v);
    }
  for (int32_t y = 0; y < L.rows; ++y)
    for (int32_t x = 0; x < L.cols; ++x) {
      const uint8_t t = L.Mask(x, y);
      uint8_t* p = L.Dst(x, y);
      for (int c = 0; c < 3; ++c) p[c] = Blend(L.At(0, x, y)[c], p[c], t);
    }
}

// What a layered wipe leaves when its frames are done.
enum class LayeredEnd {
  kOverlayOnLayer1,  // layer 1 with the whole overlay applied once
  kOverlayOnBefore,  // the destination as it was, with the whole overlay applied once
  kLayer0,           // layer 0 alone
  kAsDrawn,          // what the frames drew
};

// A layered type: how many frames, how long each lasts, what each draws, how it ends.
struct LayeredType {
  int32_t type;
  int frames;
  uint32_t ms;
  void (*draw)(Layers&, int32_t frame);
  LayeredEnd end;
};

constexpr LayeredType kLayeredTypes[] = {
    {101, 40, 20, [](Layers& L, int32_t i) { SoftEdge(L, i, true); }, LayeredEnd::kOverlayOnLayer1},
    {102, 40, 20, [](Layers& L, int32_t i) { SoftEdge(L, i, false); }, LayeredEnd::kOverlayOnLayer1},
    // Every 16th row of the overlay at a time, onto what was shown.
    {103, 16, 40,
     [](Layers& L, int32_t i) {
       for (int32_t y = i; y < L.rows; y += 16) L.OverlayRow(y);
     },
     LayeredEnd::kOverlayOnBefore},
    // Bands of 16 rows opening from their middle.
    {104, 8, 80,
     [](Layers& L, int32_t i) {
       for (int32_t band = 0; band < L.rows; band += 16)
         for (int32_t y : {band + 7 - i, band + 8 + i})
           if (y < L.rows) L.OverlayRow(y);
     },
     LayeredEnd::kOverlayOnBefore},
    {105, 0, 0, nullptr, LayeredEnd::kAsDrawn},
    // The overlay waves sideways while it fades out.
    {106, 32, 20,
     [](Layers& L, int32_t f) {
       L.Put(1);
       const auto& wave = L.waves[static_cast<size_t>(f < 16 ? 2 * f : 63 - 2 * f)];
       const uint8_t fade = static_cast<uint8_t>(255 - 4 * f);
       for (int32_t y = 0; y < L.rows; ++y) {
         const int32_t d = wave[static_cast<size_t>((8 * f + y) % 128)] - 128;
         for (int32_t x = std::max(0, -d); x < L.cols && x + d < L.cols; ++x)
           if (const uint8_t t = L.Mask(x, y); t != 255) L.BlendPixel(x, y, x + d, Scale(t, fade));
       }
     },
     LayeredEnd::kOverlayOnLayer1},
    {107, 1, 20, [](Layers& L, int32_t) { L.Put(1); }, LayeredEnd::kOverlayOnLayer1},
    // The overlay fades out row by row along a wave.
    {108, 32, 20,
     [](Layers& L, int32_t s) {
       L.Put(1);
       for (int32_t y = 0; y < L.rows; ++y) {
         const int32_t wave = L.waves[31][static_cast<size_t>((8 * s + y) % 128)];
         const auto k = static_cast<uint8_t>(std::clamp((wave - 128) / 4 - 4 * s + 255, 0, 255));
         for (int32_t x = 0; x < L.cols; ++x)
           if (const uint8_t t = L.Mask(x, y); t != 255) L.BlendPixel(x, y, x, Scale(t, k));
       }
     },
     LayeredEnd::kOverlayOnLayer1},
    // Layer 0 comes in over layer 1 in the order layer 2's blue bytes give.
    {109, 18, 20,
     [](Layers& L, int32_t f) {
       L.Put(1);
       const int32_t n = 15 * f;
       for (int32_t y = 0; y < L.rows; ++y)
         for (int32_t x = 0; x < L.cols; ++x) {
           const auto k = static_cast<uint8_t>(std::clamp(L.At(2, x, y)[0] - 2 * n + 255, 0, 255));
           uint8_t* p = L.Dst(x, y);
           for (int c = 0; c < 3; ++c) p[c] = Blend(L.At(0, x, y)[c], p[c], k);
         }
     },
     LayeredEnd::kLayer0},
    // The overlay comes down from the top behind a soft edge.
    {111, 46, 20,
     [](Layers& L, int32_t i) {
       L.Put(1);
       const int32_t edge = 16 * i - 256;
       for (int32_t y = 0; y < L.rows && y < 16 * i; ++y) {
         const int32_t soft = std::max(0, y - edge);
         for (int32_t x = 0; x < L.cols; ++x)
           L.BlendPixel(x, y, x, static_cast<uint8_t>(std::max<int32_t>(L.Mask(x, y), soft)));
       }
     },
     LayeredEnd::kOverlayOnLayer1},
};

const LayeredType* FindLayered(int32_t type) {
  for (const LayeredType& t : kLayeredTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// False when the type is not layered or the slots cannot hold its layers.
bool LayeredFrames(Wipe& w, int32_t type) {
  const LayeredType* kind = FindLayered(type);
  WinSlot& ss = w.e.gfx().slots[static_cast<size_t>(w.src)];
  WinSlot& ds = w.e.gfx().slots[static_cast<size_t>(w.dst)];
  if (kind == nullptr || ss.surface.bitsPerPixel() != 24 || ds.surface.bitsPerPixel() != 24 ||
      ss.surface.height() < 4 * w.H)
    return false;
  Layers L{w,
           ss.surface,
           ds.surface,
           std::min({w.W, ss.surface.width(), ds.surface.width()}),
           std::min(w.H, ds.surface.height()),
           w.e.effects().screen.waves,
           w.e.effects().screen.ramps};
  // The destination as it was, for the types that overlay onto it.
  std::vector<uint8_t> before;
  if (kind->end == LayeredEnd::kOverlayOnBefore)
    for (int32_t y = 0; y < L.rows; ++y) before.insert(before.end(), L.Dst(0, y), L.Dst(0, y) + 3 * L.cols);
  if (type == 105) Inverted(L);
  for (int32_t f = 0; f < kind->frames; ++f) {
    const uint32_t start = w.Now();
    kind->draw(L, f);
    w.ShowAll();
    if (!w.Frame(start, kind->ms)) break;
  }
  switch (kind->end) {
    case LayeredEnd::kAsDrawn: break;
    case LayeredEnd::kLayer0: L.Put(0); break;
    case LayeredEnd::kOverlayOnBefore:
      for (int32_t y = 0; y < L.rows; ++y)
        std::copy_n(before.data() + 3 * static_cast<size_t>(y) * L.cols, 3 * L.cols, L.Dst(0, y));
      L.OverlayAll();
      break;
    case LayeredEnd::kOverlayOnLayer1:
      L.Put(1);
      L.OverlayAll();
      break;
  }
  return true;
}

// Types 1 to 9 (and 5, whose frames follow a spiral): frames of a fixed count and length.
struct FramedType {
  int32_t type;
  int frames;
  uint32_t ms;
  bool copyFirst;  // the new picture is copied whole first and shown piece by piece
  void (*draw)(Wipe&, int32_t frame);
};

constexpr FramedType kFramedTypes[] = {
    // 24-row strips from the top.
    {1, 20, 20, true, [](Wipe& w, int32_t i) { w.Show(0, 24 * i, w.W, 24); }},
    // 32-column strips from the left.
    {2, 20, 20, false,
     [](Wipe& w, int32_t i) {
       w.Copy(32 * i, 0, 32, w.H);
       w.Show(32 * i, 0, 32, w.H);
     }},
    // 12-row strips from the middle outward.
    {3, 20, 20, true,
     [](Wipe& w, int32_t i) {
       w.Show(0, w.H / 2 + 12 * i, w.W, 12);
       w.Show(0, w.H / 2 - 12 - 12 * i, w.W, 12);
     }},
    // 16-column strips from the middle outward.
    {4, 20, 20, false,
     [](Wipe& w, int32_t i) {
       w.Copy(w.W / 2 - 16 - 16 * i, 0, 16, w.H);
       w.Copy(w.W / 2 + 16 * i, 0, 16, w.H);
       w.ShowAll();
     }},
    // A curtain growing from the left.
    {6, 20, 20, false,
     [](Wipe& w, int32_t i) {
       w.Copy(0, 0, 32 * (i + 1), w.H);
       w.ShowAll();
     }},
    // The four corners growing toward the middle rows.
    {7, 20, 40, false,
     [](Wipe& w, int32_t i) {
       const int32_t b = 12 * (i + 1), c = 16 * (i + 1);
       for (int32_t x : {0, w.W - c}) {
         w.CopyTo(x, 0, c, b, x, w.H / 2 - b);
         w.CopyTo(x, w.H - b, c, b, x, w.H / 2);
       }
       w.ShowAll();
     }},
    // Blinds of 24 rows opening downward.
    {8, 12, 30, true,
     [](Wipe& w, int32_t i) {
       for (int32_t y = 0; y <= 456; y += 24) w.Show(0, y, w.W, 2 * i);
     }},
    // Every 16th row at a time.
    {9, 16, 40, false,
     [](Wipe& w, int32_t i) {
       for (int32_t y = i; y < w.H; y += 16) w.Copy(0, y, w.W, 1);
       w.ShowAll();
     }},
};

void Frames(Wipe& w, int count, uint32_t ms, void (*draw)(Wipe&, int32_t)) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t start = w.Now();
    draw(w, i);
    if (!w.Frame(start, ms)) return;
  }
}

// Type 5: 40 x 40 blocks in a spiral.
void SpiralBlocks(Wipe& w) {
  const auto order = Spiral((w.W + 39) / 40, (w.H + 39) / 40);
  for (const auto& [c, r] : order) {
    const uint32_t start = w.Now();
    w.Copy(40 * c, 40 * r, 40, 40);
    w.Show(40 * c, 40 * r, 40, 40);
    if (!w.Frame(start, 5)) return;
  }
}

// Type 12: the source is twice as tall and its lower half is the new picture, shown 40
// rows down on black for a moment, then in place. It ends showing that half.
void DropIn(Wipe& w) {
  const uint32_t start = w.Now();
  const bool rgb = w.e.gfx().slots[static_cast<size_t>(w.dst)].surface.bitsPerPixel() == 24;
  FillRect(w.e, 0, 0, rgb, w.dst, 0, 0, w.W, w.H, false);  // black
  w.CopyTo(0, w.H, w.W, w.H - 40, 0, 40);
  w.ShowAll();
  w.Frame(start, 10);
  w.CopyTo(0, w.H, w.W, w.H, 0, 0);
}

// Type 14: the picture scrolls in, holds for up to a second (less when input arrives),
// and scrolls back.
void ScrollInAndBack(Wipe& w) {
  if (ScrollIn(w, 55, 2, 2 * w.H) != 0) return;
  for (int32_t held = 0; held < 1000 && !w.ended; held += 55) w.Frame(w.Now(), 55);
  if (!w.ended) ScrollIn(w, 55, -8, 2 * w.H);
}

// The types that are not a plain run of frames, with whether they end on the new picture
// copied whole (the rest leave what they drew).
struct OwnType {
  int32_t type;
  void (*run)(Wipe&);
  bool copyAtEnd;
};

constexpr OwnType kOwnTypes[] = {
    {5, &SpiralBlocks, true},
    {10, [](Wipe& w) { Sweep(w, false); }, true},
    {11, [](Wipe& w) { Sweep(w, true); }, true},
    {12, &DropIn, false},
    {13, &SlideRows, true},
    {14, &ScrollInAndBack, true},
    // Type 10's sweep that input does not end.
    {15,
     [](Wipe& w) {
       w.watchInput = false;
       Sweep(w, false);
     },
     true},
};

// Runs one type; every type ends showing the whole destination. Unknown types (and
// layered ones the slots cannot hold) are a plain copy.
void RunType(Wipe& w, int32_t type) {
  bool copyAtEnd = true;
  if (const auto* f = std::find_if(std::begin(kFramedTypes), std::end(kFramedTypes),
                                   [&](const FramedType& t) { return t.type == type; });
      f != std::end(kFramedTypes)) {
    if (f->copyFirst) w.Copy(0, 0, w.W, w.H);
    Frames(w, f->frames, f->ms, f->draw);
  } else if (const auto* o = std::find_if(std::begin(kOwnTypes), std::end(kOwnTypes),
                                          [&](const OwnType& t) { return t.type == type; });
             o != std::end(kOwnTypes)) {
    o->run(w);
    copyAtEnd = o->copyAtEnd;
  } else if (LayeredFrames(w, type)) {
    copyAtEnd = false;
  }
  if (copyAtEnd) w.Copy(0, 0, w.W, w.H);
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
