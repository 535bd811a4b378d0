// The window slots, the palette with its fade, the window scale and the display mode.
// Every picture lives in one of the 261 slots; slot 0 is the main window, and the other
// slots of type 1 are script windows composited over the main window's client area.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/picture.h"
#include "formats/surface.h"
#include "machine/machine_queries.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "platform/platform.h"

namespace m32vn {

class Engine;

constexpr int kSlotCount = 261;          // 0 main window, 1..255 scripts, 256..258 choice looks
constexpr int kPaletteWindowSlot = 259;  // the palette view of the debugging menu
constexpr int kScratchSlot = 260;        // used while a slot changes its type
constexpr int kSlotFieldCount = 42;      // field numbers 0..41

// Identifying numbers the engine shows for windows, surfaces and pixel buffers. They are
// not addresses: scripts may read and store them, nothing is reached through them.
constexpr int32_t kMainWindowHandle = 0x10010;
constexpr int32_t kSubWindowHandleBase = 0x20000;
constexpr int32_t kSurfaceHandleBase = 0x30000;
constexpr int32_t kPixelsAddressBase = 0x40000000;

struct WinSlot {
  int32_t outerWidth = 0, outerHeight = 0, width = 0, height = 0, pitchPixels = 0, rows = 0;
  int32_t scaledOuterWidth = 0, scaledOuterHeight = 0, scaledWidth = 0, scaledHeight = 0;
  int32_t type = 0;
  int32_t textX = 0, textY = 0, textLeft = 0, textTop = 0, textWidth = 0, textHeight = 0;
  int32_t tabWidth = 0, lineStart = 0, hangMargin = 0;
  int32_t clearMode = 0, clearColor = 0, backSlot = 0, backX = 0, backY = 0, backKey = -1;
  int32_t paletteOwner = 0, movable = 1;
  int32_t dragLeft = 0, dragTop = 0, dragRight = 0, dragBottom = 0;
  int32_t zorder = 0;
  int32_t hiddenX = 0, hiddenY = 0;
  int32_t exStyle = 0, style = 0;
  int32_t window = 0, surfaceHandle = 0, pixelsAddress = 0;
  uint16_t indentChar = 0;
  int32_t color = 8, rowBytes = 0, rowCount = 0;

  // The pixels. Drawing reads and writes only inside this buffer, whatever the
  // numbered fields above say.
  Surface surface;
  // What the slot's window shows: the surface as it was when each part of it was last
  // shown (palette indices for colour 8, mapped through the palette at presentation).
  // Drawing without showing changes the surface only; a show copies its rectangle here.
  Surface windowImage;
  // A type-1 slot's window: its client area's top-left relative to the main window's
  // client area, in window pixels. The main window itself is at (0, 0).
  bool windowOpen = false;
  int32_t clientX = 0, clientY = 0;

