// Copies, fills, colour scaling and blending between slot surfaces, the 8-step
// transitions the timer drives, the full-screen wipes and the gauge.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/graphics.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"

namespace m32vn {

class Engine;

// --- the per-channel tables --------------------------------------------------------
// Scale (v, k): darken toward black below 128, keep at 128, brighten toward white above,
// white at 255. Blend (a, b, k): a moved toward b by k / 256, exactly b at 255.
uint8_t Scale(uint8_t v, uint8_t k);
uint8_t Blend(uint8_t a, uint8_t b, uint8_t k);

// --- copy patterns -------------------------------------------------------------------
constexpr int kCopyPatternModes = 16;         // transition modes 2..17
using CopyPattern = std::array<uint8_t, 64>;  // 8 steps of 8 rows, bit 7 = column 0

// One pending copy or fill transition.
struct PendingTransition {
  bool active = false;
  int32_t mode = 0, step = 0, ticks = 0;
  int src = 0, dst = 0;
  int32_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
  int32_t key = -1;
  bool keyIsRGB = false;
  int32_t colour = 0;  // fills: the value as it goes into the surface (index or 0x00BBGGRR)
};

// The gauge of 0x301: eased values in pixels and its animation stages.
struct GaugeValue {
  int32_t current = 0, target = 0;
};
struct GaugeState {
  bool running = false;
  int32_t paused = 0;
  int32_t slot = 0;
  GaugeValue pointer{9, 9}, bar, marker{-1, -1};
  int32_t limit = -1;
  int32_t popup = 0, popupStage = 0;
  int32_t indicator = 0;
  int32_t frame = 0;
};

// The full-screen wipes of 0x300: the size and tables sub-command 0 prepared.
struct ScreenTransitionState {
  bool prepared = false;
  int32_t width = 0, height = 0;
  std::vector<std::array<uint8_t, 128>> waves;  // 32 amplitudes
  std::vector<std::array<uint8_t, 256>> ramps;  // 256 steps
};

// The effects subsystem: it owns the timed transitions (wait modes 2 and 3) and steps
// the gauge.
struct EffectState final : Subsystem, WaitOwner {
  explicit EffectState(Engine& e);
  const char* name() const override { return "effects"; }
  void OnTick(TickStep step) override;
  void OnReset(ResetStep step) override;
  void PollWait(int32_t mode, WaitPass& pass) override;
  void TransferState(StateIO& io) override;  // graphics_state.cpp

  std::array<CopyPattern, kCopyPatternModes> patterns;
  PendingTransition copy, fill;
  GaugeState gauge;
  ScreenTransitionState screen;
  // The keyed copies and blends may take the SIMD path; the result is the same.
  bool useSimd = true;
  // The first copy-pattern entry as _set_copy_patterns wrote it (step 0 rows 0..7, then
  // step 1, ...). Transition mode 2 takes it in place of the start-up pattern while
  // firstPatternSet is true.
  CopyPattern firstPattern{};
  bool firstPatternSet = false;
};

// The pattern entry transition mode `mode` (2..17) uses now.
const CopyPattern& CopyPatternFor(Engine& e, int32_t mode);

// --- copy and fill -------------------------------------------------------------------
// Both return 0 when done at once (or nothing was to be done), 1 when a transition was
// started (the caller pushes WaitMode 3 for copies, 2 for fills, and yields), -1 when
// the machine was stopped. Rectangles are clipped to the surfaces; a transition's
// pixel pattern stays anchored at the rectangle the caller gave.
int CopyRect(Engine& e, int32_t mode, int32_t key, bool keyIsRGB, int src, int32_t sx, int32_t sy, int32_t w, int32_t h,
             int dst, int32_t dx, int32_t dy, bool show);
int FillRect(Engine& e, int32_t mode, int32_t colour, bool isRGB, int slot, int32_t x, int32_t y, int32_t w, int32_t h,
             bool show);
void StepCopyTransition(Engine& e);
void StepFillTransition(Engine& e);
void StepGauge(Engine& e);

// --- the pixel kernels (also used by the benchmarks and the SIMD comparison) ----------
// A keyed 8-bit row copy: source bytes equal to key are left out.
void KeyedRow8(const uint8_t* src, uint8_t* dst, int n, uint8_t key, bool simd);
// A keyed 24-bit row copy: source pixels equal to (b, g, r) are left out.
void KeyedRow24(const uint8_t* src, uint8_t* dst, int n, uint8_t b, uint8_t g, uint8_t r, bool simd);
// Blend of two byte rows with one factor per channel (k[0] blue, k[1] green, k[2] red).
// The factors' vectors are built once, for all the rows of a call.
class RowBlender {
 public:
  RowBlender(const uint8_t k[3], bool simd);
  void Row(const uint8_t* a, const uint8_t* b, uint8_t* d, int n) const;

