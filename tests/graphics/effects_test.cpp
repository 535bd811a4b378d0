/*
 * Runs short scripts through the engine and compares the resulting pixels, message boxes and pass
 * counts with fixed values; the arithmetic and row functions are also called directly. Most
 * scripts begin with kSlots, which builds the windows, and end by setting cell 1, so a test can
 * tell whether the script got past the instruction in question. Transition tests advance the
 * engine pass by pass and look at the surface between passes. The SIMD tests need no engine: they
 * compare the vector path with the scalar path or with a plain loop.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::RunScript;
using test::StartScript;

// Slots 1 (8-bit) and 2, 3 (24-bit), 16 x 8, hidden; slot 5 a 24-bit window.
constexpr const char* kSlots =
    "_create_window 1, 0, 0, 0, 16, 8, 0, 0\n"
    "_create_window 2, 0, 0, 0, 16, 8, 0, 0\n_change_color 2, 24\n"
    "_create_window 3, 0, 0, 0, 16, 8, 0, 0\n_change_color 3, 24\n"
    "_create_window 5, 1, 0, 0, 16, 8, 0, 0\n_change_color 5, 24\n"
    "_set_palette_rgb 7, 0x10, 0x20, 0x30\n";

// Script colours carry red in the low byte, the reverse of this result: a fill with 0x0000FF reads
// back as 0xFF0000. The caller must pass a 24-bit slot and a position inside it, as nothing is
// checked here.
uint32_t Px24(Engine& e, int slot, int x, int y) {
  const uint8_t* p = e.gfx().slots[slot].surface.row(y) + 3 * x;
  return p[0] | (p[1] << 8) | (p[2] << 16);  // blue, green, red as 0x00RRGGBB
}
// Gives the palette number, not a colour; for 8-bit slots.
uint8_t Px8(Engine& e, int slot, int x, int y) { return e.gfx().slots[slot].surface.row(y)[x]; }

// Hashes the pixel bytes of each row and leaves out the padding up to the stride, so the sum does
// not depend on how rows are aligned. The product wraps modulo 2^64 by design. The golden value in
// DissolveStepsAndPhases rests on this start value, the multiplier and the byte order.
uint64_t Fnv(const Surface& s) {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < s.height(); ++y)
    for (int i = 0; i < s.width() * s.bitsPerPixel() / 8; ++i) h = (h ^ s.row(y)[i]) * 1099511628211ull;
  return h;
}

// For Scale, 128 is neutral. Below it the expected values follow v * k / 128 rounded down: 200 at
// 127 gives 198. Above it they move towards 255: 100 at 192 gives 100 + 155 * 64 / 128 = 177. At
// 255 the result is full 255, while 254 still leaves 200 at 254.
TEST(EffectTables, ScaleAndBlendEdges) {
  struct Case {
    int v, k, scale;
  } scale[] = {{200, 0, 0},     {200, 127, 198}, {200, 128, 200}, {200, 254, 254},
               {200, 255, 255}, {0, 255, 255},   {100, 192, 177}, {255, 64, 127}};
  for (const Case& c : scale) EXPECT_EQ(Scale(c.v, c.k), c.scale) << c.v << " " << c.k;
  // The change from a to b is (b - a) * k / 256, cut towards zero, so rounding favours a in both
  // directions: 10 to 200 at 254 gives 10 + 188 = 198, and 200 to 10 gives 200 - 188 = 12.
  // Rounding down instead would give 11 there. A factor of 255 must reach b exactly.
  struct BlendCase {
    int a, b, k, r;
  } blend[] = {{10, 200, 0, 10},    {10, 200, 127, 104}, {10, 200, 128, 105}, {10, 200, 254, 198}, {10, 200, 255, 200},
               {200, 10, 128, 105}, {200, 10, 254, 12},  {200, 11, 1, 200},   {0, 255, 254, 253},  {255, 0, 255, 0}};
  for (const BlendCase& c : blend) EXPECT_EQ(Blend(c.a, c.b, c.k), c.r) << c.a << " " << c.b << " " << c.k;
}

TEST(EffectCopy, KeysAndDepths) {
  struct Case {
    const char* script;
    int slot, x, y;
    // A palette number when the slot is 8-bit, otherwise 0x00RRGGBB. Palette entry 7 from kSlots
    // reads as 0x102030, and 0xFF0000 is the earlier fill of the destination showing through where
    // the key held pixels back.
    uint32_t expect;
  } cases[] = {
      // 8 -> 8: key 9 leaves the destination's 4 where the source holds 9.
      {"cls_nodraw 0, 9, 1, 0, 0, 16, 8\ncls_nodraw 0, 3, 1, 2, 0, 1, 8\n"
       "_create_window 6, 0, 0, 0, 16, 8, 0, 0\ncls 0, 4, 6, 0, 0, 16, 8\ncopy 0, 9, 1, 0, 0, 16, 8, 6, 0, 0",
       6, 0, 0, 4},
      {"cls_nodraw 0, 9, 1, 0, 0, 16, 8\ncls_nodraw 0, 3, 1, 2, 0, 1, 8\n"
       "_create_window 6, 0, 0, 0, 16, 8, 0, 0\ncls 0, 4, 6, 0, 0, 16, 8\ncopy 0, 9, 1, 0, 0, 16, 8, 6, 0, 0",
       6, 2, 5, 3},
      // 8 -> 24 through the source palette.
      {"cls 0, 7, 1, 0, 0, 16, 8\ncopy 0, -1, 1, 0, 0, 16, 8, 2, 0, 0", 2, 5, 5, 0x102030},
      {"cls 0, 7, 1, 0, 0, 16, 8\ncls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy 0, 7, 1, 0, 0, 16, 8, 2, 0, 0", 2, 5, 5,
       0xFF0000},
      // 24 -> 24 with an RGB key, a palette key, and a palette key without a colour.
      {"cls24 0, 0x112233, 3, 0, 0, 16, 8\ncls24 0, 0x0000FF, 2, 0, 0, 16, 8\n"
       "copy24 0, 0x112233, 3, 0, 0, 16, 8, 2, 0, 0",
       2, 1, 1, 0xFF0000},
      {"cls24 0, 0x112233, 3, 0, 0, 16, 8\ncopy24 0, 0x1112233, 3, 0, 0, 16, 8, 2, 0, 0", 2, 1, 1, 0x332211},
      {"cls 0, 7, 3, 0, 0, 16, 8\ncls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy 0, 7, 3, 0, 0, 16, 8, 2, 0, 0", 2, 1, 1,
       0xFF0000},
      {"_set_palette_rgb 70, 1, 2, 3\ncls 0, 70, 3, 0, 0, 16, 8\ncls24 0, 0x0000FF, 2, 0, 0, 16, 8\n"
       "copy 0, 70, 3, 0, 0, 16, 8, 2, 0, 0",
       2, 1, 1, 0x010203},
      // Rectangles beyond the surfaces are clipped; what fits is copied as usual.
      {"cls 0, 7, 1, 0, 0, 16, 8\ncopy 0, -1, 1, -4, -4, 40, 40, 2, -4, -4", 2, 15, 7, 0x102030},
      {"cls 0, 7, 1, 0, 0, 16, 8\ncopy 0, -1, 1, 0, 0, 16, 8, 2, 10, 6", 2, 9, 5, 0},
      {"cls 0, 7, 1, 0, 0, 16, 8\ncopy 0, -1, 1, 0, 0, 16, 8, 2, 10, 6", 2, 10, 6, 0x102030},
  };
  // Each case gets a new engine, so palette entries and windows such as slot 6 do not carry over
  // to the next one.
  for (const Case& c : cases) {
    auto run = RunScript(std::string(kSlots) + c.script + "\nend");
    ASSERT_FALSE(run.stoppedByError()) << c.script;
    const uint32_t got = run.engine->gfx().slots[c.slot].surface.bitsPerPixel() == 8
                             ? Px8(*run.engine, c.slot, c.x, c.y)
                             : Px24(*run.engine, c.slot, c.x, c.y);
    EXPECT_EQ(got, c.expect) << c.script;
  }
}

// Two kinds of failure are told apart: a depth mismatch or an undefined instruction shows a box
// and the script goes on, while a number out of range stops the script. Cell 1, set by the last
// statement, shows which of the two happened.
TEST(EffectCopy, RefusalsAndBoxes) {
  auto down = RunScript(std::string(kSlots) +
                        "cls_nodraw 0, 5, 1, 0, 0, 16, 8\ncopy 0, -1, 2, 0, 0, 16, 8, 1, 0, 0\n"
                        "cls24 0, 0x123456, 1, 0, 0, 1, 1\nlet v[1], 1\nend");
  ASSERT_EQ(down.boxes().size(), 2u);
  EXPECT_EQ(down.boxes()[0], "m32vn: 24bit から 8bit への copy は出来ません (INIT.SO4)");
  EXPECT_EQ(down.boxes()[1], "m32vn: 8 bit window へ 24bit cls を実行しようとしました。 (INIT.SO4)");
  EXPECT_EQ(down.cell(1), 1);
  EXPECT_EQ(Px8(*down.engine, 1, 1, 1), 5);
  // The box does not keep cls24 from writing: the 1 x 1 rectangle receives 0x56, the low byte of
  // the colour. Pixel (1, 1) above lies outside it and shows that the refused copy stored nothing.
  EXPECT_EQ(Px8(*down.engine, 1, 0, 0), 0x56);
  for (const char* bad :
       {"copy 0, -1, 261, 0, 0, 1, 1, 2, 0, 0", "cls 0, 1, -1, 0, 0, 1, 1", "copy 20, -1, 1, 0, 0, 1, 1, 5, 0, 0",
        "GetCopyPat 1, 0, 18, 0, 0", "SetCopyPat 1, 0, 1, 0, 0", "GetCopyPat 9, 0, 2, 0, 0",
        "_blend_copy 0x808080, 2, 0, 0, 3, 0, 0, 1, 1, 300, 0, 0",
        "_channel_min_in_place 3, 2, 0, 0, 1, 1, 0, 3, 0, 0"}) {
    auto run = RunScript(std::string(kSlots) + bad + "\nlet v[1], 1\nend");
    EXPECT_TRUE(run.stoppedByError()) << bad;
    // Cell 1 keeps its 0 because the statement after the bad instruction is not reached.
    EXPECT_EQ(run.cell(1), 0) << bad;
  }
  auto get = RunScript(std::string(kSlots) + "GetCopyPat 1, 0, 18, 0, 0\nend");
  EXPECT_EQ(get.boxes().back(), "m32vn: GetCopyPat に失敗しました (INIT.SO4)");
  // The bytes go into the script as they are, which is how an instruction the assembler has no
  // name for gets there. The let after them must still run, so the interpreter has to resume at
  // the right byte.
  auto unknown = RunScript(".bytes 0x00, 0x03, 0x05, 0x00, 0x07\nlet v[1], 1\nend");
  EXPECT_EQ(unknown.boxes().back(), "m32vn: 未定義命令です extend00 (INIT.SO4)");
  EXPECT_EQ(unknown.cell(1), 1);
}

// Passes until cell 1 becomes 1 after the instruction.
int PassesUntilDone(const std::string& source) {
  // Returns -1 when cell 1 is not set within 200 passes, which also covers a script stopped by an
  // error. The count includes the passes of the setup, so callers subtract a base.
  auto run = StartScript(source + "\nlet v[1], 1\nend");
  for (int n = 1; n <= 200; ++n) {
    run.Continue(1);
    if (run.cell(1) == 1) return n;
  }
  return -1;
}

TEST(EffectTransition, StartsOnlyForShownWindows) {
  // A hidden slot copies at once; a window slot with show 0 and mode 3 copies nothing.
  auto run = RunScript(std::string(kSlots) +
                       "cls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy24 3, -1, 2, 0, 0, 16, 8, 3, 0, 0\n"
                       "copy24_nodraw 3, -1, 2, 0, 0, 16, 8, 5, 0, 0\nend");
  // Slot 3 was created hidden, so mode 3 is ignored and the whole copy is there when the script
  // ends.
  EXPECT_EQ(Px24(*run.engine, 3, 4, 4), 0xFF0000u);
  EXPECT_EQ(Px24(*run.engine, 5, 4, 4), 0u);
  const std::string copy = std::string(kSlots) + "copy24 3, -1, 2, 0, 0, 16, 8, 5, 0, 0";
  const std::string fill = std::string(kSlots) + "cls24 3, 0xFF, 5, 0, 0, 16, 8";
  const std::string fill1 = std::string(kSlots) + "cls24 1, 0xFF, 5, 0, 0, 16, 8";
  // The same copy in mode 0 costs the setup and one plain copy; subtracting it leaves the passes
  // that the transition adds.
  const int base = PassesUntilDone(std::string(kSlots) + "copy24 0, -1, 2, 0, 0, 16, 8, 5, 0, 0");
  EXPECT_EQ(PassesUntilDone(copy) - base, 11);  // the yield, then 10 steps
  // Cell 1024 holds the extra passes spent on each step: 1 + 10 * (1 + 2) = 31. The fill further
  // down follows the same rule: 1 + 8 * (1 + 1) = 17.
  EXPECT_EQ(PassesUntilDone("let v[1024], 2\n" + copy) - base, 31);
  EXPECT_EQ(PassesUntilDone(fill) - base, 10);  // 9 steps
  EXPECT_EQ(PassesUntilDone(fill1) - base, 9);  // 8 steps
  EXPECT_EQ(PassesUntilDone("let v[1024], 1\n" + fill1) - base, 17);
}

// The destination after each step of a transition, as checksums and as the pixels copied.
std::vector<int> StepCounts(const std::string& setup, int slot, uint32_t colour, std::vector<uint64_t>* sums) {
  // The slot must be one that the script gives a surface, as the wait for it below has no limit.
  // After that one pass is one step.
  auto run = StartScript(std::string(kSlots) + setup + "\nlet v[1], 1\nend");
  run.Continue(1);
  while (run.engine->gfx().slots[slot].surface.empty()) run.Continue(1);
  std::vector<int> counts;
  // The cell is tested before the pass, so the pass in which the script finishes still adds a last
  // entry. The limit of 12 ends the loop if the transition does not.
  for (int step = 0; step < 12 && run.cell(1) == 0; ++step) {
    run.Continue(1);
    int n = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) n += Px24(*run.engine, slot, x, y) == colour;
    counts.push_back(n);
    if (sums) sums->push_back(Fnv(run.engine->gfx().slots[slot].surface));
  }
  return counts;
}

TEST(EffectTransition, DissolveStepsAndPhases) {
  std::vector<uint64_t> sums;
  const auto diamond =
      StepCounts("cls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy24 2, -1, 2, 0, 0, 16, 8, 5, 0, 0", 5, 0xFF0000, &sums);
  // The rectangle has 128 pixels, two 8 x 8 blocks, so the first 8 are 4 in each block. The full
  // count is reached at the eighth entry, and the remaining steps change nothing.
  EXPECT_EQ(diamond, (std::vector<int>{8, 24, 48, 64, 80, 104, 120, 128, 128, 128, 128}));
  // The sums are folded in step order, so the golden value changes when a step draws other pixels
  // with the same count, or when two steps swap places.
  uint64_t all = 1469598103934665603ull;
  for (uint64_t s : sums) all = (all ^ s) * 1099511628211ull;
  EXPECT_EQ(all, 0x4b57058f52f125c6ull) << std::hex << all;  // golden: the 8 dissolve steps and the end
  // Mode 1: step 1 copies phase 0 only; in the bottom row (R = 1) that is columns 4 and 12.
  auto run = StartScript(std::string(kSlots) +
                         "cls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy24 1, -1, 2, 0, 0, 16, 8, 5, 0, 0\nend");
  run.Continue(2);  // the copy, then step 0: nothing
  EXPECT_EQ(Px24(*run.engine, 5, 4, 7), 0u);
  run.Continue(1);  // step 1
  std::string bottom;
  for (int x = 0; x < 16; ++x) bottom += Px24(*run.engine, 5, x, 7) ? '#' : '.';
  EXPECT_EQ(bottom, "....#.......#...");
  const auto phases =
      StepCounts("cls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy24 1, -1, 2, 0, 0, 16, 8, 5, 0, 0", 5, 0xFF0000, nullptr);
  // Step 0 copies nothing, then each of the 8 phases adds 16 pixels, 8 in each block, up to 128.
  EXPECT_EQ(phases, (std::vector<int>{0, 16, 32, 48, 64, 80, 96, 112, 128, 128, 128}));
  // A fill in mode 2 starts at pattern 1.
  const auto fill = StepCounts("cls24 2, 0x0000FF, 5, 0, 0, 16, 8", 5, 0xFF0000, nullptr);
  // These are the counts of the copy above without the leading 8, hence also one entry fewer.
  EXPECT_EQ(fill, (std::vector<int>{24, 48, 64, 80, 104, 120, 128, 128, 128, 128}));
}

TEST(EffectTransition, CopyPatternsFromSlots) {
  // A pattern that takes only column 0 of each 8 x 8 block in every step.
  auto changed = StepCounts(
      "_create_window 9, 0, 0, 0, 64, 8, 0, 0\ncls 0, 1, 9, 0, 0, 64, 8\ncls 0, 2, 9, 0, 0, 1, 8\n"
      "GetCopyPat 9, 1, 2, 0, 0\ncls24 0, 0x0000FF, 2, 0, 0, 16, 8\ncopy24 2, -1, 2, 0, 0, 16, 8, 5, 0, 0",
      5, 0xFF0000, nullptr);
  // Column 0 of two blocks over 8 rows makes 16 pixels. The count stays there to the end, so a
  // transition does not close with a full copy: what the pattern leaves out is not copied at all.
  EXPECT_EQ(changed, (std::vector<int>{16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16}));
  auto run =
      RunScript(std::string(kSlots) +
                "_create_window 9, 0, 0, 0, 64, 8, 0, 0\ncls 0, 10, 9, 0, 0, 64, 8\nSetCopyPat 9, 5, 3, 0, 0\nend");
  EXPECT_EQ(Px8(*run.engine, 9, 3, 0), 16);  // step 0 row 0 = 0x18: columns 3 and 4
  EXPECT_EQ(Px8(*run.engine, 9, 2, 0), 15);
  // The 64 x 8 picture holds the 8 steps side by side, 8 columns each. Column 63 of row 7 is the
  // last bit of the last step, which checks the far corner of the layout.
  EXPECT_EQ(Px8(*run.engine, 9, 63, 7), 16);
}

// Three results can be read off directly: 0x804020 is slot 2 unchanged, 0x0000F0 is slot 4 and
// 0x332211 is slot 3 left as it was. So the key cases show which picture was chosen.
TEST(EffectFamily, ScaleBlendAndMasks) {
  // In _blend_copy with 0x808080 red goes from 0x80 halfway to 0, giving 0x40, and blue from 32 to
  // 32 + 208 / 2 = 136, or 0x88. In _self_blend_copy each channel of slot 2 is its own factor:
  // green 64 moves towards 0 by 64 * 64 / 256 = 16 and becomes 0x30. The result 0x191108 is slot 3
  // at half brightness, as 0x40 is half of the neutral 0x80.
  struct Case {
    const char* op;
    uint32_t expect;  // slot 3 pixel (0, 0) as 0x00RRGGBB
  } cases[] = {
      {"_scale_copy 0x808080, 2, 0, 0, 16, 8, 3, 0, 0", 0x804020},
      {"_scale_copy 0, 2, 0, 0, 16, 8, 3, 0, 0", 0},
      {"_scale_copy 0xFFFFFF, 2, 0, 0, 16, 8, 3, 0, 0", 0xFFFFFF},
      {"_scale_copy_bgr 0, 128, 255, 2, 0, 0, 16, 8, 3, 0, 0", 0xFF4000},
      {"_blend_copy 0xFFFFFF, 2, 0, 0, 4, 0, 0, 16, 8, 3, 0, 0", 0x0000F0},
      {"_blend_copy 0x808080, 2, 0, 0, 4, 0, 0, 16, 8, 3, 0, 0", 0x402088},
      {"_tint_key_copy 0x404040, 0x204080, 2, 0, 0, 16, 8, 3, 0, 0", 0x191108},
      {"_tint_key_copy 0x404040, 0x102040, 2, 0, 0, 16, 8, 3, 0, 0", 0x804020},
      {"_two_key_copy 0x404040, -1, 0x204080, 2, 0, 0, 16, 8, 3, 0, 0", 0x332211},
      {"_two_key_copy 0x404040, 0x204080, 5, 2, 0, 0, 16, 8, 3, 0, 0", 0x191108},
      {"_two_key_copy 0x808080, 5, 6, 2, 0, 0, 16, 8, 3, 0, 0", 0x804020},
      {"_select_copy 0, 0x204080, -1, 4, 0, 0, 2, 0, 0, 16, 8, 3, 0, 0", 0},
      {"_select_copy 0, 5, 0x204080, 4, 0, 0, 2, 0, 0, 16, 8, 3, 0, 0", 0x0000F0},
      {"_mask_channel_blend_copy 2, 2, 0, 0, 4, 0, 0, 2, 0, 0, 16, 8, 3, 0, 0", 0x402088},
      {"_channel_min_copy 0, 2, 0, 0, 2, 4, 0, 0, 16, 8, 1, 3, 0, 0", 0x330011},
      {"_channel_min_in_place 2, 2, 0, 0, 16, 8, 0, 3, 0, 0", 0x332211},
      {"_self_blend_copy 2, 0, 0, 4, 0, 0, 16, 8, 3, 0, 0", 0x40303A},
      {"_cmp_copy 2, 0, 0, 2, 0, 0, 16, 8, 3, 0, 0", 0x332211},
      {"_cmp_copy 2, 0, 0, 4, 0, 0, 16, 8, 3, 0, 0", 0x804020},
      {"_stretch_copy 2, 0, 0, 1, 1, 3, 0, 0, 16, 8", 0x804020},
      {"_vars_to_pixels v[100], 3, 0, 0, 1, 1", 0x030201},
  };
  for (const Case& c : cases) {
    // The three fills use different values in the three channels, so a swapped channel or a
    // mixed-up slot changes the result.
    auto run = RunScript(std::string(kSlots) +
                         "_create_window 4, 0, 0, 0, 16, 8, 0, 0\n_change_color 4, 24\n"
                         "cls24 0, 0x204080, 2, 0, 0, 16, 8\ncls24 0, 0xF00000, 4, 0, 0, 16, 8\n"
                         "cls24 0, 0x112233, 3, 0, 0, 16, 8\nlet v[100], 0x030201\n" +
                         c.op + "\nend");
    EXPECT_FALSE(run.stoppedByError()) << c.op;
    EXPECT_EQ(Px24(*run.engine, 3, 0, 0), c.expect) << c.op << std::hex << " got " << Px24(*run.engine, 3, 0, 0);
  }
  auto eight = RunScript(std::string(kSlots) +
                         "_blend_copy 0x808080, 1, 0, 0, 2, 0, 0, 4, 4, 3, 0, 0\n"
                         "_cmp_copy 1, 0, 0, 2, 0, 0, 1, 1, 3, 0, 0\n"
                         "_cmp_copy 2, 0, 0, 3, 0, 0, 1, 1, 1, 0, 0\nend");
  // Three boxes from three instructions: a depth mismatch refuses its own copy and lets the script
  // continue.
  ASSERT_EQ(eight.boxes().size(), 3u);
  EXPECT_EQ(eight.boxes()[0], "m32vn: 8 bit window へ gradationt copy を実行しようとしました。 (INIT.SO4)");
  EXPECT_EQ(eight.boxes()[1], "m32vn: CmpCopy source と cmp の colorbit が違います。 (INIT.SO4)");
  EXPECT_EQ(eight.boxes()[2],
            "m32vn: CmpCopy source の colorbit が 24bit で dist の colorbit が 8bit です。 (INIT.SO4)");
  auto cells =
      RunScript(std::string(kSlots) + "cls24 0, 0x332211, 2, 0, 0, 16, 8\n_pixels_to_vars 2, 0, 0, 2, 1, v[100]\nend");
  EXPECT_EQ(cells.cell(100), 0x33112233);  // blue, green, red, blue
  // Two pixels are 6 bytes, one and a half cells. The mask limits the check to the two bytes that
  // belong to the second pixel: green 0x22, then red 0x11.
  EXPECT_EQ(cells.cell(101) & 0xFFFF, 0x1122);
}

TEST(EffectSimd, SameBytesAsScalar) {
  std::mt19937 rng(7);
  // The widths lie below, at and just above multiples of 16, so the vector loop, its scalar tail
  // and rows too short for a vector are all used.
  for (int n : {1, 7, 15, 16, 17, 21, 22, 33, 64, 65, 100, 801}) {
    std::vector<uint8_t> a(n * 3), b(n * 3), d1(n * 3), d2(n * 3);
    // Values 0 to 3 make the keys used below, 1, 2, 3 for a pixel and 2 for a byte, turn up often.
    for (auto& x : a) x = static_cast<uint8_t>(rng() % 4);  // many equal pixels
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    for (const uint8_t k : {0, 1, 127, 128, 200, 254, 255})
      for (const bool uniform : {false, true}) {  // one factor for all channels has its own path
        const uint8_t f[3] = {k, uniform ? k : static_cast<uint8_t>(255 - k), uniform ? k : uint8_t{128}};
        RowBlender(f, false).Row(a.data(), b.data(), d1.data(), n);
        RowBlender(f, true).Row(a.data(), b.data(), d2.data(), n);
        EXPECT_EQ(d1, d2) << n << " " << int(k) << " " << uniform;
        // Comparing the two paths alone would miss a mistake they share, so the scalar bytes are
        // checked against Blend as well.
        for (int i = 0; i < 3 * n; ++i) ASSERT_EQ(d1[i], Blend(a[i], b[i], f[i % 3]));
      }
    // Keyed rows leave the destination alone at key pixels, so both runs must start from the same
    // background; b is copied in again before the 8-bit pair for the same reason.
    d1 = b;
    d2 = b;
    KeyedRow24(a.data(), d1.data(), n, 1, 2, 3, false);
    KeyedRow24(a.data(), d2.data(), n, 1, 2, 3, true);
    EXPECT_EQ(d1, d2);
    d1 = b;
    d2 = b;
    KeyedRow8(a.data(), d1.data(), 3 * n, 2, false);
    KeyedRow8(a.data(), d2.data(), 3 * n, 2, true);
    EXPECT_EQ(d1, d2);
    for (int i = 0; i < 3 * n; ++i) ASSERT_EQ(d1[i], a[i] == 2 ? b[i] : a[i]);
  }
}

// The keyed 24-bit row against a plain pixel loop: rows of odd and block-edge widths,
// with key pixels at every position of a 32-pixel block (also where a pixel spans two
// vectors), runs of them, and near-keys that differ in one byte only.
TEST(EffectSimd, KeyedRowTable) {
  const uint8_t kb = 9, kg = 200, kr = 0;
  // Takes dst by value: the copy is changed and returned, and the caller's row stays as the
  // background for the function under test.
  auto reference = [&](const std::vector<uint8_t>& src, std::vector<uint8_t> dst, int n) {
    for (int i = 0; i < n; ++i)
      if (!(src[3 * i] == kb && src[3 * i + 1] == kg && src[3 * i + 2] == kr))
        for (int c = 0; c < 3; ++c) dst[3 * i + c] = src[3 * i + c];
    return dst;
  };
  std::mt19937 rng(5);
  for (int n : {1, 3, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 97, 801}) {
    // Positions run past 32 so that a key also falls in the second block; put drops those beyond
    // the row.
    for (int at = 0; at < 40; ++at) {
      for (int pattern = 0; pattern < 4; ++pattern) {
        std::vector<uint8_t> src(3 * n), dst(3 * n);
        for (auto& x : src) x = static_cast<uint8_t>(rng());
        for (auto& x : dst) x = static_cast<uint8_t>(rng());
        // Writes the key at pixel p, with channel `differing` raised by one, or the exact key for
        // -1. The key bytes 9, 200 and 0 can be raised without wrapping.
        auto put = [&](int p, int differing) {
          if (p >= n) return;
          const uint8_t px[3] = {kb, kg, kr};
          for (int c = 0; c < 3; ++c) src[3 * p + c] = static_cast<uint8_t>(px[c] + (c == differing ? 1 : 0));
        };
        if (pattern == 0) put(at, -1);  // one key pixel
        if (pattern == 1)
          for (int p = at; p < n; p += 32) put(p, -1);  // one a block
        if (pattern == 2)
          for (int p = at; p < at + 5; ++p) put(p, p == at + 2 ? 1 : -1);  // a run, one near-key
        if (pattern == 3)
          for (int p = 0; p < n; ++p) put(p, p == at ? at % 3 : -1);  // keys but one
        std::vector<uint8_t> out = dst;
        KeyedRow24(src.data(), out.data(), n, kb, kg, kr, true);
        // The random bytes may form a key by chance; the reference applies the same rule to them,
        // so that does no harm.
        ASSERT_EQ(out, reference(src, dst, n)) << "width " << n << " at " << at << " pattern " << pattern;
      }
    }
  }
}

}  // namespace
}  // namespace m32vn