  bool hasSurface() const { return !surface.empty(); }
  bool shown() const { return type == 1 && windowOpen && hasSurface(); }
};

// Field number n of a slot (0..41); false for other numbers. indentChar reads unsigned
// and takes the low 16 bits.
bool GetSlotField(const WinSlot& s, int32_t n, int32_t& value);
bool SetSlotField(WinSlot& s, int32_t n, int32_t value);

// A scale percentage and what it means for the scaled copy.
struct ScaleAxis {
  int32_t percent = 100;
  int mode = 0;    // 0 plain, 1 whole factor, 2 fraction
  int factor = 1;  // mode 1
  int cells = 1;   // mode 2: the smallest c >= 2 with c * percent a multiple of 100
};
ScaleAxis MakeScaleAxis(int32_t percent);

Rect Union(const Rect& a, const Rect& b);
Rect Intersect(const Rect& a, const Rect& b);

// The copy of a surface rectangle to a window scaled by (sx, sy): source and destination.
struct ScaledCopy {
  Rect dest, source;
};
ScaledCopy ShowScaledRects(const ScaleAxis& ax, const ScaleAxis& ay, int32_t x, int32_t y, int32_t sx, int32_t sy,
                           int32_t w, int32_t h);

// Frame sizes of window styles. This engine draws no frames of its own, so these are
// fixed numbers (those of a classic desktop), used only to turn surface sizes into
// window sizes the way scripts expect.
struct FrameMetrics {
  int sizingFrame = 4, dialogFrame = 3, border = 1, caption = 19, menuBar = 19;
  int SideFrame(int32_t style, int32_t exStyle) const;
  int TopPart(int32_t style, int32_t exStyle) const;
  int VerticalFrame(int32_t style, int32_t exStyle) const { return SideFrame(style, exStyle); }
};

// A picture shown over a slot's window without touching what the window shows: the
// frames of a playing movie, as a child window over the slot's window would show them.
// It is composed right after its slot's window, so windows stacked above that slot cover
// it; a full-screen one covers the whole main window, its picture scaled to fit with its
// proportions kept and black around it. Hidden slots show nothing of it.
struct ScreenOverlay {
  bool on = false;
  bool fullScreen = false;
  int slot = -1;
  Rect rect;        // in the slot's surface pixels (not used full screen)
  Surface picture;  // 24-bit, stretched over rect
};
constexpr int kOverlayCount = 2;

// What the player features paint over the composed picture, outside the game: the
// backlog over everything, and the windows the player hid to see the picture. The game's
// surfaces and windows are not touched. None by default.
class ScreenCover {
 public:
  virtual ~ScreenCover() = default;
  // Whether a slot's window is left out of the picture.
  virtual bool HidesSlot(int slot) = 0;
  // Paints over the composed pixels (0x00RRGGBB, width x height) inside region.
  virtual void Paint(uint32_t* pixels, int width, int height, const Rect& region) = 0;
};

struct DisplayModeInfo {
  int width = 0, height = 0, bitsPerPixel = 32, refreshRate = 0;
};

// The graphics subsystem: slots, palette, scale and display mode. It answers the
// machine's display questions and presents the composed screen.
struct Graphics final : Subsystem, MachineQueries {
  explicit Graphics(Engine& e);
  const char* name() const override { return "graphics"; }
  void OnTick(TickStep step) override;
  void OnReset(ResetStep step) override;
  void OnShutdown(ShutdownStep step) override;
  // MachineQueries
  bool SlotSurfaceSize(int slot, int& width, int& height) override;
  bool FullScreen() override { return fullScreen; }
  void RefreshDisplay() override;
  void Present() override;
  void TransferState(StateIO& io) override;  // graphics_state.cpp
  void AfterStateLoad() override;

  std::array<WinSlot, kSlotCount> slots;

  // Palette tables: source and display are blue, green, red, 0 (0x00RRGGBB as numbers);
  // the platform palette is red, green, blue, flags (0xFFBBGGRR as numbers).
  Palette sourcePalette{}, displayPalette{};
  std::array<uint32_t, 256> platformPalette{};
  std::array<uint8_t, 256> fadeFlags{};
  // The colours the windows show: the display palette as the last ApplyPalette took it.
  Palette shownPalette{};
  uint64_t applyCount = 0;  // how often the palette was applied

  ScaleAxis scaleX, scaleY;
  FrameMetrics metrics;

  // Display mode.
  bool fullScreen = false;
  WinSlot savedMain;  // slot 0's numbers before the change (no surface)
  DisplayModeInfo savedMode;
  int32_t menuMode = 0;
  int32_t verticalText = 0;  // text areas lay out in columns when non-zero
  // Above -1 while the engine itself moves or activates windows: the stacking changes
  // that causes are ours, not the player's.
  int32_t zOrderGuard = -1;
  int restacking = 0;

  // The palette view's place and whether it was open, kept for the next opening.
  bool paletteWindowWanted = false;
  int32_t paletteWindowX = 100000, paletteWindowY = 100000;  // 100000: never placed

  // Slots of type 1 with a window, bottom first.
  std::vector<int> stack;

  // The composed picture of the main window's client area, 0x00RRGGBB per pixel, and
  // the part of it that changed since the last presentation.
  std::vector<uint32_t> composed;
  int composedWidth = 0, composedHeight = 0;
  Rect dirty;
  uint64_t presentCount = 0;
  std::array<ScreenOverlay, kOverlayCount> overlays;
  ScreenCover* cover = nullptr;

