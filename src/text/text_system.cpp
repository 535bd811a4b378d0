/*
 * Supplies the glyph layers that the message display measures and draws with, and runs the
 * instructions that set the wait icon and load extra characters. Two layers stand behind one
 * pointer: one with fixed cell sizes, which needs no fonts, and one that goes through the glyph
 * renderer. Both read the style cells from the machine on each measurement, so a style change by a
 * script shows from the next character on. The renderer and its font library are created at the
 * first call that needs them and are released in the Fonts step of shutdown. The wait icon
 * handlers just store settings for the message display to use later.
 */
#include "text/text_system.h"

#include "base/cp932.h"
#include "graphics/animation.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "text/glyphs.h"

#include <algorithm>

namespace m32vn {

namespace {

// Cells of a fixed 16-pixel font with the style extras, drawing nothing: what the display
// lays out with when no glyph layer is attached.
class FixedCells final : public MessageGlyphs {
 public:
  explicit FixedCells(Engine& e) : e_(e) {}
  Cell MeasureChar(const char* text) override {
    const auto b = static_cast<uint8_t>(text[0]);
    if (b == 0) return {};
    Cell c;
    // A lead byte right before the terminator counts as a single byte, so a caller that advances
    // by bytes stops at the NUL instead of stepping over it.
    c.bytes = IsLeadByte(b) && text[1] != 0 ? 2 : 1;
    c.width = c.bytes == 2 ? 16 : 8;
    c.height = 16;
    const int32_t style = e_.m.vars.Get(1020);
    c.width += e_.m.vars.Get(1021);
    c.height += e_.m.vars.Get(1022);
    // With style 3 and no spacing a two-byte character takes 18x17: two columns for bold and
    // shadow together, one row for the shadow. Bit 3 (tight) leaves it at 16x16.
    if ((style & 8) == 0) {
      c.width += (style & 3) == 3 ? 2 : (style & 3) != 0 ? 1 : 0;
      c.height += (style & 2) != 0 ? 1 : 0;
    }
    return c;
  }
  void DrawChar(int slot, const char* text, int32_t x, int32_t y, bool immediate, bool vertical) override {
    const Cell c = MeasureChar(text);
    // In a column x is the right edge, so the rectangle starts one cell width to its left: x 100
    // and a width of 18 show from 82.
    if (immediate) ShowRect(e_, slot, vertical ? x - c.width : x, y, c.width, c.height);
  }
  Extent MeasureString(const char* text, bool vertical) override {
    Extent x;
    // Characters add up along the writing direction and the largest one sets the other side. The
    // zero byte count at the end of the text stops the loop, and an empty string measures 0x0.
    for (Cell c = MeasureChar(text); c.bytes != 0; text += c.bytes, c = MeasureChar(text)) {
      if (vertical) x.width = std::max(x.width, c.width), x.height += c.height;
      else x.width += c.width, x.height = std::max(x.height, c.height);
    }
    return x;
  }
  void DrawString(int slot, const char* text, int32_t x, int32_t y, bool vertical) override {
    const Extent ext = MeasureString(text, vertical);
    ShowRect(e_, slot, vertical ? x - ext.width : x, y, ext.width, ext.height);
  }

 private:
  Engine& e_;
};

}  // namespace

// The glyph layer with the style cells in force, drawing into slot surfaces.
class FontGlyphs final : public MessageGlyphs {
 public:
  explicit FontGlyphs(Engine& e) : e_(e) {}
  Cell MeasureChar(const char* text) override {
    const CharMeasure c = R().MeasureChar(text, Style());
    return {c.w, c.h, c.bytes};
  }
  void DrawChar(int slot, const char* text, int32_t x, int32_t y, bool immediate, bool vertical) override {
    WinSlot* s = SlotAt(e_, slot);
    // A slot without a surface is skipped quietly, so text sent there leaves no pixels and shows
    // nothing.
    if (s == nullptr || !s->hasSurface()) return;
    // The character goes into the surface whether or not immediate is set; the flag decides just
    // whether the painted rectangle is shown now. For a column x is passed on as the right edge,
    // while DrawString converts it first.
    const DrawResult d = R().DrawChar(s->surface, e_.gfx().sourcePalette, text, x, y, Style(), vertical);
    if (immediate) ShowRect(e_, slot, d.painted.x, d.painted.y, d.painted.w, d.painted.h);
  }
  bool HasGlyph(const char* text) override {
    const CharCode c = NextChar(text);
    // The end of the text counts as present, so that an empty string is not reported as a missing
    // character.
    return c.bytes == 0 || R().fonts().HasGlyph(R().messageFont(), c.code);
  }
  Extent MeasureString(const char* text, bool vertical) override {
    // The qualifier is needed: inside this class plain Extent means the nested MessageGlyphs type
    // with width and height, while the renderer returns the namespace's type with w and h.
    const m32vn::Extent x = R().MeasureString(text, Style(), vertical);
    return {x.w, x.h};
  }
  void DrawString(int slot, const char* text, int32_t x, int32_t y, bool vertical) override {
    WinSlot* s = SlotAt(e_, slot);
    if (s == nullptr || !s->hasSurface()) return;
    // The glyph layer takes a column's top-left as the message display gives its right
    // edge.
    if (vertical) x = Wrap(int64_t{x} - MeasureString(text, true).width);
    const DrawResult d = R().DrawString(s->surface, e_.gfx().sourcePalette, text, x, y, Style(), vertical);
    ShowRect(e_, slot, d.painted.x, d.painted.y, d.painted.w, d.painted.h);
  }

