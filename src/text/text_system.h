// The text subsystem: fonts and glyphs, the message display and choices, and the
// settings their instructions keep, such as the wait icon.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"
#include "text/choice.h"
#include "text/fonts.h"
#include "text/message.h"

namespace m32vn {

class GlyphRenderer;

// What the message display does with its wait icon while it waits for the player.
struct WaitIconConfig {
  enum Mode : int32_t { kNone = -1, kPlain = 0, kFill = 1, kRestore = 2, kIdle = 3 };
  int32_t mode = kNone;
  int32_t waitAnimation = 0;   // animation record run while waiting
  int32_t idleAnimation = -1;  // record restarted when the wait ends (mode 3), -1 none
  // Modes 1 and 2: the rectangle of the target slot that the wait ends by repainting.
  // The target slot is shared by both modes and set only by _wait_icon_restore.
  int32_t targetSlot = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t fillColour = 0;                            // mode 1
  int32_t sourceSlot = 0, sourceX = 0, sourceY = 0;  // mode 2
};

// The text subsystem owns the message display's waits (5 and 6).
class TextSystem final : public Subsystem, public WaitOwner {
 public:
  explicit TextSystem(Engine& e);
  ~TextSystem() override;
  const char* name() const override { return "text"; }
  void OnReset(ResetStep step) override;
  void PollWait(int32_t mode, WaitPass& pass) override;

  // Input while the text is written (mode 5) and the end of a page wait (mode 6).
  void Click();
  void KeyUp(int key);
  void EndPageWait();

  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // text_state.cpp

  // The glyph layer the display draws with: the fonts, unless fixed 16-pixel cells that
  // draw nothing are asked for (tests of layout).
  MessageGlyphs& glyphs() { return *glyphs_; }
  void UseFixedCells(bool on);
  // The fonts, opened on first use so that engines which show no text never load any.
  GlyphRenderer& renderer();
  FontOptions fontOptions;            // font files the player chose, before first use
  std::vector<std::string> fontList;  // _enum_fonts
  bool fontListFilled = false;

  WaitIconConfig waitIcon;
  MessageState message;
  ChoiceState choice;
  TextSink* sink = nullptr;   // the text hook, when one is wanted
  FitWatcher* fit = nullptr;  // told of translated messages (the fit report)

 private:
  std::unique_ptr<MessageGlyphs> fixed_, fonted_;
  MessageGlyphs* glyphs_ = nullptr;
  std::unique_ptr<FontLibrary> fonts_;
  std::unique_ptr<GlyphRenderer> renderer_;
};

std::span<const OpcodeInfo> TextOpcodes();
std::span<const OpcodeInfo> FontOpcodes();

}  // namespace m32vn