  // loadgrph's current position, last size and channel mask; the picture readers.
  PictureMemory pictures;
};

// --- set-up -------------------------------------------------------------------------
// Start-up: the palette and the surface and window of slot 0. False on failure.
bool StartDisplay(Engine& e, int width, int height);
void ReleaseSlots(Engine& e);
// The bytes all slot surfaces hold (they count against the engine's memory budget).
uint64_t SurfaceBytes(const Graphics& g);

// --- slots ------------------------------------------------------------------------
// Slot numbers that scripts give; nullptr outside 0..260.
WinSlot* SlotAt(Engine& e, int64_t n);
bool CreateSurface(Engine& e, int slotNumber, int color);
bool CreateSlotWindow(Engine& e, int slotNumber, int32_t zorder, int32_t x, int32_t y);
void DestroySlot(Engine& e, int slotNumber);
void Restack(Engine& e);
bool ChangeSlotType(Engine& e, int slotNumber, bool toWindow);
void RecomputeSlotSizes(Engine& e, WinSlot& s);
// Copies all pixels of one slot to another of the same or smaller size, converting
// depth through the source palette.
void CopyAllPixels(Engine& e, const WinSlot& from, WinSlot& to);

// Fills a rectangle of a slot with a colour (a palette index for 8-bit surfaces, 0x00BBGGRR
// for 24-bit ones) and copies a rectangle between slots with an optional transparent key
// (-1 none), both clipped to the surfaces, then shows the changed rectangle.
void FillSlotRect(Engine& e, int slot, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour);
void CopySlotRect(Engine& e, int from, int32_t sx, int32_t sy, int to, int32_t x, int32_t y, int32_t w, int32_t h,
                  int32_t key);

// --- showing ------------------------------------------------------------------------
// Copies a rectangle of a shown slot's surface to its window (the shown image) and marks
// it for the next presentation; hidden slots: nothing.
void ShowRect(Engine& e, int slotNumber, int32_t x, int32_t y, int32_t w, int32_t h);
void ShowWholeSlot(Engine& e, int slotNumber);
// The scaled copy of the transitions: the same as ShowRect over the widened rectangle.
void ShowScaled(Engine& e, int slotNumber, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h);
// The whole composed picture is composed again from the shown images (windows moved,
// restacked, opened or closed); no window takes anything new from its surface.
void MarkAllDirty(Engine& e);
// Every window shows its whole surface again, as a repaint of the window does.
void RepaintAllWindows(Engine& e);
// The overlay's place on the screen changed or its picture was redrawn: its part of the
// composed picture is composed again (call it before turning an overlay off, too).
void MarkOverlayDirty(Engine& e, int overlay);
// Shows what changed in the main window since the last call (once per frame).
void PresentScreen(Engine& e);
// Composes the dirty part (everything when `all`) and describes the composed picture.
Frame ComposeScreen(Engine& e, bool all);
// The topmost slot window under a point of the main client area (window pixels), or -1
// when the point is outside every window; slot 0 counts only inside its surface.
int SlotAtPoint(Engine& e, int32_t x, int32_t y);

// --- text areas -----------------------------------------------------------------------
// The pen to the area's origin with the line start reset, or to the line start; the
// area cleared by the slot's clear mode (the pen stays). Both directions of writing.
void HomeTextPen(Engine& e, WinSlot& s);
void PenToLineStart(Engine& e, WinSlot& s);
void ClearTextArea(Engine& e, int slotNumber);

// --- scale ----------------------------------------------------------------------------
bool SetScale(Engine& e, int32_t px, int32_t py);
bool MoveAllSlotWindows(Engine& e);
// The user resized the main window to a client area of w x h: the scale becomes the
// whole percentages of it (at least 100), and the window follows.
void ScaleFromWindowSize(Engine& e, int w, int h);

// --- palette --------------------------------------------------------------------------
void InitPalette(Graphics& g);
void ApplyPalette(Engine& e);
void RecomputeFade(Engine& e);
void StepFade(Engine& e);
bool FadeFinished(Engine& e);
void SetPaletteEntry(Engine& e, int index, uint32_t rgb);  // 0x00RRGGBB
void ApplyUnlessPaletteFollows(Engine& e);                 // looks at the instruction at CodePtr
uint8_t FadeComponent(uint32_t s, uint32_t d, uint32_t k);
void TogglePaletteWindow(Engine& e);

// --- display mode -----------------------------------------------------------------------
int ChangeDisplay(Engine& e, int32_t width, int32_t height, int32_t color, int32_t restartMode, int32_t menuMode,
                  int64_t rateVar);
int RestoreDisplay(Engine& e);
// 0 the mode can be set, 1 it needs a restart (a depth the desktop does not run), -2 no
// such mode.
int TestDisplayMode(Engine& e, int32_t width, int32_t height, int32_t color);
int32_t DeviceCaps(Engine& e, int32_t index);

constexpr int32_t kMaxScalePercent = 1600;

// The instruction rows of the graphics subsystem.
std::span<const OpcodeInfo> SlotOpcodes();
std::span<const OpcodeInfo> PictureOpcodes();
SubcommandRows PictureGraphicsLibRows();
std::span<const OpcodeInfo> EffectOpcodes();
std::span<const OpcodeInfo> LineOpcodes();

}  // namespace m32vn