 private:
  const uint8_t* table_[3];
  bool simd_;
  bool uniform_;  // one factor for all three channels
  // With one factor k: quotient_[m] = floor(m * k / 256), k = 255 taken as 256.
  alignas(64) uint8_t quotient_[256];
  // The factors of the even and of the odd bytes of 192 bytes (64 pixels).
  alignas(64) uint16_t even_[96];
  alignas(64) uint16_t odd_[96];
};
// Scale of a byte row with one factor per channel.
void ScaleRow24(const uint8_t* a, uint8_t* d, int n, const uint8_t k[3]);

// --- the scaling and blending family (24-bit surfaces; false: refused, box shown) -----
struct Factors {
  uint8_t b = 128, g = 128, r = 128;
};
Factors PackedFactors(int32_t packed);  // red in bits 0-7, green 8-15, blue 16-23

// A slot rectangle corner: slot number and top-left.
struct At {
  int slot = 0;
  int32_t x = 0, y = 0;
};

void ScaleCopy(Engine& e, Factors k, At a, int32_t w, int32_t h, At d, bool show);
void TintKeyCopy(Engine& e, Factors k, int32_t tint, At a, int32_t w, int32_t h, At d, bool show);
void TwoKeyCopy(Engine& e, Factors k, int32_t tint, int32_t transparent, At a, int32_t w, int32_t h, At d, bool show);
void SelectCopy(Engine& e, Factors k, int32_t tint, int32_t transparent, At base, At sel, int32_t w, int32_t h, At d,
                bool show);
void CmpCopy(Engine& e, At a, At c, int32_t w, int32_t h, At d, bool show);
void BlendCopy(Engine& e, Factors k, At a, At b, int32_t w, int32_t h, At d, bool show);
void MaskBlendCopy(Engine& e, At a, At b, At mask, int32_t w, int32_t h, At d, bool show);
void MaskChannelBlendCopy(Engine& e, int32_t channel, At a, At b, At mask, int32_t w, int32_t h, At d, bool show);
void ChannelMinCopy(Engine& e, int32_t ca, At a, int32_t cb, At b, int32_t w, int32_t h, int32_t cd, At d, bool show);
void ChannelMinInPlace(Engine& e, int32_t ca, At a, int32_t w, int32_t h, int32_t cd, At d, bool show);
void SelfBlendCopy(Engine& e, At a, At b, int32_t w, int32_t h, At d, bool show);
void SelfBlendInPlace(Engine& e, At a, int32_t w, int32_t h, At d, bool show);
void StretchCopy(Engine& e, At s, int32_t sw, int32_t sh, At d, int32_t dw, int32_t dh, bool show);
// Text: a buffer of blue, green, red, t per pixel (width bw), drawn at (x, y) of a
// 24-bit slot: t = 0 puts the colour, 255 keeps the surface.

// Where the rectangle of w x h at each corner lies inside all the surfaces: the visible
// part in rectangle coordinates (empty when nothing is visible).
struct Corner {
  const Surface* surface;
  int32_t x, y;
};
Rect ClipCorners(std::initializer_list<Corner> corners, int32_t w, int32_t h);

}  // namespace m32vn