 private:
  // Goes through the accessor on each use and keeps no pointer, because the renderer may not exist
  // yet and is destroyed at shutdown. The first measurement is thus what opens the fonts.
  GlyphRenderer& R() { return e_.text().renderer(); }
  TextStyle Style() {
    // The order must match FromCells: colour, shadow colour, box colour, flags, character spacing,
    // line spacing.
    const int32_t cells[6] = {e_.m.vars.Get(1017), e_.m.vars.Get(1018), e_.m.vars.Get(1019),
                              e_.m.vars.Get(1020), e_.m.vars.Get(1021), e_.m.vars.Get(1022)};
    return TextStyle::FromCells(cells);
  }
  Engine& e_;
};

// Members are initialised in the order the header declares them, so fonted_ has to stay declared
// before glyphs_, which takes its pointer. The layers just keep the engine reference here; no font
// is opened.
TextSystem::TextSystem(Engine& e)
    : Subsystem(e),
      fixed_(std::make_unique<FixedCells>(e)),
      fonted_(std::make_unique<FontGlyphs>(e)),
      glyphs_(fonted_.get()) {}
// Defined here because the header only forward-declares GlyphRenderer, and destroying a unique_ptr
// needs the complete type.
TextSystem::~TextSystem() = default;

// Both layers live as long as the subsystem, so switching moves a pointer and can be undone at any
// time. Loading a snapshot uses this to bring back the saved choice.
void TextSystem::UseFixedCells(bool on) { glyphs_ = on ? fixed_.get() : fonted_.get(); }

GlyphRenderer& TextSystem::renderer() {
  if (renderer_ == nullptr) {
    Engine& e = engine();
    // The library comes first because the renderer is built on a reference to it. fontOptions is
    // read at this point, so a change made afterwards does not reach a library that is already
    // open.
    fonts_ = std::make_unique<FontLibrary>(fontOptions);
    const int32_t w = e.config().Number(kCfgGlyphWidth), h = e.config().Number(kCfgGlyphHeight);
    // A configured size of zero or less gives way to the renderer's default, for width and height
    // separately.
    renderer_ = std::make_unique<GlyphRenderer>(*fonts_, w > 0 ? w : GlyphRenderer::kDefaultMaskWidth,
                                                h > 0 ? h : GlyphRenderer::kDefaultMaskHeight);
    renderer_->CreateMessageFont(16, 0, Sjis("ＭＳ ゴシック"));
  }
  return *renderer_;
}

void TextSystem::OnShutdown(ShutdownStep step) {
  if (step != ShutdownStep::Fonts) return;
  // The renderer opens its fonts through the library, so it has to go before the library does.
  renderer_.reset();
  fonts_.reset();
}

void TextSystem::OnReset(ResetStep step) {
  switch (step) {
    case ResetStep::MessageFlags:
      message.autoAdvance = false;
      message.pageFull = false;
      message.clickSkip = 0;
      message.clickSkipDelay = 0;
      // Drops the record of overrides without writing the saved values back: the style cells keep
      // whatever they hold at this moment.
      message.styleOverridden.fill(false);
      // Tests the pointer instead of calling renderer(), which would load the fonts just to reset
      // a setting.
      if (renderer_ != nullptr) renderer_->SetAntialias(0);
      break;
    case ResetStep::ChoiceEndingKeys:
      choice.endingEnabled.fill(false);
      choice.endingValue.fill(0);
      break;
    case ResetStep::WaitKeys: choice.lastInput = 0; break;
    case ResetStep::WaitIcon:
      waitIcon.mode = WaitIconConfig::kNone;
      waitIcon.idleAnimation = -1;
      break;
    default: break;
  }
}

namespace {

// The wait icon handlers read their operands from the instruction stream, so the order of the
// ReadValue calls is the operand order and their number must match the V's in the handler's table
// row.
Flow WaitIcon(Engine& e) {
  Machine& m = e.m;
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.mode = WaitIconConfig::kPlain;
  // Drops the idle record that an earlier _wait_icon_idle may have left.
  w.idleAnimation = -1;
  return Flow::kContinue;
}

Flow WaitIconFill(Engine& e) {
  Machine& m = e.m;
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.fillColour = m.ReadValue();
  // The rectangle fields are shared with _wait_icon_restore, so whichever of the two instructions
  // ran last decides them.
  w.x = m.ReadValue();
  w.y = m.ReadValue();
  w.width = m.ReadValue();
  w.height = m.ReadValue();
  w.mode = WaitIconConfig::kFill;
  w.idleAnimation = -1;
  return Flow::kContinue;
}

Flow WaitIconRestore(Engine& e) {
  Machine& m = e.m;
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.sourceSlot = m.ReadValue();
  w.sourceX = m.ReadValue();
  w.sourceY = m.ReadValue();
  // One size serves both the source and the target rectangle, which is why it is read between the
  // two positions.
  w.width = m.ReadValue();
  w.height = m.ReadValue();
  w.targetSlot = m.ReadValue();
  w.x = m.ReadValue();
  w.y = m.ReadValue();
  w.mode = WaitIconConfig::kRestore;
  w.idleAnimation = -1;
  return Flow::kContinue;
}

Flow WaitIconIdle(Engine& e) {
  Machine& m = e.m;
  WaitIconConfig& w = e.text().waitIcon;
  w.waitAnimation = m.ReadValue();
  w.idleAnimation = m.ReadValue();
  w.mode = WaitIconConfig::kIdle;
  return Flow::kContinue;
}

Flow WaitIconOff(Engine& e) {
  // The animation number and the rectangle stay stored; mode kNone is what turns the icon off.
  e.text().waitIcon.mode = WaitIconConfig::kNone;
  e.text().waitIcon.idleAnimation = -1;
  e.animation().StopAll();
  return Flow::kContinue;
}

// The strip of user-defined characters is built from the slot's picture as it is now;
// later changes to the slot do not reach it until the next _load_gaiji.
Flow LoadGaiji(Engine& e) {
  Machine& m = e.m;
  int32_t n = m.ReadValue();
  const WinSlot* s = SlotAt(e, n);
  if (s == nullptr) return RefuseNumber(e, " の slot 番号が異常です", n);
  // Asking for the renderer opens the fonts if no text has been measured or drawn yet.
  e.text().renderer().gaiji().Build(s->surface);
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x064, "_load_gaiji", "V", &LoadGaiji, {"slot", "Builds the extra characters from a slot's picture", "slot: the slot whose picture holds the 188 extra characters (codes 0xEB9F-0xEC9E), 16x16 cells left to right, row after row; a non-zero pixel is ink"}},
    {0x0BC, "_wait_icon", "V", &WaitIcon, {"anim", "Sets the animation shown while waiting for input", "anim: the animation record, 0-31, run while waiting"}},
    {0x0BD, "_wait_icon_fill", "VVVVVV", &WaitIconFill, {"anim, colour, x, y, width, height", "Wait animation that fills its rectangle when the wait ends", "anim: the animation record, 0-31, run while waiting\ncolour: the palette index filled in\nx: the rectangle's left\ny: its top\nwidth: its width\nheight: its height; the slot filled is the target slot last given to _wait_icon_restore (0 before)"}},
    {0x0BE, "_wait_icon_restore", "VVVVVVVVV", &WaitIconRestore, {"anim, source_slot, source_x, source_y, width, height, target_slot, x, y", "Wait animation that restores its rectangle when the wait ends", "anim: the animation record, 0-31, run while waiting\nsource_slot: the slot the rectangle is copied back from\nsource_x: its left there\nsource_y: its top there\nwidth: width\nheight: height\ntarget_slot: the slot the rectangle is put back into (also the one _wait_icon_fill fills)\nx: left there\ny: top there"}},
    {0x0BF, "_wait_icon_idle", "VV", &WaitIconIdle, {"anim, idle", "Wait animation that restarts the idle animation when the wait ends", "anim: the animation record, 0-31, run while waiting\nidle: the animation record, 0-31, stopped while waiting and started again when the wait ends"}},
    {0x0C0, "_wait_icon_off", "", &WaitIconOff, {"", "Turns the wait animation off and stops all animations"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> TextOpcodes() { return kRows; }

}  // namespace m32vn
